// Fuzzing the keyboard controller's decoder: random byte streams and fragments of escape
// sequences, cut into reads at random places and flushed at random moments, never crash it (the
// test runs under AddressSanitizer and UndefinedBehaviorSanitizer) nor make it yield a byte that
// is not a scan code of set 1. Typing without ESC and without Ctrl+C never yields Esc, so no
// burst of typing or pasting can end the program.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

constexpr size_t MaxRead = DecodedKeys::Capacity / 4;  // the most the keyboard thread reads at once
constexpr uint8_t EscMake = 0x01;
constexpr uint8_t ExtendedPrefix = 0xE0;
constexpr uint8_t PausePrefix = 0xE1;

// Whether code may follow the one before it in a stream of set 1: the two prefixes, a make or
// break code of the 83-key keyboard and its additions up to F12 (01h-58h), and after E0h also the
// Windows and menu keys (5Bh-5Dh).
bool InSet1(uint8_t code, uint8_t before) {
    if (code == ExtendedPrefix || code == PausePrefix)
        return true;
    const uint8_t make = code & 0x7F;
    if (make >= 0x01 && make <= 0x58)
        return true;
    return before == ExtendedPrefix && make >= 0x5B && make <= 0x5D;
}

struct Stream {
    KeyDecoder decoder;
    DecodedKeys out;
    std::vector<uint8_t> codes;

    void Take() { codes.insert(codes.end(), out.codes.begin(), out.codes.begin() + out.count); }

    // Feeds the bytes in reads of random lengths, with a flush (the escape wait running out)
    // after some of them.
    void Feed(const std::vector<uint8_t>& bytes, std::mt19937& random, int flushOneIn) {
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t n = std::min<size_t>(1 + random() % MaxRead, bytes.size() - at);
            DecodeKeyBytes(decoder, bytes.data() + at, n, out);
            ASSERT_LE(out.count, DecodedKeys::Capacity);
            Take();
            at += n;
            if (random() % static_cast<std::mt19937::result_type>(flushOneIn) == 0) {
                FlushKeyBytes(decoder, out);
                Take();
            }
        }
        FlushKeyBytes(decoder, out);
        Take();
        EXPECT_FALSE(KeyBytesPending(decoder));
    }

    void ExpectAllInSet1() const {
        uint8_t before = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            ASSERT_TRUE(InSet1(codes[i], before))
                << "code " << std::hex << int{codes[i]} << " at " << std::dec << i;
            before = codes[i];
        }
    }
};

// Pieces that terminals send, whole and cut: CSI and SS3 keys with and without modifiers, kitty
// reports, replies to queries, UTF-8 (Cyrillic and №), and the bytes sequences are made of.
const std::vector<std::string> Fragments = {
    "\x1b",
    "\x1b[",
    "\x1bO",
    "[",
    "O",
    "~",
    "u",
    ";",
    ":",
    "?",
    ">",
    "<",
    "=",
    "0",
    "1",
    "2",
    "5",
    "9",
    "15",
    "57399",
    "27",
    "\x1bOP",
    "\x1bOQ",
    "\x1bOR",
    "\x1bOS",
    "\x1b[15~",
    "\x1b[11~",
    "\x1b[[A",
    "\x1b[[E",
    "\x1b[1;2P",
    "\x1b[15;5~",
    "\x1bOp",
    "\x1bOy",
    "\x1b[A",
    "\x1b[H",
    "\x1b[27u",
    "\x1b[57400u",
    "\x1b[49;1:3u",
    "\x1b[?1u",
    "\x1b[?62;22c",
    "\x1b[M",
    "\x1b[<0;10;5M",
    "\x1b]11;rgb:0/0/0\x07",
    "\x1bP1$r\x1b\\",
    "\xd0\xb9",
    "\xe2\x84\x96",
    "\xf0\x9f\x98\x80",
    "\xc0",
    "\xff",
    "\x80",
    "a",
    "Z",
    " ",
    "\r",
    "\x7f",
    "\x08",
    "\t",
    "\x1b\x1b",
    "\x1b[999999999999999999999~",
    "\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;u",
    "\x1b]",
    "\x1bP",
    "\x1b_",
    "\x1b^",
    "\x1bX",
    "\x1b\\",
    "\x07",
    "\x18",
    "\x9b",
    "\x9c",
    "\x9d",
    "\x90",
    "\xc2\x9b",
    "\xc2\x9c",
    "\xc2\x9d",
    "\x1b[M !!",
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
};

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> RandomFragments(std::mt19937& random, size_t pieces) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < pieces; ++i) {
        const std::string& piece = Fragments[random() % Fragments.size()];
        const size_t cut = random() % 4 == 0 ? random() % (piece.size() + 1) : piece.size();
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<long>(cut));
    }
    return bytes;
}

TEST(KeyDecoderFuzz, RandomBytesGiveOnlySet1Codes) {
    std::mt19937 random(1);
    for (int run = 0; run < 1000; ++run) {
        Stream stream;
        stream.Feed(RandomBytes(random, 4096), random, 8);
        stream.ExpectAllInSet1();
    }
}

TEST(KeyDecoderFuzz, EscapeSequenceFragmentsGiveOnlySet1Codes) {
    std::mt19937 random(2);
    for (int run = 0; run < 1000; ++run) {
        Stream stream;
        stream.Feed(RandomFragments(random, 1000), random, 1 + static_cast<int>(random() % 16));
        stream.ExpectAllInSet1();
    }
}

