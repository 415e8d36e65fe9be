// A test-only program on the terminal PC: it takes the keyboard vector and shows every scan code
// it receives, in hex, until Esc. The terminal tests drive it in tmux to see keys reach the
// processor and to end it in every way. With a file name as its argument it writes its process
// id there once the screen is taken over. The E key makes a run-time error inside the handler.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "base/checks.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t EscMake = 0x01;
constexpr uint8_t EMake = 0x12;
constexpr int CodesPerRow = 26;  // "XX " each, within 80 columns
constexpr int FirstCodeRow = 3;

InterruptHandler biosKeyboard = nullptr;
std::atomic<bool> escPressed{false};
int shown = 0;

void PutText(int x, int y, const char* text, uint8_t attr) {
    for (int i = 0; text[i] != '\0' && x + i <= ScreenColumns; ++i) {
        const auto at = static_cast<uint16_t>((y - 1) * RowBytes + (x - 1 + i) * CellBytes);
        PokeVideo(at, static_cast<uint8_t>(text[i]));
        PokeVideo(static_cast<uint16_t>(at + 1), attr);
    }
}

// Shows the scan code after the ones before it, then passes the interrupt on.
void ProbeKeyHandler() {
    const uint8_t code = ReadPort(Port::KeyboardData);
    char hex[4];
    snprintf(hex, sizeof hex, "%02X ", code);
    const int row = FirstCodeRow + (shown / CodesPerRow) % (ScreenRows - FirstCodeRow + 1);
    PutText(1 + (shown % CodesPerRow) * 3, row, hex, 0x0E);
    ++shown;
    if (code == EMake)
        (void)CheckRange<int>(code, 0, 1);  // fails: ends with report 201
    if (code == EscMake)
        escPressed.store(true);
    biosKeyboard();
}

}  // namespace

int main(int argc, char** argv) {
    BootPc(argc, argv);
    ConsoleTextBackground(Colour::Blue);
    ConsoleClear();
    SetCursorType(0x2000);
    PutText(1, 1, "key probe: Esc ends", 0x1F);
    biosKeyboard = GetVector(Vector::Keyboard);
    SetVector(Vector::Keyboard, ProbeKeyHandler);
    if (argc > 1) {
        const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        char pid[16];
        const int n = snprintf(pid, sizeof pid, "%d\n", static_cast<int>(getpid()));
        if (fd >= 0 && write(fd, pid, static_cast<size_t>(n)) == n)
            close(fd);
    }
    while (!escPressed.load())
        WaitForInterrupt();
    SetVector(Vector::Keyboard, biosKeyboard);
    EndProcess(0);
}
