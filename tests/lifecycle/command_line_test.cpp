/*
 * Runs the command line parser on a virtual PC and checks both of its outcomes. Bad arguments must
 * write one of three texts from the cursor on and end the program with code 0, while a good pair
 * must return silently with the clock's corner and the line's row set in the shared state.
 * ExitCodeOf tells the two apart, giving -1 when the parser returns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lifecycle/command_line.h"
#include "support/fixture.h"

namespace {

// The wrong number of arguments gets this text. The empty first entry is a blank line at the
// cursor's row, so the message starts one row lower.
const std::vector<std::string> UsageScreen = {
    "",
    "Ошибка в параметрах",
    "",
    "Параметры программы:",
    "",
    "tasklab.exe c s",
    "c - положение часов: 1 - верхний левый угол, 2 - верхний правый угол",
    "                     3 - нижний левый угол, 4 - нижний правый угол",
    "s - положение бегущей строки: 0 - верхняя строка экрана, 1 - нижняя",
};
const std::vector<std::string> ClockError = {"", "Ошибка в параметрах",
                                             "Положение часов должно быть 1, 2, 3 или 4"};
const std::vector<std::string> LineError = {"", "Ошибка в параметрах",
                                            "Положение бегущей строки должно быть 0 или 1"};

// Row y of the screen without its trailing blanks.
std::string Trimmed(int16_t y) {
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased and the result is empty.
    std::string row = vpc::RowText(y);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

class CommandLineTest : public VirtualPcTest {};

TEST_F(CommandLineTest, BadCommandLinesWriteTheirTextAndEndWithZero) {
    struct Case {
        std::vector<std::string> arguments;
        const std::vector<std::string>* lines;
    };
    // Arguments are matched as exact text, not as numbers, so "01", "+1" and "1 " are all refused.
    // An empty argument still counts as one: {"", "0"} gives the clock error, not the usage
    // screen.
    const Case cases[] = {
        {{}, &UsageScreen},         {{"1"}, &UsageScreen},      {{"1", "0", "0"}, &UsageScreen},
        {{"01", "0"}, &ClockError}, {{"+1", "0"}, &ClockError}, {{"5", "0"}, &ClockError},
        {{"0", "0"}, &ClockError},  {{" 1", "0"}, &ClockError}, {{"1 ", "0"}, &ClockError},
        {{"", "0"}, &ClockError},   {{"x", "y"}, &ClockError},  // both bad: the clock error only
        {{"1", "2"}, &LineError},   {{"4", "00"}, &LineError},  {{"4", "1 "}, &LineError},
    };
    for (const Case& c : cases) {
        std::string name;
        // The brackets make empty arguments and stray blanks visible in a failure message, as in
        // [1 ][0].
        for (const std::string& a : c.arguments)
            name += "[" + a + "]";
        // The screen holds a prompt; the texts go below it, from the cursor, in its colour.
        PowerOn({.arguments = c.arguments, .screenAttribute = 0x1E, .cursorX = 1, .cursorY = 3});
        EXPECT_EQ(ExitCodeOf(ParseCommandLine), 0) << name;
        for (size_t i = 0; i < c.lines->size(); ++i) {
            const int16_t row = static_cast<int16_t>(3 + i);
            EXPECT_EQ(Trimmed(row), (*c.lines)[i]) << name << " line " << i + 1;
            EXPECT_EQ(vpc::AttrAt(1, row), 0x1E) << name;
        }
        // Every line, the last included, ends with a move to the next row: nine usage lines from
        // row 3 leave the cursor on row 12, three error lines on row 6.
        EXPECT_EQ(vpc::CursorY(), 3 + static_cast<int>(c.lines->size())) << name;
        EXPECT_EQ(vpc::CursorX(), 1) << name;
    }
}

TEST_F(CommandLineTest, UsageLineUnderTheCornerListHas21Blanks) {
    PowerOn({.arguments = {}});
    ExitCodeOf(ParseCommandLine);
    // The 3 must stand in column 22, right under the 1 of the row above.
    EXPECT_EQ(vpc::RowText(8, 1, 22), std::string(21, ' ') + "3");
    EXPECT_EQ(vpc::RowText(7, 22, 22), "1");
}

TEST_F(CommandLineTest, UsageScreenScrollsAtTheBottom) {
    PowerOn({.arguments = {"9"}, .cursorX = 1, .cursorY = 25});
    ExitCodeOf(ParseCommandLine);
    // Nine lines written from row 25 scroll the screen nine times, so the empty first line ends on
    // row 16, the last on row 24, and row 25 is left blank.
    EXPECT_EQ(Trimmed(16), "");
    EXPECT_EQ(Trimmed(24), "s - положение бегущей строки: 0 - верхняя строка экрана, 1 - нижняя");
    EXPECT_EQ(Trimmed(25), "");
}

TEST_F(CommandLineTest, GoodPairsSetTheCornerAndTheRow) {
    struct Case {
        const char* corner;
        const char* line;
        int16_t clockX, clockY, lineRow;
    };
    // Corner 4 comes with both line positions, which shows that the row is set independently of
    // the corner.
    const Case cases[] = {
        {"1", "0", 1, 1, 1},    {"2", "0", 71, 1, 1},  {"3", "1", 1, 25, 25},
        {"4", "1", 71, 25, 25}, {"4", "0", 71, 25, 1},
    };
    for (const Case& c : cases) {
        PowerOn({.arguments = {c.corner, c.line}});
        ResetSharedState();
        EXPECT_EQ(ExitCodeOf(ParseCommandLine), -1);  // it returns
        EXPECT_EQ(shared.clockX, c.clockX);
        EXPECT_EQ(shared.clockY, c.clockY);
        EXPECT_EQ(shared.lineRow, c.lineRow);
        EXPECT_EQ(vpc::RowText(1), std::string(80, ' '));  // nothing written
    }
}

}  // namespace
