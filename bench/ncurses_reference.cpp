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

// The CGA palette as 24-bit colour: on a direct-colour terminal the colour number is the colour.
constexpr int CgaRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The colour pair of an attribute: one pair for each foreground and background.
short Pair(uint8_t attr) {
    return static_cast<short>(1 + (attr & 0x0F) + 16 * ((attr >> 4) & 7));
}

// Sets up the 128 pairs of Pair, once after start_color: the 16 ANSI colours, or the palette's
// own 24-bit colours on a direct-colour terminal.
void InitPairs(bool direct) {
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            const int pair = 1 + fg + 16 * bg;
            if (direct) {
                init_extended_pair(pair, CgaRgb[fg], CgaRgb[bg]);
            } else {
                init_pair(static_cast<short>(pair),
                          static_cast<short>(AnsiOfCga[fg & 7] + (fg & 8)), AnsiOfCga[bg]);
            }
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

uint64_t NcursesBytes(const uint8_t* frames, size_t count, const char* terminal,
                      uint64_t& firstFrameBytes) {
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    std::FILE* out = std::tmpfile();
    std::FILE* in = std::fopen("/dev/null", "r");
    SCREEN* screen = newterm(terminal, out, in);
    if (screen == nullptr) {
        std::fprintf(stderr, "ncurses: no %s terminal description (ncurses-term)\n", terminal);
        std::exit(1);
    }
    set_term(screen);
    start_color();
    InitPairs(COLORS >= 0x1000000);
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
