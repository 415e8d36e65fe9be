#include "ncurses_reference.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "base/cp866.h"
#include "platform/platform.h"

namespace {

// CGA colour order (blue is 1) to ANSI order (red is 1), which ncurses' colour numbers follow.
constexpr short AnsiOfCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The colour pair of an attribute: one pair for each foreground and background.
short Pair(uint8_t attr) {
    return static_cast<short>(1 + (attr & 0x0F) + 16 * ((attr >> 4) & 7));
}

// Sets up the 128 pairs of Pair, once after start_color.
void InitPairs() {
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            const short ansiFg = static_cast<short>(AnsiOfCga[fg & 7] + (fg & 8));
            init_pair(static_cast<short>(1 + fg + 16 * bg), ansiFg, AnsiOfCga[bg]);
        }
    }
}

// Puts every cell of the frame into the screen and lets ncurses send what changed.
void DrawFrame(const uint8_t* frame) {
    for (int y = 0; y < ScreenRows; ++y) {
        for (int x = 0; x < ScreenColumns; ++x) {
            const uint8_t ch = frame[y * RowBytes + x * CellBytes];
            const uint8_t attr = frame[y * RowBytes + x * CellBytes + 1];
            const wchar_t text[2] = {static_cast<wchar_t>(Cp866ToUnicode[ch]), 0};
            cchar_t cell;
            setcchar(&cell, text, (attr & 0x80) != 0 ? A_BLINK : A_NORMAL, Pair(attr), nullptr);
            mvwadd_wch(stdscr, y, x, &cell);
        }
    }
    wnoutrefresh(stdscr);
    doupdate();
}

// Bytes ncurses has written into its output file so far.
uint64_t BytesSoFar(std::FILE* out) {
    std::fflush(out);
    struct stat st {};
    fstat(fileno(out), &st);
    return static_cast<uint64_t>(st.st_size);
}

}  // namespace

uint64_t NcursesBytes(const uint8_t* frames, size_t count, uint64_t& firstFrameBytes) {
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    std::FILE* out = std::tmpfile();
    std::FILE* in = std::fopen("/dev/null", "r");
    SCREEN* screen = newterm("xterm-256color", out, in);
    if (screen == nullptr) {
        std::fprintf(stderr, "ncurses: no xterm-256color terminal description\n");
        std::exit(1);
    }
    set_term(screen);
    start_color();
    InitPairs();
    curs_set(0);
    leaveok(stdscr, TRUE);
    const uint64_t before = BytesSoFar(out);
    DrawFrame(frames);
    const uint64_t afterFirst = BytesSoFar(out);
    firstFrameBytes = afterFirst - before;
    for (size_t i = 1; i < count; ++i)
        DrawFrame(frames + i * VideoMemoryBytes);
    const uint64_t total = BytesSoFar(out) - afterFirst;
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
    return total;
}
