// The keyboard controller: a thread that reads the terminal's key bytes, decodes them into scan
// codes, and hands them to the processor one at a time through port 60h, raising IRQ1 for each.
// Like the 8042, it latches the next byte only once the previous one has been acknowledged.

#include "platform/terminal/keyboard.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/interrupt_controller.h"
#include "platform/platform_internal.h"
#include "platform/terminal/clock.h"
#include "platform/terminal/host_terminal.h"
#include "platform/terminal/interrupts.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/process_end.h"
#include "platform/terminal/threads.h"

namespace {

// How long the take-over waits for the terminal to answer its queries. Every common terminal
// answers the device-attributes query, the last one, at once; one that does not costs this much.
constexpr int DetectionWaitMillis = 200;

// The modes the take-over asks about (DECRQM).
constexpr uint16_t SynchronizedOutputMode = 2026;
constexpr uint16_t NumLockModifiersMode = 1035;  // xterm: Num Lock turns the keypad into digits
constexpr uint16_t MetaSendsEscapeMode = 1036;   // xterm: Alt+key as ESC and the key
constexpr uint16_t ApplicationKeypadMode = 66;   // DECNKM, the state of DECKPAM and DECKPNM
// Where the cursor stands after the probe character, written at column 1: one cell further where
// the terminal reads UTF-8, two where it shows each byte as a cell of its own.
constexpr uint16_t ColumnAfterTwoCells = 3;

// A mode's state as DECRQM reports it.
constexpr uint8_t ModeSet = 1;
constexpr uint8_t ModeReset = 2;

// Called by AskTerminal for each read: what the replies in it say.
void TakeAnswers(const DecodedKeys& decoded, TerminalAnswers& answers) {
    answers.kittyKeys = answers.kittyKeys || decoded.kittyFlagsReply;
    if (decoded.cursorReportColumn == ColumnAfterTwoCells)
        answers.countsBytes = true;
    for (size_t i = 0; i < decoded.modeReportCount; ++i) {
        const ModeReport& r = decoded.modeReports[i];
        const bool known = r.value == ModeSet || r.value == ModeReset;
        if (r.mode == SynchronizedOutputMode)
            answers.synchronizedOutput = known;
        if (r.mode == NumLockModifiersMode)
            answers.numLockModifiers = r.value == ModeSet;
        if (r.mode == MetaSendsEscapeMode)
            answers.metaSetsEighthBit = r.value == ModeReset;
        if (r.mode == ApplicationKeypadMode)
            answers.applicationKeypad = r.value == ModeSet;
    }
}

// Bytes taken from the terminal at once; the decoder never gives more than four codes a byte.
constexpr size_t ReadChunkBytes = DecodedKeys::Capacity / 4;
// Scan codes waiting for the processor. A PC's keyboard holds 16 bytes and drops keys beyond;
// this holds far more, and drops beyond that too.
constexpr size_t QueueCapacity = 256;
constexpr int JoinWaitMillis = 200;
// While the terminal cannot be read (the process in the background, the terminal given back),
// how often the thread looks whether it can be again, and whether the process is in the
// foreground again after a stop.
constexpr int RecheckMillis = 100;

std::atomic<uint8_t> port60{0};
std::atomic<bool> acknowledged{false};
std::atomic<bool> stopRequested{false};
std::atomic<int> wakeFd{-1};  // eventfd: an acknowledgement or a stop request
// The process went on in the background: the display is held (and the terminal maybe given
// back) until it is in the foreground again. Set and cleared by the signal handlers of the main
// flow (AwaitForeground); the thread looks at it.
std::atomic<bool> awaitingForeground{false};
// The main flow's thread, which takes every signal of the program: the thread sends it the
// continue that a shell's `fg` may not send (RetakeInForeground).
pthread_t mainThread;

static_assert(std::atomic<uint8_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Owned by the take-over until the thread starts, then by the thread alone.
struct Controller {
    int fd = -1;
    bool background = false;  // a read found the process in the background: wait for the front
    KeyDecoder decoder;
    DecodedKeys decoded;
    uint8_t queue[QueueCapacity] = {};
    size_t head = 0;
    size_t count = 0;
    bool awaitingAcknowledge = false;
    int64_t escapeDeadline = 0;  // when pending bytes settle, in ms of the monotonic clock
    uint32_t giveBacks = 0;      // the terminal's give-backs when the deadline was set
};

Controller controller;
pthread_t thread;
bool threadStarted = false;

void Enqueue(const DecodedKeys& keys) {
    for (size_t i = 0; i < keys.count && controller.count < QueueCapacity; ++i) {
        controller.queue[(controller.head + controller.count++) % QueueCapacity] = keys.codes[i];
    }
}

// Latches the next code into port 60h and raises IRQ1, once the last one has been acknowledged.
void LatchNext() {
    if (controller.awaitingAcknowledge || controller.count == 0)
        return;
    port60.store(controller.queue[controller.head]);
    controller.head = (controller.head + 1) % QueueCapacity;
    --controller.count;
    controller.awaitingAcknowledge = true;
    RaiseKeyboardInterrupt();
}

void ArmEscapeDeadline() {
    controller.escapeDeadline = MonotonicMillis() + KeyBytesWaitMillis(controller.decoder);
    controller.giveBacks = TerminalGiveBacks();
}

// A terminal of another process group in the foreground: a read gets EIO (the thread has
// SIGTTIN blocked) until the shell gives the terminal back to this process.
bool InBackground(int fd) {
    const pid_t front = tcgetpgrp(fd);
    return front > 0 && front != getpgrp();
}

// Ctrl+Z: what the terminal does with it where it is not raw, SIGTSTP to its foreground process
// group, this program's job. The signal's handler gives the terminal back and stops the program
// as a `kill -TSTP` from elsewhere does; `fg` continues it.
void SuspendJob() {
    const pid_t front = tcgetpgrp(controller.fd);
    if (front <= 0 || kill(-front, SIGTSTP) != 0)
        kill(getpid(), SIGTSTP);
}

// Only the end of input, or EIO with the process in the foreground, means the terminal is gone
// (hung up, closed); the program then ends as on a hang-up.
void ReadKeys() {
    uint8_t bytes[ReadChunkBytes];
    const ssize_t n = read(controller.fd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n < 0 && errno == EIO && InBackground(controller.fd)) {
        controller.background = true;
        return;
    }
    if (n <= 0)
        EndOnHangUp();
    DecodeKeyBytes(controller.decoder, bytes, static_cast<size_t>(n), controller.decoded);
    Enqueue(controller.decoded);
    ArmEscapeDeadline();
    if (controller.decoded.suspend)
        SuspendJob();
}

// How long the thread may sleep waiting for the pending bytes to settle; -1 without any.
int SettleTimeout() {
    if (controller.background)
        return RecheckMillis;
    if (!KeyBytesPending(controller.decoder))
        return -1;
    if (TerminalGivenBack())
        return RecheckMillis;
    const int64_t left = controller.escapeDeadline - MonotonicMillis();
    return left > 0 ? static_cast<int>(left) : 0;
}

int PollTimeout() {
    const int timeout = SettleTimeout();
    if (awaitingForeground.load() && (timeout < 0 || timeout > RecheckMillis))
        return RecheckMillis;
    return timeout;
}

// Settles a lone ESC (or another cut sequence) once it has waited its time with the terminal
// held. Across a give-back the rest of a sequence waits in the terminal unread (the give-back
// keeps key bytes, and a read in the background is refused), so after it the wait begins anew.
void SettleKeyBytes() {
    if (!KeyBytesPending(controller.decoder) || TerminalGivenBack())
        return;
    if (controller.giveBacks != TerminalGiveBacks()) {
        ArmEscapeDeadline();
        return;
    }
    if (controller.escapeDeadline > MonotonicMillis())
        return;
    FlushKeyBytes(controller.decoder, controller.decoded);
    Enqueue(controller.decoded);
}

// A process awaiting the foreground that has it again, after a shell's `fg` of a job already
// running in the background (bash's after `bg`), which hands over the terminal and sends no
// SIGCONT: the main flow is sent that SIGCONT, so that it takes the terminal again as after any
// continue (its handler runs on the main flow, as every retake does).
void RetakeInForeground() {
    if (awaitingForeground.load() && InForeground())
        pthread_kill(mainThread, SIGCONT);
}

void* KeyboardThread(void*) {
    while (!stopRequested.load()) {
        RetakeInForeground();
        if (controller.background && !InBackground(controller.fd)) {
            controller.background = false;
            ArmEscapeDeadline();
        }
        pollfd fds[2] = {{controller.background ? -1 : controller.fd, POLLIN, 0},
                         {wakeFd.load(), POLLIN, 0}};
        const int ready = poll(fds, 2, PollTimeout());
        if (ready < 0 && errno != EINTR)
            break;
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t value;
            (void)!read(fds[1].fd, &value, sizeof value);
        }
        if (acknowledged.exchange(false))
            controller.awaitingAcknowledge = false;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            ReadKeys();
        else
            SettleKeyBytes();
        LatchNext();
    }
    return nullptr;
}

void Wake() {
    const uint64_t one = 1;
    const int fd = wakeFd.load();
    if (fd >= 0)
        (void)!write(fd, &one, sizeof one);
}

}  // namespace

