#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A chunk equal to Quiet stands for the escape wait passing with no byte.
const std::string Quiet = "<quiet>";

struct DecoderCase {
    const char* name;
    std::vector<std::string> reads;  // each given to the decoder in one call
    std::vector<uint8_t> codes;
    bool kitty = false;  // the kitty protocol's events are on
};

std::vector<uint8_t> Decode(const std::vector<std::string>& reads, bool kitty) {
    KeyDecoder decoder;
    decoder.kittyEvents = kitty;
    DecodedKeys out;
    std::vector<uint8_t> codes;
    for (const std::string& chunk : reads) {
        if (chunk == Quiet) {
            FlushKeyBytes(decoder, out);
        } else {
            DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(),
                           out);
        }
        codes.insert(codes.end(), out.codes.begin(), out.codes.begin() + out.count);
    }
    return codes;
}

const DecoderCase Cases[] = {
    // Esc, alone and before other keys.
    {"LoneEscAfterTheWait", {"\x1b", Quiet}, {0x01, 0x81}},
    {"LoneEscWaitsForTheWait", {"\x1b"}, {}},
    {"LoneEscThenDigitAfterTheWait", {"\x1b", Quiet, "4"}, {0x01, 0x81, 0x05, 0x85}},
    // Alt+key as terminals send it, ESC and the key: Alt's make, the key, Alt's break.
    {"AltDigitInOneRead",
     {"\x1b"
      "4"},
     {0x38, 0x05, 0x85, 0xB8}},
    {"AltDigitWithinTheWait", {"\x1b", "4"}, {0x38, 0x05, 0x85, 0xB8}},
    {"AltRussianLetter", {"\x1bй"}, {0x38, 0x10, 0x90, 0xB8}},
    {"AltEsc", {"\x1b\x1b", Quiet}, {0x38, 0x01, 0x81, 0xB8}},
    {"AltEscWaitsForASequence", {"\x1b\x1b"}, {}},
    {"AltArrowOfRxvt", {"\x1b\x1b[A"}, {0x38, 0xE0, 0x48, 0xE0, 0xC8, 0xB8}},
    // ESC [ and ESC O begin a sequence: cut off, they are dropped whole, not read as Alt+[ or
    // Alt+Shift+O, and what comes after the wait is read afresh.
    {"EscBracketCutOffIsDropped", {"\x1b[", Quiet, "a"}, {0x1E, 0x9E}},
    {"EscOCutOffIsDropped", {"\x1bO", Quiet, "a"}, {0x1E, 0x9E}},
    // The tail of a sequence cut by the wait, should it come after all, is dropped as well: it
    // is the next read's start, parameters and a final byte that ends a key. Digits alone, a
    // letter, or a key's own sequence are no tail.
    {"TailOfACutSequence", {"\x1b[1", Quiet, "1~2"}, {0x03, 0x83}},
    {"TailOfACutSs3", {"\x1bO", Quiet, "P2"}, {0x03, 0x83}},
    {"TailWithModifiers", {"\x1b[", Quiet, "15;5~"}, {}},
    {"TailOfACutAltSequence", {"\x1b\x1b[", Quiet, "A2"}, {0x03, 0x83}},
    {"DigitsAfterACutAreKeys", {"\x1b[1", Quiet, "1", "~"}, {0x02, 0x82, 0x29, 0xA9}},
    {"KeyAfterACutIsAKey", {"\x1b[1", Quiet, "\x1bOP"}, {0x3B, 0xBB}},
    {"TailOnlyAtOnce", {"\x1b[1", Quiet, "a", "1~"}, {0x1E, 0x9E, 0x02, 0x82, 0x29, 0xA9}},
    {"AltCtrlCIsAltEsc", {"\x1b\x03"}, {0x38, 0x01, 0x81, 0xB8}},
    {"AltDigitWithTheEighthBit", {"\xc2\xb4"}, {0x38, 0x05, 0x85, 0xB8}},
    {"NoControlKeyWithTheEighthBit", {"\xc2\x9b\xc2\x83"}, {}},
    {"EscBeforeNoKeyIsEsc",
     {"\x1b\x80"
      "a"},
     {0x01, 0x81, 0x1E, 0x9E}},
    {"CtrlCIsEsc", {"\x03"}, {0x01, 0x81}},
    // F1-F5 in every common form.
    {"Ss3F1ToF4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0x3B, 0xBB, 0x3C, 0xBC, 0x3D, 0xBD, 0x3E, 0xBE}},
    {"CsiTildeF1ToF5",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
     {0x3B, 0xBB, 0x3C, 0xBC, 0x3D, 0xBD, 0x3E, 0xBE, 0x3F, 0xBF}},
    {"LinuxConsoleF1ToF5",
     {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     {0x3B, 0xBB, 0x3C, 0xBC, 0x3D, 0xBD, 0x3E, 0xBE, 0x3F, 0xBF}},
    {"ShiftF1", {"\x1b[1;2P"}, {0x3B, 0xBB}},
    {"CtrlF5", {"\x1b[15;5~"}, {0x3F, 0xBF}},
    {"Ss3ModifiedF2", {"\x1bO2Q"}, {0x3C, 0xBC}},
    // Sequences split across reads.
    {"SplitAfterEsc", {"\x1b", "OP"}, {0x3B, 0xBB}},
    {"SplitInsideCsi", {"\x1b[1", "5;5", "~"}, {0x3F, 0xBF}},
    {"SplitLinuxConsole", {"\x1b[", "[", "E"}, {0x3F, 0xBF}},
    {"SplitUtf8", {"\xe2", "\x84\x96"}, {0x04, 0x84}},
    // Keypad in application mode, p-y.
    {"KeypadDigits",
     {"\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy"},
     {0x52, 0xD2, 0x4F, 0xCF, 0x50, 0xD0, 0x51, 0xD1, 0x4B, 0xCB,
      0x4C, 0xCC, 0x4D, 0xCD, 0x47, 0xC7, 0x48, 0xC8, 0x49, 0xC9}},
    // Main-row digits and their shifted symbols, US layout and the Russian №.
    {"Digits", {"1234567890"}, {0x02, 0x82, 0x03, 0x83, 0x04, 0x84, 0x05, 0x85, 0x06, 0x86,
                                0x07, 0x87, 0x08, 0x88, 0x09, 0x89, 0x0A, 0x8A, 0x0B, 0x8B}},
    {"ShiftedDigitsUs", {"!@#$%^&*()"}, {0x02, 0x82, 0x03, 0x83, 0x04, 0x84, 0x05,
                                         0x85, 0x06, 0x86, 0x07, 0x87, 0x08, 0x88,
                                         0x09, 0x89, 0x0A, 0x8A, 0x0B, 0x8B}},
    {"NumeroSign", {"\xe2\x84\x96"}, {0x04, 0x84}},
    // Other keys as their own codes.
    {"LettersBothCases", {"qA"}, {0x10, 0x90, 0x1E, 0x9E}},
    {"RussianLetters", {"йЯ"}, {0x10, 0x90, 0x2C, 0xAC}},
    {"EnterTabBackspaceSpace", {"\r\t\x7f "}, {0x1C, 0x9C, 0x0F, 0x8F, 0x0E, 0x8E, 0x39, 0xB9}},
    {"ArrowIsExtended", {"\x1b[A"}, {0xE0, 0x48, 0xE0, 0xC8}},
    // Garbage gives nothing, and what follows it is still decoded.
    {"UnknownCsi",
     {"\x1b[99;99X"
      "a"},
     {0x1E, 0x9E}},
    {"UnknownControlAndStrayBytes",
     {"\x01\x80\xff"
      "a"},
     {0x1E, 0x9E}},
    {"IncompleteCsiDropped", {"\x1b[12", Quiet, "a"}, {0x1E, 0x9E}},
    {"CsiBrokenByEsc", {"\x1b[1\x1bOP"}, {0x3B, 0xBB}},
    {"OverlongSequence", {"\x1b[" + std::string(40, '1') + "~a"}, {0x1E, 0x9E}},
    {"OverlongSequenceCutOff", {"\x1b[" + std::string(40, '1'), Quiet, "a"}, {0x1E, 0x9E}},
    {"TruncatedUtf8", {"\xe2\x84", Quiet, "a"}, {0x1E, 0x9E}},
    {"QueryRepliesAreNoKeys", {"\x1b[?1u\x1b[?62;22c"}, {}},
    // Strings that terminals send or echo, dropped whole: none of their digits is a key, and the
    // key after them is decoded.
    {"OscColourReplyWithSt", {"\x1b]11;rgb:0000/0000/0000\x1b\\1"}, {0x02, 0x82}},
    {"OscColourReplyWithBel",
     {"\x1b]11;rgb:1d1d/1f1f/2121\x07"
      "1"},
     {0x02, 0x82}},
    {"DcsVersionReply", {"\x1bP>|XTerm(379)\x1b\\1"}, {0x02, 0x82}},
    {"DcsSettingReply", {"\x1bP1$r0m\x1b\\1"}, {0x02, 0x82}},
    {"ApcString", {"\x1b_Gi=31;OK\x1b\\1"}, {0x02, 0x82}},
    {"PmString", {"\x1b^12\x1b\\1"}, {0x02, 0x82}},
    {"SosString", {"\x1bX12\x1b\\1"}, {0x02, 0x82}},
    {"EightBitOsc",
     {"\x9d"
      "11;rgb:0/0/0\x9c"
      "1"},
     {0x02, 0x82}},
    {"EightBitOscInUtf8",
     {"\xc2\x9d"
      "11;rgb:0/0/0\xc2\x9c"
      "1"},
     {0x02, 0x82}},
    {"EightBitDcsEndedBySevenBitSt",
     {"\x90"
      "1$r0m\x1b\\1"},
     {0x02, 0x82}},
    {"StringAcrossReads", {"\x1b", "]11;rgb:00", "00/0000/00", "00\x1b", "\\", "1"}, {0x02, 0x82}},
    {"StringCutOffByTheWait", {"\x1b]11;12", Quiet, "3"}, {0x04, 0x84}},
    {"StringWithUtf8Text",
     {"\x1b]2;\xc3\x9c"
      "12\xe2\x9c\x9c"
      "34\x07"
      "5"},
     {0x06, 0x86}},
    {"StringCancelled",
     {"\x1b]2;12\x18"
      "3"},
     {0x04, 0x84}},
    {"StringBrokenByAKey", {"\x1b]2;12\x1bOP"}, {0x3B, 0xBB}},
    {"StringAfterEsc", {"\x1b\x1b]11;rgb:0/0/0\x07"}, {0x01, 0x81}},
    {"StringInsideASequence",
     {"\x1b[1\x1b]11;1\x07"
      "2"},
     {0x03, 0x83}},
    {"StringInsideACharacter",
     {"\xe2\x1b]11;1\x07"
      "2"},
     {0x03, 0x83}},
    {"StrayStIsNothing",
     {"\x1b\\\x9c\xc2\x9c"
      "1"},
     {0x02, 0x82}},
    // An X10 mouse report, CSI M and three bytes (here button 1 at column 1, row 1, and a click
    // at the far corner), whole and split.
    {"X10MouseReport",
     {"\x1b[M !!"
      "1"},
     {0x02, 0x82}},
    {"X10MouseReportFarOut",
     {"\x1b[M#\xff\xff"
      "1"},
     {0x02, 0x82}},
    {"X10MouseReportSplit", {"\x1b[M", " !", "!", "1"}, {0x02, 0x82}},
    // The 8-bit CSI, as its byte and in UTF-8: the key it ends, not its digits.
    {"EightBitCsiKey",
     {"\x9b"
      "15~"},
     {0x3F, 0xBF}},
    {"EightBitCsiKeyInUtf8",
     {"\xc2\x9b"
      "11~"},
     {0x3B, 0xBB}},
    {"EightBitCsiSplit", {"\xc2", "\x9b", "1", "2~"}, {0x3C, 0xBC}},
    {"EightBitCsiReply", {"\x9b?64;1;2c\xc2\x9b?6c"}, {}},
    // ESC and a control byte that no key sends is nothing; ESC and Ctrl+C stays Alt+Esc above.
    {"EscAndControlByte",
     {"\x1b\x01"
      "1"},
     {0x02, 0x82}},
    {"EscAndControlBytes", {"\x1b\x1c\x1b\x18\x1b\x1f"}, {}},
    // The kitty keyboard protocol: real presses, repeats and releases.
    {"KittyEscPressAndRelease", {"\x1b[27u", "\x1b[27;1:3u"}, {0x01, 0x81}, true},
    {"KittyRepeatIsMake", {"\x1b[49u\x1b[49;1:2u\x1b[49;1:3u"}, {0x02, 0x02, 0x82}, true},
    {"KittyShiftedDigit", {"\x1b[51;2u"}, {0x04}, true},
    {"KittyKeypad", {"\x1b[57399u\x1b[57407;1:3u"}, {0x52, 0xC8}, true},
    {"KittyF1AndF3Release", {"\x1b[1;1:3P\x1b[13;1:3~"}, {0xBB, 0xBD}, true},
    {"KittyCtrlCIsEsc", {"\x1b[99;5u\x1b[99;5:3u"}, {0x01, 0x81}, true},
    {"LegacyFormWithoutEvents", {"\x1b[27u"}, {0x01, 0x81}},
};

class KeyDecoderTest : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(KeyDecoderTest, GivesTheScanCodes) {
    const DecoderCase& c = GetParam();
    EXPECT_EQ(Decode(c.reads, c.kitty), c.codes);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyDecoderTest, ::testing::ValuesIn(Cases),
                         [](const auto& param) { return std::string(param.param.name); });

// Ctrl+Z is no key of the PC's but the terminal's suspend: as SUB, or the kitty protocol's press
// (not its repeat or release), outside a string, which SUB cancels instead.
TEST(KeyDecoderSuspend, CtrlZAsSubOrKittysPress) {
    const struct {
        const char* name;
        std::string bytes;
        bool kitty;
        bool suspend;
        std::vector<uint8_t> codes;
    } cases[] = {
        {"SUB", "\x1a", false, true, {}},
        {"keys around it",
         "4\x1a"
         "5",
         false,
         true,
         {0x05, 0x85, 0x06, 0x86}},
        {"kitty legacy form", "\x1b[122;5u", false, true, {}},
        {"kitty press", "\x1b[122;5:1u", true, true, {}},
        {"kitty release", "\x1b[122;5:3u", true, false, {}},
        {"kitty z without Ctrl", "\x1b[122u", false, false, {0x2C, 0xAC}},
        {"SUB ending a string",
         "\x1b]2;title\x1a"
         "4",
         false,
         false,
         {0x05, 0x85}},
        {"Ctrl+C", "\x03", false, false, {0x01, 0x81}},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        decoder.kittyEvents = c.kitty;
        DecodedKeys out;
        DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                       out);
        EXPECT_EQ(out.suspend, c.suspend) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(out.codes.begin(), out.codes.begin() + out.count), c.codes)
            << c.name;
    }
}

