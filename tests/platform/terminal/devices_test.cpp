// The terminal PC's threads with real signals: the keyboard controller fed through a pipe, and
// the display writing into one. These run under ThreadSanitizer too.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "platform/interrupt_controller.h"
#include "platform/platform_internal.h"
#include "platform/terminal/display.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/threads.h"
#include "platform/terminal/timer.h"

// The wall clock as this test binary's code reads it, stepped by wallClockStep seconds: a time
// server's correction, which a test cannot make to the machine's own clock.
std::atomic<long> wallClockStep{0};

extern "C" int clock_gettime(clockid_t clock, timespec* time) noexcept {
    const auto result = static_cast<int>(syscall(SYS_clock_gettime, clock, time));
    if (result == 0 && clock == CLOCK_REALTIME)
        time->tv_sec += wallClockStep.load();
    return result;
}

// The timer thread's wait for its budget's signal, as this test binary's code makes it: with
// slowBudgetLook set, the thread looks 30 ms after the signal came, as a thread the machine
// schedules late would, so that the processor has halted again meanwhile.
std::atomic<bool> slowBudgetLook{false};

extern "C" int sigwaitinfo(const sigset_t* set, siginfo_t* info) {
    constexpr size_t KernelSigsetBytes = 8;
    const auto result =
        static_cast<int>(syscall(SYS_rt_sigtimedwait, set, info, nullptr, KernelSigsetBytes));
    if (result > 0 && slowBudgetLook.load()) {
        timespec late{0, 30'000'000};
        while (nanosleep(&late, &late) != 0) {
        }
    }
    return result;
}

namespace {

// Each wait for an interrupt returns by the next timer tick at the latest, so this bounds a
// test that fails to a few seconds.
constexpr int MaxWaits = 100;

// Sleeps the whole time, whatever signals come meanwhile.
void SleepMillis(long millis) {
    timespec left{0, millis * 1'000'000};
    while (nanosleep(&left, &left) != 0) {
    }
}

// Runs the whole time without a halt and without sleeping, as a processor that computes: the
// timer thread watches a processor by the processor time it uses outside its halts. (The lock
// is a call that ThreadSanitizer intercepts: it runs the handlers of the signals that came
// meanwhile only at such a call.)
void ComputeMillis(long millis) {
    static std::mutex step;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (std::chrono::steady_clock::now() < end) {
        const std::lock_guard<std::mutex> held(step);
    }
}

// Longer than one timer period: a tick comes meanwhile.
constexpr long LongerThanATickMillis = 60;

std::atomic<int> received{0};
std::atomic<uint8_t> codes[16];
std::atomic<bool> acknowledge{true};

void RecordingKeyHandler() {
    const int n = received.load();
    if (n < 16)
        codes[n].store(ReadPort(Port::KeyboardData));
    received.store(n + 1);
    if (acknowledge.load())
        AcknowledgeInterrupt(Vector::Keyboard);
}

class TerminalDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool started = false;
        if (!started)
            StartInterrupts();
        started = true;
        ResetVectors();
        SetVector(Vector::Keyboard, RecordingKeyHandler);
        received.store(0);
        acknowledge.store(true);
        ASSERT_EQ(pipe(fds_), 0);
    }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
        ResetVectors();
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void WaitForCodes(int count) {
        for (int i = 0; i < MaxWaits && received.load() < count; ++i)
            WaitForInterrupt();
    }
    int fds_[2] = {-1, -1};
};

TEST_F(TerminalDevices, KeysReachPort60hOneAtATime) {
    StartKeyboard(fds_[0]);
    Send("\x1bO");
    Send("P1");
    WaitForCodes(4);
    StopKeyboard();
    ASSERT_EQ(received.load(), 4);
    EXPECT_EQ(codes[0].load(), 0x3B);
    EXPECT_EQ(codes[1].load(), 0xBB);
    EXPECT_EQ(codes[2].load(), 0x02);
    EXPECT_EQ(codes[3].load(), 0x82);
}

// The codes of bytes that come after a pause longer than any wait: decoded alone.
std::vector<uint8_t> CodesAlone(const std::string& bytes) {
    KeyDecoder decoder;
    DecodedKeys out;
    DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    std::vector<uint8_t> alone(out.codes.begin(), out.codes.begin() + out.count);
    FlushKeyBytes(decoder, out);
    alone.insert(alone.end(), out.codes.begin(), out.codes.begin() + out.count);
    return alone;
}

