// The terminal's lock (terminal_lock.cpp): the record lock on the controlling terminal's own
// node, and who holds it when another process does. Only src/platform/terminal includes this.
#pragma once

#include <cstdint>

// The program's lock on its terminal, held until the process ends, so that two of its programs
// never drive one terminal. A record lock (fcntl F_SETLK) on the terminal's own node, which
// belongs to the process: it is taken on a standard descriptor already open on the terminal where
// there is one, so that a user who may not open the terminal's node again (not its owner) is
// locked all the same, and on the node opened for the give-back otherwise.
struct TerminalLock {
    enum class State : uint8_t {
        Taken,
        Held,      // another process holds it
        Unlocked,  // no descriptor on the terminal's own node to lock: the program runs unlocked
    };
    State state = State::Taken;
    int holder = 0;             // Held: the process that holds it, as the kernel tells (or 0)
    bool holderIsCopy = false;  // Held: that process runs this program (the same name)
    char holderName[32] = {};   // Held: its name (/proc/PID/comm), empty when it cannot be read
    int error = 0;              // Unlocked: why (the failed open or lock), or 0: no node found
};
// Called by LockHostTerminal: locks the terminal of hostFd (the controlling terminal's
// descriptor) on a writable standard descriptor open on its node, else on ownNodeFd (the
// terminal's own node opened for the give-back, or -1). ownNodeError is why that node could not
// be opened (0: none was found), told when nothing can be locked.
TerminalLock LockTerminalNode(int hostFd, int ownNodeFd, int ownNodeError);
