// The host terminal: the controlling terminal's descriptor, its saved modes, and the escape
// sequences that take it over and give it back.

#include "platform/terminal/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/terminal/clock.h"
#include "platform/terminal/display.h"
#include "platform/terminal/signal_sets.h"

namespace {

// The give-back's time limit: a terminal that takes no bytes (a stalled link, paused output)
// gets this long, and then the modes are put back all the same, so that every way out ends.
constexpr int GiveBackWaitMillis = 1000;

// How much of the terminal the program holds, so that a signal at any moment of the take-over
// gives back what has been changed so far: Modes is entered before the modes are changed, Screen
// once the terminal has had a byte of the take-over's codes.
enum class Hold : uint8_t {
    None,
    Modes,   // the terminal's modes may be raw
    Screen,  // some of the take-over's codes have been sent as well
};

int hostFd = -1;
// The same terminal opened a second time, non-blocking, for the give-back; under the terminal's
// own name where it can be found, and then it carries the program's lock on the terminal.
int quickFd = -1;
bool quickFdOwnNode = false;
int ownNodeError = 0;  // why the own node could not be opened (0: none was found)
termios savedModes{};
termios rawModes{};
std::atomic<Hold> hold{Hold::None};
// The thread that is giving the terminal back or taking it again now (its id), 0 when none: one
// thread at a time changes the hold, and a second caller waits for the first to be done.
std::atomic<pid_t> changer{0};
std::atomic<uint32_t> giveBacks{0};
std::atomic<bool> synchronizedOutput{false};

static_assert(std::atomic<Hold>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Alternate screen (saving the cursor), no cursor, a blank screen.
constexpr char TakeOverCodes[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";

// The codes of the keys, sent after TakeOverCodes once the terminal's answers are known, and
// those of the give-back: made up once by UseTerminalAnswers and then published whole, so that
// a give-back in a signal handler only writes them and never sees them half made.
constexpr size_t CodesCapacity = 128;
char composedTakeKeys[CodesCapacity];
char composedGiveBack[CodesCapacity];
// Until the terminal has answered: no key codes; a blank screen, the cursor shown, the main
// screen back.
std::atomic<const char*> takeKeysCodes{""};
std::atomic<const char*> giveBackCodes{"\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l"};

// Application keypad (DECKPAM): the keypad sends SS3 codes of its own where Num Lock lets it.
constexpr char KeypadApplicationCodes[] = "\x1b=";
constexpr char KeypadNormalCodes[] = "\x1b>";
// xterm's mode 1035 reset: Num Lock no longer turns the keypad back into digits.
constexpr char NumLockKeypadOffCodes[] = "\x1b[?1035l";
constexpr char NumLockKeypadOnCodes[] = "\x1b[?1035h";
// xterm's mode 1036 set: Alt+key comes as ESC and the key, not as the key with its eighth bit.
constexpr char MetaEscapeOnCodes[] = "\x1b[?1036h";
constexpr char MetaEscapeOffCodes[] = "\x1b[?1036l";
// Kitty keyboard flags 1 + 2 + 8: disambiguate, report press/repeat/release, all keys as codes.
constexpr char KittyPushCodes[] = "\x1b[>11u";
// Pops the kitty flags; it must come before leaving the alternate screen, which has its own stack.
constexpr char KittyPopCodes[] = "\x1b[<u";
// Ends a synchronized frame that a give-back broke off; sent only then, and only where the
// terminal knows the mode (kitty warns of an end without a start).
constexpr char SynchronizedEndCodes[] = "\x1b[?2026l";
// The terminal's default cursor style, after a frame that set one of its own.
constexpr char DefaultCursorStyleCodes[] = "\x1b[0 q";
// The screen blank before the main screen comes back, so that a terminal without an alternate
// screen (GNU screen's default, xterm's titeInhibit, the Linux console) keeps no picture of the
// program; then the cursor shown, which leaving the alternate screen does not do everywhere.
constexpr char BlankScreenCodes[] = "\x1b[0m\x1b[H\x1b[2J\x1b[?25h";
constexpr char MainScreenCodes[] = "\x1b[?1049l";

// Appends to one of the fixed code strings; the capacity holds every combination.
struct Codes {
    char* data;
    size_t length = 0;

    void Add(const char* codes) {
        for (; *codes != '\0' && length + 1 < CodesCapacity; ++codes)
            data[length++] = *codes;
        data[length] = '\0';
    }
};

// How long a second caller waits for a give-back or a retake under way on another thread: the
// longest one takes the display's hold and the give-back's time limit.
constexpr int ChangeWaitMillis = 2 * GiveBackWaitMillis;

// One thread at a time changes the hold. A caller claims the change; while another thread has
// it, the caller waits (at most ChangeWaitMillis) for it to be done and then, when it is one
// that may come after another's change (a give-back), claims it in turn. A handler that
// interrupts its own thread's change (a fault inside it) goes on at once: the change it
// interrupts never ends. Async-signal-safe.
struct Change {
    bool claimed = false;  // this caller holds the claim and gives it up at the end
    bool proceed = false;  // this caller may change the hold
};

enum class AfterAnother : uint8_t { Skip, GoOn };

Change ClaimChange(AfterAnother after) {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t other = 0;
    if (changer.compare_exchange_strong(other, self))
        return Change{true, true};
    if (other == self)
        return Change{false, true};
    constexpr timespec OneMilli{0, 1'000'000};
    const int64_t deadline = MonotonicMillis() + ChangeWaitMillis;
    for (;;) {
        while (changer.load() != 0) {
            if (MonotonicMillis() >= deadline)
                return Change{};
            nanosleep(&OneMilli, nullptr);
        }
        other = 0;
        if (after == AfterAnother::Skip)
            return Change{};
        if (changer.compare_exchange_strong(other, self))
            return Change{true, true};
    }
}

void EndChange(const Change& change) {
    if (change.claimed)
        changer.store(0);
}

// Writes the bytes on the non-blocking descriptor, waiting for room until the deadline (ms of
// the monotonic clock); what does not fit by then is dropped. Async-signal-safe.
void WriteBefore(const char* bytes, size_t count, int64_t deadline) {
    while (count > 0) {
        const ssize_t n = write(quickFd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int64_t left = deadline - MonotonicMillis();
        if (n == 0 || errno != EAGAIN || left <= 0)
            return;
        pollfd room{quickFd, POLLOUT, 0};
        poll(&room, 1, static_cast<int>(left));
    }
}

void WriteCodesBefore(const char* codes, int64_t deadline) {
    WriteBefore(codes, strlen(codes), deadline);
}

// Codes of the take-over, on the non-blocking descriptor, waiting for room until the deadline
// (none when it is negative); sent() marks what a give-back must undo once any of them has gone
// out. A signal that comes in during a write runs its handler as the write returns, before its
// count is known here, so each write is made with the signals held off and sent() called before
// they are let in again: a give-back at any moment then undoes exactly what the terminal has
// seen (and never clears a screen the program has not touched). The wait for room has them
// open, so that a terminal that takes nothing still lets the program end. Async-signal-safe.
template <typename Sent>
void WriteTakeOverCodes(const char* codes, int64_t deadline, Sent sent) {
    size_t count = strlen(codes);
    while (count > 0) {
        sigset_t before;
        BlockSignalsBarFaults(&before);
        const ssize_t n = write(quickFd, codes, count);
        const int error = errno;
        if (n > 0)
            sent();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (n > 0) {
            codes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && error == EINTR)
            continue;
        if (n == 0 || error != EAGAIN)
            return;
        int wait = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - MonotonicMillis();
            if (left <= 0)
                return;
            wait = static_cast<int>(left);
        }
        pollfd room{quickFd, POLLOUT, 0};
        poll(&room, 1, wait);
    }
}

termios RawFrom(const termios& modes) {
    termios raw = modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Enters raw mode and the alternate screen; the modes found are kept for the give-back. The
// take-over at start-up writes its codes as any output; a retake inside a signal handler writes
// them within the give-back's time limit, so that no handler waits on the terminal for ever.
bool Take(bool bounded) {
    if (tcgetattr(hostFd, &savedModes) != 0)
        return false;
    rawModes = RawFrom(savedModes);
    hold.store(Hold::Modes);
    if (tcsetattr(hostFd, TCSANOW, &rawModes) != 0) {
        hold.store(Hold::None);
        return false;
    }
    const int64_t deadline = bounded ? MonotonicMillis() + GiveBackWaitMillis : -1;
    const auto screen = [] { hold.store(Hold::Screen); };
    WriteTakeOverCodes(TakeOverCodes, deadline, screen);
    WriteTakeOverCodes(takeKeysCodes.load(), deadline, [] {});
    // What the program draws from here on goes to the screen, whether or not a stalled terminal
    // took these codes in time.
    screen();
    return true;
}

// The pseudo-terminals' device numbers: majors 136 to 143, 256 terminals each.
constexpr unsigned FirstPtyMajor = 136;
constexpr unsigned LastPtyMajor = 143;
constexpr unsigned PtysPerMajor = 256;
constexpr size_t PathRoom = 64;

// A name of the controlling terminal's own node: /dev/tty is one node for every terminal, so a
// lock on it would hold all of them. A standard descriptor open on the terminal gives one, or
// else the device number gives the pseudo-terminal's; false when neither does.
bool OwnNodePath(dev_t device, char (&path)[PathRoom]) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat node {};
        if (fstat(fd, &node) == 0 && S_ISCHR(node.st_mode) && node.st_rdev == device) {
            snprintf(path, PathRoom, "/proc/self/fd/%d", fd);
            return true;
        }
    }
    if (major(device) < FirstPtyMajor || major(device) > LastPtyMajor)
        return false;
    snprintf(path, PathRoom, "/dev/pts/%u",
             (major(device) - FirstPtyMajor) * PtysPerMajor + minor(device));
    return true;
}

// The terminal's own node opened for the give-back's writes, with a description of its own (a
// non-blocking mode set on one shared with the shell would reach the shell too); -1 when it
// cannot be had, with the open's error in error (0 when no node was found).
int OpenOwnNode(int& error) {
    unsigned int number = 0;
    char path[PathRoom];
    error = 0;
    if (ioctl(hostFd, TIOCGDEV, &number) != 0 || !OwnNodePath(dev_t{number}, path))
        return -1;
    const int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        error = errno;
    struct stat node {};
    if (fd >= 0 && (fstat(fd, &node) != 0 || node.st_rdev != dev_t{number})) {
        close(fd);
        return -1;
    }
    return fd;
}

// The give-back itself, by the one caller that has the change.
void GiveBackHeld(KeyBytes keys) {
    if (hold.load() == Hold::None)
        return;
    giveBacks.fetch_add(1);  // first, so that the keyboard never sees it given back uncounted
    const Hold was = hold.exchange(Hold::None);
    if (was == Hold::None)
        return;
    const int64_t deadline = MonotonicMillis() + GiveBackWaitMillis;
    const bool frameCutOff = HoldDisplay();
    if (was == Hold::Screen) {
        if (frameCutOff && synchronizedOutput.load())
            WriteCodesBefore(SynchronizedEndCodes, deadline);
        if (TakeCursorStyled())
            WriteCodesBefore(DefaultCursorStyleCodes, deadline);
        WriteCodesBefore(giveBackCodes.load(), deadline);
    }
    // Neither call waits for the output to drain, which a stalled terminal never does; the
    // codes went out with the modes they were written under all the same, as the line
    // discipline processes output when it is written.
    if (keys == KeyBytes::Drop)
        tcflush(hostFd, TCIFLUSH);
    tcsetattr(hostFd, TCSANOW, &savedModes);
}

}  // namespace

bool OpenHostTerminal(int* secondOpenError) {
    hostFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hostFd < 0)
        return false;
    quickFd = OpenOwnNode(ownNodeError);
    quickFdOwnNode = quickFd >= 0;
    if (quickFd < 0)
        quickFd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (quickFd < 0 && secondOpenError != nullptr)
        *secondOpenError = errno;
    return true;
}

