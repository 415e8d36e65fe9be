// The terminal's lock: the record lock on the controlling terminal's own node that keeps two of
// the program's processes from driving one terminal, and, when another process holds it, which
// one it is and whether it runs this program, for the start's message.

#include "platform/terminal/terminal_lock.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t PathRoom = 64;

// A standard descriptor open for writing on the terminal's own node (the device number dev), or
// -1: the lock needs one open for writing (F_WRLCK), and takes it with no second open.
int WritableStandardDescriptor(dev_t device) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat node {};
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &node) == 0 &&
            S_ISCHR(node.st_mode) && node.st_rdev == device)
            return fd;
    }
    return -1;
}

// A process's name as /proc/PID/comm tells it, without its line end; empty when it cannot be read.
void ProcessName(const char* pid, char (&name)[32]) {
    char path[PathRoom];
    snprintf(path, sizeof path, "/proc/%s/comm", pid);
    name[0] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    while (length > 0 && name[length - 1] == '\n')
        --length;
    name[length] = '\0';
}

}  // namespace

TerminalLock LockTerminalNode(int hostFd, int ownNodeFd, int ownNodeError) {
    TerminalLock lock;
    unsigned int number = 0;
    int fd = -1;
    if (ioctl(hostFd, TIOCGDEV, &number) == 0)
        fd = WritableStandardDescriptor(dev_t{number});
    if (fd < 0)
        fd = ownNodeFd;
    if (fd < 0) {
        lock.state = TerminalLock::State::Unlocked;
        lock.error = ownNodeError;
        return lock;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from the start, length 0: the whole node
    while (fcntl(fd, F_SETLK, &whole) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EACCES && errno != EAGAIN) {
            lock.state = TerminalLock::State::Unlocked;  // a node that takes no lock
            lock.error = errno;
            return lock;
        }
        lock.state = TerminalLock::State::Held;
        struct flock holder = whole;
        if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK)
            lock.holder = holder.l_pid;
        char pid[16];
        snprintf(pid, sizeof pid, "%d", lock.holder);
        char own[32];
        ProcessName("self", own);
        if (lock.holder > 0)
            ProcessName(pid, lock.holderName);
        lock.holderIsCopy = own[0] != '\0' && strcmp(own, lock.holderName) == 0;
        return lock;
    }
    return lock;
}
