// The give-back that every end of the process shares, and the ends that are no orderly end: a
// start-up resource that cannot be had, a lost terminal, and the end by a signal.

#include "platform/terminal/process_end.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform_internal.h"
#include "platform/terminal/host_terminal.h"
#include "platform/terminal/threads.h"
#include "platform/terminal/timer.h"

namespace {

constexpr uint8_t StartFailedExitCode = 1;
constexpr int LastSignal = 64;

// The actions SetSignalAction replaced, to be put back by GiveBackAll alone.
struct sigaction oldActions[LastSignal + 1];
bool installed[LastSignal + 1];
// GiveBackAll's caller (its thread's id), once one has come, and whether it is done.
std::atomic<pid_t> givingBackAll{0};
std::atomic<bool> allGivenBack{false};
// What the program asked to be done at its end was done (RunProcessEnd).
std::atomic<bool> endWorkDone{true};
// How long a second caller of GiveBackAll waits for the first: the terminal's give-back and a
// wait for another thread's change of the terminal before it.
constexpr int AllWaitMillis = 4000;

// Called by GiveBackAll alone: puts back the actions that were there before the program's.
// Async-signal-safe.
void RestoreSignalActions() {
    for (int s = 1; s <= LastSignal; ++s) {
        if (installed[s])
            sigaction(s, &oldActions[s], nullptr);
        installed[s] = false;
    }
}

// Appends text to a line of the given capacity, cutting it short where it does not fit.
void Append(char* line, size_t capacity, size_t& length, const char* text) {
    for (; *text != '\0' && length < capacity; ++text)
        line[length++] = *text;
}

}  // namespace

int SetSignalAction(int signal, const struct sigaction& action) {
    if (sigaction(signal, &action, &oldActions[signal]) != 0)
        return errno;
    installed[signal] = true;
    return 0;
}

// Everything the program took, given back with async-signal-safe calls only. Once: every caller
// ends the process afterwards. A caller on another thread meanwhile (a crash on a device thread,
// the keyboard's hang-up at the moment of an end signal) waits until the first is done, at most a
// little longer than the give-back's own time limit, so that it never ends the process under a
// give-back half done, and installed[] and oldActions[] have one writer.
void GiveBackAll() {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t first = 0;
    if (!givingBackAll.compare_exchange_strong(first, self)) {
        if (first != self)
            WaitUntilSet(allGivenBack, AllWaitMillis);
        return;
    }
    GiveBackVectors();
    StopTimer();
    GiveBackTerminal(KeyBytes::Drop);
    RestoreSignalActions();
    endWorkDone.store(RunProcessEnd());
    allGivenBack.store(true);
}

bool EndWorkDone() {
    return endWorkDone.load();
}

[[noreturn]] void EndBySignal(int signal) {
    struct sigaction fallback {};
    sigaction(signal, nullptr, &fallback);
    if (fallback.sa_handler == SIG_IGN) {
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // A handler put back from before the program (a sanitizer's, say) may return.
    _exit(128 + signal);
}

void TellOnStandardError(const char* line, size_t length) {
    if (write(STDERR_FILENO, line, length) < 0) {
        // Nowhere else to say it.
    }
}

[[noreturn]] void StartFailed(const char* what, const char* call, int error) {
    GiveBackAll();
    constexpr size_t Capacity = 512;
    char line[Capacity];
    size_t length = 0;
    const char* const parts[] = {"tasklab: ", what, ": ", call, ": ", strerror(error)};
    for (const char* part : parts)
        Append(line, Capacity - 1, length, part);
    line[length++] = '\n';
    TellOnStandardError(line, length);
    _exit(StartFailedExitCode);
}

[[noreturn]] void EndOnHangUp() {
    GiveBackAll();
    EndBySignal(SIGHUP);
}
