#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint16_t Hidden = 0x2000;
constexpr uint16_t Underline = 0x0607;

// A frame of blanks in light grey on black with the cursor hidden, as the program keeps it.
Frame BlankFrame() {
    Frame f;
    for (size_t i = 0; i < VideoMemoryBytes; i += CellBytes) {
        f.cells[i] = ' ';
        f.cells[i + 1] = 0x07;
    }
    f.cursorShape = Hidden;
    return f;
}

void Put(Frame& f, int x, int y, const char* text, uint8_t attr) {
    for (int i = 0; text[i] != '\0'; ++i) {
        const size_t at = static_cast<size_t>((y - 1) * RowBytes + (x - 1 + i) * CellBytes);
        f.cells[at] = static_cast<uint8_t>(text[i]);
        f.cells[at + 1] = attr;
    }
}

// A terminal in UTF-8 that knows synchronized output.
std::string Render(const Frame* previous, const Frame& next, ColourMode mode) {
    std::vector<char> out(MaxFrameBytes);
    const TerminalSpeech speech{mode, true};
    return std::string(out.data(), RenderFrame(previous, next, speech, out.data()));
}

// What a frame's body is wrapped in: synchronized output.
std::string Synced(const std::string& body) {
    return "\x1b[?2026h" + body + "\x1b[?2026l";
}

TEST(Renderer, AnUnchangedFrameSendsNothing) {
    Frame f = BlankFrame();
    Put(f, 10, 5, "Text", 0x1E);
    for (ColourMode mode : {ColourMode::TrueColour, ColourMode::Ansi16, ColourMode::Monochrome}) {
        EXPECT_EQ(Render(&f, f, mode), "");
    }
}

struct ChangeCase {
    const char* name;
    ColourMode mode;
    void (*change)(Frame&);
    std::string body;  // between the synchronized-output codes
};

const ChangeCase ChangeCases[] = {
    {"OneCellAnsi", ColourMode::Ansi16, [](Frame& f) { Put(f, 10, 5, "A", 0x1E); },
     "\x1b[5;10H\x1b[0;93;44mA"},
    {"OneCellTrueColour", ColourMode::TrueColour, [](Frame& f) { Put(f, 10, 5, "A", 0x1E); },
     "\x1b[5;10H\x1b[0;38;2;255;255;85;48;2;0;0;170mA"},
    {"BrownIsNotDarkYellow", ColourMode::TrueColour, [](Frame& f) { Put(f, 1, 1, "A", 0x06); },
     "\x1b[1H\x1b[0;38;2;170;85;0;48;2;0;0;0mA"},
    {"CgaOrderToAnsiOrder", ColourMode::Ansi16, [](Frame& f) { Put(f, 1, 1, "A", 0x41); },
     "\x1b[1H\x1b[0;34;41mA"},
    {"AdjacentCellsOneColourCode", ColourMode::Ansi16, [](Frame& f) { Put(f, 10, 5, "AB", 0x0F); },
     "\x1b[5;10H\x1b[0;97;40mAB"},
    {"OnlyTheChangedColourPart", ColourMode::Ansi16,
     [](Frame& f) {
         Put(f, 10, 5, "A", 0x0F);
         Put(f, 11, 5, "B", 0x0E);
     },
     "\x1b[5;10H\x1b[0;97;40mA\x1b[93mB"},
    {"BlinkOnAndOff", ColourMode::Ansi16,
     [](Frame& f) {
         Put(f, 10, 5, "A", 0x8E);
         Put(f, 11, 5, "B", 0x0E);
     },
     "\x1b[5;10H\x1b[0;5;93;40mA\x1b[25mB"},
    {"GapInThePensColourIsRewritten", ColourMode::Ansi16,
     [](Frame& f) {
         Put(f, 10, 5, "A", 0x07);
         Put(f, 12, 5, "B", 0x07);
     },
     "\x1b[5;10H\x1b[0;37;40mA B"},
    {"GapInAnotherColourIsSkipped", ColourMode::Ansi16,
     [](Frame& f) {
         Put(f, 10, 5, "A", 0x0F);
         Put(f, 12, 5, "B", 0x0F);
     },
     "\x1b[5;10H\x1b[0;97;40mA\x1b[1CB"},
    {"NextRowStart", ColourMode::Ansi16,
     [](Frame& f) {
         Put(f, 5, 5, "A", 0x0F);
         Put(f, 1, 6, "B", 0x0F);
     },
     "\x1b[5;5H\x1b[0;97;40mA\r\nB"},
    {"LastColumnThenAbsoluteMove", ColourMode::Ansi16,
     [](Frame& f) {
         Put(f, 80, 5, "A", 0x0F);
         Put(f, 1, 6, "B", 0x0F);
     },
     "\x1b[5;80H\x1b[0;97;40mA\x1b[6HB"},
    {"CodePage866AndNul", ColourMode::Ansi16,
     [](Frame& f) {
         Put(f, 1, 1, "\x80\x01\xfc", 0x07);
         f.cells[6] = 0x00;
     },
     "\x1b[1H\x1b[0;37;40m\xd0\x90\xe2\x98\xba\xe2\x84\x96"},
    {"MonochromeBrightOnColour", ColourMode::Monochrome, [](Frame& f) { Put(f, 1, 1, "A", 0x1F); },
     "\x1b[1H\x1b[0;1;7mA"},
    {"MonochromeBackToPlain", ColourMode::Monochrome,
     [](Frame& f) {
         Put(f, 1, 1, "A", 0x9F);
         Put(f, 2, 1, "B", 0x02);
     },
     "\x1b[1H\x1b[0;1;7;5mA\x1b[22;27;25mB"},
    {"CursorShownAndPlaced", ColourMode::Ansi16,
     [](Frame& f) {
         f.cursorShape = Underline;
         f.cursorX = 3;
         f.cursorY = 4;
     },
     "\x1b[4;3H\x1b[?25h"},  // the PC's normal cursor is the terminal's own: no style sent
    {"BlockCursorStyled", ColourMode::Ansi16,
     [](Frame& f) {
         f.cursorShape = 0x0007;  // scan lines 0 to 7: a block
         f.cursorX = 3;
         f.cursorY = 4;
     },
     "\x1b[4;3H\x1b[2 q\x1b[?25h"},
};

class RendererChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(RendererChange, SendsOnlyWhatChanged) {
    const ChangeCase& c = GetParam();
    const Frame before = BlankFrame();
    Frame after = before;
    c.change(after);
    EXPECT_EQ(Render(&before, after, c.mode), Synced(c.body));
}

INSTANTIATE_TEST_SUITE_P(Golden, RendererChange, ::testing::ValuesIn(ChangeCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Renderer, MonochromeHidesWhatThePcHides) {
    const Frame before = BlankFrame();
    Frame after = before;
    Put(after, 1, 1, "X", 0x00);  // black on black
    EXPECT_EQ(Render(&before, after, ColourMode::Monochrome), "");
    EXPECT_NE(Render(&before, after, ColourMode::Ansi16), "");
}

TEST(Renderer, MovingTheVisibleCursorOnlyMovesIt) {
    Frame before = BlankFrame();
    before.cursorShape = Underline;
    Frame after = before;
    after.cursorX = 9;
    after.cursorY = 7;
    EXPECT_EQ(Render(&before, after, ColourMode::Ansi16), Synced("\x1b[7;9H"));
    Frame hidden = after;
    hidden.cursorShape = Hidden;
    EXPECT_EQ(Render(&after, hidden, ColourMode::Ansi16), Synced("\x1b[?25l"));
}

TEST(Renderer, AWholeFrameClearsAndDrawsEveryCell) {
    Frame f = BlankFrame();
    Put(f, 1, 25, "Z", 0x0F);
    const std::string out = Render(nullptr, f, ColourMode::Ansi16);
    EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[0m\x1b[2J\x1b[1H\x1b[0;37;40m" + std::string(80, ' '), 0),
              0u);
    EXPECT_NE(out.find("\x1b[25H\x1b[97mZ\x1b[37m" + std::string(79, ' ')), std::string::npos);
    EXPECT_TRUE(out.ends_with("\x1b[?25l\x1b[?2026l"));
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
        const std::string out = Render(nullptr, f, mode);
        ASSERT_LE(out.size(), MaxFrameBytes);
        for (char c : out) {
            const auto b = static_cast<uint8_t>(c);
            EXPECT_TRUE(b >= 0x20 ? b != 0x7F : (b == 0x1B || b == '\r' || b == '\n'))
                << "byte " << int{b};
        }
    }
}

// A terminal that does not know mode 2026 is never sent its codes: kitty, for one, complains of
// an end without a start.
TEST(Renderer, NoSynchronizedOutputWhereTheTerminalLacksIt) {
    Frame f = BlankFrame();
    Put(f, 10, 5, "Text", 0x1E);
    std::vector<char> out(MaxFrameBytes);
    const TerminalSpeech plain{ColourMode::Ansi16, false};
    const std::string whole(out.data(), RenderFrame(nullptr, f, plain, out.data()));
    const std::string notice(out.data(), RenderTooSmallNotice(40, plain, out.data()));
    for (const std::string& bytes : {whole, notice}) {
        EXPECT_EQ(bytes.find("2026"), std::string::npos);
        EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
    }
    const Frame before = BlankFrame();
    EXPECT_EQ(std::string(out.data(), RenderFrame(&before, f, plain, out.data())),
              "\x1b[5;10H\x1b[0;93;44mText");
}

// A terminal in an 8-bit character set gets each glyph as its table's byte, and the pen's way
// across a gap is weighed in those bytes: three letters cost three bytes there, six in UTF-8.
TEST(Renderer, EightBitGlyphsGoAsTheirOwnBytes) {
    GlyphTable koi8 = Utf8Glyphs;
    koi8[0x80] = GlyphBytes{1, {'\xe1'}};  // А in KOI8-R
    const TerminalSpeech eightBit{ColourMode::Ansi16, false, &koi8};
    const TerminalSpeech utf8{ColourMode::Ansi16, false};
    Frame before = BlankFrame();
    Put(before, 1, 1, "\x80\x80\x80\x80\x80", 0x07);
    Frame after = before;
    Put(after, 1, 1, "X", 0x07);
    Put(after, 5, 1, "Y", 0x07);
    std::vector<char> out(MaxFrameBytes);
    EXPECT_EQ(std::string(out.data(), RenderFrame(&before, after, eightBit, out.data())),
              "\x1b[1H\x1b[0;37;40mX\xe1\xe1\xe1Y");
    EXPECT_EQ(std::string(out.data(), RenderFrame(&before, after, utf8, out.data())),
              "\x1b[1H\x1b[0;37;40mX\x1b[3CY");
}

// Only a cursor other than the PC's normal one is styled, and going back to the normal one
// gives the terminal its own style again.
TEST(Renderer, TheCursorsStyleIsSentOnlyForAnotherShape) {
    Frame normal = BlankFrame();
    normal.cursorShape = Underline;
    Frame block = normal;
    block.cursorShape = 0x0007;
    EXPECT_EQ(Render(&normal, block, ColourMode::Ansi16), Synced("\x1b[2 q"));
    EXPECT_EQ(Render(&block, normal, ColourMode::Ansi16), Synced("\x1b[0 q"));
    Frame hidden = block;
    hidden.cursorShape = Hidden;
    EXPECT_EQ(Render(&block, hidden, ColourMode::Ansi16), Synced("\x1b[0 q\x1b[?25l"));
    EXPECT_EQ(Render(nullptr, normal, ColourMode::Ansi16).find(" q"), std::string::npos);
    EXPECT_FALSE(CursorStyleSent(Underline));
    EXPECT_FALSE(CursorStyleSent(Hidden));
    EXPECT_TRUE(CursorStyleSent(0x0007));
}

TEST(Renderer, TheNoticeFitsANarrowTerminal) {
    std::vector<char> out(MaxFrameBytes);
    const std::string notice(out.data(), RenderTooSmallNotice(10, TerminalSpeech{}, out.data()));
    EXPECT_NE(notice.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(notice.find("Нужно окно"), std::string::npos);
    EXPECT_EQ(notice.find("Нужно окно "), std::string::npos);  // cut at 10 columns
}

}  // namespace
