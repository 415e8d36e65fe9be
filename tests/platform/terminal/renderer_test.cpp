// The renderer against a small, strict terminal model: frames go through the renderer, its bytes
// through the model, and the model's screen must show what each frame holds. The model knows
// exactly the sequences a terminal with the given capabilities has and rejects every other byte,
// so a sequence the terminal lacks, a reliance on automatic wrapping or a stray control byte fails
// the test as a wrong cell does.

#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/cp866.h"

namespace {

constexpr uint16_t Hidden = 0x2000;
constexpr uint16_t Underline = 0x0607;
constexpr uint16_t Block = 0x0007;

// ---- The terminal model ----

constexpr int DefaultColour = -1;
constexpr int OwnCursorStyle = 0;  // DECSCUSR 0: the style the terminal's user set
constexpr int Rgb = 1 << 24;       // marks a 24-bit colour

struct Cell {
    char32_t ch = ' ';
    int fg = DefaultColour;
    int bg = DefaultColour;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

class TerminalModel {
  public:
    // A terminal of the given width (the screen's 80 columns or more): the program draws in its
    // first 80, and a row's shift moves cells up to its right margin.
    TerminalModel(ColourMode mode, const TerminalCapabilities& caps, int columns = 80)
        : mode_(mode), caps_(caps), columns_(columns) {}

    // Feeds the bytes; false (with the reason in error()) at the first one the terminal would not
    // take as the renderer means it.
    bool Feed(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            const auto b = static_cast<uint8_t>(bytes[i]);
            if (b == 0x1B) {
                if (!Csi(bytes, i))
                    return false;
                continue;
            }
            ++i;
            if (b == '\r') {
                x_ = 1;
                wrapPending_ = false;
                lastWasGlyph_ = false;
                continue;
            }
            if (b == '\b') {
                if (!caps_.backspaceLeft || wrapPending_ || x_ == 1)
                    return Fail("a backspace the terminal lacks, from a pending wrap or column 1");
                --x_;
                lastWasGlyph_ = false;
                continue;
            }
            if (b == '\n') {
                if (wrapPending_)
                    return Fail("a line feed from a pending wrap");
                if (y_ == 25)
                    return Fail("a line feed on the last row scrolls the screen");
                ++y_;
                wrapPending_ = false;
                lastWasGlyph_ = false;
                continue;
            }
            if (b < 0x20 || b == 0x7F)
                return Fail("control byte " + std::to_string(b));
            char32_t cp = b;
            int more = 0;
            if (b >= 0xF0) {
                cp = b & 0x07;
                more = 3;
            } else if (b >= 0xE0) {
                cp = b & 0x0F;
                more = 2;
            } else if (b >= 0xC0) {
                cp = b & 0x1F;
                more = 1;
            } else if (b >= 0x80) {
                return Fail("a UTF-8 continuation byte out of place");
            }
            for (int k = 0; k < more; ++k, ++i) {
                if (i >= bytes.size() || (static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80)
                    return Fail("a broken UTF-8 character");
                cp = (cp << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
            }
            if (!Print(cp))
                return false;
        }
        return true;
    }

    // What the terminal may look like after something the renderer did not see: anything.
    void Scramble(std::mt19937& rng) {
        for (Cell& c : cells_) {
            c.ch = static_cast<char32_t>(U'#' + rng() % 40);
            c.fg = static_cast<int>(rng() % 8) + 30;
            c.bg = static_cast<int>(rng() % 8) + 40;
            c.reverse = rng() % 2 == 0;
        }
        pen_ = Cell{U' ', 31, 42, true, true, true};
        x_ = 1 + static_cast<int>(rng() % static_cast<unsigned>(columns_));
        y_ = 1 + static_cast<int>(rng() % 25);
        wrapPending_ = rng() % 2 == 0;
        cursorVisible_ = rng() % 2 == 0;
        cursorStyle_ = OwnCursorStyle;  // a stop's give-back puts the terminal's own style back
        lastWasGlyph_ = false;
    }

    const Cell& At(int x, int y) const {
        return cells_[static_cast<size_t>((y - 1) * columns_ + x - 1)];
    }
    int X() const { return x_; }
    int Y() const { return y_; }
    bool WrapPending() const { return wrapPending_; }
    bool CursorVisible() const { return cursorVisible_; }
    int CursorStyle() const { return cursorStyle_; }
    bool InSync() const { return inSync_; }
    const std::string& error() const { return error_; }

  private:
    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }

    Cell& CellAt(int x, int y) { return cells_[static_cast<size_t>((y - 1) * columns_ + x - 1)]; }

    bool Print(char32_t cp) {
        if (wrapPending_)
            return Fail("a character after the last column relies on automatic wrapping");
        Cell& c = CellAt(x_, y_);
        c = pen_;
        c.ch = cp;
        last_ = cp;
        lastWasGlyph_ = true;
        if (x_ == columns_) {
            wrapPending_ = true;
        } else {
            ++x_;
        }
        return true;
    }

    // An erased or inserted cell: a blank in the pen's background where the terminal erases in
    // it, else in the terminal's own; never bold, blinking or reversed.
    Cell Erased() const {
        Cell c;
        if (caps_.backColourErase)
            c.bg = pen_.bg;
        return c;
    }