TEST(KeyDecoderReplies, TellTheKittyProtocolFromTheDeviceAttributes) {
    KeyDecoder decoder;
    DecodedKeys out;
    const std::string kitty = "\x1b[?0u";
    DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(kitty.data()), kitty.size(), out);
    EXPECT_TRUE(out.kittyFlagsReply);
    EXPECT_FALSE(out.deviceAttributesReply);
    const std::string attributes = "\x1b[?62;22c";
    DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(attributes.data()), attributes.size(),
                   out);
    EXPECT_FALSE(out.kittyFlagsReply);
    EXPECT_TRUE(out.deviceAttributesReply);
}

// The take-over's round trip: a cursor position report, mode reports and the device attributes in
// one read. The report is no Shift+F3 (CSI 1;2R) while it is awaited, and only then.
TEST(KeyDecoderReplies, TellTheCursorsColumnAndTheModes) {
    KeyDecoder decoder;
    decoder.cursorReportAwaited = true;
    DecodedKeys out;
    const std::string answers = "\x1b[1;3R\x1b[?2026;2$y\x1b[?1035;1$y\x1b[?66;0$y\x1b[?62;22c";
    DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(answers.data()), answers.size(), out);
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(out.cursorReportColumn, 3);
    EXPECT_FALSE(decoder.cursorReportAwaited);
    ASSERT_EQ(out.modeReportCount, 3u);
    EXPECT_EQ(out.modeReports[0].mode, 2026);
    EXPECT_EQ(out.modeReports[0].value, 2);
    EXPECT_EQ(out.modeReports[1].mode, 1035);
    EXPECT_EQ(out.modeReports[1].value, 1);
    EXPECT_EQ(out.modeReports[2].mode, 66);
    EXPECT_EQ(out.modeReports[2].value, 0);
    EXPECT_TRUE(out.deviceAttributesReply);
    const std::string shiftF3 = "\x1b[1;2R";
    DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(shiftF3.data()), shiftF3.size(), out);
    EXPECT_EQ(out.cursorReportColumn, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.codes.begin(), out.codes.begin() + out.count),
              (std::vector<uint8_t>{0x3D, 0xBD}));
}

