// The terminfo reader: compiled entries built here byte by byte in both formats, the database's
// search order, and the entries this machine has.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "platform/terminal/terminfo.h"

namespace {

// Places in the format's standard order.
constexpr int Bce = 28;
constexpr std::pair<int, const char*> XtermLikeStrings[] = {
    {8, "\x1b[%i%p1%dG"},             // hpa
    {14, "\b"},                       // cub1
    {17, "\x1b[C"},                   // cuf1
    {21, "\x1b[P"},                   // dch1
    {37, "\x1b[%p1%dX"},              // ech
    {107, "\x1b[%p1%dB"},             // cud
    {108, "\x1b[%p1%d@"},             // ich
    {111, "\x1b[%p1%dD"},             // cub
    {112, "\x1b[%p1%dC"},             // cuf
    {114, "\x1b[%p1%dA"},             // cuu
    {121, "%p1%c\x1b[%p2%{1}%-%db"},  // rep
    {127, "\x1b[%i%p1%dd"},           // vpa
    {130, "\x1bM$<5>"},               // ri, with padding as vt100's
};

constexpr int EntryStrings = 131;  // the test entries' strings: up to ri

void Short(std::vector<unsigned char>& out, int value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// A compiled entry: legacy (16-bit numbers) or wide (32-bit numbers).
std::vector<unsigned char> Entry(bool wide, bool bce, const std::map<int, std::string>& strings) {
    const std::string names = "test|a terminal of the tests";
    const int booleans = 30;
    const int numbers = 3;
    const int stringCount = EntryStrings;
    std::string table;
    std::vector<int> offsets(stringCount, -1);
    for (const auto& [index, text] : strings) {
        offsets[static_cast<size_t>(index)] = static_cast<int>(table.size());
        table += text;
        table += '\0';
    }
    offsets[2] = -2;  // a cancelled one
    std::vector<unsigned char> out;
    Short(out, wide ? 01036 : 0432);
    Short(out, static_cast<int>(names.size() + 1));
    Short(out, booleans);
    Short(out, numbers);
    Short(out, stringCount);
    Short(out, static_cast<int>(table.size()));
    out.insert(out.end(), names.begin(), names.end());
    out.push_back(0);
    for (int b = 0; b < booleans; ++b)
        out.push_back(b == Bce && bce ? 1 : 0);
    if (out.size() % 2 != 0)
        out.push_back(0);
    for (int n = 0; n < numbers; ++n) {
        Short(out, 80);
        if (wide)
            Short(out, 0);
    }
    for (int offset : offsets)
        Short(out, offset);
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

std::map<int, std::string> XtermLike() {
    std::map<int, std::string> strings;
    for (const auto& [index, text] : XtermLikeStrings)
        strings[index] = text;
    return strings;
}

TEST(Terminfo, BothFormatsGiveEveryCapability) {
    for (bool wide : {false, true}) {
        const std::vector<unsigned char> entry = Entry(wide, true, XtermLike());
        TerminalCapabilities caps;
        ASSERT_TRUE(ParseTerminfo(entry.data(), entry.size(), caps)) << wide;
        EXPECT_TRUE(caps.backColourErase && caps.repeatChar && caps.eraseChars && caps.deleteChar &&
                    caps.insertChar && caps.columnAddress && caps.rowAddress &&
                    caps.cursorForward && caps.cursorBackward && caps.cursorDown && caps.cursorUp &&
                    caps.backspaceLeft && caps.reverseIndex)
            << wide;
    }
}

TEST(Terminfo, OnlyWhatTheEntryHasInTheFormTheRendererSends) {
    std::map<int, std::string> strings = XtermLike();
    strings.erase(121);               // no rep
    strings[8] = "\x1b[%i%p1%dQ";     // an hpa of another form
    strings[37] = "\x1b[%p1%dX$<5>";  // padding after the code: still ech
    strings[14] = "\x1b[D";           // a cub1 that is no backspace
    strings[130] = "\x1bI";           // an ri of another form
    const std::vector<unsigned char> entry = Entry(false, false, strings);
    TerminalCapabilities caps;
    ASSERT_TRUE(ParseTerminfo(entry.data(), entry.size(), caps));
    EXPECT_FALSE(caps.backColourErase);
    EXPECT_FALSE(caps.repeatChar);
    EXPECT_FALSE(caps.columnAddress);
    EXPECT_TRUE(caps.eraseChars);
    EXPECT_FALSE(caps.backspaceLeft);
    EXPECT_TRUE(caps.cursorBackward);
    EXPECT_FALSE(caps.reverseIndex);
    strings.erase(130);
    strings[19] = "\x1bM";  // up one row by reverse index, as tmux's cuu1
    const std::vector<unsigned char> upByIndex = Entry(false, false, strings);
    ASSERT_TRUE(ParseTerminfo(upByIndex.data(), upByIndex.size(), caps));
    EXPECT_TRUE(caps.reverseIndex);
}

TEST(Terminfo, BrokenEntriesAreRefused) {
    const std::vector<unsigned char> entry = Entry(false, true, XtermLike());
    TerminalCapabilities caps;
    EXPECT_FALSE(ParseTerminfo(entry.data(), entry.size() - 1, caps));  // the table cut short
    EXPECT_FALSE(ParseTerminfo(entry.data(), 11, caps));                // no whole header
    std::vector<unsigned char> badMagic = entry;
    badMagic[0] = 0x1B;
    EXPECT_FALSE(ParseTerminfo(badMagic.data(), badMagic.size(), caps));
    // An offset that points past the table reads as absent, not past the entry.
    const std::string rep = "%p1%c\x1b[%p2%db";
    std::vector<unsigned char> far = Entry(false, true, {{121, rep}});
    const size_t offsets = far.size() - (rep.size() + 1) - EntryStrings * 2;
    ASSERT_EQ(far[offsets + 121 * 2], 0);  // rep first in the table
    far[offsets + 121 * 2] = 0xF0;
    ASSERT_TRUE(ParseTerminfo(far.data(), far.size(), caps));
    EXPECT_FALSE(caps.repeatChar);
}

// A folder of the test's own with the entry under its first letter or its hexadecimal form.
class TerminfoSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/terminfo-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        unsetenv("TERMINFO");
        unsetenv("TERMINFO_DIRS");
        setenv("HOME", root_.c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    void Place(const std::string& folder, const std::string& sub, const std::string& name,
               bool withRepeat) {
        std::map<int, std::string> strings = XtermLike();
        if (!withRepeat)
            strings.erase(121);
        const std::vector<unsigned char> entry = Entry(true, true, strings);
        std::system(("mkdir -p '" + folder + "/" + sub + "'").c_str());
        std::ofstream(folder + "/" + sub + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(entry.data()),
                   static_cast<std::streamsize>(entry.size()));
    }

    std::string root_;
};

TEST_F(TerminfoSearch, TheOrderOfTheDatabase) {
    Place(root_ + "/dirs", "7a", "zz-test-term", false);  // hexadecimal folder of 'z'
    setenv("TERMINFO_DIRS", ("/nonexistent::" + root_ + "/dirs").c_str(), 1);
    TerminalCapabilities caps = CapabilitiesFromTerminfo("zz-test-term");
    EXPECT_TRUE(caps.eraseChars);
    EXPECT_FALSE(caps.repeatChar);
    Place(root_ + "/.terminfo", "z", "zz-test-term", true);  // ~/.terminfo comes first
    EXPECT_TRUE(CapabilitiesFromTerminfo("zz-test-term").repeatChar);
    Place(root_ + "/own", "z", "zz-test-term", false);  // and TERMINFO before it
    setenv("TERMINFO", (root_ + "/own").c_str(), 1);
    EXPECT_FALSE(CapabilitiesFromTerminfo("zz-test-term").repeatChar);
}

TEST_F(TerminfoSearch, ANameIsNeverAPath) {
    Place(root_ + "/own", "z", "zz-test-term", true);
    setenv("TERMINFO", (root_ + "/own").c_str(), 1);
    EXPECT_FALSE(CapabilitiesFromTerminfo("../own/z/zz-test-term").repeatChar);
    EXPECT_FALSE(CapabilitiesFromTerminfo("").repeatChar);
    EXPECT_FALSE(CapabilitiesFromTerminfo(nullptr).repeatChar);
    // No entry at all: none of the capabilities, synchronized output as the record's default.
    const TerminalCapabilities none = CapabilitiesFromTerminfo("no-such-terminal-here");
    EXPECT_FALSE(none.repeatChar || none.eraseChars || none.deleteChar || none.cursorForward);
    EXPECT_EQ(none.synchronizedOutput, TerminalCapabilities{}.synchronizedOutput);
}

// Only a regular file of an entry's size is taken: a FIFO (whose open would wait for a writer), a
// folder or a file too large at the first place is passed over for the next one, and the search
// never waits.
TEST_F(TerminfoSearch, OnlyARegularFileOfAnEntrysSizeIsRead) {
    Place(root_ + "/.terminfo", "z", "zz-test-term", true);
    setenv("TERMINFO", (root_ + "/own").c_str(), 1);
    const std::string place = root_ + "/own/z/zz-test-term";
    ASSERT_EQ(std::system(("mkdir -p '" + root_ + "/own/z'").c_str()), 0);
    const auto clear = [&] { std::system(("rm -rf '" + place + "'").c_str()); };
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(place.c_str(), 0600), 0); }},
        {"a folder", [&] { ASSERT_EQ(mkdir(place.c_str(), 0700), 0); }},
        {"a file larger than any entry",
         [&] {
             std::vector<unsigned char> big = Entry(true, true, {});
             big.resize(40000);
             std::ofstream(place, std::ios::binary)
                 .write(reinterpret_cast<const char*>(big.data()),
                        static_cast<std::streamsize>(big.size()));
         }},
    };
    for (const auto& [what, make] : cases) {
        clear();
        make();
        auto read =
            std::async(std::launch::async, [] { return CapabilitiesFromTerminfo("zz-test-term"); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let a reader held in the open of the FIFO go, so that the test ends.
            close(open(place.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the search waits on " << what;
        }
        EXPECT_TRUE(read.get().repeatChar) << what << " is passed over for the next entry";
    }
}

// The entries this machine has, read as the program reads them.
TEST(Terminfo, TheMachinesXtermAndTmuxEntries) {
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
    const TerminalCapabilities xterm = CapabilitiesFromTerminfo("xterm-256color");
    const TerminalCapabilities tmux = CapabilitiesFromTerminfo("tmux-256color");
    if (!xterm.cursorForward || !tmux.cursorForward)
        GTEST_SKIP()
            << "no xterm-256color or tmux-256color entry here (ncurses-base, ncurses-term)";
    EXPECT_TRUE(xterm.repeatChar && xterm.eraseChars && xterm.backColourErase);
    EXPECT_TRUE(xterm.deleteChar && xterm.insertChar && xterm.columnAddress);
    EXPECT_FALSE(tmux.repeatChar || tmux.eraseChars || tmux.backColourErase);
    EXPECT_TRUE(tmux.deleteChar && tmux.insertChar);
    EXPECT_TRUE(xterm.reverseIndex && tmux.reverseIndex);
}

}  // namespace
