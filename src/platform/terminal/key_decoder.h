// The keyboard controller's decoder: turns the bytes a terminal sends for keys into PC scan codes
// of set 1. It keeps its state in a plain record that the caller owns, starts no thread and
// touches no global, so tests feed it byte streams and read the codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// How long a lone ESC waits for the rest of an escape sequence before it counts as the Esc key.
// Terminals send a sequence in one write; a few tens of milliseconds cover one split across reads.
constexpr int EscapeWaitMillis = 25;

// The longest escape sequence kept; a longer one is garbage and is skipped to its final byte.
constexpr size_t KeySequenceCapacity = 32;

struct KeyDecoder {
    std::array<uint8_t, KeySequenceCapacity> pending{};  // an incomplete sequence or character
    uint8_t length = 0;
    bool skipping = false;     // inside an overlong sequence, dropping bytes to its final byte
    bool kittyEvents = false;  // the kitty protocol reports presses, repeats and releases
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
};

// Called by the keyboard thread for each read (and by the tests). Decodes what the bytes
// complete and keeps the rest in the decoder; out is cleared first. A caller that reads at most
// DecodedKeys::Capacity / 4 bytes at once never loses a code.
void DecodeKeyBytes(KeyDecoder& decoder, const uint8_t* bytes, size_t count, DecodedKeys& out);

// Called once EscapeWaitMillis has passed with no byte after an incomplete sequence: a lone ESC
// becomes the Esc key (ESC [ and ESC O become Alt+[ and Alt+Shift+O, ESC ESC Alt+Esc), anything
// else is dropped.
void FlushKeyBytes(KeyDecoder& decoder, DecodedKeys& out);

// Whether the decoder holds bytes that FlushKeyBytes would settle.
inline bool KeyBytesPending(const KeyDecoder& decoder) {
    return decoder.length > 0 || decoder.skipping;
}
