#include "platform/terminal/key_decoder.h"

namespace {

// A key of the PC keyboard: its make code in scan code set 1, and whether it comes after the
// E0h prefix (the keys that the PC/AT keyboard added: arrows, the editing block, right Ctrl).
struct Key {
    uint8_t code = 0;  // 0: no key the PC has
    bool extended = false;
};

constexpr uint8_t ExtendedPrefix = 0xE0;
constexpr uint8_t BreakBit = 0x80;  // break code = make code | 80h

constexpr uint8_t Esc = 0x01;
constexpr uint8_t F1 = 0x3B;  // F1-F10 are 3Bh-44h
constexpr uint8_t F11 = 0x57;
constexpr uint8_t F12 = 0x58;

constexpr uint8_t EscByte = 0x1B;
constexpr uint8_t CtrlCByte = 0x03;  // Ctrl+C: delivered as Esc, so it ends the program in order

// How a key event is delivered.
enum class Event : uint8_t {
    Tap,      // a press the terminal reports without its release: make, then break
    Press,    // make
    Repeat,   // make again, as the typematic repeat does
    Release,  // break
};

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

Key FromRow(const char32_t* row, uint8_t first, char32_t cp) {
    for (uint8_t i = 0; row[i] != 0; ++i) {
        if (row[i] == cp)
            return Key{static_cast<uint8_t>(first + i)};
    }
    return Key{};
}

char32_t LowerCyrillic(char32_t cp) {
    if (cp >= U'А' && cp <= U'Я')
        return cp + (U'а' - U'А');
    if (cp == U'Ё')
        return RussianYo;
    return cp;
}

// The key that types the character (US or Russian layout).
Key KeyOfCharacter(char32_t cp) {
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

Key KittyCodeKey(uint32_t number, int modifiers) {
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
Key TildeKey(uint32_t number) {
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
Key LetterKey(uint8_t final) {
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
Key Ss3Key(uint8_t final) {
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

// A complete CSI sequence: p holds its parameter and intermediate bytes, then its final byte.
void HandleCsi(KeyDecoder& decoder, const uint8_t* p, size_t n, uint8_t final, DecodedKeys& out) {
    if (n > 0 && (p[0] == '?' || p[0] == '>' || p[0] == '<' || p[0] == '=')) {
        if (p[0] == '?' && final == 'u')
            out.kittyFlagsReply = true;
        if (p[0] == '?' && final == 'c')
            out.deviceAttributesReply = true;
        return;  // a reply to a query, or something no key sends
    }
    const Parameters params = ParseParameters(p, n);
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
        Emit(out, Key{Esc}, Event::Tap);  // Alt+[ : Esc and the key
        Emit(out, KeyOfCharacter('['), Event::Tap);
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
        Emit(out, Key{Esc}, Event::Tap);  // Alt+Shift+O : Esc and the key
        Emit(out, KeyOfCharacter('O'), Event::Tap);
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
    Emit(out, KeyOfCharacter(cp), Event::Tap);
    return need;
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
        Emit(out, Key{Esc}, Event::Tap);  // ESC before a key (Alt+key): Esc, then the key
        return 1;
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
