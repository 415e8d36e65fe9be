#include "workers/output_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "state/shared_state.h"
#include "workers/prime_buffer.h"
#include "workers/search_thread.h"
#include "workers/worker_test_support.h"

namespace {

using namespace workers_test;

class OutputStepTest : public WorkersTest {
  protected:
    // One step from a fresh slice count.
    void Step() {
        shared.sliceTicks.store(0);
        OutputStep();
    }

    // Finds the next prime and prints it, as the two threads do in turn.
    void PrintNext() {
        SearchStep();
        ASSERT_EQ(shared.bufferCount, 1);
        Step();
        ASSERT_EQ(shared.bufferCount, 0);
        ++printed_;
    }

    // The numbers on rows 7 to 13 of the window, row by row, and the cells of the window (columns
    // 5 to 78, rows 7 to 16) that hold neither a digit nor a blank in white on black.
    std::vector<std::vector<int32_t>> PageRows() const {
        std::vector<std::vector<int32_t>> rows;
        for (int16_t y = 7; y <= 13; ++y) {
            std::istringstream in(vpc::RowText(y, 5, 79));
            std::vector<int32_t> row;
            for (int32_t n; in >> n;)
                row.push_back(n);
            rows.push_back(row);
        }
        return rows;
    }

    int printed_ = 0;
};

// The first page: the 133 primes from 2 to 751 laid out row by row, 25 on row 7 (97 in columns 75
// and 76) and 18 on each row after it; 101 starts row 8 at column 7. The next number, 757, clears
// the page and starts it again at column 7 of row 7; on page two, 1009 ends row 8 in columns 75 to
// 78, its blank in column 79. Each printed and each stored prime pauses 15 ms.
TEST_F(OutputStepTest, PagesAndRows) {
    const std::vector<int32_t> primes = PrimesUpTo(1009);
    EXPECT_EQ(vpc::RowText(7, 7, 9), "   ");
    PrintNext();
    EXPECT_EQ(vpc::RowText(7, 7, 8), "2 ");
    EXPECT_EQ(shared.outColumn, 4);
    PrintNext();
    EXPECT_EQ(vpc::RowText(7, 9, 10), "3 ");

    while (printed_ < 133)
        PrintNext();
    const std::vector<std::vector<int32_t>> rows = PageRows();
    std::vector<int32_t> page;
    for (const auto& row : rows)
        page.insert(page.end(), row.begin(), row.end());
    EXPECT_EQ(page, std::vector<int32_t>(primes.begin(), primes.begin() + 133));
    EXPECT_EQ(rows[0].size(), 25u);
    for (size_t r = 1; r < rows.size(); ++r)
        EXPECT_EQ(rows[r].size(), 18u) << "row " << r + 7;
    EXPECT_EQ(vpc::RowText(7, 75, 77), "97 ");
    EXPECT_EQ(vpc::RowText(8, 5, 10), "  101 ");
    EXPECT_EQ(page.back(), 751);
    for (int16_t x = 7; x <= 77; ++x) {
        EXPECT_EQ(vpc::AttrAt(x, 7), AttrWhite) << x;
    }

    PrintNext();  // 757
    EXPECT_EQ(vpc::RowText(7, 5, 78), "  757" + std::string(69, ' '));
    for (int16_t y = 8; y <= 16; ++y) {
        EXPECT_EQ(vpc::RowText(y, 5, 78), std::string(74, ' ')) << "row " << y;
        for (int16_t x = 5; x <= 78; ++x)
            ASSERT_EQ(vpc::AttrAt(x, y), AttrWhite);
    }

    while (primes[size_t(printed_) - 1] < 1009)
        PrintNext();
    EXPECT_EQ(vpc::RowText(8, 74, 79), " 1009 ");
    EXPECT_EQ(shared.outColumn, 75);
    EXPECT_EQ(shared.outRow, 8);
    PrintNext();  // 1013 starts row 9
    EXPECT_EQ(vpc::RowText(9, 7, 11), "1013 ");

    const uint64_t pauses = 2 * uint64_t(printed_);
    EXPECT_EQ(vpc::TicksSincePowerOn(), pauses * 15 * vpc::CyclesPerSecond / 1000 / 65536);
}

// Each step's labels, in order, and what it leaves: the state, whether it gave up its slice,
// whether it printed and redrew the meter, and whether time passed (only a printed prime pauses).
TEST_F(OutputStepTest, StatesAndLabels) {
    using TS = ThreadState;
    struct Case {
        const char* name;
        std::function<void()> before;
        std::vector<Label> labels;
        TS after;
        bool yielded;
        bool prints;
    };
    const auto one = [] { AppendPrime(2); };
    const Case cases[] = {
        {"empty at start-up",
         [] {},
         {{Waiting, TS::Waiting}, {Waiting, TS::Waiting}},
         TS::Waiting,
         true,
         false},
        // A number: the label turns active before the state does.
        {"a number", one, {{Waiting, TS::Waiting}, {Active, TS::Waiting}}, TS::Active, false, true},
        {"empty again",
         [] {},
         {{Active, TS::Active}, {Waiting, TS::Waiting}},
         TS::Waiting,
         true,
         false},
        {"stopped",
         [] { shared.outputState.store(TS::Stopped); },
         {{Stopped, TS::Stopped}},
         TS::Stopped,
         false,
         false},
        {"stopped with a number", one, {{Stopped, TS::Stopped}}, TS::Stopped, false, false},
        {"started again",
         [] { shared.outputState.store(TS::Active); },
         {{Active, TS::Active}},
         TS::Active,
         false,
         true},
    };
    for (const Case& c : cases) {
        c.before();
        outputLabels_.Arm();
        PutCell(25, 5, '#', AttrWhite);
        const int16_t count = shared.bufferCount;
        const int16_t column = shared.outColumn;
        const uint64_t before = vpc::Now();
        Step();
        EXPECT_EQ(outputLabels_.Take(), c.labels) << c.name;
        EXPECT_EQ(shared.outputState.load(), c.after) << c.name;
        EXPECT_EQ(shared.sliceTicks.load() == YieldMark, c.yielded) << c.name;
        EXPECT_EQ(shared.bufferCount, c.prints ? count - 1 : count) << c.name;
        EXPECT_EQ(shared.outColumn != column, c.prints) << c.name;
        EXPECT_EQ(vpc::CharAt(25, 5) != '#', c.prints) << c.name << ": meter";
        if (!c.prints) {
            EXPECT_EQ(vpc::Now(), before) << c.name << ": paused without printing";
        }
    }
}

// F2 lands after the step's read of the state and before its own write of it: while the first
// label is drawn (empty buffer), or while "Активен    " is drawn over "Ожидание   " (a number
// found). The key's state stands and its label is what the row shows last.
TEST_F(OutputStepTest, AnF2DuringTheStepWins) {
    using TS = ThreadState;
    struct Case {
        const char* name;
        TS state;
        int16_t count;
        size_t pressDuringLabel;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"active, empty", TS::Active, 0, 0, {Active, Stopped}},
        {"waiting, empty", TS::Waiting, 0, 0, {Waiting, Stopped}},
        {"waiting, a number", TS::Waiting, 1, 1, {Waiting, Active, Stopped}},
    };
    for (const Case& c : cases) {
        shared.bufferCount = 0;
        for (int i = 0; i < c.count; ++i)
            AppendPrime(2);
        shared.outputState.store(c.state);
        outputLabels_.Arm();
        bool pressed = false;
        atOperation_ = [&](uint64_t) {
            if (!pressed && outputLabels_.Count() == c.pressDuringLabel &&
                outputLabels_.Started()) {
                pressed = true;
                ToggleLikeKey(shared.outputState);
            }
        };
        Step();
        atOperation_ = nullptr;
        ASSERT_TRUE(pressed) << c.name;
        std::vector<std::string> labels;
        for (const Label& label : outputLabels_.Take())
            labels.push_back(label.text);
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(shared.outputState.load(), TS::Stopped) << c.name;
        EXPECT_EQ(shared.bufferCount, 0) << c.name;
    }
}

