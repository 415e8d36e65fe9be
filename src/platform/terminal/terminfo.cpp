// The terminal's compiled terminfo entry, read for the few capabilities the renderer uses. The
// entry is found as the terminfo library finds it (TERMINFO, ~/.terminfo, TERMINFO_DIRS, then the
// system's folders) and read with a small parser of the compiled format of our own, so the
// program links no terminal library.
//
// The compiled format: a header of six 16-bit little-endian numbers (magic, sizes of the names,
// the booleans, the numbers, the string offsets and the string table), the terminal's names,
// one byte a boolean, a pad byte to an even offset, the numbers (16-bit in the legacy format,
// 32-bit in the newer one), 16-bit offsets into the string table (negative: absent or
// cancelled), and the table of NUL-terminated strings. Extended capabilities follow; none of
// those is needed here.

#include "platform/terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int LegacyMagic = 0432;  // octal, as the format's documentation gives it
constexpr int WideMagic = 01036;   // numbers of 32 bits
constexpr size_t HeaderBytes = 12;
constexpr size_t MaxEntryBytes = 32768;  // the format's own bound on an entry
constexpr size_t MaxPathBytes = 4096;

// The capabilities' places in the standard order of the format.
constexpr int BackColorErase = 28;    // bce
constexpr int ColumnAddress = 8;      // hpa
constexpr int CursorLeft = 14;        // cub1
constexpr int CursorRight = 17;       // cuf1
constexpr int DeleteCharacter = 21;   // dch1
constexpr int EraseChars = 37;        // ech
constexpr int InsertCharacter = 52;   // ich1
constexpr int ParmDch = 105;          // dch
constexpr int ParmDownCursor = 107;   // cud
constexpr int ParmIch = 108;          // ich
constexpr int ParmLeftCursor = 111;   // cub
constexpr int ParmRightCursor = 112;  // cuf
constexpr int ParmUpCursor = 114;     // cuu
constexpr int RepeatChar = 121;       // rep
constexpr int RowAddress = 127;       // vpa
constexpr int ScrollReverse = 130;    // ri
constexpr int CursorUp = 19;          // cuu1

int Short(const unsigned char* at) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

struct Entry {
    const unsigned char* booleans;
    int booleanCount;
    const unsigned char* offsets;
    int stringCount;
    const char* table;
    int tableSize;

    bool Boolean(int index) const { return index < booleanCount && booleans[index] == 1; }

    // The string capability, or nullptr when it is absent, cancelled or not inside the table.
    const char* String(int index) const {
        if (index >= stringCount)
            return nullptr;
        const int offset = Short(offsets + 2 * index);
        if (offset < 0 || offset >= tableSize)
            return nullptr;
        if (std::memchr(table + offset, '\0', static_cast<size_t>(tableSize - offset)) == nullptr)
            return nullptr;
        return table + offset;
    }
};

// The string is the ANSI control sequence that the renderer sends for it: CSI, parameters, and
// the final byte given (a padding spec "$<...>" after it allowed).
bool IsAnsiCode(const char* s, char final) {
    if (s == nullptr || std::strstr(s, "\x1b[") == nullptr)
        return false;
    size_t n = std::strlen(s);
    if (n >= 3 && s[n - 1] == '>') {
        const char* padding = std::strstr(s, "$<");
        if (padding != nullptr)
            n = static_cast<size_t>(padding - s);
    }
    return n >= 3 && s[n - 1] == final;
}

bool Is(const char* s, const char* want) {
    return s != nullptr && std::strcmp(s, want) == 0;
}

// The string is the code given, maybe with a padding spec "$<...>" after it.
bool IsPadded(const char* s, const char* want) {
    const size_t n = std::strlen(want);
    return s != nullptr && std::strncmp(s, want, n) == 0 &&
           (s[n] == '\0' || (s[n] == '$' && s[n + 1] == '<'));
}

// Reads the file into the buffer; its length, or 0. Only a regular file that fits is an entry:
// anything else at the place (a FIFO, a device, a folder) is passed over, and the open itself
// never waits, as a FIFO's would until a writer came.
size_t ReadFile(const char* path, unsigned char* buffer, size_t room) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat file {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size < 0 ||
        static_cast<uint64_t>(file.st_size) > room) {
        close(fd);
        return 0;
    }
    size_t length = 0;
    while (length < room) {
        const ssize_t n = read(fd, buffer + length, room - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<size_t>(n);
    }
    close(fd);
    return length;
}

// Appends text to the path under construction; false when it does not fit.
bool Append(char* path, size_t& length, const char* text, size_t count) {
    if (length + count + 1 > MaxPathBytes)
        return false;
    std::memcpy(path + length, text, count);
    length += count;
    path[length] = '\0';
    return true;
}

