// The keyboard controller's decoder: turns the bytes a terminal sends for keys into PC scan codes
// of set 1. It keeps its state in a plain record that the caller owns, starts no thread and
// touches no global, so tests feed it byte streams and read the codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// How long a lone ESC waits for the rest of an escape sequence before it counts as the Esc key.
// Terminals send a sequence in one write, but a link with jitter (ssh, a serial line) may split
// it after its ESC by tens of milliseconds; the Esc key itself then acts this much later, which
// still ends the program well within half a second.
constexpr int EscapeWaitMillis = 125;

// Once a sequence has gone past its ESC (ESC [, ESC O, a string, half a character), how long the
// rest may take to come; then the part that came is dropped whole, and no byte of it acts.
constexpr int SequenceWaitMillis = 1000;

// The longest escape sequence kept: the device-attributes answers of the terminals that say the
// most (xterm's is 35 bytes) fit many times over. A longer one is garbage and is skipped to its
// final byte.
constexpr size_t KeySequenceCapacity = 256;

// The most bytes of a string a terminal sends or echoes (OSC, DCS, APC, PM, SOS) that are dropped
// as one; past it the bytes count as keys again.
constexpr size_t KeyStringBound = 4096;

// What the decoder drops, byte by byte, without keeping it.
enum class KeySkip : uint8_t {
    None,
    ToFinal,  // an overlong sequence, to its final byte
    String,   // a string, to its terminator: BEL, ST (ESC \ or 9Ch), CAN or SUB
};

struct KeyDecoder {
    std::array<uint8_t, KeySequenceCapacity> pending{};  // an incomplete sequence or character
    uint16_t length = 0;
    KeySkip skip = KeySkip::None;
    uint16_t skipped = 0;      // the bytes of the string dropped so far
    uint8_t utf8Lead = 0;      // the string's last UTF-8 lead byte, and how many of its
    uint8_t utf8Left = 0;      // continuation bytes are still to come
    bool kittyEvents = false;  // the kitty protocol reports presses, repeats and releases
    // A sequence past its introducer was cut by the wait: its tail, should it still come (its
    // parameters and its final byte at the start of the next read), is dropped too.
    bool cutSequence = false;
    // A cursor position report is awaited: CSI row ; column R is that report, not Shift+F3.
    bool cursorReportAwaited = false;
};

// A terminal's answer to a mode query (DECRQM): CSI ? mode ; value $ y.
struct ModeReport {
    uint16_t mode = 0;
    uint8_t value = 0;  // 0 unknown mode, 1 set, 2 reset, 3 always set, 4 always reset
};

// What one call produced. The codes come in the order of the keys; a press the terminal reports
// without its release gives the make code followed by the break code.
struct DecodedKeys {
    static constexpr size_t Capacity = 256;
    std::array<uint8_t, Capacity> codes{};
    size_t count = 0;
    bool kittyFlagsReply = false;        // CSI ? flags u: the terminal speaks the kitty protocol
    bool deviceAttributesReply = false;  // CSI ? ... c: the answer to the device-attributes query
    std::array<ModeReport, 4> modeReports{};
    size_t modeReportCount = 0;
    uint16_t cursorReportColumn = 0;  // the column of an awaited cursor position report, or 0
    // Ctrl+Z was pressed: no key of the PC's, but the terminal's suspend, which the raw keyboard
    // leaves to the program (SUB, 1Ah, or the kitty protocol's CSI 122;5u press).
    bool suspend = false;
};

// Called by the keyboard thread for each read (and by the tests). Decodes what the bytes
// complete and keeps the rest in the decoder; out is cleared first. A caller that reads at most
// DecodedKeys::Capacity / 4 bytes at once never loses a code.
void DecodeKeyBytes(KeyDecoder& decoder, const uint8_t* bytes, size_t count, DecodedKeys& out);

// Called once the wait of KeyBytesWaitMillis has passed with no byte after an incomplete
// sequence: a lone ESC becomes the Esc key (ESC ESC Alt+Esc), anything else is dropped.
void FlushKeyBytes(KeyDecoder& decoder, DecodedKeys& out);

// Whether the decoder holds bytes that FlushKeyBytes would settle.
inline bool KeyBytesPending(const KeyDecoder& decoder) {
    return decoder.length > 0 || decoder.skip != KeySkip::None;
}

// How long the bytes the decoder holds may wait for the rest of their sequence before
// FlushKeyBytes settles them: EscapeWaitMillis for a lone ESC (or ESC ESC), SequenceWaitMillis
// for anything further on.
int KeyBytesWaitMillis(const KeyDecoder& decoder);