    bool Sgr(const std::vector<int>& params) {
        for (size_t k = 0; k < params.size(); ++k) {
            const int p = params[k];
            const bool mono = mode_ == ColourMode::Monochrome;
            if (p == 0) {
                pen_ = Cell{};
            } else if (p == 5) {
                pen_.blink = true;
            } else if (p == 25) {
                pen_.blink = false;
            } else if (mono && p == 1) {
                pen_.bold = true;
            } else if (mono && p == 22) {
                pen_.bold = false;
            } else if (mono && p == 7) {
                pen_.reverse = true;
            } else if (mono && p == 27) {
                pen_.reverse = false;
            } else if (mode_ == ColourMode::Ansi16 &&
                       ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))) {
                pen_.fg = p;
            } else if (mode_ == ColourMode::Ansi16 && p >= 40 && p <= 47) {
                pen_.bg = p;
            } else if (mode_ == ColourMode::TrueColour && (p == 38 || p == 48) &&
                       k + 4 < params.size() && params[k + 1] == 2) {
                int rgb = 0;
                for (size_t j = k + 2; j < k + 5; ++j) {
                    if (params[j] < 0 || params[j] > 255)
                        return Fail("a colour part out of range");
                    rgb = rgb * 256 + params[j];
                }
                (p == 38 ? pen_.fg : pen_.bg) = Rgb | rgb;
                k += 4;
            } else {
                return Fail("SGR " + std::to_string(p) + " is not for this colour mode");
            }
        }
        return true;
    }

    // One control sequence from bytes[i] (ESC); i goes past it.
    bool Csi(const std::string& bytes, size_t& i) {
        if (i + 1 < bytes.size() && bytes[i + 1] == 'M') {
            i += 2;
            if (!caps_.reverseIndex)
                return Fail("reverse index on a terminal without it");
            if (wrapPending_)
                return Fail("reverse index from a pending wrap");
            if (y_ == 1)
                return Fail("reverse index on the top row scrolls the screen");
            --y_;
            lastWasGlyph_ = false;
            return true;
        }
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[')
            return Fail("an escape that is no control sequence");
        i += 2;
        bool priv = false;
        if (i < bytes.size() && bytes[i] == '?') {
            priv = true;
            ++i;
        }
        std::vector<int> params;
        std::string raw;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';'))
            raw += bytes[i++];
        bool space = false;
        if (i < bytes.size() && bytes[i] == ' ') {
            space = true;
            ++i;
        }
        if (i >= bytes.size())
            return Fail("a control sequence cut off");
        const char final = bytes[i++];
        {
            std::string part;
            for (size_t k = 0; k <= raw.size(); ++k) {
                if (k == raw.size() || raw[k] == ';') {
                    params.push_back(part.empty() ? -1 : std::stoi(part));
                    part.clear();
                } else {
                    part += raw[k];
                }
            }
        }
        const auto param = [&](size_t k, int fallback) {
            return k < params.size() && params[k] != -1 ? params[k] : fallback;
        };
        const bool wasGlyph = lastWasGlyph_;
        lastWasGlyph_ = false;
        if (priv) {
            if (space || params.size() != 1 || (final != 'h' && final != 'l'))
                return Fail("an unknown private sequence");
            const bool on = final == 'h';
            if (params[0] == 25) {
                cursorVisible_ = on;
                return true;
            }
            if (params[0] == 2026) {
                if (!caps_.synchronizedOutput)
                    return Fail("synchronized output on a terminal without it");
                if (inSync_ == on)
                    return Fail("synchronized output begun or ended twice");
                inSync_ = on;
                return true;
            }
            return Fail("private mode " + std::to_string(params[0]));
        }
        if (space) {
            if (final != 'q' || (param(0, 0) != 0 && param(0, 0) != 2 && param(0, 0) != 4))
                return Fail("an unknown cursor style");
            cursorStyle_ = param(0, 0);
            return true;
        }
        const auto plain = [&]() { return raw.empty(); };
        switch (final) {
            case 'H': {
                const int row = param(0, 1);
                const int col = param(1, 1);
                if (row < 1 || row > 25 || col < 1 || col > columns_ || params.size() > 2)
                    return Fail("a cursor position off the screen");
                y_ = row;
                x_ = col;
                wrapPending_ = false;
                return true;
            }
            case 'C': {
                if (!caps_.cursorForward)
                    return Fail("cursor forward on a terminal without it");
                if (wrapPending_)
                    return Fail("cursor forward from a pending wrap");
                const int n = param(0, 1);
                if (n < 1 || x_ + n > columns_)
                    return Fail("cursor forward past the row");
                x_ += n;
                return true;
            }
            case 'A':
            case 'B':
            case 'D': {
                if (final == 'A'   ? !caps_.cursorUp
                    : final == 'B' ? !caps_.cursorDown
                                   : !caps_.cursorBackward)
                    return Fail("a cursor move the terminal lacks");
                if (wrapPending_)
                    return Fail("a relative cursor move from a pending wrap");
                const int n = param(0, 1);
                int& at = final == 'D' ? x_ : y_;
                at += final == 'B' ? n : -n;
                if (n < 1 || x_ < 1 || y_ < 1 || y_ > 25)
                    return Fail("a cursor move off the screen");
                return true;
            }
            case 'G': {
                if (!caps_.columnAddress)
                    return Fail("column address on a terminal without it");
                const int col = param(0, 1);
                if (col < 1 || col > columns_)
                    return Fail("a column off the screen");
                x_ = col;
                wrapPending_ = false;
                return true;
            }
            case 'd': {
                if (!caps_.rowAddress)
                    return Fail("row address on a terminal without it");
                if (wrapPending_)
                    return Fail("row address from a pending wrap");
                const int row = param(0, 1);
                if (row < 1 || row > 25)
                    return Fail("a row off the screen");
                y_ = row;
                return true;
            }
            case 'P':
            case '@': {
                if (!plain() || (final == 'P' ? !caps_.deleteChar : !caps_.insertChar))
                    return Fail("delete or insert character the terminal lacks");
                if (wrapPending_)
                    return Fail("delete or insert character from a pending wrap");
                if (final == 'P') {
                    for (int cx = x_; cx < columns_; ++cx)
                        CellAt(cx, y_) = CellAt(cx + 1, y_);
                    CellAt(columns_, y_) = Erased();
                } else {
                    for (int cx = columns_; cx > x_; --cx)
                        CellAt(cx, y_) = CellAt(cx - 1, y_);
                    CellAt(x_, y_) = Erased();
                }
                return true;
            }
            case 'X': {
                if (!caps_.eraseChars)
                    return Fail("erase characters on a terminal without it");
                if (wrapPending_)
                    return Fail("erase characters from a pending wrap");
                const int n = param(0, 1);
                if (n < 1 || x_ + n - 1 > columns_)
                    return Fail("erase characters past the row");
                for (int cx = x_; cx < x_ + n; ++cx)
                    CellAt(cx, y_) = Erased();
                return true;
            }
            case 'b': {
                if (!caps_.repeatChar)
                    return Fail("repeat on a terminal without it");
                if (!wasGlyph)
                    return Fail("repeat that does not follow a character at once");
                const int n = param(0, 1);
                for (int k = 0; k < n; ++k) {
                    if (!Print(last_))
                        return false;
                }
                return true;
            }
            case 'm':
                return Sgr(params.size() == 1 && params[0] == -1 ? std::vector<int>{0} : params);
            case 'J':
                if (param(0, 0) != 2)
                    return Fail("an erase other than the whole screen");
                for (Cell& c : cells_)
                    c = Erased();
                return true;
            default:
                return Fail(std::string("unknown final byte ") + final);
        }
    }

    ColourMode mode_;
    TerminalCapabilities caps_;
    int columns_;
    std::vector<Cell> cells_ = std::vector<Cell>(static_cast<size_t>(columns_) * 25);
    Cell pen_;
    int x_ = 1;
    int y_ = 1;
    bool wrapPending_ = false;
    bool cursorVisible_ = true;
    int cursorStyle_ = OwnCursorStyle;
    bool inSync_ = false;
    char32_t last_ = 0;
    std::string error_;
    bool lastWasGlyph_ = false;
};