// What a burst of typing or pasting sends: printable ASCII, control bytes other than ESC and
// Ctrl+C, the UTF-8 of random characters, and stray bytes that can never start a character.
std::vector<uint8_t> RandomTyping(std::mt19937& random, size_t n) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < n) {
        switch (random() % 4) {
            case 0: {
                uint8_t control = static_cast<uint8_t>(random() % 0x20);
                if (control == 0x1B || control == 0x03)
                    control = 0x7F;
                bytes.push_back(control);
                break;
            }
            case 1: {
                const auto cp = static_cast<char32_t>(0x80 + random() % 0x10FF80);
                if (cp >= 0xD800 && cp < 0xE000)
                    break;  // no surrogates in UTF-8
                if (cp < 0x800) {
                    bytes.push_back(static_cast<uint8_t>(0xC0 | (cp >> 6)));
                } else if (cp < 0x10000) {
                    bytes.push_back(static_cast<uint8_t>(0xE0 | (cp >> 12)));
                    bytes.push_back(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
                } else {
                    bytes.push_back(static_cast<uint8_t>(0xF0 | (cp >> 18)));
                    bytes.push_back(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
                    bytes.push_back(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
                }
                bytes.push_back(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
                break;
            }
            case 2:
                bytes.push_back(static_cast<uint8_t>(random() % 2 ? 0x80 + random() % 0x40
                                                                  : 0xF5 + random() % 0x0B));
                break;
            default:
                bytes.push_back(static_cast<uint8_t>(0x20 + random() % 0x5F));
        }
    }
    return bytes;
}

TEST(KeyDecoderFuzz, TypingWithoutEscOrCtrlCNeverGivesEsc) {
    std::mt19937 random(3);
    for (int run = 0; run < 1000; ++run) {
        Stream stream;
        stream.Feed(RandomTyping(random, 4096), random, 4);
        stream.ExpectAllInSet1();
        for (uint8_t code : stream.codes)
            ASSERT_NE(code, EscMake);
    }
}

// What terminals send or echo besides keys: strings of every kind, in 7-bit and 8-bit form,
// mouse reports, answers to queries, ESC with a control byte.
const std::vector<std::string> NoKeys = {
    "\x1b]11;rgb:0000/0000/0000\x1b\\",
    "\x1b]11;rgb:1d1d/1f1f/2121\x07",
    "\x1b]2;\xc3\x9c"
    "12\xe2\x9c\x9c"
    "34\x07",
    "\x1bP>|XTerm(379)\x1b\\",
    "\x1bP1$r0m\x1b\\",
    "\x1b_Gi=31;OK\x1b\\",
    "\x1b^12\x1b\\",
    "\x1bX12\x1b\\",
    "\x9d"
    "11;rgb:0/0/0\x9c",
    "\xc2\x9d"
    "11;rgb:0/0/0\xc2\x9c",
    "\x90"
    "1$r0m\x1b\\",
    "\x1b]12\x18",
    "\x1b[M !!",
    "\x1b[M#\xff\xff",
    "\x9b?64;1;2c",
    "\xc2\x9b?6c",
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    "\x1b[?62;c",
    "\x1b[?65;1;9c",
    "\x1b[?62;1;4c",
    "\x1b[?2026;2$y",
    "\x1b\x01",
    "\x1b\x1c",
    "\x1b\\",
};

// Keys and their codes, none of them a lone ESC (which only the escape wait settles).
const std::vector<std::pair<std::string, std::vector<uint8_t>>> Keys = {
    {"1", {0x02, 0x82}},
    {"7", {0x08, 0x88}},
    {"\x1bOP", {0x3B, 0xBB}},
    {"\x1b[15~", {0x3F, 0xBF}},
    {"\x1b[11~", {0x3B, 0xBB}},
    {"\x1b[[C", {0x3D, 0xBD}},
    {"\x1b[1;2P", {0x3B, 0xBB}},
    {"\x1b[27u", {0x01, 0x81}},
    {"\x9b"
     "13~",
     {0x3D, 0xBD}},
    {"\x1b"
     "4",
     {0x38, 0x05, 0x85, 0xB8}},
    {"\xe2\x84\x96", {0x04, 0x84}},
    {"\x03", {0x01, 0x81}},
};

// Strings and replies mixed at random among keys, read in reads of random length: the codes are
// the keys' alone, in their order.
TEST(KeyDecoderFuzz, StringsAmongKeysGiveTheKeysAlone) {
    std::mt19937 random(5);
    for (int run = 0; run < 1000; ++run) {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> want;
        for (int item = 0; item < 100; ++item) {
            if (random() % 2 == 0) {
                const std::string& piece = NoKeys[random() % NoKeys.size()];
                bytes.insert(bytes.end(), piece.begin(), piece.end());
            } else {
                const auto& key = Keys[random() % Keys.size()];
                bytes.insert(bytes.end(), key.first.begin(), key.first.end());
                want.insert(want.end(), key.second.begin(), key.second.end());
            }
        }
        Stream stream;
        stream.Feed(bytes, random, 1 << 30);
        ASSERT_EQ(stream.codes, want) << "run " << run;
    }
}

// Overlong UTF-8 forms of ESC and Ctrl+C (C0 9B, C0 83, E0 80 9B) are not characters at all and
// must be dropped; decoded as ESC and Ctrl+C they would end the program.
TEST(KeyDecoderFuzz, OverlongFormsOfEscAndCtrlCAreDropped) {
    for (const std::vector<uint8_t>& bytes : std::vector<std::vector<uint8_t>>{
             {0xC0, 0x9B}, {0xC0, 0x83}, {0xE0, 0x80, 0x9B}, {0xF0, 0x80, 0x80, 0x9B}}) {
        std::mt19937 random(4);
        Stream stream;
        stream.Feed(bytes, random, 1);
        for (uint8_t code : stream.codes)
            EXPECT_NE(code, EscMake) << std::hex << int{bytes[1]};
    }
}

}  // namespace