// Looks for the entry in one folder of the database: folder/t/term, or folder/74/term (the
// first letter in hexadecimal, as on file systems that ignore case).
size_t ReadFromFolder(const char* folder, size_t folderLength, const char* term,
                      unsigned char* buffer) {
    if (folderLength == 0)
        return 0;
    constexpr char Hex[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(term[0]);
    const char letter[2] = {term[0], '\0'};
    const char hex[3] = {Hex[first >> 4], Hex[first & 0x0F], '\0'};
    for (const char* sub : {letter, hex}) {
        char path[MaxPathBytes];
        size_t length = 0;
        path[0] = '\0';
        if (!Append(path, length, folder, folderLength) || !Append(path, length, "/", 1) ||
            !Append(path, length, sub, std::strlen(sub)) || !Append(path, length, "/", 1) ||
            !Append(path, length, term, std::strlen(term))) {
            continue;
        }
        const size_t read = ReadFile(path, buffer, MaxEntryBytes);
        if (read > 0)
            return read;
    }
    return 0;
}

constexpr const char* SystemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

size_t ReadFromSystemFolders(const char* term, unsigned char* buffer) {
    for (const char* folder : SystemFolders) {
        const size_t read = ReadFromFolder(folder, std::strlen(folder), term, buffer);
        if (read > 0)
            return read;
    }
    return 0;
}

// The entry's bytes, searched in the order the terminfo library uses; 0 when there is none.
size_t ReadEntry(const char* term, unsigned char* buffer) {
    size_t read = 0;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && own[0] != '\0')
        read = ReadFromFolder(own, std::strlen(own), term, buffer);
    if (read == 0) {
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
            char folder[MaxPathBytes];
            size_t length = 0;
            if (Append(folder, length, home, std::strlen(home)) &&
                Append(folder, length, "/.terminfo", 10)) {
                read = ReadFromFolder(folder, length, term, buffer);
            }
        }
    }
    const char* dirs = std::getenv("TERMINFO_DIRS");
    // An empty part of TERMINFO_DIRS stands for the system's folders.
    while (read == 0 && dirs != nullptr && dirs[0] != '\0') {
        const char* end = std::strchr(dirs, ':');
        const size_t length = end == nullptr ? std::strlen(dirs) : static_cast<size_t>(end - dirs);
        read = length == 0 ? ReadFromSystemFolders(term, buffer)
                           : ReadFromFolder(dirs, length, term, buffer);
        if (end == nullptr)
            break;
        dirs = end + 1;
    }
    if (read == 0)
        read = ReadFromSystemFolders(term, buffer);
    return read;
}

// A name that can only name an entry, never a path elsewhere.
bool SafeName(const char* term) {
    return term != nullptr && term[0] != '\0' && term[0] != '.' &&
           std::strchr(term, '/') == nullptr && std::strlen(term) < 256;
}

}  // namespace

bool ParseTerminfo(const unsigned char* data, size_t size, TerminalCapabilities& caps) {
    if (size < HeaderBytes)
        return false;
    const int magic = Short(data);
    if (magic != LegacyMagic && magic != WideMagic)
        return false;
    const int numberBytes = magic == WideMagic ? 4 : 2;
    const int namesSize = Short(data + 2);
    const int booleanCount = Short(data + 4);
    const int numberCount = Short(data + 6);
    const int stringCount = Short(data + 8);
    const int tableSize = Short(data + 10);
    if (namesSize < 0 || booleanCount < 0 || numberCount < 0 || stringCount < 0 || tableSize < 0)
        return false;
    size_t at = HeaderBytes + static_cast<size_t>(namesSize);
    Entry entry{};
    entry.booleans = data + at;
    entry.booleanCount = booleanCount;
    at += static_cast<size_t>(booleanCount);
    at += at % 2;  // the numbers start at an even offset
    at += static_cast<size_t>(numberCount) * static_cast<size_t>(numberBytes);
    entry.offsets = data + at;
    entry.stringCount = stringCount;
    at += static_cast<size_t>(stringCount) * 2;
    entry.table = reinterpret_cast<const char*>(data + at);
    entry.tableSize = tableSize;
    at += static_cast<size_t>(tableSize);
    if (at > size)
        return false;

    caps.backColourErase = entry.Boolean(BackColorErase);
    caps.repeatChar = IsAnsiCode(entry.String(RepeatChar), 'b');
    caps.eraseChars = IsAnsiCode(entry.String(EraseChars), 'X');
    caps.deleteChar =
        Is(entry.String(DeleteCharacter), "\x1b[P") || IsAnsiCode(entry.String(ParmDch), 'P');
    caps.insertChar =
        Is(entry.String(InsertCharacter), "\x1b[@") || IsAnsiCode(entry.String(ParmIch), '@');
    caps.columnAddress = IsAnsiCode(entry.String(ColumnAddress), 'G');
    caps.rowAddress = IsAnsiCode(entry.String(RowAddress), 'd');
    caps.cursorForward =
        Is(entry.String(CursorRight), "\x1b[C") || IsAnsiCode(entry.String(ParmRightCursor), 'C');
    caps.cursorBackward = IsAnsiCode(entry.String(ParmLeftCursor), 'D');
    caps.cursorDown = IsAnsiCode(entry.String(ParmDownCursor), 'B');
    caps.cursorUp = IsAnsiCode(entry.String(ParmUpCursor), 'A');
    caps.backspaceLeft = Is(entry.String(CursorLeft), "\b");
    caps.reverseIndex =
        IsPadded(entry.String(ScrollReverse), "\x1bM") || IsPadded(entry.String(CursorUp), "\x1bM");
    return true;
}

TerminalCapabilities CapabilitiesFromTerminfo(const char* term) {
    TerminalCapabilities caps;
    if (!SafeName(term))
        return caps;
    static unsigned char buffer[MaxEntryBytes];
    const size_t size = ReadEntry(term, buffer);
    TerminalCapabilities read = caps;
    if (size > 0 && ParseTerminfo(buffer, size, read))
        caps = read;
    return caps;
}