// ---- What a frame must look like, worked out apart from the renderer ----

constexpr int CgaRgbOf[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
constexpr int AnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Cell Expected(uint8_t ch, uint8_t attr, ColourMode mode) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    Cell c;
    c.ch = Cp866ToUnicode[ch];
    c.blink = (attr & 0x80) != 0;
    if (mode == ColourMode::Monochrome) {
        if (fg == bg)
            c.ch = ' ';
        c.bold = fg >= 8;
        c.reverse = bg != 0;
    } else if (mode == ColourMode::Ansi16) {
        c.fg = (fg >= 8 ? 90 : 30) + AnsiOf[fg & 7];
        c.bg = 40 + AnsiOf[bg];
    } else {
        c.fg = Rgb | CgaRgbOf[fg];
        c.bg = Rgb | CgaRgbOf[bg];
    }
    return c;
}

// The model's cell shows what the frame's cell holds: a blank by its background (and blink, and
// in monochrome reverse) alone, since a space's foreground does not show.
bool Shows(const Cell& seen, const Cell& want) {
    if (want.ch == ' ') {
        return seen.ch == ' ' && seen.bg == want.bg && seen.blink == want.blink &&
               seen.reverse == want.reverse;
    }
    return seen.ch == want.ch && seen.fg == want.fg && seen.bg == want.bg &&
           seen.bold == want.bold && seen.blink == want.blink && seen.reverse == want.reverse;
}

// Empty when the model shows the frame; else where it does not.
std::string Mismatch(const TerminalModel& model, const Frame& frame, ColourMode mode) {
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const size_t at = static_cast<size_t>((y - 1) * RowBytes + (x - 1) * CellBytes);
            if (!Shows(model.At(x, y), Expected(frame.cells[at], frame.cells[at + 1], mode))) {
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") holds " +
                       std::to_string(model.At(x, y).ch) + " for " +
                       std::to_string(frame.cells[at]) + " in " +
                       std::to_string(frame.cells[at + 1]);
            }
        }
    }
    const bool visible = ((frame.cursorShape >> 13) & 0x03) != 0x01;
    if (model.CursorVisible() != visible)
        return "the cursor's visibility";
    if (visible) {
        if (model.X() != frame.cursorX || model.Y() != frame.cursorY || model.WrapPending())
            return "the cursor's place";
        // The PC's normal cursor is the terminal's own; another shape is a block or underline.
        const int style = frame.cursorShape == Underline          ? OwnCursorStyle
                          : ((frame.cursorShape >> 8) & 0x1F) < 4 ? 2
                                                                  : 4;
        if (model.CursorStyle() != style)
            return "the cursor's style";
    }
    if (model.InSync())
        return "synchronized output left on";
    return "";
}

