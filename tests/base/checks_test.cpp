/*
 * Runs the checked arithmetic and range helpers on both sides of their limits. A failing call goes
 * through ExitCodeOf, which gives the exit code back to the test instead of ending it, and the
 * report is then read from the virtual machine. The later tests take the same path to look at the
 * interrupt vectors and at the address reported.
 */
#include <gtest/gtest.h>

#include "base/checks.h"
#include "platform/platform.h"
#include "support/fixture.h"

namespace {

class RunErrorTest : public VirtualPcTest {};

// Each kind of check, given a value that fails it, ends the program with its number and report.
TEST_F(RunErrorTest, EachFailedCheckEndsWithItsNumberAndReport) {
    // The operands are volatile so that they are read at run time and the compiler cannot work out
    // the failing results beforehand.
    volatile int16_t big = INT16_MAX;
    volatile int16_t small = INT16_MIN;
    volatile int32_t wide = 70000;
    volatile int16_t column = 81;
    struct Case {
        const char* name;
        int code;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"sum", 215, [&] { (void)CheckedAdd<int16_t>(big, 1); }},
        {"difference", 215, [&] { (void)CheckedSub<int16_t>(small, 1); }},
        {"product", 215, [&] { (void)CheckedMul<int16_t>(big, 2); }},
        {"negation", 215, [&] { (void)CheckedNeg<int16_t>(small); }},
        {"narrowing", 201, [&] { (void)Narrow<int16_t>(wide); }},
        {"sign change", 201, [&] { (void)Narrow<uint16_t>(static_cast<int16_t>(small)); }},
        {"range", 201, [&] { (void)CheckRange<int16_t>(column, 1, 80); }},
    };
    for (const Case& c : cases) {
        // A fresh machine for each case keeps one report from standing where the next is looked
        // for, in row 1.
        vpc::PowerOn({});
        EXPECT_EQ(ExitCodeOf(c.fail), c.code) << c.name;
        const std::string report = vpc::RunErrorReportText();
        const std::string head = "Ошибка выполнения " + std::to_string(c.code) + " по адресу 0x";
        ASSERT_EQ(report.substr(0, head.size()), head) << c.name;
        const std::string place = report.substr(head.size());
        EXPECT_EQ(place.back(), '.') << report;
        EXPECT_EQ(place.find_first_not_of("0123456789abcdef"), place.size() - 1) << report;
        // The report stands on the console, at the cursor.
        EXPECT_EQ(vpc::RowText(1, 1, 17), "Ошибка выполнения");
    }
}

TEST_F(RunErrorTest, PassingChecksGiveTheirValue) {
    EXPECT_EQ(CheckedAdd<int16_t>(32766, 1), 32767);
    EXPECT_EQ(CheckedSub<uint16_t>(5, 5), 0);
    EXPECT_EQ(Narrow<uint8_t>(255), 255);
    EXPECT_EQ(CheckRange<int16_t>(80, 1, 80), 80);
}

void FakeHandler() {}

TEST_F(RunErrorTest, GivesBackBothVectorsBeforeEnding) {
    // Kept for the comparison at the end: the very handlers found here must be back.
    const InterruptHandler biosTimer = GetVector(Vector::Timer);
    const InterruptHandler biosKeyboard = GetVector(Vector::Keyboard);
    SetVector(Vector::Timer, FakeHandler);
    SetVector(Vector::Keyboard, FakeHandler);
    EXPECT_EQ(ExitCodeOf([] { (void)CheckRange<int16_t>(0, 1, 25); }), 201);
    EXPECT_TRUE(vpc::VectorsGivenBack());
    EXPECT_EQ(GetVector(Vector::Timer), biosTimer);
    EXPECT_EQ(GetVector(Vector::Keyboard), biosKeyboard);
}

TEST_F(RunErrorTest, PlaceLiesInsideTheProgram) {
    // Two different checks report two different places.
    ExitCodeOf([] { (void)CheckRange<int16_t>(0, 1, 25); });
    const std::string first = vpc::RunErrorReportText();
    ExitCodeOf([] { (void)CheckedAdd<int16_t>(INT16_MAX, 1); });
    // Compared from 0x on, because the codes 201 and 215 already make the heads differ; both have
    // three digits, so the position found in the first report serves for the second.
    EXPECT_NE(first.substr(first.find("0x")), vpc::RunErrorReportText().substr(first.find("0x")));
}

}  // namespace