// A key's sequence split by a slow link, at every byte: its rest comes 30, 60 or 200 ms after its
// start. Past its ESC the key arrives whole each time. Right after its ESC, a split within the
// escape wait still gives the key, and a longer one makes the ESC the Esc key, its rest read
// afresh.
TEST_F(TerminalDevices, AKeySplitByASlowLinkArrivesWhole) {
    const struct {
        std::string bytes;
        std::vector<uint8_t> codes;
    } keys[] = {
        {"\x1bOP", {0x3B, 0xBB}},  {"\x1b[15~", {0x3F, 0xBF}},  {"\x1b[11~", {0x3B, 0xBB}},
        {"\x1b[[A", {0x3B, 0xBB}}, {"\x1b[1;2P", {0x3B, 0xBB}},
    };
    StartKeyboard(fds_[0]);
    for (const long split : {30L, 60L, 200L}) {
        for (const auto& key : keys) {
            for (size_t at = 1; at < key.bytes.size(); ++at) {
                std::vector<uint8_t> want = key.codes;
                if (at == 1 && split > EscapeWaitMillis) {
                    want = {0x01, 0x81};
                    const std::vector<uint8_t> rest = CodesAlone(key.bytes.substr(1));
                    want.insert(want.end(), rest.begin(), rest.end());
                }
                received.store(0);
                Send(key.bytes.substr(0, at));
                SleepMillis(split);  // the link's split itself, the case under test
                Send(key.bytes.substr(at));
                WaitForCodes(static_cast<int>(want.size()));
                std::vector<uint8_t> got;
                for (int i = 0; i < received.load() && i < 16; ++i)
                    got.push_back(codes[i].load());
                EXPECT_EQ(got, want) << testing::PrintToString(key.bytes) << " split at " << at
                                     << " by " << split << " ms";
            }
        }
    }
    StopKeyboard();
}