std::string Render(RendererState& state, const Frame& frame) {
    std::vector<char> out(MaxFrameBytes);
    const size_t n = RenderFrame(state, frame, out.data());
    EXPECT_LE(n, MaxFrameBytes);
    return std::string(out.data(), n);
}

Frame BlankFrame() {
    Frame f;
    for (size_t i = 0; i < VideoMemoryBytes; i += CellBytes) {
        f.cells[i] = ' ';
        f.cells[i + 1] = 0x07;
    }
    f.cursorShape = Hidden;
    return f;
}

void Put(Frame& f, int x, int y, uint8_t ch, uint8_t attr) {
    const auto at = static_cast<size_t>((y - 1) * RowBytes + (x - 1) * CellBytes);
    f.cells[at] = ch;
    f.cells[at + 1] = attr;
}

void PutText(Frame& f, int x, int y, const char* text, uint8_t attr) {
    for (int i = 0; text[i] != '\0'; ++i)
        Put(f, x + i, y, static_cast<uint8_t>(text[i]), attr);
}

// ---- Frames as the program makes them, and worse ----

// Changes the frame by one of the things that happen on the screen, picked at random.
void Change(Frame& f, std::mt19937& rng) {
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    switch (pick(7)) {
        case 0:  // scattered cells, any byte in any attribute
            for (int k = pick(30) + 1; k > 0; --k)
                Put(f, pick(80) + 1, pick(25) + 1, static_cast<uint8_t>(pick(256)),
                    static_cast<uint8_t>(pick(256)));
            break;
        case 1: {  // a run of one glyph (repeat, erase)
            const int y = pick(25) + 1;
            const int x = pick(80) + 1;
            const auto ch = static_cast<uint8_t>(pick(3) == 0 ? ' ' : pick(256));
            const auto attr = static_cast<uint8_t>(pick(256));
            for (int cx = x; cx <= std::min(80, x + pick(40)); ++cx)
                Put(f, cx, y, ch, attr);
            break;
        }
        case 2: {  // the running line: part of a row moves one cell left or right
            const int y = pick(2) == 0 ? 1 : 25;
            int a = pick(80) + 1;
            int b = pick(80) + 1;
            if (a > b)
                std::swap(a, b);
            const auto at = [y](int x) {
                return static_cast<size_t>((y - 1) * RowBytes + (x - 1) * CellBytes);
            };
            if (pick(2) == 0) {
                for (int x = a; x < b; ++x) {
                    f.cells[at(x)] = f.cells[at(x + 1)];
                    f.cells[at(x) + 1] = f.cells[at(x + 1) + 1];
                }
                Put(f, b, y, pick(2) == 0 ? ' ' : static_cast<uint8_t>(0x80 + pick(64)), 0x09);
            } else {
                for (int x = b; x > a; --x) {
                    f.cells[at(x)] = f.cells[at(x - 1)];
                    f.cells[at(x) + 1] = f.cells[at(x - 1) + 1];
                }
                Put(f, a, y, ' ', 0x00);
            }
            break;
        }
        case 3: {  // a window cleared in one attribute, its text lines written anew
            const int top = pick(20) + 1;
            const int bottom = std::min(25, top + pick(10));
            const auto attr = static_cast<uint8_t>(pick(256));
            for (int y = top; y <= bottom; ++y) {
                for (int x = 1; x <= 80; ++x)
                    Put(f, x, y, ' ', attr);
            }
            PutText(f, 1 + pick(60), top, "Простое число 1234567", static_cast<uint8_t>(pick(256)));
            break;
        }
        case 4:  // blanks whose foreground alone changes: nothing shows
            for (int k = 0; k < 80; ++k) {
                const auto at = static_cast<size_t>(pick(2000) * CellBytes);
                if (f.cells[at] == ' ')
                    f.cells[at + 1] = static_cast<uint8_t>((f.cells[at + 1] & 0xF0) | pick(16));
            }
            break;
        case 5: {  // the cursor
            const uint16_t shapes[] = {Hidden, Underline, Block};
            f.cursorShape = shapes[pick(3)];
            f.cursorX = static_cast<int16_t>(pick(80) + 1);
            f.cursorY = static_cast<int16_t>(pick(25) + 1);
            break;
        }
        default:
            break;  // nothing: the frame sends nothing
    }
}

Frame RandomFrame(std::mt19937& rng) {
    Frame f;
    for (size_t i = 0; i < VideoMemoryBytes; ++i)
        f.cells[i] = static_cast<uint8_t>(rng() % 256);
    f.cursorShape = Hidden;
    return f;
}

