// A test-only program: the terminal PC's display alone, on standard output, showing video memory
// as it is changed in a known random way (scattered cells, runs of one glyph, rows shifted one
// cell as the running line moves, cleared windows, invisible changes of blanks), with pauses of
// random length between the changes, so that frames fall anywhere in them. At each checkpoint it
// lets the display settle, writes what video memory holds (4000 bytes) into the file
// DIR/checkpoint-N and waits for one byte on standard input before it goes on. A driver feeds
// the bytes it writes into a terminal emulator and compares its screen at each checkpoint.
//
// Usage: display_probe DIR CHECKPOINTS [ansi|truecolor|mono] [sync]. The capabilities come from
// the terminfo entry of TERM; synchronized output only with "sync".

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/platform_internal.h"
#include "platform/terminal/display.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/timer.h"

namespace {

constexpr int ChangesPerCheckpoint = 40;
constexpr long SettleNanos = 300'000'000;

void Put(int x, int y, uint8_t ch, uint8_t attr) {
    const auto at = static_cast<uint16_t>((y - 1) * RowBytes + (x - 1) * CellBytes);
    PokeVideo(static_cast<uint16_t>(at + 1), attr);
    PokeVideo(at, ch);
}

uint8_t Byte(int x, int y, int part) {
    return PeekVideo(static_cast<uint16_t>((y - 1) * RowBytes + (x - 1) * CellBytes + part));
}

void Sleep(long nanos) {
    const timespec t{nanos / 1'000'000'000, nanos % 1'000'000'000};
    nanosleep(&t, nullptr);
}

// One change of the screen, picked at random; each cell is written as a program writes it.
void Change(std::mt19937& rng) {
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    switch (pick(6)) {
        case 0:
            for (int k = pick(20) + 1; k > 0; --k)
                Put(pick(80) + 1, pick(25) + 1, static_cast<uint8_t>(pick(256)),
                    static_cast<uint8_t>(pick(128)));
            break;
        case 1: {
            const int y = pick(25) + 1;
            const int x = pick(80) + 1;
            const auto ch = static_cast<uint8_t>(pick(3) == 0 ? ' ' : pick(256));
            const auto attr = static_cast<uint8_t>(pick(128));
            for (int cx = x; cx <= std::min(80, x + pick(40)); ++cx)
                Put(cx, y, ch, attr);
            break;
        }
        case 2: {
            const int y = pick(2) == 0 ? 1 : 25;
            int a = pick(80) + 1;
            int b = pick(80) + 1;
            if (a > b)
                std::swap(a, b);
            if (pick(2) == 0) {
                for (int x = a; x < b; ++x)
                    Put(x, y, Byte(x + 1, y, 0), Byte(x + 1, y, 1));
                Put(b, y, static_cast<uint8_t>(0x80 + pick(64)), 0x09);
            } else {
                for (int x = b; x > a; --x)
                    Put(x, y, Byte(x - 1, y, 0), Byte(x - 1, y, 1));
                Put(a, y, ' ', 0x00);
            }
            break;
        }
        case 3: {
            const int top = pick(20) + 1;
            const int bottom = std::min(25, top + pick(8));
            const auto attr = static_cast<uint8_t>(pick(128));
            for (int y = top; y <= bottom; ++y) {
                for (int x = 1; x <= 80; ++x)
                    Put(x, y, ' ', attr);
            }
            break;
        }
        case 4:
            for (int k = 0; k < 40; ++k) {
                const int x = pick(80) + 1;
                const int y = pick(25) + 1;
                if (Byte(x, y, 0) == ' ')
                    Put(x, y, ' ', static_cast<uint8_t>((Byte(x, y, 1) & 0xF0) | pick(16)));
            }
            break;
        default: {
            const int y = pick(25) + 1;
            const char* text = "\x8f\xe0\xae\xe1\xe2\xae\xa5 12345";  // Простое 12345
            for (int i = 0; text[i] != '\0' && 5 + i <= 80; ++i)
                Put(5 + i + pick(2), y, static_cast<uint8_t>(text[i]), 0x0F);
        }
    }
}

bool WriteCheckpoint(const char* dir, int n) {
    uint8_t cells[VideoMemoryBytes];
    for (uint16_t i = 0; i < VideoMemoryBytes; ++i)
        cells[i] = PeekVideo(i);
    const std::string path = std::string(dir) + "/checkpoint-" + std::to_string(n);
    const std::string part = path + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool ok = std::fwrite(cells, 1, sizeof cells, out) == sizeof cells;
    return std::fclose(out) == 0 && ok && std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: display_probe DIR CHECKPOINTS [ansi|truecolor|mono] [sync]\n");
        return 2;
    }
    const int checkpoints = std::atoi(argv[2]);
    ColourMode mode = ColourMode::Ansi16;
    if (argc > 3 && std::strcmp(argv[3], "truecolor") == 0)
        mode = ColourMode::TrueColour;
    if (argc > 3 && std::strcmp(argv[3], "mono") == 0)
        mode = ColourMode::Monochrome;
    TerminalCapabilities caps = CapabilitiesFromTerminfo(std::getenv("TERM"));
    caps.synchronizedOutput = argc > 4 && std::strcmp(argv[4], "sync") == 0;

    // Raw output, as the program has it: a line feed only moves down.
    termios saved{};
    tcgetattr(STDOUT_FILENO, &saved);
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDOUT_FILENO, TCSANOW, &raw);

    for (int y = 1; y <= ScreenRows; ++y) {
        for (int x = 1; x <= ScreenColumns; ++x)
            Put(x, y, ' ', 0x07);
    }
    SetCursorShapeState(0x2000);
    // The processor never halts here: the timer thread does the display's work, at its rate.
    StartInterrupts();
    StartDisplay(STDOUT_FILENO, mode, caps);
    std::mt19937 rng(20261222);
    int status = 0;
    for (int n = 1; n <= checkpoints && status == 0; ++n) {
        for (int k = 0; k < ChangesPerCheckpoint; ++k) {
            Change(rng);
            Sleep(static_cast<long>(rng() % 20'000'000));
        }
        Sleep(SettleNanos);
        char go = 0;
        if (!WriteCheckpoint(argv[1], n) || read(STDIN_FILENO, &go, 1) != 1)
            status = 1;
    }
    StopDisplay();
    tcsetattr(STDOUT_FILENO, TCSANOW, &saved);
    return status;
}