// The answers of real terminals to the device-attributes query (CSI c), as measured, and the
// take-over's whole round trip as each answers it: none is a key, and each is known for what it
// is however long.
struct AnswerCase {
    const char* name;
    std::string bytes;
};

const AnswerCase RealAnswers[] = {
    {"Xterm379", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
    {"XtermAsVt100", "\x1b[?1;2c"},
    {"Kitty0265", "\x1b[?62;c"},
    {"Vte070", "\x1b[?65;1;9c"},
    {"Konsole22123", "\x1b[?62;1;4c"},
    {"Mlterm390", "\x1b[?63;1;2;3;4;6;7;15;18;22;29c"},
    {"StAndAlacritty", "\x1b[?6c"},
    {"Xterm379RoundTrip",
     "\x1b[1;2R\x1b[?2026;0$y\x1b[?1035;1$y\x1b[?1036;2$y\x1b[?66;2$y"
     "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
    {"KittyRoundTrip",
     "\x1b[1;2R\x1b[?2026;2$y\x1b[?1035;0$y\x1b[?1036;0$y\x1b[?66;0$y\x1b[?0u\x1b[?62;c"},
    {"VteRoundTrip",
     "\x1b[1;2R\x1b[?2026;4$y\x1b[?1035;4$y\x1b[?1036;1$y\x1b[?66;2$y\x1b[?65;1;9c"},
    {"KonsoleRoundTrip", "\x1b[1;2R\x1b[?62;1;4c"},
    // As long as a sequence may be: every parameter a terminal could list.
    {"LongestKept", "\x1b[?" + std::string(KeySequenceCapacity - 4, '1') + "c"},
};

class RealTerminalAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(RealTerminalAnswer, IsTheDeviceAttributesAndNoKey) {
    const std::string& bytes = GetParam().bytes;
    // Whole, and in reads of one byte each.
    for (const size_t chunk : {bytes.size(), size_t{1}}) {
        KeyDecoder decoder;
        decoder.cursorReportAwaited = true;
        DecodedKeys out;
        bool attributes = false;
        size_t codes = 0;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                           std::min(chunk, bytes.size() - at), out);
            attributes = attributes || out.deviceAttributesReply;
            codes += out.count;
        }
        EXPECT_TRUE(attributes) << "reads of " << chunk;
        EXPECT_EQ(codes, 0u) << "reads of " << chunk;
        EXPECT_FALSE(KeyBytesPending(decoder));
    }
}