// Each bit a capability, the moves that come in pairs together: synchronized output, back colour
// erase, repeat, erase characters, delete character, insert character, column address, row
// address, cursor forward, cursor backward with backspace, cursor down with cursor up. Reverse
// index comes where the bits of cursor down and of back colour erase differ, so each of the two
// moves up is there with and without the other.
TerminalCapabilities CapsOf(unsigned bits) {
    TerminalCapabilities caps;
    caps.synchronizedOutput = (bits & 1) != 0;
    caps.backColourErase = (bits & 2) != 0;
    caps.repeatChar = (bits & 4) != 0;
    caps.eraseChars = (bits & 8) != 0;
    caps.deleteChar = (bits & 16) != 0;
    caps.insertChar = (bits & 32) != 0;
    caps.columnAddress = (bits & 64) != 0;
    caps.rowAddress = (bits & 128) != 0;
    caps.cursorForward = (bits & 256) != 0;
    caps.cursorBackward = caps.backspaceLeft = (bits & 512) != 0;
    caps.cursorDown = caps.cursorUp = (bits & 1024) != 0;
    caps.reverseIndex = ((bits & 1024) != 0) != ((bits & 2) != 0);
    return caps;
}
constexpr unsigned CapsCombinations = 2048;

// The round trip has no threads of its own; under ThreadSanitizer, which slows it tenfold, every
// eighth combination does.
#if defined(__SANITIZE_THREAD__)
constexpr unsigned CombinationStep = 8;
#else
constexpr unsigned CombinationStep = 1;
#endif

class RoundTrip : public ::testing::TestWithParam<ColourMode> {};

// A frame in the synchronized-output bracket: its opening first and its closing last.
bool Bracketed(const std::string& frame) {
    const std::string open = "\x1b[?2026h";
    const std::string close = "\x1b[?2026l";
    return frame.size() > open.size() + close.size() && frame.rfind(open, 0) == 0 &&
           frame.compare(frame.size() - close.size(), close.size(), close) == 0;
}