TerminalAnswers AskTerminal(int fd) {
    // The probe character (U+00A2, two bytes in UTF-8) at the screen's first cell and a cursor
    // position report, then the probe erased in the same write, so that the terminal never
    // shows it (the report has seen it by then); the four modes; the kitty flags; last the device
    // attributes, which every terminal answers.
    constexpr char Query[] =
        "\x1b[H\u00a2\x1b[6n\x1b[H\x1b[K"
        "\x1b[?2026$p\x1b[?1035$p\x1b[?1036$p\x1b[?66$p"
        "\x1b[?u\x1b[c";
    WriteHost(Query, sizeof Query - 1);
    controller.fd = fd;
    controller.decoder.cursorReportAwaited = true;
    TerminalAnswers answers;
    const int64_t deadline = MonotonicMillis() + DetectionWaitMillis;
    for (int64_t left = DetectionWaitMillis; left > 0; left = deadline - MonotonicMillis()) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t bytes[ReadChunkBytes];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0)
            break;
        DecodeKeyBytes(controller.decoder, bytes, static_cast<size_t>(n), controller.decoded);
        Enqueue(controller.decoded);
        TakeAnswers(controller.decoded, answers);
        if (controller.decoded.deviceAttributesReply)
            break;
    }
    // A report still awaited (a slow link) stays so: when it comes, it is taken as the report it
    // is, not as Shift+F3, which has the same form.
    return answers;
}

