#include "keyboard/key_handler.h"

#include "platform/platform.h"
#include "screen/layout.h"
#include "screen/screen.h"
#include "state/shared_state.h"
#include "state/trace.h"

namespace {

// Make codes of scan code set 1 for the keys the system knows. A release is the make code with
// bit 7 set (81h for Esc), and prefixes (E0h, E1h) come as bytes of their own: none of them is in
// the table, so they do nothing. The keypad's digits have codes of their own (47h-53h).
enum class ScanCode : uint8_t {
    Esc = 0x01,
    Digit1 = 0x02,
    Digit2 = 0x03,
    Digit3 = 0x04,
    Digit4 = 0x05,
    Digit5 = 0x06,
    Digit6 = 0x07,
    Digit7 = 0x08,
    Digit0 = 0x0B,
    F1 = 0x3B,
    F2 = 0x3C,
    F3 = 0x3D,
    F4 = 0x3E,
    F5 = 0x3F,
};

// The indicators: 26 characters of label, the value in 3 columns, then the bounds; 36 characters
// from IndicatorColumn.
constexpr int IndicatorValueWidth = 3;
constexpr Text DelayLabel = "Задержка движения символа "_cp866;
constexpr Text DelayBounds = " [1-50]"_cp866;
constexpr Text SpeedLabel = "Скорость бегущей строки   "_cp866;
constexpr Text SpeedBounds = " [1-16]"_cp866;

// What a key did, for the trace: the value in force afterwards and whether the key changed it.
struct KeyEffect {
    int32_t value;
    bool changed;
};

// One step up or down within the bounds. The key handler is the field's only writer, so the load
// and the store cannot be split by another change.
template <typename T>
KeyEffect RaiseBelow(SharedAtomic<T>& field, T bound) {
    const T value = field.load();
    if (value >= bound)
        return {value, false};
    field.store(static_cast<T>(value + 1));
    return {value + 1, true};
}

template <typename T>
KeyEffect LowerAbove(SharedAtomic<T>& field, T bound) {
    const T value = field.load();
    if (value <= bound)
        return {value, false};
    field.store(static_cast<T>(value - 1));
    return {value - 1, true};
}

KeyEffect Toggle(SharedAtomic<bool>& flag) {
    const bool on = !flag.load();
    flag.store(on);
    return {on ? 1 : 0, true};
}

// F1 and F2: a stopped thread becomes active, an active or waiting one stopped.
KeyEffect ToggleStopped(SharedAtomic<ThreadState>& state) {
    const ThreadState next =
        state.load() == ThreadState::Stopped ? ThreadState::Active : ThreadState::Stopped;
    state.store(next);
    return {static_cast<int32_t>(next), true};
}

KeyEffect RequestExit() {
    shared.exitRequested.store(true);
    return {1, true};
}
KeyEffect RaiseOutputExtra() {
    return RaiseBelow(shared.outputExtra, MaxExtraTicks);
}
KeyEffect LowerOutputExtra() {
    return LowerAbove(shared.outputExtra, int16_t{0});
}
KeyEffect RaiseSearchExtra() {
    return RaiseBelow(shared.searchExtra, MaxExtraTicks);
}
KeyEffect LowerSearchExtra() {
    return LowerAbove(shared.searchExtra, int16_t{0});
}
KeyEffect RaiseLineSpeed() {
    const KeyEffect effect = RaiseBelow(shared.lineSpeed, MaxLineSpeed);
    if (effect.changed)
        DrawSpeedIndicator();
    return effect;
}
KeyEffect LowerLineSpeed() {
    const KeyEffect effect = LowerAbove(shared.lineSpeed, MinLineSpeed);
    if (effect.changed)
        DrawSpeedIndicator();
    return effect;
}
KeyEffect RaiseMoveDelay() {
    const KeyEffect effect = RaiseBelow(shared.moveDelay, MaxMoveDelay);
    if (effect.changed)
        DrawDelayIndicator();
    return effect;
}
KeyEffect LowerMoveDelay() {
    const KeyEffect effect = LowerAbove(shared.moveDelay, MinMoveDelay);
    if (effect.changed)
        DrawDelayIndicator();
    return effect;
}
KeyEffect ToggleSearch() {
    return ToggleStopped(shared.searchState);
}
KeyEffect ToggleOutput() {
    return ToggleStopped(shared.outputState);
}
KeyEffect ToggleLine() {
    return Toggle(shared.lineOn);
}
KeyEffect ToggleClock() {
    return Toggle(shared.clockOn);
}
KeyEffect ToggleSymbol() {
    return Toggle(shared.symbolOn);
}

struct KeyBinding {
    ScanCode code;
    KeyEffect (*act)();
};

// Every key the system knows, one a line with what it does; any other byte does nothing. Keys 0/1
// act on the output thread's extra ticks and 2/3 on the search thread's (the help lines on the
// screen name them the other way round, as the original program printed them).
constexpr KeyBinding KeyTable[] = {
    {ScanCode::Esc, RequestExit},          // end: the output thread prints what is left, then out
    {ScanCode::Digit0, RaiseOutputExtra},  // one tick more for each slice of the output thread
    {ScanCode::Digit1, LowerOutputExtra},  // one tick less for each slice of the output thread
    {ScanCode::Digit2, RaiseSearchExtra},  // one tick more for each slice of the search thread
    {ScanCode::Digit3, LowerSearchExtra},  // one tick less for each slice of the search thread
    {ScanCode::Digit4, RaiseLineSpeed},    // the running line faster
    {ScanCode::Digit5, LowerLineSpeed},    // the running line slower
    {ScanCode::Digit6, RaiseMoveDelay},    // the moving symbol slower (a longer delay)
    {ScanCode::Digit7, LowerMoveDelay},    // the moving symbol faster (a shorter delay)
    {ScanCode::F1, ToggleSearch},          // stop or restart the search thread
    {ScanCode::F2, ToggleOutput},          // stop or restart the output thread
    {ScanCode::F3, ToggleLine},            // stop or restart the running line
    {ScanCode::F4, ToggleClock},           // stop or restart the clock
    {ScanCode::F5, ToggleSymbol},          // stop or restart the moving symbol
};

// Acts on one byte by itself, with no memory of earlier bytes: a repeat acts as a new press.
void ActOn(uint8_t code) {
    for (const KeyBinding& binding : KeyTable) {
        if (static_cast<uint8_t>(binding.code) == code) {
            const KeyEffect effect = binding.act();
            TraceKey(code, effect.changed, effect.value);
            return;
        }
    }
}

}  // namespace

// Called by the take-over once and by the key handler when moveDelay changed. The text is built
// here from the value as it is now, in storage of this call's own.
void DrawDelayIndicator() {
    const Text text =
        Concat(DelayLabel, NumberText(shared.moveDelay.load(), IndicatorValueWidth), DelayBounds);
    WriteAt(text, AttrYellow, {.column = IndicatorColumn, .row = DelayIndicatorRow});
}

// Called by the take-over once and by the key handler when lineSpeed changed.
void DrawSpeedIndicator() {
    const Text text =
        Concat(SpeedLabel, NumberText(shared.lineSpeed.load(), IndicatorValueWidth), SpeedBounds);
    WriteAt(text, AttrYellow, {.column = IndicatorColumn, .row = SpeedIndicatorRow});
}

// Vector 09h, entered for every byte the keyboard sends with interrupts masked (the take-over
// installs it with oldKeyHandler set). The previous handler is called for every byte, known or
// not: it takes the byte and acknowledges, without which no further key would come. Nothing here
// allocates, locks or uses the console.
void KeyHandler() {
    ActOn(ReadPort(Port::KeyboardData));
    shared.oldKeyHandler();
}
