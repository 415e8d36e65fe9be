#include "platform/terminal/key_decoder.h"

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

size_t DecodeCsi(KeyDecoder& decoder, const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
    if (n == 2) {
        if (!flush)
            return 0;
        EmitWithAlt(out, KeyOfCharacter('['));  // nothing followed: Alt+[
        return 2;
    }
    if (p[2] == '[') {  // the Linux console's F1-F5: CSI [ A to CSI [ E
        if (n == 3)
            return flush ? 3 : 0;
        if (p[3] >= 'A' && p[3] <= 'E')
            Emit(out, Key{static_cast<uint8_t>(F1 + p[3] - 'A')}, Event::Tap);
        return 4;
    }
    size_t i = 2;
    while (i < n && IsParameter(p[i]))
        ++i;
    while (i < n && IsIntermediate(p[i]))
        ++i;
    if (i == n)
        return flush ? n : 0;
    if (!IsFinal(p[i]))
        return i;  // broken off: dropped, and the byte taken afresh
    HandleCsi(decoder, p + 2, i - 2, p[i], out);
    return i + 1;
}

size_t DecodeSs3(const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
    if (n == 2) {
        if (!flush)
            return 0;
        EmitWithAlt(out, KeyOfCharacter('O'));  // nothing followed: Alt+Shift+O
        return 2;
    }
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

// ESC followed at once (in the same read, or within the escape wait) by what is no sequence of
// its own: the terminal's form of Alt+key, whose codes come between Alt's make and break codes,
// so the key handler acts on the key. ESC ESC is Alt+Esc, unless a sequence follows it (rxvt's
// Alt+arrow, ESC ESC [ A). ESC before something that is no key at all is the Esc key.
size_t DecodeAlt(KeyDecoder& decoder, const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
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
    if (out.count == mark + 1) {
        out.count = mark;
        Emit(out, Key{Esc}, Event::Tap);
    } else {
        Put(out, static_cast<uint8_t>(LeftAlt | BreakBit));
    }
    return taken + 1;
}

size_t DecodeItem(KeyDecoder& decoder, const uint8_t* p, size_t n, bool flush, DecodedKeys& out) {
    if (p[0] == EscByte) {
        if (n == 1) {
            if (!flush)
                return 0;
            Emit(out, Key{Esc}, Event::Tap);
            return 1;
        }
        if (p[1] == '[')
            return DecodeCsi(decoder, p, n, flush, out);
        if (p[1] == 'O')
            return DecodeSs3(p, n, flush, out);
        return DecodeAlt(decoder, p, n, flush, out);
    }
    if (p[0] < 0x80) {
        Emit(out, Key{AsciiKeys[p[0]]}, Event::Tap);
        return 1;
    }
    return DecodeUtf8(p, n, flush, out);
}

// Decodes from the start of the pending bytes as far as they are complete.
void Drain(KeyDecoder& decoder, bool flush, DecodedKeys& out) {
    size_t start = 0;
    while (start < decoder.length) {
        const size_t taken =
            DecodeItem(decoder, decoder.pending.data() + start, decoder.length - start, flush, out);
        if (taken == 0)
            break;
        start += taken;
    }
    size_t kept = 0;
    for (size_t i = start; i < decoder.length; ++i)
        decoder.pending[kept++] = decoder.pending[i];
    decoder.length = static_cast<uint8_t>(kept);
}

}  // namespace

void DecodeKeyBytes(KeyDecoder& decoder, const uint8_t* bytes, size_t count, DecodedKeys& out) {
    out = DecodedKeys{};
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (decoder.skipping) {
            if (b != EscByte) {
                if (IsFinal(b))
                    decoder.skipping = false;
                continue;
            }
            decoder.skipping = false;
        }
        decoder.pending[decoder.length++] = b;
        Drain(decoder, false, out);
        if (decoder.length == decoder.pending.size()) {
            // Far longer than any key's sequence: garbage, dropped up to its final byte.
            decoder.length = 0;
            decoder.skipping = true;
        }
    }
}

void FlushKeyBytes(KeyDecoder& decoder, DecodedKeys& out) {
    out = DecodedKeys{};
    decoder.skipping = false;
    Drain(decoder, true, out);
}
