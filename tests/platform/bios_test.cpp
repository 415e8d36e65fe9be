#include <gtest/gtest.h>

#include "platform/platform_internal.h"
#include "support/fixture.h"

namespace {

class BiosTest : public VirtualPcTest {};

TEST_F(BiosTest, TickCountGoesBackToZeroAtMidnight) {
    vpc::SetBiosTicks(TicksPerDay - 2);
    vpc::Tick();
    EXPECT_EQ(vpc::BiosTicks(), TicksPerDay - 1);
    vpc::Tick();
    EXPECT_EQ(vpc::BiosTicks(), 0u);
    vpc::Tick();
    EXPECT_EQ(vpc::BiosTicks(), 1u);
}

TEST_F(BiosTest, TickCountStartsFromTheTimeOfDay) {
    PowerOn({.timeOfDay = {1, 0, 0, 0}});
    EXPECT_EQ(vpc::BiosTicks(), 65543u);  // 3600 s x 18.2065 ticks a second
}

TEST_F(BiosTest, PausesOf15MillisAverage15Millis) {
    constexpr int Calls = 10000;
    const uint64_t start = vpc::Now();
    int returnedAtOnce = 0;
    for (int i = 0; i < Calls; ++i) {
        const uint64_t before = vpc::Now();
        Delay(15);
        if (vpc::Now() == before)
            ++returnedAtOnce;
    }
    const double millis = double(vpc::Now() - start) * 1000 / vpc::CyclesPerSecond;
    EXPECT_NEAR(millis / Calls, 15.0, 0.01);
    // A pause is whole ticks: about 3 in 4 calls return at once.
    EXPECT_GT(returnedAtOnce, Calls * 7 / 10);
}

TEST_F(BiosTest, PauseCountsTicksAcrossMidnight) {
    vpc::SetBiosTicks(TicksPerDay - 1);
    const uint64_t before = vpc::TicksSincePowerOn();
    Delay(110);  // two ticks
    EXPECT_EQ(vpc::TicksSincePowerOn() - before, 2u);
    EXPECT_EQ(vpc::BiosTicks(), 1u);
}

int keyboardCalls = 0;
uint8_t lastKey = 0;
void CountingKeyHandler() {
    ++keyboardCalls;
    lastKey = ReadPort(Port::KeyboardData);
    // Neither chains nor acknowledges: the controller holds every further byte back.
}

TEST_F(BiosTest, ControllerHoldsTheNextByteUntilAcknowledged) {
    keyboardCalls = 0;
    SetVector(Vector::Keyboard, CountingKeyHandler);
    vpc::Key(0x3B);
    vpc::Key(0xBB);
    EXPECT_EQ(keyboardCalls, 1);
    EXPECT_EQ(lastKey, 0x3B);
    // The BIOS handler acknowledges, and the held byte comes at once.
    BiosKeyboardHandler();
    EXPECT_EQ(keyboardCalls, 2);
    EXPECT_EQ(lastKey, 0xBB);
}

}  // namespace