INSTANTIATE_TEST_SUITE_P(Measured, RealTerminalAnswer, ::testing::ValuesIn(RealAnswers),
                         [](const auto& param) { return std::string(param.param.name); });

// The keys' sequences of every form the decoder knows, and the codes of each.
struct KeySequence {
    std::string bytes;
    std::vector<uint8_t> codes;
};

const KeySequence KeySequences[] = {
    {"\x1bOP", {0x3B, 0xBB}},
    {"\x1bOQ", {0x3C, 0xBC}},
    {"\x1bOR", {0x3D, 0xBD}},
    {"\x1bOS", {0x3E, 0xBE}},
    {"\x1b[11~", {0x3B, 0xBB}},
    {"\x1b[12~", {0x3C, 0xBC}},
    {"\x1b[13~", {0x3D, 0xBD}},
    {"\x1b[14~", {0x3E, 0xBE}},
    {"\x1b[15~", {0x3F, 0xBF}},
    {"\x1b[[A", {0x3B, 0xBB}},
    {"\x1b[[E", {0x3F, 0xBF}},
    {"\x1b[1;2P", {0x3B, 0xBB}},
    {"\x1b[15;5~", {0x3F, 0xBF}},
    {"\x1bO2Q", {0x3C, 0xBC}},
    {"\x1bOt", {0x4B, 0xCB}},
    {"\x1b[A", {0xE0, 0x48, 0xE0, 0xC8}},
    {"\x1b[27u", {0x01, 0x81}},
    {"\x1b[57399u", {0x52, 0xD2}},
    {"\x1b\x1b[A", {0x38, 0xE0, 0x48, 0xE0, 0xC8, 0xB8}},
    {"\x1b"
     "4",
     {0x38, 0x05, 0x85, 0xB8}},
    {"\xe2\x84\x96", {0x04, 0x84}},
    {"\xc2\x9b"
     "15~",
     {0x3F, 0xBF}},
};