// A stand-in for the moving symbol's step on the tick that the test raises: put the saved cell
// back, move one column to the right, save the new cell and draw the symbol there. Every tick then
// goes on to the BIOS, which keeps the pauses going.
InterruptHandler biosTimer = nullptr;
bool symbolStepDue = false;
void SymbolStepOnTick() {
    if (!symbolStepDue) {
        biosTimer();
        return;
    }
    symbolStepDue = false;
    const int16_t x = shared.symbolX.load();
    const int16_t y = shared.symbolY.load();
    PutCell(x, y, shared.savedChar.load(), shared.savedAttr.load());
    const int16_t next = static_cast<int16_t>(x + 1);
    shared.symbolX.store(next);
    shared.savedAttr.store(CellAttr(next, y));
    shared.savedChar.store(CellChar(next, y));
    PutCell(next, y, 'O', AttrMagenta);
    biosTimer();
}

// The page clear covers the symbol, which stands on a digit of the full first page. Whether a
// tick comes while the clear runs, right after it, or not at all, the symbol never brings an old
// digit back into the new page: the tick waits for the clear, and the saved cell is what the clear
// left.
TEST_F(OutputStepTest, PageClearUnderTheSymbol) {
    enum class TickAt { None, WhenTheSymbolIsCleared, WhenTheClearEnds };
    for (TickAt tickAt : {TickAt::None, TickAt::WhenTheSymbolIsCleared, TickAt::WhenTheClearEnds}) {
        SetUp();  // a fresh machine for each case
        printed_ = 0;
        while (printed_ < 133)
            PrintNext();
        // The symbol on the second digit of row 9's first number, as its step leaves it.
        constexpr int16_t X = 8, Y = 9;
        ASSERT_NE(vpc::CharAt(X, Y), ' ');
        ASSERT_NE(vpc::CharAt(X + 1, Y), ' ');
        shared.symbolX.store(X);
        shared.symbolY.store(Y);
        shared.savedAttr.store(CellAttr(X, Y));
        shared.savedChar.store(CellChar(X, Y));
        PutCell(X, Y, 'O', AttrMagenta);
        PutCell(78, 16, 'X', AttrWhite);  // the clear's last cell, to see it end

        biosTimer = GetVector(Vector::Timer);
        SetVector(Vector::Timer, SymbolStepOnTick);
        bool ticked = false;
        atOperation_ = [&](uint64_t) {
            if (ticked)
                return;
            if ((tickAt == TickAt::WhenTheSymbolIsCleared && vpc::CharAt(X, Y) == ' ') ||
                (tickAt == TickAt::WhenTheClearEnds && vpc::CharAt(78, 16) == ' ')) {
                ticked = true;
                symbolStepDue = true;
                vpc::Tick();
            }
        };
        const uint64_t ticksBefore = vpc::TicksSincePowerOn();
        SearchStep();
        Step();  // 757, on a new page
        atOperation_ = nullptr;
        SetVector(Vector::Timer, biosTimer);

        const int name = int(tickAt);
        EXPECT_TRUE(vpc::InterruptsEnabled()) << name;
        EXPECT_EQ(ticked, tickAt != TickAt::None) << name;
        EXPECT_GE(vpc::TicksSincePowerOn() - ticksBefore, ticked ? 1u : 0u) << name;
        const int16_t symbolX = ticked ? X + 1 : X;
        EXPECT_EQ(shared.symbolX.load(), symbolX) << name;
        // The whole window holds 757 and blanks, but for the symbol itself where it stands.
        EXPECT_EQ(vpc::RowText(7, 5, 78), "  757" + std::string(69, ' ')) << name;
        for (int16_t y = 8; y <= 16; ++y) {
            for (int16_t x = 5; x <= 78; ++x) {
                if (ticked && x == symbolX && y == Y)
                    continue;
                EXPECT_EQ(vpc::CharAt(x, y), ' ') << name << " at " << x << "," << y;
                EXPECT_EQ(vpc::AttrAt(x, y), AttrWhite) << name << " at " << x << "," << y;
            }
        }
        if (ticked) {
            EXPECT_EQ(vpc::CharAt(symbolX, Y), 'O') << name;
        }
        // What the symbol will put back when it next steps.
        EXPECT_EQ(shared.savedChar.load(), ' ') << name;
        EXPECT_EQ(shared.savedAttr.load(), AttrWhite) << name;
    }
}

}  // namespace
