// The host terminal: the controlling terminal's descriptor, its saved modes, and the escape
// sequences that take it over and give it back.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/terminal/terminal.h"

namespace {

int hostFd = -1;
termios savedModes{};
termios rawModes{};
std::atomic<bool> held{false};
std::atomic<bool> cursorStyled{false};
std::atomic<bool> synchronizedOutput{false};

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

void WriteCodes(const char* codes) {
    WriteHost(codes, strlen(codes));
}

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

// Enters raw mode and the alternate screen; the modes found are kept for the give-back.
bool Take() {
    if (tcgetattr(hostFd, &savedModes) != 0)
        return false;
    rawModes = RawFrom(savedModes);
    if (tcsetattr(hostFd, TCSANOW, &rawModes) != 0)
        return false;
    WriteCodes(TakeOverCodes);
    WriteCodes(takeKeysCodes.load());
    held.store(true);
    return true;
}

}  // namespace

bool OpenHostTerminal() {
    hostFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return hostFd >= 0;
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

bool TakeOverTerminal() {
    return hostFd >= 0 && Take();
}

void UseTerminalAnswers(const TerminalAnswers& answers) {
    Codes take{composedTakeKeys};
    take.Add(KeypadApplicationCodes);
    if (answers.numLockModifiers)
        take.Add(NumLockKeypadOffCodes);
    if (answers.kittyKeys)
        take.Add(KittyPushCodes);
    synchronizedOutput.store(answers.synchronizedOutput);
    Codes give{composedGiveBack};
    if (answers.kittyKeys)
        give.Add(KittyPopCodes);
    give.Add(BlankScreenCodes);
    if (answers.numLockModifiers)
        give.Add(NumLockKeypadOnCodes);
    give.Add(answers.applicationKeypad ? KeypadApplicationCodes : KeypadNormalCodes);
    give.Add(MainScreenCodes);
    giveBackCodes.store(composedGiveBack);
    takeKeysCodes.store(composedTakeKeys);
    WriteCodes(composedTakeKeys);
}

void NoteCursorStyled() {
    cursorStyled.store(true);
}

void TakeTerminalAgain() {
    if (held.load() || hostFd < 0)
        return;
    const int savedErrno = errno;
    if (Take())
        ReleaseDisplay();
    errno = savedErrno;
}

void ReapplyRawMode() {
    if (!held.load())
        return;
    const int savedErrno = errno;
    tcsetattr(hostFd, TCSANOW, &rawModes);
    ReleaseDisplay();
    errno = savedErrno;
}

void GiveBackTerminal() {
    if (!held.exchange(false))
        return;
    const int savedErrno = errno;
    if (HoldDisplay() && synchronizedOutput.load())
        WriteCodes(SynchronizedEndCodes);
    if (cursorStyled.exchange(false))
        WriteCodes(DefaultCursorStyleCodes);
    WriteCodes(giveBackCodes.load());
    // TCSAFLUSH drops the key bytes not yet read, so none reach the shell.
    tcsetattr(hostFd, TCSAFLUSH, &savedModes);
    errno = savedErrno;
}

bool TerminalHeld() {
    return held.load();
}
