// The interrupt controller that every PC shares, driven by the virtual PC's clock and keyboard.

#include "platform/interrupt_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform_internal.h"
#include "support/fixture.h"

namespace {

std::string taken;  // the handlers in the order they ran: T for a tick, K for a key

void RecordingTimer() {
    taken += 'T';
    BiosTimerHandler();
}
void RecordingKeyboard() {
    taken += 'K';
    BiosKeyboardHandler();
}

class InterruptControllerTest : public VirtualPcTest {
  protected:
    void SetUp() override {
        VirtualPcTest::SetUp();
        taken.clear();
        SetVector(Vector::Timer, RecordingTimer);
        SetVector(Vector::Keyboard, RecordingKeyboard);
    }
};

// A halt with interrupts masked sleeps with them open: it takes what came while masked, then
// what comes while it sleeps, and leaves them masked; what comes after waits for the unmask.
TEST_F(InterruptControllerTest, AHaltWithInterruptsMaskedTakesThemAndLeavesThemMasked) {
    const bool wereEnabled = DisableInterrupts();
    vpc::Tick();
    const uint64_t at = vpc::Now();
    EXPECT_EQ(taken, "");
    WaitForInterrupt();
    EXPECT_EQ(taken, "T");
    EXPECT_EQ(vpc::Now(), at);
    EXPECT_FALSE(vpc::InterruptsEnabled());
    WaitForInterrupt();
    EXPECT_EQ(taken, "TT");
    EXPECT_EQ(vpc::Now(), at + vpc::CyclesPerTick);
    EXPECT_FALSE(vpc::InterruptsEnabled());
    vpc::Tick();
    EXPECT_EQ(taken, "TT");
    RestoreInterrupts(wereEnabled);
    EXPECT_EQ(taken, "TTT");
}

// Requests that waited are granted by priority, IRQ0 before IRQ1, whichever came first.
TEST_F(InterruptControllerTest, WaitingRequestsAreTakenTimerFirst) {
    const bool wereEnabled = DisableInterrupts();
    vpc::Key(0x1E);
    vpc::Tick();
    vpc::Tick();
    RestoreInterrupts(wereEnabled);
    EXPECT_EQ(taken, "TK");
}

// The priority is looked at again after every handler: a tick that comes while the key's line
// also waits goes first.
TEST_F(InterruptControllerTest, ATickThatComesDuringAHandlerGoesBeforeAWaitingKey) {
    SetVector(Vector::Timer, [] {
        if (taken.empty())
            vpc::Tick();
        RecordingTimer();
    });
    const bool wereEnabled = DisableInterrupts();
    vpc::Key(0x1E);
    vpc::Tick();
    RestoreInterrupts(wereEnabled);
    EXPECT_EQ(taken, "TTK");
}

// A PC that looks at its devices between its own operations only latches the request and takes
// it at its next look; a second request before then merges into the first.
TEST_F(InterruptControllerTest, ARequestOnlyLatchedIsTakenAtTheNextLookAndMerges) {
    RequestInterrupt(Vector::Timer);
    EXPECT_TRUE(InterruptPending(Vector::Timer));
    RequestInterrupt(Vector::Timer);
    EXPECT_EQ(taken, "");
    TakePendingInterrupts();
    EXPECT_EQ(taken, "T");
    EXPECT_FALSE(InterruptPending(Vector::Timer));
    {
        InterruptsMasked masked;
        RequestInterrupt(Vector::Timer);
        TakePendingInterrupts();
        EXPECT_EQ(taken, "T");
    }
    EXPECT_EQ(taken, "TT");
}

}  // namespace