TerminalLock LockHostTerminal() {
    return LockTerminalNode(hostFd, quickFdOwnNode ? quickFd : -1, ownNodeError);
}

int HostTerminal() {
    return hostFd;
}

void WriteHost(const char* bytes, size_t count) {
    const int fd = hostFd >= 0 ? hostFd : STDERR_FILENO;
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the terminal is gone: nothing more can be shown
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

void WriteHostBounded(const char* bytes, size_t count) {
    if (quickFd < 0)
        WriteHost(bytes, count);
    else
        WriteBefore(bytes, count, MonotonicMillis() + GiveBackWaitMillis);
}

bool TakeOverTerminal() {
    return hostFd >= 0 && Take(false);
}

void UseTerminalAnswers(const TerminalAnswers& answers) {
    Codes take{composedTakeKeys};
    take.Add(KeypadApplicationCodes);
    if (answers.numLockModifiers)
        take.Add(NumLockKeypadOffCodes);
    if (answers.metaSetsEighthBit)
        take.Add(MetaEscapeOnCodes);
    if (answers.kittyKeys)
        take.Add(KittyPushCodes);
    synchronizedOutput.store(answers.synchronizedOutput);
    Codes give{composedGiveBack};
    if (answers.kittyKeys)
        give.Add(KittyPopCodes);
    give.Add(BlankScreenCodes);
    if (answers.numLockModifiers)
        give.Add(NumLockKeypadOnCodes);
    if (answers.metaSetsEighthBit)
        give.Add(MetaEscapeOffCodes);
    give.Add(answers.applicationKeypad ? KeypadApplicationCodes : KeypadNormalCodes);
    give.Add(MainScreenCodes);
    takeKeysCodes.store(composedTakeKeys);
    // The give-back undoes the keys' modes once the terminal has had any of their codes.
    WriteTakeOverCodes(composedTakeKeys, -1, [] { giveBackCodes.store(composedGiveBack); });
    giveBackCodes.store(composedGiveBack);
}

// A give-back under way on another thread is an end: the terminal is not taken again under it.
void TakeTerminalAgain() {
    if (hold.load() != Hold::None || hostFd < 0)
        return;
    const int savedErrno = errno;
    const Change change = ClaimChange(AfterAnother::Skip);
    if (change.proceed && hold.load() == Hold::None && Take(true)) {
        DisplayResized();  // the window may have changed meanwhile: SIGWINCH went to the shell
        ReleaseDisplay();
    }
    EndChange(change);
    errno = savedErrno;
}

void ReapplyRawMode() {
    if (hold.load() == Hold::None)
        return;
    const int savedErrno = errno;
    tcsetattr(hostFd, TCSANOW, &rawModes);
    DisplayResized();
    ReleaseDisplay();
    errno = savedErrno;
}

// A second caller on another thread waits until the first has given the terminal back whole,
// so that it never goes on to end the process under a give-back half done.
void GiveBackTerminal(KeyBytes keys) {
    const int savedErrno = errno;
    const Change change = ClaimChange(AfterAnother::GoOn);
    if (change.proceed)
        GiveBackHeld(keys);
    EndChange(change);
    errno = savedErrno;
}

bool TerminalHeld() {
    return hold.load() != Hold::None;
}

uint32_t TerminalGiveBacks() {
    return giveBacks.load();
}

bool TerminalGivenBack() {
    return hold.load() == Hold::None && giveBacks.load() > 0;
}

bool InForeground() {
    return hostFd >= 0 && tcgetpgrp(hostFd) == getpgrp();
}
