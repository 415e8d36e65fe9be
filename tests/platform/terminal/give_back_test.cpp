// The give-back of the terminal raced from two threads, on a pseudo-terminal that is the test
// process's controlling terminal. Each case runs in a process of its own (a death test re-run of
// the binary), which makes itself a session with the pty as its terminal; it ends with exit code 0
// when its checks hold. Under ThreadSanitizer a race it reports turns that code into its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/terminal/host_terminal.h"
#include "platform/terminal/process_end.h"
#include "platform/terminal/signals.h"

namespace {

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

// A new session whose controlling terminal is a fresh pty; the pty's terminal side, or -1.
int BecomeSessionOfAPty() {
    if (setsid() < 0)
        return -1;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    return open(ptsname(master), O_RDWR);  // a session leader's first terminal becomes its own
}

// Two threads end at once: the first gives the terminal back while the terminal takes no output
// (its codes wait up to the give-back's time limit), the second comes meanwhile. When the second
// returns, the terminal must be back as it was: it would go on to end the process.
[[noreturn]] void TwoEndsAtOnce() {
    const int terminal = BecomeSessionOfAPty();
    termios before{};
    if (terminal < 0 || tcgetattr(terminal, &before) != 0 || !OpenHostTerminal()) {
        std::fprintf(stderr, "no pty\n");
        std::exit(2);
    }
    InstallSignalHandlers();
    if (!TakeOverTerminal())
        std::exit(2);
    tcflow(terminal, TCOOFF);
    std::thread first(GiveBackAll);
    while (TerminalHeld()) {
        std::this_thread::yield();  // until the first has begun its give-back
    }
    GiveBackAll();
    termios after{};
    tcgetattr(terminal, &after);
    const bool restored = SameModes(before, after);
    tcflow(terminal, TCOON);
    first.join();
    if (!restored)
        std::fprintf(stderr, "the second end returned with the terminal still raw\n");
    std::exit(restored ? 0 : 1);
}

TEST(GiveBack, ASecondEndOnAnotherThreadWaitsForTheFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TwoEndsAtOnce(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
