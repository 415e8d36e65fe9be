// The keys of the PC keyboard and the bytes that terminals send for them, as constant tables: set-1
// make codes by the character a key types (US and Russian layouts), by the kitty keyboard
// protocol's key numbers, and by the final bytes and numbers of CSI and SS3 sequences. The key
// decoder (key_decoder.cpp) looks keys up here; only it includes this.
#pragma once

#include <array>
#include <cstdint>

namespace keymap {

// A key of the PC keyboard: its make code in scan code set 1, and whether it comes after the
// E0h prefix (the keys that the PC/AT keyboard added: arrows, the editing block, right Ctrl).
struct Key {
    uint8_t code = 0;  // 0: no key the PC has
    bool extended = false;
};

constexpr uint8_t ExtendedPrefix = 0xE0;
constexpr uint8_t BreakBit = 0x80;  // break code = make code | 80h

constexpr uint8_t Esc = 0x01;
constexpr uint8_t LeftAlt = 0x38;
constexpr uint8_t F1 = 0x3B;  // F1-F10 are 3Bh-44h
constexpr uint8_t F11 = 0x57;
constexpr uint8_t F12 = 0x58;

constexpr uint8_t EscByte = 0x1B;
constexpr char32_t EighthBit = 0x80;  // what xterm adds to a character typed with Alt
constexpr uint8_t CtrlCByte = 0x03;   // Ctrl+C: delivered as Esc, so it ends the program in order

// Set-1 make codes of the main block by the ASCII character they type, shifted or not (US
// layout). Control characters other than Enter, Tab and Backspace are no key.
constexpr std::array<uint8_t, 128> AsciiKeys = [] {
    std::array<uint8_t, 128> t{};
    const auto row = [&t](const char* chars, uint8_t first) {
        for (uint8_t i = 0; chars[i] != '\0'; ++i) {
            t[static_cast<uint8_t>(chars[i])] = static_cast<uint8_t>(first + i);
        }
    };
    row("1234567890-=", 0x02);
    row("!@#$%^&*()_+", 0x02);
    row("qwertyuiop[]", 0x10);
    row("QWERTYUIOP{}", 0x10);
    row("asdfghjkl;'`", 0x1E);
    row("ASDFGHJKL:\"~", 0x1E);
    row("\\zxcvbnm,./", 0x2B);
    row("|ZXCVBNM<>?", 0x2B);
    t[' '] = 0x39;
    t['\r'] = 0x1C;  // Enter
    t['\n'] = 0x1C;  // Ctrl+J, Enter where the terminal translates it
    t['\t'] = 0x0F;
    t[0x7F] = 0x0E;  // Backspace
    t[0x08] = 0x0E;  // Ctrl+H, Backspace on some terminals
    t[EscByte] = Esc;
    t[CtrlCByte] = Esc;
    return t;
}();

// The Russian layout (ЙЦУКЕН) on the same keys, lowercase letters by row.
constexpr char32_t RussianTopRow[] = U"йцукенгшщзхъ";    // from 10h
constexpr char32_t RussianMiddleRow[] = U"фывапролджэ";  // from 1Eh
constexpr char32_t RussianBottomRow[] = U"ячсмитьбю";    // from 2Ch
constexpr char32_t RussianYo = U'ё';                     // the ` key, 29h
constexpr char32_t NumeroSign = U'№';                    // Shift+3 in the Russian layout

constexpr Key FromRow(const char32_t* row, uint8_t first, char32_t cp) {
    for (uint8_t i = 0; row[i] != 0; ++i) {
        if (row[i] == cp)
            return Key{static_cast<uint8_t>(first + i)};
    }
    return Key{};
}

constexpr char32_t LowerCyrillic(char32_t cp) {
    if (cp >= U'А' && cp <= U'Я')
        return cp + (U'а' - U'А');
    if (cp == U'Ё')
        return RussianYo;
    return cp;
}

// The key that types the character (US or Russian layout).
constexpr Key KeyOfCharacter(char32_t cp) {
    if (cp < 0x80)
        return Key{AsciiKeys[cp]};
    if (cp == NumeroSign)
        return Key{0x04};
    cp = LowerCyrillic(cp);
    if (cp == RussianYo)
        return Key{0x29};
    Key key = FromRow(RussianTopRow, 0x10, cp);
    if (key.code == 0)
        key = FromRow(RussianMiddleRow, 0x1E, cp);
    if (key.code == 0)
        key = FromRow(RussianBottomRow, 0x2C, cp);
    return key;
}

// The kitty protocol's codes of keys that type no character (its private-use range).
struct KittyKey {
    uint32_t number;
    Key key;
};
constexpr KittyKey KittyFunctionalKeys[] = {
    {57399, {0x52}},       {57400, {0x4F}},       {57401, {0x50}},
    {57402, {0x51}},  // keypad 0-3
    {57403, {0x4B}},       {57404, {0x4C}},       {57405, {0x4D}},
    {57406, {0x47}},                                                      // keypad 4-7
    {57407, {0x48}},       {57408, {0x49}},                               // keypad 8-9
    {57409, {0x53}},                                                      // keypad .
    {57410, {0x35, true}},                                                // keypad /
    {57411, {0x37}},       {57412, {0x4A}},       {57413, {0x4E}},        // keypad * - +
    {57414, {0x1C, true}},                                                // keypad Enter
    {57358, {0x3A}},       {57359, {0x46}},       {57360, {0x45}},        // Caps, Scroll, Num Lock
    {57441, {0x2A}},       {57442, {0x1D}},       {57443, {0x38}},        // left Shift, Ctrl, Alt
    {57447, {0x36}},       {57448, {0x1D, true}}, {57449, {0x38, true}},  // right Shift, Ctrl, Alt
    {57417, {0x4B, true}}, {57418, {0x4D, true}}, {57419, {0x48, true}},  // keypad arrows
    {57420, {0x50, true}}, {57421, {0x49, true}}, {57422, {0x51, true}},  // and paging keys
    {57423, {0x47, true}}, {57424, {0x4F, true}}, {57425, {0x52, true}},
    {57426, {0x53, true}},
};

constexpr int CtrlModifier = 4;  // in the modifier field less one

constexpr Key KittyCodeKey(uint32_t number, int modifiers) {
    const bool ctrl = ((modifiers - 1) & CtrlModifier) != 0;
    if (ctrl && number == 'c')
        return Key{Esc};
    if (number < 0x80)
        return Key{AsciiKeys[number]};
    for (const KittyKey& k : KittyFunctionalKeys) {
        if (k.number == number)
            return k.key;
    }
    return KeyOfCharacter(static_cast<char32_t>(number));
}

// CSI n ~ : the editing block and the function keys (rxvt's F1-F4 as 11-14, kitty's F3 as 13).
constexpr Key TildeKey(uint32_t number) {
    switch (number) {
        case 1:
        case 7:
            return Key{0x47, true};  // Home
        case 2:
            return Key{0x52, true};  // Insert
        case 3:
            return Key{0x53, true};  // Delete
        case 4:
        case 8:
            return Key{0x4F, true};  // End
        case 5:
            return Key{0x49, true};  // Page Up
        case 6:
            return Key{0x51, true};  // Page Down
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return Key{static_cast<uint8_t>(F1 + number - 11)};
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return Key{static_cast<uint8_t>(F1 + 5 + number - 17)};  // F6-F10
        case 23:
            return Key{F11};
        case 24:
            return Key{F12};
        default:
            return Key{};
    }
}

// The final letter of CSI and SS3 sequences for the cursor keys and F1-F4.
constexpr Key LetterKey(uint8_t final) {
    switch (final) {
        case 'A':
            return Key{0x48, true};
        case 'B':
            return Key{0x50, true};
        case 'C':
            return Key{0x4D, true};
        case 'D':
            return Key{0x4B, true};
        case 'H':
            return Key{0x47, true};
        case 'F':
            return Key{0x4F, true};
        case 'E':
            return Key{0x4C};  // keypad 5 without Num Lock
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Key{static_cast<uint8_t>(F1 + final - 'P')};
        default:
            return Key{};
    }
}

// SS3 letters: those of LetterKey and the keypad in application mode (p-y the digits 0-9).
constexpr Key Ss3Key(uint8_t final) {
    constexpr uint8_t KeypadDigits[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                          0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (final >= 'p' && final <= 'y')
        return Key{KeypadDigits[final - 'p']};
    switch (final) {
        case 'M':
            return Key{0x1C, true};  // keypad Enter
        case 'j':
            return Key{0x37};  // keypad *
        case 'k':
            return Key{0x4E};  // keypad +
        case 'm':
            return Key{0x4A};  // keypad -
        case 'n':
            return Key{0x53};  // keypad .
        case 'o':
            return Key{0x35, true};  // keypad /
        default:
            return LetterKey(final);
    }
}

// A few facts of the keyboard's datasheet, held to the tables.
static_assert(KeyOfCharacter(U'1').code == 0x02 && KeyOfCharacter(U'0').code == 0x0B);
static_assert(KeyOfCharacter(U'№').code == KeyOfCharacter(U'#').code);
static_assert(Ss3Key('t').code == 0x4B && Ss3Key('w').code == 0x47);  // keypad 4 and 7
static_assert(TildeKey(15).code == 0x3F);                             // F5

}  // namespace keymap