// The start's questions, answered as xterm 379 answers them (measured): the answers are taken,
// and the last one, xterm's 35-byte device attributes, ends the wait at once instead of the wait
// running out. The probe character is erased in the write that shows it, after the cursor
// report's request.
TEST_F(TerminalDevices, XtermsAnswersEndTheStartsQuestionsAtOnce) {
    Send(
        "\x1b[1;2R\x1b[?2026;0$y\x1b[?1035;1$y\x1b[?1036;2$y\x1b[?66;2$y"
        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    int written[2];
    ASSERT_EQ(pipe(written), 0);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(written[1], STDERR_FILENO);  // the questions go to standard error without a terminal
    const auto started = std::chrono::steady_clock::now();
    const TerminalAnswers answers = AskTerminal(fds_[0]);
    const auto took = std::chrono::steady_clock::now() - started;
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    close(written[1]);
    char bytes[512];
    const ssize_t n = read(written[0], bytes, sizeof bytes);
    close(written[0]);
    const std::string query(bytes, n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_LT(took, std::chrono::milliseconds(200)) << "the wait for the answers ran out";
    EXPECT_FALSE(answers.countsBytes);
    EXPECT_FALSE(answers.synchronizedOutput);
    EXPECT_TRUE(answers.numLockModifiers);
    EXPECT_TRUE(answers.metaSetsEighthBit);
    EXPECT_FALSE(answers.applicationKeypad);
    EXPECT_FALSE(answers.kittyKeys);
    EXPECT_EQ(query.find("\x1b[H\u00a2\x1b[6n\x1b[H\x1b[K"), 0u) << testing::PrintToString(query);
}

TEST_F(TerminalDevices, TheNextCodeWaitsForTheAcknowledgement) {
    acknowledge.store(false);
    StartKeyboard(fds_[0]);
    Send("ab");
    WaitForCodes(1);
    for (int tick = 0; tick < 3; ++tick)
        WaitForInterrupt();
    EXPECT_EQ(received.load(), 1);
    EXPECT_EQ(ReadPort(Port::KeyboardData), 0x1E);  // still the first byte
    acknowledge.store(true);
    AcknowledgeInterrupt(Vector::Keyboard);
    WaitForCodes(4);
    StopKeyboard();
    EXPECT_EQ(received.load(), 4);
    EXPECT_EQ(codes[3].load(), 0xB0);
}

TEST_F(TerminalDevices, MaskedInterruptsAreTakenOnUnmasking) {
    const uint32_t before = BiosTickCount();
    const bool wereEnabled = DisableInterrupts();
    EXPECT_TRUE(wereEnabled);
    EXPECT_FALSE(DisableInterrupts());
    SleepMillis(LongerThanATickMillis);
    EXPECT_EQ(BiosTickCount(), before);
    RestoreInterrupts(wereEnabled);
    EXPECT_NE(BiosTickCount(), before);
}

// With interrupts masked: waits until the keyboard has latched code into port 60h and its
// interrupt has come and waits as pending (a few seconds at most, for a test that fails).
void WaitForLatch(uint8_t code) {
    constexpr int MaxMillis = 5000;
    for (int i = 0; i < MaxMillis &&
                    (ReadPort(Port::KeyboardData) != code || !InterruptPending(Vector::Keyboard));
         ++i) {
        SleepMillis(1);
    }
}

TEST_F(TerminalDevices, TicksThatComeWhileMaskedMergeIntoOne) {
    const bool wereEnabled = DisableInterrupts();
    const uint32_t before = BiosTickCount();
    SleepMillis(3 * LongerThanATickMillis);
    EXPECT_EQ(BiosTickCount(), before);
    RestoreInterrupts(wereEnabled);
    EXPECT_EQ(BiosTickCount(), before + 1);
}

// The key's interrupt waits while masked, its byte latched, and is taken by the unmasking itself.
TEST_F(TerminalDevices, AKeyThatComesWhileMaskedIsTakenOnUnmaskingNotBefore) {
    acknowledge.store(false);  // the release is latched only when this test says
    StartKeyboard(fds_[0]);
    const bool wereEnabled = DisableInterrupts();
    Send("a");
    WaitForLatch(0x1E);
    EXPECT_EQ(received.load(), 0);
    EXPECT_EQ(ReadPort(Port::KeyboardData), 0x1E);
    RestoreInterrupts(wereEnabled);
    EXPECT_EQ(received.load(), 1);
    acknowledge.store(true);
    AcknowledgeInterrupt(Vector::Keyboard);
    WaitForCodes(2);
    StopKeyboard();
    EXPECT_EQ(received.load(), 2);
    EXPECT_EQ(codes[0].load(), 0x1E);
    EXPECT_EQ(codes[1].load(), 0x9E);
}

TEST_F(TerminalDevices, OnlyTheOutermostRestoreUnmasks) {
    const bool outer = DisableInterrupts();
    const uint32_t before = BiosTickCount();
    const bool inner = DisableInterrupts();
    EXPECT_TRUE(outer);
    EXPECT_FALSE(inner);
    SleepMillis(LongerThanATickMillis);
    RestoreInterrupts(inner);
    EXPECT_EQ(BiosTickCount(), before);  // still masked
    SleepMillis(LongerThanATickMillis);
    EXPECT_EQ(BiosTickCount(), before);
    RestoreInterrupts(outer);
    EXPECT_EQ(BiosTickCount(), before + 1);
}

std::atomic<int> maskedInHandler{0};
std::atomic<int> unmaskedInHandler{0};

void MaskingTickHandler() {
    const bool wereEnabled = DisableInterrupts();
    (wereEnabled ? unmaskedInHandler : maskedInHandler).fetch_add(1);
    RestoreInterrupts(wereEnabled);
    BiosTimerHandler();
}

// A handler runs with interrupts masked: its own mask finds them so, and leaves them so.
TEST_F(TerminalDevices, AHandlerRunsMasked) {
    SetVector(Vector::Timer, MaskingTickHandler);
    for (int i = 0; i < MaxWaits && maskedInHandler.load() < 3; ++i)
        WaitForInterrupt();
    EXPECT_EQ(maskedInHandler.load(), 3);
    EXPECT_EQ(unmaskedInHandler.load(), 0);
    const bool wereEnabled = DisableInterrupts();  // and the main flow's are unmasked again
    EXPECT_TRUE(wereEnabled);
    RestoreInterrupts(wereEnabled);
}

// An interrupt taken on unmasking counts for the halt right after it: the halt returns at once,
// without waiting for the next tick. A tick may still come in the few microseconds between, so
// the case is tried with each of a few key codes. Each code is latched only when the test
// acknowledges the one before, so no other interrupt than a tick can end the halt.
TEST_F(TerminalDevices, TheHaltCountsAnInterruptTakenOnUnmaskingJustBefore) {
    constexpr uint8_t Codes[] = {0x1E, 0x9E, 0x30};  // a pressed and released, b pressed
    acknowledge.store(false);
    StartKeyboard(fds_[0]);
    bool atOnce = false;
    for (int i = 0; i < 3 && !atOnce; ++i) {
        WaitForInterrupt();
        const bool wereEnabled = DisableInterrupts();
        if (i == 0)
            Send("ab");
        else
            AcknowledgeInterrupt(Vector::Keyboard);
        WaitForLatch(Codes[i]);
        RestoreInterrupts(wereEnabled);
        ASSERT_EQ(received.load(), i + 1);
        const uint32_t ticks = BiosTickCount();
        WaitForInterrupt();
        atOnce = BiosTickCount() == ticks;
    }
    acknowledge.store(true);
    AcknowledgeInterrupt(Vector::Keyboard);
    WaitForCodes(4);
    StopKeyboard();
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(received.load(), 4);
}

// Computes five ticks' worth without a halt: the tick count moves on by five, give or take one.
void ExpectTicksWhileComputing() {
    const uint32_t before = BiosTickCount();
    constexpr long Ticks = 5;
    ComputeMillis(Ticks * 55 + 20);
    const uint32_t ticks = BiosTickCount() - before;
    EXPECT_GE(ticks, Ticks - 1);
    EXPECT_LE(ticks, Ticks + 1);
}

// Once the processor has halted, its halts watch the deadlines and the timer thread rests; a
// processor that then computes a long stretch without a halt still has every tick: the thread
// looks once the processor has used up its budget of processor time, and raises each tick at its
// deadline from then on.
TEST_F(TerminalDevices, AProcessorThatComputesWithoutAHaltStillHasItsTicks) {
    WaitForInterrupt();
    ExpectTicksWhileComputing();
}

// A budget that runs out while the processor runs a short stretch is spent even where the thread
// looks only once the processor has halted again: the thread arms it anew, and a processor that
// then computes a long stretch without a halt still has its ticks.
TEST_F(TerminalDevices, ABudgetSpentBeforeTheThreadLooksIsArmedAgain) {
    WaitForInterrupt();
    slowBudgetLook.store(true);
    ComputeMillis(12);  // the budget runs out, and the kernel sees it at one of its own ticks
    for (int i = 0; i < 3; ++i)
        WaitForInterrupt();  // the halts the thread finds when it looks
    slowBudgetLook.store(false);
    ExpectTicksWhileComputing();
}

// The halt with interrupts masked takes the one that came while masked just before it, and
// leaves them masked again after.
TEST_F(TerminalDevices, TheHaltTakesAnInterruptThatCameWhileMaskedJustBefore) {
    StartKeyboard(fds_[0]);
    WaitForInterrupt();
    const bool wereEnabled = DisableInterrupts();
    Send("a");
    WaitForLatch(0x1E);
    EXPECT_EQ(received.load(), 0);
    WaitForInterrupt();
    EXPECT_GE(received.load(), 1);
    const uint32_t ticks = BiosTickCount();
    ComputeMillis(LongerThanATickMillis);
    EXPECT_EQ(BiosTickCount(), ticks);
    RestoreInterrupts(wereEnabled);
    EXPECT_EQ(BiosTickCount(), ticks + 1);
    WaitForCodes(2);
    StopKeyboard();
    EXPECT_EQ(received.load(), 2);
}

// A device thread that does not end is waited for its time on the monotonic clock, however the
// wall clock steps meanwhile.
TEST(DeviceThreads, AJoinWaitsItsTimeWhateverTheWallClockDoes) {
    static int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    pthread_t thread;
    ASSERT_EQ(StartDeviceThread(&thread,
                                [](void*) -> void* {
                                    char byte;
                                    (void)!read(wake[0], &byte, 1);
                                    return nullptr;
                                }),
              0);
    wallClockStep.store(3600);  // an hour ahead
    const auto started = std::chrono::steady_clock::now();
    auto join = std::async(std::launch::async, [&] { return JoinDeviceThread(thread, 200); });
    const bool returned = join.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    wallClockStep.store(0);
    EXPECT_TRUE(returned) << "the join waits for the wall clock's hour";
    if (returned) {
        EXPECT_FALSE(join.get());
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    }
    // The thread ends; a join still waiting takes it, or else a join from here does.
    (void)!write(wake[1], "x", 1);
    if (returned) {
        EXPECT_TRUE(JoinDeviceThread(thread, 5000));
    } else {
        join.wait();
    }
    close(wake[0]);
    close(wake[1]);
}

// Reads what the display writes until it contains want, for at most polls * 50 ms.
bool DisplayShows(int fd, const std::string& want, int polls = 100) {
    std::string seen;
    for (int i = 0; i < polls && seen.find(want) == std::string::npos; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char bytes[4096];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0)
            seen.append(bytes, static_cast<size_t>(n));
    }
    return seen.find(want) != std::string::npos;
}

TEST_F(TerminalDevices, TheDisplayShowsVideoMemoryAndItsChanges) {
    for (uint16_t i = 0; i < VideoMemoryBytes; i += CellBytes) {
        PokeVideo(i, ' ');
        PokeVideo(static_cast<uint16_t>(i + 1), 0x07);
    }
    SetCursorShapeState(0x2000);
    StartDisplay(fds_[1], ColourMode::Ansi16, TerminalCapabilities{});
    EXPECT_TRUE(DisplayShows(fds_[0], "\x1b[2J"));
    PokeVideo(2 * RowBytes + 4 * CellBytes, 'Q');
    EXPECT_TRUE(DisplayShows(fds_[0], "\x1b[3;5HQ"));
    HoldDisplay();
    PokeVideo(0, 'Z');
    EXPECT_FALSE(DisplayShows(fds_[0], "Z", 5));  // a quarter second: many frames
    ReleaseDisplay();                             // a whole redraw
    EXPECT_TRUE(DisplayShows(fds_[0], "\x1b[2J\x1b[H\x1b[0;37;40mZ"));
    StopDisplay();
}

// The display sleeps while video memory stays as it is, and a write wakes it at once.
TEST_F(TerminalDevices, TheDisplaySleepsUntilVideoMemoryChanges) {
    SetCursorShapeState(0x2000);
    StartDisplay(fds_[1], ColourMode::Ansi16, TerminalCapabilities{});
    EXPECT_TRUE(DisplayShows(fds_[0], "\x1b[2J"));
    EXPECT_FALSE(DisplayShows(fds_[0], "\x1b", 4));  // nothing changes: nothing is sent
    const auto started = std::chrono::steady_clock::now();
    PokeVideo(0, 'W');
    EXPECT_TRUE(DisplayShows(fds_[0], "W"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    SetCursorShapeState(0x0607);  // the cursor alone changes: it is shown
    EXPECT_TRUE(DisplayShows(fds_[0], "\x1b[?25h"));
    StopDisplay();
}

// Video memory marks the row of each byte that changes, and the cursor its own bit; a write of the
// value a byte already holds marks nothing. A change in any row is drawn, by the halt that follows
// it at the latest.
TEST_F(TerminalDevices, VideoMemoryMarksTheRowsItChangesAndEachIsDrawn) {
    SetCursorShapeState(0x2000);
    TakeVideoMarks();
    for (int16_t y = 1; y <= ScreenRows; ++y) {
        const auto at = static_cast<uint16_t>((y - 1) * RowBytes + 10 * CellBytes);
        PokeVideo(at, PeekVideo(at));
        EXPECT_EQ(TakeVideoMarks(), 0u) << "row " << y;
        PokeVideo(at, static_cast<uint8_t>(PeekVideo(at) == 'M' ? 'N' : 'M'));
        EXPECT_EQ(TakeVideoMarks(), RowMark(y)) << "row " << y;
    }
    SetCursorShapeState(0x0607);
    EXPECT_EQ(TakeVideoMarks(), CursorMark);
    SetCursorShapeState(0x2000);
    StartDisplay(fds_[1], ColourMode::Ansi16, TerminalCapabilities{});
    EXPECT_TRUE(DisplayShows(fds_[0], "\x1b[2J"));
    for (int16_t y = 1; y <= ScreenRows; ++y) {
        const auto glyph = static_cast<uint8_t>(0x80 + y);  // a Cyrillic letter: no code has it
        PokeVideo(static_cast<uint16_t>((y - 1) * RowBytes + 30 * CellBytes), glyph);
        WaitForInterrupt();
        char utf8[4];
        const int length = Cp866ToUtf8(glyph, utf8);
        EXPECT_TRUE(DisplayShows(fds_[0], std::string(utf8, static_cast<size_t>(length))))
            << "row " << y;
    }
    StopDisplay();
}

}  // namespace
