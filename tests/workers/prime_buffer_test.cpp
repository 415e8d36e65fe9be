#include "workers/prime_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/startup.h"
#include "screen/screen.h"
#include "state/shared_state.h"
#include "support/fixture.h"

namespace {

class PrimeBufferTest : public VirtualPcTest {
  protected:
    void SetUp() override {
        PowerOn({.arguments = {"1", "0"}});
        StartUp();
    }

    std::vector<int32_t> Slots() const {
        return std::vector<int32_t>(shared.buffer, shared.buffer + BufferCapacity);
    }
};

constexpr int32_t Primes[BufferCapacity] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};

// Fills all fifteen slots in order, then takes them out oldest first: each removal moves the rest
// down one slot and leaves the slot that falls out of use as it was.
TEST_F(PrimeBufferTest, OldestInSlotOneAndTheRestMoveDown) {
    for (int i = 0; i < BufferCapacity; ++i) {
        AppendPrime(Primes[i]);
        EXPECT_EQ(shared.bufferCount, i + 1);
        EXPECT_EQ(shared.buffer[i], Primes[i]);
        EXPECT_EQ(OldestPrime(), 2);
    }
    for (int taken = 1; taken <= BufferCapacity; ++taken) {
        const std::vector<int32_t> before = Slots();
        EXPECT_EQ(OldestPrime(), Primes[taken - 1]);
        DropOldest();
        ASSERT_EQ(shared.bufferCount, BufferCapacity - taken);
        std::vector<int32_t> expected = before;
        for (int i = 0; i < shared.bufferCount; ++i)
            expected[size_t(i)] = before[size_t(i) + 1];
        EXPECT_EQ(Slots(), expected) << "after taking " << taken;
        for (int i = 0; i < shared.bufferCount; ++i)
            EXPECT_EQ(shared.buffer[i], Primes[taken + i]);
    }
    // The last removal moved nothing, and slot 15 still holds the first fill's last number.
    EXPECT_EQ(shared.buffer[0], 47);
    EXPECT_EQ(shared.buffer[BufferCapacity - 1], 47);
}

// A sixteenth number would lie outside the slots: a range error, not a write past the buffer.
TEST_F(PrimeBufferTest, AppendToAFullBufferIsARangeError) {
    for (int32_t p : Primes)
        AppendPrime(p);
    EXPECT_EQ(ExitCodeOf([] { AppendPrime(53); }), 201);
}

// The meter's sixteen texts, drawn for every count on the way up and on the way down, one count
// at a time as the workers draw it. Going down, the cell that a shorter text leaves holds the
// closing blank of the longer one, so nothing stale shows.
TEST_F(PrimeBufferTest, FillMeterTextsForEveryCount) {
    const std::string texts[BufferCapacity + 1] = {
        "0.00",  "6.67",  "13.33", "20.00", "26.67", "33.33", "40.00", "46.67",
        "53.33", "60.00", "66.67", "73.33", "80.00", "86.67", "93.33", "100.00",
    };
    // Row 5 is blank before the first drawing.
    EXPECT_EQ(vpc::RowText(5, 2, 79), std::string(78, ' '));
    std::vector<int16_t> counts;
    for (int16_t c = 0; c <= BufferCapacity; ++c)
        counts.push_back(c);
    for (int16_t c = BufferCapacity - 1; c >= 0; --c)
        counts.push_back(c);
    for (int16_t count : counts) {
        ShowFillMeter(BufferCapacity, count, FillMeterAt);
        // Columns 25 to 45 the label, 46 blank, from 47 the number and " % ", blank to 56.
        const std::string shown = vpc::RowText(5, 25, 56);
        const std::string number = texts[count] + " % ";
        EXPECT_EQ(shown, "Заполняемость буфера: " + number + std::string(10 - number.size(), ' '))
            << "count " << count;
        for (int16_t x = 25; x <= 45; ++x)
            EXPECT_EQ(vpc::AttrAt(x, 5), AttrWhite);
        for (int16_t x = 47; x < 47 + int(number.size()); ++x)
            EXPECT_EQ(vpc::AttrAt(x, 5), AttrWhite);
    }
}

// The lab's smaller buffers: every count up and down again, as the workers draw them. One slot
// goes from 100.00 straight to 0.00, two characters shorter: nothing of the longer text stays.
TEST_F(PrimeBufferTest, FillMeterOfASmallerBuffer) {
    struct Case {
        int16_t capacity;
        std::vector<std::string> texts;  // by count
    };
    const Case cases[] = {
        {1, {"0.00", "100.00"}},
        {2, {"0.00", "50.00", "100.00"}},
        {5, {"0.00", "20.00", "40.00", "60.00", "80.00", "100.00"}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> counts;
        for (int round = 0; round < 2; ++round) {
            for (int16_t n = 1; n <= c.capacity; ++n)
                counts.push_back(n);
            for (int16_t n = static_cast<int16_t>(c.capacity - 1); n >= 0; --n)
                counts.push_back(n);
        }
        for (int16_t count : counts) {
            ShowFillMeter(c.capacity, count, FillMeterAt);
            const std::string number = c.texts[static_cast<size_t>(count)] + " % ";
            EXPECT_EQ(vpc::RowText(5, 47, 56), number + std::string(10 - number.size(), ' '))
                << "capacity " << c.capacity << ", count " << count;
        }
    }
}

}  // namespace
