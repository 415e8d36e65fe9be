#include "platform/terminal/key_decoder.h"

#include "platform/terminal/control_bytes.h"
#include "platform/terminal/key_tables.h"

namespace {

using namespace keymap;

// How a key event is delivered.
enum class Event : uint8_t {
    Tap,      // a press the terminal reports without its release: make, then break
    Press,    // make
    Repeat,   // make again, as the typematic repeat does
    Release,  // break
};

void Put(DecodedKeys& out, uint8_t code) {
    if (out.count < DecodedKeys::Capacity)
        out.codes[out.count++] = code;
}

void Emit(DecodedKeys& out, Key key, Event event) {
    if (key.code == 0)
        return;
    if (event != Event::Release) {
        if (key.extended)
            Put(out, ExtendedPrefix);
        Put(out, key.code);
    }
    if (event == Event::Release || event == Event::Tap) {
        if (key.extended)
            Put(out, ExtendedPrefix);
        Put(out, static_cast<uint8_t>(key.code | BreakBit));
    }
}

// A key typed with Alt held, as the PC's keyboard sends it: Alt's make code, the key's make and
// break codes, Alt's break code. Nothing for no key.
void EmitWithAlt(DecodedKeys& out, Key key) {
    if (key.code == 0)
        return;
    Put(out, LeftAlt);
    Emit(out, key, Event::Tap);
    Put(out, static_cast<uint8_t>(LeftAlt | BreakBit));
}

bool IsParameter(uint8_t b) {
    return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediate(uint8_t b) {
    return b >= 0x20 && b <= 0x2F;
}
bool IsFinal(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

// Control bytes of ECMA-48 that the decoder reads by their meaning.
constexpr uint8_t BelByte = 0x07;
constexpr uint8_t CanByte = 0x18;  // cancels a sequence or string under way
constexpr uint8_t SubByte = 0x1A;  // the same
// The C1 controls (control_bytes.h) that begin something longer, as one byte or in UTF-8 (C2h and
// the control).
constexpr uint8_t Utf8C1Lead = 0xC2;
constexpr uint8_t DcsByte = 0x90;
constexpr uint8_t SosByte = 0x98;
constexpr uint8_t CsiByte = 0x9B;
constexpr uint8_t StByte = 0x9C;
constexpr uint8_t OscByte = 0x9D;
constexpr uint8_t PmByte = 0x9E;
constexpr uint8_t ApcByte = 0x9F;
// The bytes after an X10 mouse report's CSI M: the buttons, the column and the row.
constexpr size_t MouseReportBytes = 3;

// The 7-bit forms of the string introducers: ESC P (DCS), ESC X (SOS), ESC ] (OSC), ESC ^ (PM),
// ESC _ (APC).
bool BeginsString7(uint8_t b) {
    return b == 'P' || b == 'X' || b == ']' || b == '^' || b == '_';
}
bool BeginsString8(uint8_t c1) {
    return c1 == DcsByte || c1 == SosByte || c1 == OscByte || c1 == PmByte || c1 == ApcByte;
}

// The numbers of a CSI's parameters: fields split by ';', subfields by ':'. Absent is 0.
struct Parameters {
    uint32_t field[3][3] = {};
};

Parameters ParseParameters(const uint8_t* p, size_t n) {
    Parameters params;
    size_t field = 0, sub = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == ';') {
            ++field;
            sub = 0;
        } else if (p[i] == ':') {
            ++sub;
        } else if (p[i] >= '0' && p[i] <= '9' && field < 3 && sub < 3) {
            uint32_t& v = params.field[field][sub];
            if (v < 1'000'000)
                v = v * 10 + (p[i] - '0');
        }
    }
    return params;
}

Event EventOf(uint32_t type, bool kittyEvents) {
    if (type == 2)
        return Event::Repeat;
    if (type == 3)
        return Event::Release;
    return kittyEvents ? Event::Press : Event::Tap;
}

// A reply to one of the take-over's queries, CSI ? ... : the kitty flags (u), the device
// attributes (c), a mode's state ($ y).
void HandleReply(const uint8_t* p, size_t n, uint8_t final, DecodedKeys& out) {
    if (final == 'u')
        out.kittyFlagsReply = true;
    if (final == 'c')
        out.deviceAttributesReply = true;
    if (final == 'y' && n >= 2 && p[n - 1] == '$' && out.modeReportCount < out.modeReports.size()) {
        const Parameters params = ParseParameters(p + 1, n - 2);
        if (params.field[0][0] <= UINT16_MAX && params.field[1][0] <= 4) {
            out.modeReports[out.modeReportCount++] =
                ModeReport{static_cast<uint16_t>(params.field[0][0]),
                           static_cast<uint8_t>(params.field[1][0])};
        }
    }
}

// A complete CSI sequence: p holds its parameter and intermediate bytes, then its final byte.
void HandleCsi(KeyDecoder& decoder, const uint8_t* p, size_t n, uint8_t final, DecodedKeys& out) {
    if (n > 0 && (p[0] == '?' || p[0] == '>' || p[0] == '<' || p[0] == '=')) {
        if (p[0] == '?')
            HandleReply(p, n, final, out);
        return;  // a reply to a query, or something no key sends
    }
    const Parameters params = ParseParameters(p, n);
    if (final == 'R' && decoder.cursorReportAwaited) {
        decoder.cursorReportAwaited = false;
        out.cursorReportColumn =
            static_cast<uint16_t>(params.field[1][0] <= UINT16_MAX ? params.field[1][0] : 0);
        return;
    }
    const uint32_t number = params.field[0][0] == 0 ? 1 : params.field[0][0];
    const int modifiers = params.field[1][0] == 0 ? 1 : static_cast<int>(params.field[1][0]);
    const Event event = EventOf(params.field[1][1], decoder.kittyEvents);
    if (final == 'u' && number == 'z' && ((modifiers - 1) & CtrlModifier) != 0) {
        out.suspend = out.suspend || event == Event::Press || event == Event::Tap;
        return;
    }
    Key key;
    if (final == 'u') {
        key = KittyCodeKey(number, modifiers);
    } else if (final == '~') {
        key = TildeKey(number);
    } else {
        key = LetterKey(final);
    }
    Emit(out, key, event);
}

// Each Decode* looks at one item at the start of p (n bytes) and returns how many bytes it took:
// 0 when the item is incomplete and more may come; with flush set it always takes at least one.

// start: the length of the introducer, ESC [ (2), 9Bh (1) or the same in UTF-8 (2).
size_t DecodeCsi(KeyDecoder& decoder, const uint8_t* p, size_t n, size_t start, bool flush,
                 DecodedKeys& out) {
    if (n == start)
        return flush ? n : 0;  // nothing followed in time: dropped
    if (p[start] == '[') {     // the Linux console's F1-F5: CSI [ A to CSI [ E
        if (n == start + 1)
            return flush ? n : 0;
        if (p[start + 1] >= 'A' && p[start + 1] <= 'E')
            Emit(out, Key{static_cast<uint8_t>(F1 + p[start + 1] - 'A')}, Event::Tap);
        return start + 2;
    }
    size_t i = start;
    while (i < n && IsParameter(p[i]))
        ++i;
    while (i < n && IsIntermediate(p[i]))
        ++i;
    if (i == n)
        return flush ? n : 0;
    if (!IsFinal(p[i]))
        return i;  // broken off: dropped, and the byte taken afresh
    if (p[i] == 'M' && i == start) {
        // An X10 mouse report, CSI M and three bytes of any value: dropped whole.
        if (n < i + 1 + MouseReportBytes)
            return flush ? n : 0;
        return i + 1 + MouseReportBytes;
    }
    HandleCsi(decoder, p + start, i - start, p[i], out);
    return i + 1;
}

size_t DecodeSs3(const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
    if (n == 2)
        return flush ? n : 0;  // nothing followed in time: dropped
    size_t i = 2;
    while (i < n && IsParameter(p[i]))
        ++i;  // modifiers, as in ESC O 2 P
    if (i == n)
        return flush ? n : 0;
    if (!IsFinal(p[i]))
        return i;
    Emit(out, Ss3Key(p[i]), Event::Tap);
    return i + 1;
}

size_t DecodeUtf8(const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
    size_t need;
    char32_t cp;
    if ((p[0] & 0xE0) == 0xC0) {
        need = 2;
        cp = p[0] & 0x1F;
    } else if ((p[0] & 0xF0) == 0xE0) {
        need = 3;
        cp = p[0] & 0x0F;
    } else if ((p[0] & 0xF8) == 0xF0) {
        need = 4;
        cp = p[0] & 0x07;
    } else {
        return 1;  // a stray continuation byte or no UTF-8 at all
    }
    for (size_t i = 1; i < need; ++i) {
        if (i == n)
            return flush ? 1 : 0;
        if ((p[i] & 0xC0) != 0x80)
            return 1;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // An overlong form (C0 9B for ESC, say), a surrogate or a value past Unicode's range is no
    // character at all: it is dropped, so no control key can arrive in disguise.
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < Smallest[need] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return need;
    // xterm's own form of Alt+key, passed on by tmux and GNU screen where they run in it: the
    // key's character with its eighth bit set (Alt+4 as U+00B4). Only printable characters:
    // Alt+Esc as U+009B would be an Esc in disguise, and C1 controls are no keys.
    if (cp >= EighthBit + ' ' && cp < EighthBit + 0x7F) {
        EmitWithAlt(out, Key{AsciiKeys[cp - EighthBit]});
        return need;
    }
    Emit(out, KeyOfCharacter(cp), Event::Tap);
    return need;
}

size_t DecodeItem(KeyDecoder& decoder, const uint8_t* p, size_t n, bool flush, DecodedKeys& out);

// Called at a string's introducer: its bytes are dropped from here to its terminator.
void BeginString(KeyDecoder& decoder) {
    decoder.skip = KeySkip::String;
    decoder.skipped = 0;
    decoder.utf8Left = 0;
}

// Whether b ends the string under way: BEL; ST as its byte, or in UTF-8 (C2h 9Ch), but not a
// 9Ch inside another character of the string's text; CAN and SUB, which cancel it.
bool EndsString(KeyDecoder& decoder, uint8_t b) {
    if (decoder.utf8Left > 0 && (b & 0xC0) == 0x80) {
        --decoder.utf8Left;
        return decoder.utf8Lead == Utf8C1Lead && b == StByte;
    }
    decoder.utf8Left = 0;
    if (b >= 0xC2 && b <= 0xF4) {
        decoder.utf8Lead = b;
        decoder.utf8Left = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    }
    return b == BelByte || b == StByte || b == CanByte || b == SubByte;
}

// ESC followed at once (in the same read, or within the escape wait) by what is no sequence of
// its own: the terminal's form of Alt+key, whose codes come between Alt's make and break codes,
// so the key handler acts on the key. ESC ESC is Alt+Esc, unless a sequence follows it (rxvt's
// Alt+arrow, ESC ESC [ A); before a string the first ESC is the Esc key, and the string is what
// it is. ESC before something that is no key at all is the Esc key.
size_t DecodeAlt(KeyDecoder& decoder, const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
    if (p[1] == EscByte && n > 2 && BeginsString7(p[2])) {
        Emit(out, Key{Esc}, Event::Tap);
        return 1;
    }
    const size_t mark = out.count;
    Put(out, LeftAlt);
    size_t taken = 1;
    if (p[1] != EscByte || (n > 2 && (p[2] == '[' || p[2] == 'O'))) {
        taken = DecodeItem(decoder, p + 1, n - 1, flush, out);
    } else if (n == 2 && !flush) {
        taken = 0;  // a sequence may follow
    } else {
        Emit(out, Key{Esc}, Event::Tap);
    }
    if (taken == 0) {
        out.count = mark;
        return 0;
    }
    if (out.count == mark + 1 && flush && taken == n - 1) {
        out.count = mark;  // a sequence cut off after its ESC ESC or ESC: dropped whole
    } else if (out.count == mark + 1) {
        out.count = mark;
        Emit(out, Key{Esc}, Event::Tap);
    } else {
        Put(out, static_cast<uint8_t>(LeftAlt | BreakBit));
    }
    return taken + 1;
}

// A C1 control at p, as its byte or in UTF-8: the control (80h-9Fh) and its length in length;
// 0 for none.
uint8_t C1Control(const uint8_t* p, size_t n, size_t& length) {
    if (IsC1Control(p[0])) {
        length = 1;
        return p[0];
    }
    if (p[0] == Utf8C1Lead && n > 1 && IsC1Control(p[1])) {
        length = 2;
        return p[1];
    }
    return 0;
}

size_t DecodeEscape(KeyDecoder& decoder, const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
    if (n == 1) {
        if (!flush)
            return 0;
        Emit(out, Key{Esc}, Event::Tap);
        return 1;
    }
    if (p[1] == '[')
        return DecodeCsi(decoder, p, n, 2, flush, out);
    if (p[1] == 'O')
        return DecodeSs3(p, n, flush, out);
    if (BeginsString7(p[1])) {
        BeginString(decoder);
        return 2;
    }
    if (p[1] == '\\')
        return 2;  // ST where no string is under way: an echo's end, nothing
    if (p[1] < ' ' && p[1] != EscByte && AsciiKeys[p[1]] == 0)
        return 2;  // ESC and a control byte no key sends (a paste's ESC Ctrl-A): nothing
    return DecodeAlt(decoder, p, n, flush, out);
}

size_t DecodeItem(KeyDecoder& decoder, const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
    if (p[0] == EscByte)
        return DecodeEscape(decoder, p, n, flush, out);
    if (p[0] == SubByte) {  // Ctrl+Z, outside any sequence or string (where it cancels them)
        out.suspend = true;
        return 1;
    }
    if (p[0] < 0x80) {
        Emit(out, Key{AsciiKeys[p[0]]}, Event::Tap);
        return 1;
    }
    if (p[0] == Utf8C1Lead && n == 1)
        return flush ? 1 : 0;
    size_t length = 0;
    const uint8_t c1 = C1Control(p, n, length);
    if (c1 == CsiByte)
        return DecodeCsi(decoder, p, n, length, flush, out);
    if (BeginsString8(c1))
        BeginString(decoder);
    if (c1 != 0)
        return length;  // any other C1 control (a stray ST among them): nothing
    return DecodeUtf8(p, n, flush, out);
}

// Called for each byte while a string or an overlong sequence is being dropped: whether the
// byte is taken by it. A byte that is not ends the dropping, and is decoded afresh: an ESC, which
// begins what comes next (ESC \ the string's terminator, anything else a sequence of its own,
// as terminals read it), or a byte past the string's bound.
bool SkipByte(KeyDecoder& decoder, uint8_t b) {
    if (b == EscByte) {
        decoder.skip = KeySkip::None;
        return false;
    }
    if (decoder.skip == KeySkip::ToFinal) {
        if (IsFinal(b))
            decoder.skip = KeySkip::None;
        return true;
    }
    if (EndsString(decoder, b)) {
        decoder.skip = KeySkip::None;
        return true;
    }
    if (++decoder.skipped > KeyStringBound) {
        decoder.skip = KeySkip::None;
        return false;
    }
    return true;
}

// Decodes from the start of the pending bytes as far as they are complete.
void Drain(KeyDecoder& decoder, bool flush, DecodedKeys& out) {
    size_t start = 0;
    while (start < decoder.length) {
        if (decoder.skip != KeySkip::None) {
            if (SkipByte(decoder, decoder.pending[start]))
                ++start;
            continue;
        }
        const size_t taken =
            DecodeItem(decoder, decoder.pending.data() + start, decoder.length - start, flush, out);
        if (taken == 0)
            break;
        start += taken;
    }
    size_t kept = 0;
    for (size_t i = start; i < decoder.length; ++i)
        decoder.pending[kept++] = decoder.pending[i];
    decoder.length = static_cast<uint16_t>(kept);
}

// The final bytes that end the sequences of keys and of the answers the take-over asks for
// (CSI ... ~, u, A-F, H, P-S, R, c, y; SS3 M, j-y): a tail ends with one of these.
bool EndsKeyOrAnswer(uint8_t b) {
    return b == '~' || b == 'u' || (b >= 'A' && b <= 'F') || b == 'H' || b == 'M' ||
           (b >= 'P' && b <= 'S') || b == 'c' || (b >= 'j' && b <= 'y');
}

// The length of a cut sequence's tail at the start of the read: parameter and intermediate
// bytes and a final byte that ends a key or an answer; 0 when the read does not begin so (a
// key's own bytes, digits alone, a letter).
size_t TailLength(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count && (IsParameter(bytes[i]) || IsIntermediate(bytes[i])))
        ++i;
    return i < count && EndsKeyOrAnswer(bytes[i]) ? i + 1 : 0;
}

// Whether the pending bytes are a sequence begun past its introducer: ESC [, ESC O, the CSI,
// ESC ESC [ or ESC ESC O.
bool PastIntroducer(const KeyDecoder& decoder) {
    const uint8_t* p = decoder.pending.data();
    size_t n = decoder.length;
    if (n >= 3 && p[0] == EscByte && p[1] == EscByte) {
        ++p;
        --n;
    }
    return (n >= 2 && p[0] == EscByte && (p[1] == '[' || p[1] == 'O')) ||
           (n >= 1 && p[0] == CsiByte) || (n >= 2 && p[0] == Utf8C1Lead && p[1] == CsiByte);
}

}  // namespace

