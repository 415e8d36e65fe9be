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
std::atomic<bool> kittyKeys{false};

// Alternate screen (saving the cursor), application keypad, no cursor, a blank screen.
constexpr char TakeOverCodes[] = "\x1b[?1049h\x1b=\x1b[?25l\x1b[0m\x1b[2J";
// Kitty keyboard flags 1 + 2 + 8: disambiguate, report press/repeat/release, all keys as codes.
constexpr char KittyPushCodes[] = "\x1b[>11u";
// Pops the kitty flags; it must come before leaving the alternate screen, which has its own stack.
constexpr char KittyPopCodes[] = "\x1b[<u";
// An unfinished synchronized frame ended, the cursor shown in the terminal's own shape, colours
// reset, normal keypad, and the main screen with its cursor back.
constexpr char GiveBackCodes[] = "\x1b[?2026l\x1b[?25h\x1b[0m\x1b[0 q\x1b>\x1b[?1049l";

void WriteCodes(const char* codes) {
    WriteHost(codes, strlen(codes));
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

// Enters raw mode and the alternate screen; the modes found are kept for the give-back.
bool Take() {
    if (tcgetattr(hostFd, &savedModes) != 0)
        return false;
    rawModes = RawFrom(savedModes);
    if (tcsetattr(hostFd, TCSANOW, &rawModes) != 0)
        return false;
    WriteCodes(TakeOverCodes);
    if (kittyKeys.load())
        WriteCodes(KittyPushCodes);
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

void EnableKittyKeys() {
    kittyKeys.store(true);
    WriteCodes(KittyPushCodes);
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
    HoldDisplay();
    if (kittyKeys.load())
        WriteCodes(KittyPopCodes);
    WriteCodes(GiveBackCodes);
    // TCSAFLUSH drops the key bytes not yet read, so none reach the shell.
    tcsetattr(hostFd, TCSAFLUSH, &savedModes);
    errno = savedErrno;
}

bool TerminalHeld() {
    return held.load();
}