// A key's sequence split at any byte gives the key when its rest comes within the wait; when the
// rest never comes, what came is dropped (a lone ESC is the Esc key, ESC ESC Alt+Esc), and the
// next key is decoded as it is.
TEST(KeyDecoderSplits, EveryKeySplitAtEveryByte) {
    for (const KeySequence& key : KeySequences) {
        for (size_t at = 1; at < key.bytes.size(); ++at) {
            const std::string head = key.bytes.substr(0, at);
            EXPECT_EQ(Decode({head, key.bytes.substr(at)}, false), key.codes)
                << testing::PrintToString(key.bytes) << " split at " << at;
            std::vector<uint8_t> cut = {0x1E, 0x9E};  // only the next key, a
            if (head == "\x1b")
                cut = {0x01, 0x81, 0x1E, 0x9E};
            if (head == "\x1b\x1b")
                cut = {0x38, 0x01, 0x81, 0xB8, 0x1E, 0x9E};
            EXPECT_EQ(Decode({head, Quiet, "a"}, false), cut)
                << testing::PrintToString(key.bytes) << " cut at " << at;
        }
    }
}

// How long the decoder's bytes may wait: a lone ESC briefly, anything begun further for long.
TEST(KeyDecoderPending, ALoneEscWaitsBrieflyASequenceBegunLong) {
    const struct {
        std::string bytes;
        int wait;
    } cases[] = {
        {"\x1b", EscapeWaitMillis},      {"\x1b\x1b", EscapeWaitMillis},
        {"\x1b[", SequenceWaitMillis},   {"\x1bO", SequenceWaitMillis},
        {"\x1b[1", SequenceWaitMillis},  {"\x1b\x1b[", SequenceWaitMillis},
        {"\x1b]1", SequenceWaitMillis},  {"\xe2\x84", SequenceWaitMillis},
        {"\x1b[M ", SequenceWaitMillis},
    };
    for (const auto& c : cases) {
        KeyDecoder decoder;
        DecodedKeys out;
        DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                       out);
        EXPECT_TRUE(KeyBytesPending(decoder)) << testing::PrintToString(c.bytes);
        EXPECT_EQ(KeyBytesWaitMillis(decoder), c.wait) << testing::PrintToString(c.bytes);
    }
    EXPECT_GT(EscapeWaitMillis, 60);   // a link's split of 60 ms still gives the key
    EXPECT_LT(EscapeWaitMillis, 200);  // and Esc acts well within half a second
}

// A string longer than the bound is dropped only so far; a longer one's bytes count again.
TEST(KeyDecoderStrings, AreDroppedUpToTheirBound) {
    const std::string within = "\x1b]" + std::string(KeyStringBound - 1, 'x') +
                               "\x07"
                               "1";
    EXPECT_EQ(Decode({within}, false), (std::vector<uint8_t>{0x02, 0x82}));
    const std::string beyond = "\x1b]" + std::string(KeyStringBound, 'x') + "12";
    EXPECT_EQ(Decode({beyond}, false), (std::vector<uint8_t>{0x02, 0x82, 0x03, 0x83}));
}

TEST(KeyDecoderPending, OnlyAnIncompleteSequenceWaits) {
    KeyDecoder decoder;
    DecodedKeys out;
    const uint8_t esc = 0x1B, a = 'a';
    DecodeKeyBytes(decoder, &a, 1, out);
    EXPECT_FALSE(KeyBytesPending(decoder));
    DecodeKeyBytes(decoder, &esc, 1, out);
    EXPECT_TRUE(KeyBytesPending(decoder));
    FlushKeyBytes(decoder, out);
    EXPECT_FALSE(KeyBytesPending(decoder));
}

}  // namespace
