#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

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
    {"AltBracketAfterTheWait", {"\x1b[", Quiet}, {0x38, 0x1A, 0x9A, 0xB8}},
    {"AltShiftOAfterTheWait", {"\x1bO", Quiet}, {0x38, 0x18, 0x98, 0xB8}},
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