// Every combination of capabilities, each with its own sequence of frames: random screens,
// scattered cells, runs, running-line shifts, cleared windows, invisible changes, cursor moves,
// and now and then a terminal scrambled behind the renderer's back (a resize, a stop) that the
// renderer is told to forget.
// The same on terminals wider than the screen (81 and 132 columns), every fourth combination:
// a row's shift there moves what lies right of the screen's last column.
TEST_P(RoundTrip, TheTerminalShowsEveryFrame) {
    const ColourMode mode = GetParam();
    constexpr int FramesPerCombination = 12;
    constexpr int Widths[] = {80, 81, 132};
    for (const int width : Widths)
        for (unsigned bits = 0; bits < CapsCombinations;
             bits += width == ScreenColumns ? CombinationStep : 4 * CombinationStep) {
            SCOPED_TRACE("capabilities " + std::to_string(bits) + ", " + std::to_string(width) +
                         " columns");
            std::mt19937 rng(bits * 7919 + static_cast<unsigned>(mode) +
                             static_cast<unsigned>(width - ScreenColumns));
            const TerminalCapabilities caps = CapsOf(bits);
            TerminalModel model(mode, caps, width);
            model.Scramble(rng);
            RendererState state;
            ResetRenderer(state, mode, caps);
            SetTerminalColumns(state, width);
            Frame frame = rng() % 2 == 0 ? RandomFrame(rng) : BlankFrame();
            for (int i = 0; i < FramesPerCombination; ++i) {
                if (i > 0) {
                    const int changes = 1 + static_cast<int>(rng() % 3);
                    for (int k = 0; k < changes; ++k)
                        Change(frame, rng);
                    if (rng() % 16 == 0) {
                        model.Scramble(rng);
                        ForgetTerminal(state);
                    }
                }
                const std::string bytes = Render(state, frame);
                ASSERT_TRUE(model.Feed(bytes)) << "frame " << i << ": " << model.error();
                ASSERT_EQ(Mismatch(model, frame, mode), "") << "frame " << i;
                // A frame is bracketed whole, or (in one piece) not at all.
                if (caps.synchronizedOutput && !Bracketed(bytes)) {
                    ASSERT_EQ(bytes.find("2026"), std::string::npos) << "frame " << i;
                    ASSERT_LE(bytes.size(), 2048u) << "frame " << i;
                }
                if (!caps.synchronizedOutput) {
                    ASSERT_EQ(bytes.find("2026"), std::string::npos) << "frame " << i;
                }
                ASSERT_EQ(Render(state, frame), "") << "the same frame again, after frame " << i;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip,
                         ::testing::Values(ColourMode::TrueColour, ColourMode::Ansi16,
                                           ColourMode::Monochrome),
                         [](const auto& param) {
                             switch (param.param) {
                                 case ColourMode::TrueColour:
                                     return std::string("TrueColour");
                                 case ColourMode::Ansi16:
                                     return std::string("Ansi16");
                                 default:
                                     return std::string("Monochrome");
                             }
                         });

// ---- What the sequences save ----

TerminalCapabilities XtermLike() {
    TerminalCapabilities caps = CapsOf(CapsCombinations - 1);
    caps.synchronizedOutput = false;
    caps.reverseIndex = true;
    return caps;
}

// Renders a first frame, then the second; returns the second's bytes.
std::string SecondFrame(const Frame& first, const Frame& second, const TerminalCapabilities& caps,
                        ColourMode mode = ColourMode::Ansi16) {
    RendererState state;
    ResetRenderer(state, mode, caps);
    Render(state, first);
    return Render(state, second);
}

// The running line's step on a terminal with delete character: the row is pulled left and only
// the cell that comes in is written, far cheaper than the row's twelve characters.
TEST(Renderer, TheRunningLineMovesByDeletingACharacter) {
    Frame before = BlankFrame();
    PutText(before, 40, 1, "\x92\xa5\xaa\xe1\xe2 \xe1\xe2\xe0\xae\xaa\xa8", 0x09);  // Текст строки
    Frame after = BlankFrame();
    PutText(after, 39, 1, "\x92\xa5\xaa\xe1\xe2 \xe1\xe2\xe0\xae\xaa\xa8", 0x09);
    TerminalCapabilities caps = XtermLike();
    const std::string shifted = SecondFrame(before, after, caps);
    EXPECT_NE(shifted.find("\x1b[P"), std::string::npos);
    EXPECT_LE(shifted.size(), 12u);
    caps.deleteChar = caps.insertChar = false;
    EXPECT_GE(SecondFrame(before, after, caps).size(), 23u);  // the characters alone
}

// A run of one glyph goes out as the glyph and a repeat where the terminal has it.
// A row's text moved right and back by one cell, up to the screen's last column. On a terminal
// exactly 80 wide the renderer inserts and deletes a character; on a wider one it does not, since
// the insert would push column 80 out to 81 and the delete pull it back into 80 behind the
// renderer's back. The terminal shows every frame at each width.
TEST(Renderer, ARowIsShiftedOnlyOnATerminalExactlyTheScreensWidth) {
    std::string text;
    for (int i = 0; i < 71; ++i)
        text += static_cast<char>('a' + i % 26);
    Frame left = BlankFrame();
    PutText(left, 10, 5, text.c_str(), 0x07);
    Frame right = BlankFrame();
    PutText(right, 11, 5, text.c_str(), 0x07);  // cut at column 80
    Frame back = BlankFrame();
    PutText(back, 10, 5, text.substr(0, 70).c_str(), 0x07);
    for (const int width : {80, 81, 132}) {
        SCOPED_TRACE(std::to_string(width) + " columns");
        const TerminalCapabilities caps = XtermLike();
        TerminalModel model(ColourMode::Ansi16, caps, width);
        RendererState state;
        ResetRenderer(state, ColourMode::Ansi16, caps);
        SetTerminalColumns(state, width);
        std::string shifts;
        for (const Frame* frame : {&left, &right, &back}) {
            const std::string bytes = Render(state, *frame);
            ASSERT_TRUE(model.Feed(bytes)) << model.error();
            EXPECT_EQ(Mismatch(model, *frame, ColourMode::Ansi16), "");
            if (bytes.find("\x1b[@") != std::string::npos)
                shifts += '@';
            if (bytes.find("\x1b[P") != std::string::npos)
                shifts += 'P';
        }
        EXPECT_EQ(shifts, width == ScreenColumns ? "@P" : "");
    }
}

TEST(Renderer, ARunIsOneGlyphAndARepeat) {
    Frame after = BlankFrame();
    for (int x = 11; x <= 50; ++x)
        Put(after, x, 5, 0xDB, 0x0E);  // █, three bytes of UTF-8
    TerminalCapabilities caps = XtermLike();
    EXPECT_LE(SecondFrame(BlankFrame(), after, caps).size(), 20u);
    caps.repeatChar = false;
    EXPECT_GE(SecondFrame(BlankFrame(), after, caps).size(), 120u);
}

// A blank's foreground never shows: changing it sends nothing, in every mode.
TEST(Renderer, BlanksDifferOnlyByTheirBackground) {
    Frame after = BlankFrame();
    for (int x = 1; x <= 80; ++x)
        Put(after, x, 3, ' ', static_cast<uint8_t>(x % 16));
    for (ColourMode mode : {ColourMode::TrueColour, ColourMode::Ansi16, ColourMode::Monochrome})
        EXPECT_EQ(SecondFrame(BlankFrame(), after, XtermLike(), mode), "");
}

// The pen's place and colour are kept between frames: a frame does not start with a reset, and
// a cell in the pen's colour right after the last one written needs no move.
TEST(Renderer, ThePenIsKeptAcrossFrames) {
    Frame first = BlankFrame();
    PutText(first, 10, 5, "AB", 0x1E);
    Frame second = first;
    PutText(second, 12, 5, "C", 0x1E);
    EXPECT_EQ(SecondFrame(first, second, XtermLike()), "C");
}

// Changes in one colour go together although their rows interleave (labels and their numbers):
// two colour codes where row by row takes four.
TEST(Renderer, ChangesOfOneColourGoTogether) {
    Frame after = BlankFrame();
    PutText(after, 40, 3, "AB", 0x0F);
    PutText(after, 54, 3, "2", 0x0E);
    PutText(after, 40, 4, "CD", 0x0F);
    PutText(after, 54, 4, "3", 0x0E);
    const std::string bytes = SecondFrame(BlankFrame(), after, XtermLike());
    size_t codes = 0;
    for (size_t at = bytes.find('m'); at != std::string::npos; at = bytes.find('m', at + 1))
        ++codes;
    EXPECT_EQ(codes, 2u) << bytes;
}

// One row up by reverse index, two bytes; row 1's number left out of an absolute move.
TEST(Renderer, ShortFormsOfMoves) {
    Frame first = BlankFrame();
    PutText(first, 10, 5, "AB", 0x07);
    Frame second = first;
    PutText(second, 12, 4, "C", 0x07);
    EXPECT_EQ(SecondFrame(first, second, XtermLike()), "\x1bMC");
    PutText(second, 70, 1, "D", 0x07);
    EXPECT_EQ(SecondFrame(first, second, XtermLike()), "\x1bMC\x1b[;70HD");
    TerminalCapabilities caps = XtermLike();
    caps.reverseIndex = false;
    EXPECT_EQ(SecondFrame(first, second, caps).rfind("\x1b[AC", 0), 0u);
}

// Synchronized output only where the terminal has it, and there only on a frame it could show
// half done: a whole redraw, or more bytes than one piece of a write. A frame in one piece goes
// without it, however many rows and runs it changes, but for a second of frames after the
// terminal fell behind (a write cut short), when every frame takes it.
TEST(Renderer, TheBracketOnlyOnAFrameThatCouldShowHalfDone) {
    Frame oneRun = BlankFrame();
    PutText(oneRun, 10, 5, "XYZ", 0x07);
    Frame twoRuns = oneRun;  // a gap of unchanged cells between, in the same row
    PutText(twoRuns, 60, 5, "W", 0x1E);
    Frame twoRows = BlankFrame();
    PutText(twoRows, 10, 5, "X", 0x07);
    PutText(twoRows, 70, 20, "Y", 0x4F);
    Frame longRun = BlankFrame();  // one run of 80 cells, each in colours of its own
    for (int x = 1; x <= ScreenColumns; ++x)
        Put(longRun, x, 9, static_cast<uint8_t>('A' + x % 26),
            static_cast<uint8_t>(x % 2 == 0 ? 0x1E : 0x61));
    TerminalCapabilities caps = XtermLike();
    EXPECT_EQ(SecondFrame(BlankFrame(), twoRuns, caps).find("2026"), std::string::npos);
    caps.synchronizedOutput = true;
    for (const Frame* next : {&oneRun, &twoRuns, &twoRows}) {
        const std::string bytes = SecondFrame(BlankFrame(), *next, caps);
        EXPECT_EQ(bytes.find("2026"), std::string::npos) << bytes;
        EXPECT_NE(bytes.find('X'), std::string::npos) << bytes;
    }
    const std::string split = SecondFrame(BlankFrame(), longRun, caps, ColourMode::TrueColour);
    EXPECT_GT(split.size(), 2048u);
    EXPECT_TRUE(Bracketed(split));
    EXPECT_FALSE(Bracketed(SecondFrame(BlankFrame(), longRun, caps, ColourMode::Ansi16)));
    RendererState state;
    ResetRenderer(state, ColourMode::Ansi16, caps);
    EXPECT_TRUE(Bracketed(Render(state, oneRun)));  // the first frame redraws the screen whole
    // Behind: the frames that send something are bracketed for a second of frames, then not.
    TerminalFellBehind(state);
    EXPECT_EQ(Render(state, oneRun), "");  // nothing to send counts no frame
    for (int i = 0; i < static_cast<int>(DisplayRefreshHz); ++i)
        EXPECT_TRUE(Bracketed(Render(state, i % 2 == 0 ? twoRows : oneRun))) << "frame " << i;
    EXPECT_FALSE(Bracketed(Render(state, twoRows)));
}

// Only the rows a frame names are compared with the last frame: a change in any of them is
// drawn, and a frame that names none sends nothing, whatever its cells hold.
TEST(Renderer, OnlyTheRowsTheFrameNamesAreCompared) {
    for (int16_t y = 1; y <= ScreenRows; ++y) {
        RendererState state;
        ResetRenderer(state, ColourMode::Ansi16, XtermLike());
        Frame frame = BlankFrame();
        Render(state, frame);
        PutText(frame, 30, y, "Q", 0x07);
        frame.rows = 0;
        EXPECT_EQ(Render(state, frame), "") << "row " << y;
        frame.rows = RowMark(y);
        EXPECT_NE(Render(state, frame).find('Q'), std::string::npos) << "row " << y;
    }
}

TEST(Renderer, MonochromeHidesWhatThePcHides) {
    Frame after = BlankFrame();
    PutText(after, 1, 1, "X", 0x00);  // black on black
    EXPECT_EQ(SecondFrame(BlankFrame(), after, XtermLike(), ColourMode::Monochrome), "");
    EXPECT_NE(SecondFrame(BlankFrame(), after, XtermLike(), ColourMode::Ansi16), "");
}

// Every byte value in every attribute, in each mode: the only control bytes that reach the
// terminal are those of its own codes (ESC, and CR LF of a line start).
TEST(Renderer, NoControlByteFromTheScreenReachesTheTerminal) {
    Frame f = BlankFrame();
    for (size_t i = 0; i < VideoMemoryBytes; i += CellBytes) {
        f.cells[i] = static_cast<uint8_t>(i / CellBytes % 256);
        f.cells[i + 1] = static_cast<uint8_t>((i / CellBytes * 7) % 256);
    }
    for (ColourMode mode : {ColourMode::TrueColour, ColourMode::Ansi16, ColourMode::Monochrome}) {
        for (unsigned bits : {0u, CapsCombinations - 1}) {
            RendererState state;
            ResetRenderer(state, mode, CapsOf(bits));
            const std::string out = Render(state, f);
            for (char c : out) {
                const auto b = static_cast<uint8_t>(c);
                EXPECT_TRUE(b >= 0x20 ? b != 0x7F : (b == 0x1B || b == '\r' || b == '\n'))
                    << "byte " << int{b};
            }
        }
    }
}

// The PC's normal cursor is shown as the terminal's own: no cursor style is ever sent for it,
// a whole redraw included, while another shape is styled and going back undoes the style.
TEST(Renderer, OnlyACursorOtherThanThePcsNormalOneIsStyled) {
    Frame normal = BlankFrame();
    normal.cursorShape = Underline;
    Frame block = normal;
    block.cursorShape = Block;
    RendererState state;
    ResetRenderer(state, ColourMode::Ansi16, XtermLike());
    EXPECT_EQ(Render(state, normal).find(" q"), std::string::npos);
    EXPECT_EQ(Render(state, block), "\x1b[2 q");
    EXPECT_EQ(Render(state, normal), "\x1b[0 q");
    EXPECT_FALSE(CursorStyleSent(Underline));
    EXPECT_FALSE(CursorStyleSent(Hidden));
    EXPECT_TRUE(CursorStyleSent(Block));
}

// A terminal in an 8-bit character set gets each glyph as its table's byte, and the renderer
// weighs its choices in those bytes: a run of blocks is cheaper written out than repeated.
TEST(Renderer, EightBitGlyphsGoAsTheirTablesBytes) {
    GlyphTable koi8 = Utf8Glyphs;
    koi8[0x80] = GlyphBytes{1, {'\xe1'}};  // А
    koi8[0xDB] = GlyphBytes{1, {'\x8d'}};  // █
    TerminalCapabilities caps = XtermLike();
    caps.repeatChar = false;
    caps.glyphs = &koi8;
    Frame after = BlankFrame();
    PutText(after, 1, 1, "\x80\xdb\xdb\xdb", 0x07);
    EXPECT_EQ(SecondFrame(BlankFrame(), after, caps), "\x1b[H\xe1\x8d\x8d\x8d");
}

// The notice in a small terminal, and the whole redraw once it is large enough again.
TEST(Renderer, TheNoticeFitsANarrowTerminalAndIsRedrawnOver) {
    RendererState state;
    ResetRenderer(state, ColourMode::Ansi16, XtermLike());
    Frame f = BlankFrame();
    PutText(f, 1, 1, "Z", 0x0F);
    Render(state, f);
    std::vector<char> out(MaxFrameBytes);
    const std::string notice(out.data(), RenderTooSmallNotice(state, 10, out.data()));
    EXPECT_NE(notice.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(notice.find("Нужно окно"), std::string::npos);
    EXPECT_EQ(notice.find("Нужно окно "), std::string::npos);  // cut at 10 columns
    const std::string redraw = Render(state, f);
    EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(redraw.find('Z'), std::string::npos);
}

// ---- The bytes themselves ----

// A digest of what a run of frames sends: every byte and where each frame ends.
struct Digest {
    size_t bytes = 0;
    uint64_t hash = 14695981039346656037u;  // FNV-1a, 64 bits

    void Add(const std::string& frame) {
        for (char c : frame + '\0') {
            hash ^= static_cast<uint8_t>(c);
            hash *= 1099511628211u;
        }
        bytes += frame.size();
    }
};

// The renderer's bytes for a fixed run of frames (the round trip's kinds of change, a seed of
// their own) on a few terminals, against the figures the renderer gave when they were recorded.
// The round trip proves the screen right whatever the bytes are; this proves the bytes the same,
// so a rework that should not change what is sent cannot change it unnoticed. A change meant to
// send other bytes records the new figures here, and says why in its commit.
TEST(Renderer, AFixedRunOfFramesSendsTheRecordedBytes) {
    struct Case {
        const char* terminal;
        TerminalCapabilities caps;
        ColourMode mode;
        size_t bytes;
        uint64_t hash;
    };
    TerminalCapabilities tmuxLike = XtermLike();  // no repeat, no erase, synchronized output
    tmuxLike.repeatChar = tmuxLike.eraseChars = false;
    tmuxLike.synchronizedOutput = true;
    const Case cases[] = {
        {"xterm-like", XtermLike(), ColourMode::Ansi16, 29646, 0xa3a57891d2b46f32},
        {"xterm-like", XtermLike(), ColourMode::TrueColour, 54109, 0x8d9cf872f4491c50},
        {"xterm-like", XtermLike(), ColourMode::Monochrome, 23201, 0x7b2395bb8c35811a},
        {"tmux-like", tmuxLike, ColourMode::Ansi16, 52650, 0xaebb9f55c57f8cc4},
        {"every sequence", CapsOf(CapsCombinations - 1), ColourMode::TrueColour, 54198,
         0x3e017642a6a46b4f},
        {"the least terminal", CapsOf(0), ColourMode::Ansi16, 59444, 0xf9d0c8eebacc3187},
    };
    constexpr int Frames = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal) + ", colour mode " +
                     std::to_string(static_cast<int>(c.mode)));
        std::mt19937 rng(2026);
        RendererState state;
        ResetRenderer(state, c.mode, c.caps);
        Frame frame = BlankFrame();
        Digest digest;
        for (int i = 0; i < Frames; ++i) {
            Change(frame, rng);
            if (i % 100 == 99)
                ForgetTerminal(state);
            digest.Add(Render(state, frame));
        }
        EXPECT_EQ(digest.bytes, c.bytes);
        EXPECT_EQ(digest.hash, c.hash) << std::hex << "0x" << digest.hash;
    }
}

}  // namespace