void DecodeKeyBytes(KeyDecoder& decoder, const uint8_t* bytes, size_t count, DecodedKeys& out) {
    out = DecodedKeys{};
    size_t start = 0;
    if (decoder.cutSequence && decoder.length == 0 && decoder.skip == KeySkip::None)
        start = TailLength(bytes, count);
    decoder.cutSequence = false;
    for (size_t i = start; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (decoder.skip != KeySkip::None && decoder.length == 0 && SkipByte(decoder, b))
            continue;
        decoder.pending[decoder.length++] = b;
        Drain(decoder, false, out);
        if (decoder.length == decoder.pending.size()) {
            // Far longer than any sequence a terminal sends: garbage, dropped up to its final
            // byte.
            decoder.length = 0;
            decoder.skip = KeySkip::ToFinal;
        }
    }
}

void FlushKeyBytes(KeyDecoder& decoder, DecodedKeys& out) {
    out = DecodedKeys{};
    decoder.cutSequence = decoder.skip == KeySkip::None && PastIntroducer(decoder);
    decoder.skip = KeySkip::None;
    Drain(decoder, true, out);
    decoder.skip = KeySkip::None;  // a string cut short is dropped as far as it came
}

int KeyBytesWaitMillis(const KeyDecoder& decoder) {
    const bool loneEscape = decoder.skip == KeySkip::None && decoder.length > 0 &&
                            decoder.length <= 2 && decoder.pending[0] == EscByte &&
                            decoder.pending[decoder.length - 1] == EscByte;
    return loneEscape ? EscapeWaitMillis : SequenceWaitMillis;
}