void UseKittyEvents() {
    controller.decoder.kittyEvents = true;
}

void StartKeyboard(int fd) {
    mainThread = pthread_self();
    controller.fd = fd;
    ArmEscapeDeadline();
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        StartFailed("не удалось создать уведомление потока клавиатуры", "eventfd", errno);
    wakeFd.store(wake);
    const int error = StartDeviceThread(&thread, KeyboardThread);
    if (error != 0)
        StartFailed("не удалось запустить поток клавиатуры", "pthread_create", error);
    threadStarted = true;
}

void AwaitForeground(bool awaiting) {
    awaitingForeground.store(awaiting);
    if (awaiting)
        Wake();  // the thread then looks for the foreground every little while
}

void StopKeyboard() {
    if (!threadStarted)
        return;
    stopRequested.store(true);
    Wake();
    if (JoinDeviceThread(thread, JoinWaitMillis)) {
        threadStarted = false;
        close(wakeFd.exchange(-1));
        stopRequested.store(false);
    }
}

// ---- The platform interface ----

// Called by the keyboard handlers: the byte latched for the key event under way.
uint8_t ReadPort(Port port) {
    return port == Port::KeyboardData ? port60.load() : 0xFF;
}

// Called by the end of the keyboard's interrupt, inside the signal handler: the thread may latch
// its next byte.
void KeyboardAcknowledged() {
    acknowledged.store(true);
    Wake();
}
