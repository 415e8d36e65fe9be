#include "tools/trace/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "base/param.h"

namespace trace {

namespace {

constexpr const char* LogMagic = "tasklab trace 1";
constexpr const char* EventsComment = "# microseconds tick kind who how value";
// The arguments as the log keeps them: cut so that their line fits LogLineBytes.
constexpr size_t ArgumentsBytes = LogLineBytes - 16;
constexpr char TemporarySuffix[] = ".XXXXXX";  // mkostemp's pattern
// Must stay at least as large as the longest piece given to FileWriter::Put, which copies a piece
// whole after at most one flush.
constexpr size_t WriteChunkBytes = 1 << 16;

struct KindName {
    TraceKind kind;
    const char* name;
};
// Read in both directions, by KindText when writing and by KindFromText when reading. A kind
// without a row here is written as "?", which ReadLog then refuses.
constexpr KindName KindNames[] = {
    {TraceKind::SliceStart, "slice-start"},
    {TraceKind::SliceEnd, "slice-end"},
    {TraceKind::BufferCount, "buffer"},
    {TraceKind::PrimeStored, "stored"},
    {TraceKind::PrimePrinted, "printed"},
    {TraceKind::Key, "key"},
    {TraceKind::PageClear, "page-clear"},
    {TraceKind::RunEnd, "run-end"},
    {TraceKind::Drain, "drain"},
};

// The latest time an event may carry: 2^53 microseconds (285 years), the last whole microsecond a
// double holds, which the drawing computes in.
constexpr uint64_t MaxMicros = uint64_t{1} << 53;

// A field of the log: the whole number alone, in the field's own range (a '-' only for a signed
// one), with nothing before or after it.
template <typename T>
bool WholeNumber(const std::string& text, T& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars skips no spaces and takes no '+'. Empty text is an error, "12x" stops before the
    // end, and a number too large for T gives result_out_of_range, so all three are refused.
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc{} && end == last;
}

const char* KindText(TraceKind kind) {
    for (const KindName& k : KindNames) {
        if (k.kind == kind)
            return k.name;
    }
    return "?";
}

bool KindFromText(const std::string& text, TraceKind& kind) {
    for (const KindName& k : KindNames) {
        if (text == k.name) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

// Text put together in fixed storage, cut at its room (one byte kept for the NUL that ends it).
// Async-signal-safe: the log is also written inside a signal handler.
struct Line {
    char* data;
    size_t room;
    // Counts the bytes before the NUL, so it can be passed straight on as the number of bytes to
    // write.
    size_t length = 0;

    Line(char* storage, size_t capacity) : data(storage), room(capacity) {
        if (room > 0)
            data[0] = '\0';
    }
    void Add(const char* text) {
        for (; *text != '\0' && length + 1 < room; ++text)
            data[length++] = *text;
        if (room > 0)
            data[length] = '\0';
    }
    void Add(uint64_t value) {
        // The largest 64-bit value has 20 digits, so 24 bytes hold it, with its NUL in the second
        // array.
        char digits[24];
        size_t n = 0;
        // The digits come out last first: 305 is stored as 5, 0, 3 and turned round below. The
        // test stands at the end so that 0 still gives one digit.
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char text[24];
        for (size_t i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        text[n] = '\0';
        Add(text);
    }
    void AddSigned(int64_t value) {
        if (value < 0) {
            Add("-");
            // Subtracting in unsigned arithmetic gives the magnitude even for the lowest int64_t,
            // whose plain negation would overflow.
            Add(uint64_t{0} - static_cast<uint64_t>(value));
        } else {
            Add(static_cast<uint64_t>(value));
        }
    }
};

// The log's lines before the events; each Add call makes one line. Async-signal-safe.
template <typename Out>
void FormatHeader(const char* arguments, const char* seed, uint64_t lost, Out&& out) {
    // Every header line reuses this storage, so out must copy or write the bytes before it
    // returns.
    char storage[LogLineBytes];
    const auto line = [&](const char* key, const char* text) {
        Line l(storage, sizeof storage);
        l.Add(key);
        l.Add(text);
        l.Add("\n");
        out(l.data, l.length);
    };
    line(LogMagic, "");
    line("arguments ", arguments);
    line("seed ", seed);
    Line l(storage, sizeof storage);
    l.Add("lost ");
    l.Add(lost);
    l.Add("\n");
    out(l.data, l.length);
    line(EventsComment, "");
}

// One event's line, its line end included, into out (LogLineBytes); its length.
// Async-signal-safe.
size_t FormatEvent(const TraceEvent& e, char* out) {
    Line l(out, LogLineBytes);
    l.Add(e.micros);
    l.Add(" ");
    l.Add(uint64_t{e.tick});
    l.Add(" ");
    l.Add(KindText(e.kind));
    l.Add(" ");
    l.Add(uint64_t{e.who});
    l.Add(" ");
    l.Add(uint64_t{e.how});
    l.Add(" ");
    l.AddSigned(e.value);
    l.Add("\n");
    return l.length;
}

// The reason for an error, in English, without the locale's translation (which strerror may
// look up, allocating). Async-signal-safe.
const char* Reason(int error) {
#ifdef __GLIBC__
    // Gives null for a number it does not know.
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "unknown error";
#else
    return std::strerror(error);
#endif
}

// The recording made ready: the file's place, the temporary file beside it, the arguments.
struct Recording {
    int fd = -1;
    char path[PATH_MAX] = {};
    char temporary[PATH_MAX + sizeof TemporarySuffix] = {};
    char arguments[ArgumentsBytes] = {};
    // True while there is nothing to finish, as at the start, so that FinishRecording called
    // without a prepared file returns at once.
    std::atomic<bool> finished{true};
};

Recording recording;

// Writes through a buffer of fixed storage into the temporary file; the first error is kept and
// what follows it is not written. Async-signal-safe.
struct FileWriter {
    int fd;
    // Once this is nonzero, Flush writes nothing more and only empties the buffer.
    int error = 0;
    size_t used = 0;
    char* buffer;

    void Flush() {
        const char* p = buffer;
        while (used > 0 && error == 0) {
            // write may take only part of the bytes. The pointer and the count then move on by
            // what was taken, and the loop offers the rest.
            const ssize_t n = write(fd, p, used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A result of 0 sets no errno, so it is reported as a full disk instead of being
                // retried forever.
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            used -= static_cast<size_t>(n);
        }
        // Emptied after an error too, so that Put still finds room for its copy.
        used = 0;
    }
    void Put(const char* bytes, size_t count) {
        // With 65,000 bytes waiting, a 600-byte line would reach 65,600, past the 65,536
        // available, so the buffer is written out first.
        if (used + count > WriteChunkBytes)
            Flush();
        std::memcpy(buffer + used, bytes, count);
        used += count;
    }
};

// Static, since the stack a signal handler runs on may be too small for it.
char writeBuffer[WriteChunkBytes];

enum class LineRead : uint8_t { Line, End, TooLong, Failed };

// The next line of the log into line, without its line end; the last line may lack one. Reads at
// most LogLineBytes bytes, the writer's longest line: anything longer is no log's line, and is
// refused there rather than read whole (a first line of gigabytes, /dev/zero). Failed: the read
// itself failed (a folder), errno telling why.
LineRead NextLine(std::istream& in, std::string& line) {
    char bytes[LogLineBytes];
    errno = 0;
    in.getline(bytes, sizeof bytes);
    const auto count = static_cast<size_t>(in.gcount());
    if (in.bad())
        return LineRead::Failed;
    if (in.fail() && !in.eof())
        return LineRead::TooLong;  // sizeof bytes - 1 bytes read, and no line end after them
    if (count == 0 && in.eof())
        return LineRead::End;
    // gcount counts the line end that getline took out and did not store.
    line.assign(bytes, in.eof() ? count : count - 1);
    return LineRead::Line;
}

// Whether the process holds the capability that lets it replace another user's file in a sticky
// folder (CAP_FOWNER, bit 3 of the effective set that /proc/self/status tells in hexadecimal).
bool OverridesOwners() {
    constexpr uint64_t CapFowner = uint64_t{1} << 3;
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return geteuid() == 0;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    text[n > 0 ? n : 0] = '\0';
    const char* at = std::strstr(text, "\nCapEff:\t");
    if (at == nullptr)
        return geteuid() == 0;
    return (std::strtoull(at + std::strlen("\nCapEff:\t"), nullptr, 16) & CapFowner) != 0;
}

// Whether the recording's end can rename its temporary file over the file at path, as it stands:
// in a sticky folder only the file's owner, the folder's or a process with CAP_FOWNER may.
bool MayReplace(const std::string& path, const struct stat& file) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat place {};
    if (stat(folder.c_str(), &place) != 0 || (place.st_mode & S_ISVTX) == 0)
        return true;
    const uid_t user = geteuid();
    return file.st_uid == user || place.st_uid == user || OverridesOwners();
}

}  // namespace

std::string Printable(const std::string& text) {
    static const char* const Hex = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            out += "\\x";
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string QuotedExcerpt(const std::string& text, size_t most) {
    const bool cut = text.size() > most;
    return "\"" + Printable(cut ? text.substr(0, most) : text) + (cut ? "\"..." : "\"");
}

void WriteLog(const Run& run, std::ostream& out) {
    const auto put = [&](const char* bytes, size_t count) {
        out.write(bytes, static_cast<std::streamsize>(count));
    };
    // An empty seed is written as "-", which ReadLog turns back into an empty one.
    FormatHeader(run.arguments.c_str(), run.seed.empty() ? "-" : run.seed.c_str(), run.lost, put);
    char line[LogLineBytes];
    for (const TraceEvent& e : run.events)
        put(line, FormatEvent(e, line));
}

bool ReadLog(std::istream& in, Run& run, std::string& error) {
    run = Run{};
    std::string line;
    int number = 0;
    const auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    const auto next = [&] {
        ++number;
        return NextLine(in, line);
    };
    const std::string tooLong =
        "longer than " + std::to_string(LogLineBytes) + " bytes, which no line of a trace is";
    const auto failed = [&] {
        return fail(std::string("cannot be read: ") + (errno != 0 ? Reason(errno) : "read error"));
    };
    const auto header = [&](const char* key, std::string& value) {
        const LineRead read = next();
        if (read == LineRead::TooLong)
            return fail(tooLong);
        if (read == LineRead::Failed)
            return failed();
        if (read == LineRead::End || line.rfind(std::string(key) + " ", 0) != 0)
            return fail(std::string("expected \"") + key + " ...\"");
        value = line.substr(std::string(key).size() + 1);
        return true;
    };
    const LineRead first = next();
    if (first == LineRead::Failed)
        return failed();
    if (first != LineRead::Line || line != LogMagic) {
        return fail(std::string("not a tasklab trace (expected \"") + LogMagic + "\"" +
                    (first == LineRead::TooLong ? "; this line is " + tooLong + ")" : ")"));
    }
    std::string lost;
    if (!header("arguments", run.arguments) || !header("seed", run.seed) || !header("lost", lost))
        return false;
    if (run.seed == "-")
        run.seed.clear();
    if (!WholeNumber(lost, run.lost))
        return fail("lost " + QuotedExcerpt(lost) + " is not a whole number of events");
    bool ended = false;
    for (LineRead read = next(); read != LineRead::End; read = next()) {
        if (read == LineRead::TooLong)
            return fail(tooLong);
        if (read == LineRead::Failed)
            return failed();
        if (line.empty() || line[0] == '#')
            continue;
        if (ended)
            return fail("an event after run-end");
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; fields.size() <= 6 && words >> word;)
            fields.push_back(word);
        TraceEvent e{};
        if (fields.size() != 6 || !WholeNumber(fields[0], e.micros) ||
            !WholeNumber(fields[1], e.tick) || !KindFromText(fields[2], e.kind) ||
            !WholeNumber(fields[3], e.who) || !WholeNumber(fields[4], e.how) ||
            !WholeNumber(fields[5], e.value) || e.tick >= TicksPerDay) {
            return fail("not an event: " + QuotedExcerpt(line));
        }
        if (e.micros > MaxMicros)
            return fail("the time " + fields[0] + " is past 2^53 microseconds (285 years)");
        run.events.push_back(e);
        ended = e.kind == TraceKind::RunEnd;
    }
    --number;  // the end of the log is no line
    if (!ended)
        return fail("the log ends without run-end (cut short?)");
    return true;
}

std::string SaveRing(const std::string& path, const std::string& arguments) {
    std::string notice;
    if (!PrepareRecording(path, arguments, notice)) {
        StopTrace();
        return notice;
    }
    char told[NoticeBytes];
    FinishRecording(told, sizeof told);
    return told;
}

bool PrepareRecording(const std::string& path, const std::string& arguments, std::string& notice) {
    const auto refuse = [&](const char* reason) {
        notice = "cannot write the trace " + path + ": " + reason + "\n";
        return false;
    };
    if (path.size() >= sizeof recording.path)
        return refuse(Reason(ENAMETOOLONG));
    // An existing file keeps its read and write bits (not set-user, set-group or sticky, which a
    // log has no use for, nor the execute bits); a new one gets those of any new file.
    mode_t mode = 0;
    struct stat file {};
    if (stat(path.c_str(), &file) == 0) {
        if (S_ISDIR(file.st_mode))
            return refuse(Reason(EISDIR));
        if (!S_ISREG(file.st_mode))
            return refuse("not a regular file");
        if (access(path.c_str(), W_OK) != 0)
            return refuse(Reason(errno));
        if (!MayReplace(path, file))
            return refuse(
                "it belongs to another user in a folder where only a file's owner may "
                "replace it (sticky, mode 1777)");
        mode = file.st_mode & 0666;
    } else if (errno != ENOENT) {
        return refuse(Reason(errno));
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::strcpy(recording.path, path.c_str());
    std::strcpy(recording.temporary, path.c_str());
    std::strcat(recording.temporary, TemporarySuffix);
    const int fd = mkostemp(recording.temporary, O_CLOEXEC);
    if (fd < 0)
        return refuse(Reason(errno));
    struct statvfs room {};
    int error = 0;
    if (fchmod(fd, mode) != 0)
        error = errno;
    else if (fstatvfs(fd, &room) == 0 && room.f_bavail == 0)
        error = ENOSPC;
    if (error != 0) {
        close(fd);
        unlink(recording.temporary);
        return refuse(Reason(error));
    }
    Line kept(recording.arguments, sizeof recording.arguments);
    kept.Add(arguments.c_str());
    recording.fd = fd;
    recording.finished.store(false);
    return true;
}

bool FinishRecording(char* notice, size_t room) {
    Line told(notice, room);
    if (recording.finished.exchange(true))
        return true;
    StopTrace();
    const uint64_t lost = TraceLost();
    const uint32_t kept = TraceKept();
    FileWriter file{recording.fd, 0, 0, writeBuffer};
    FormatHeader(recording.arguments, "-", lost,
                 [&](const char* bytes, size_t count) { file.Put(bytes, count); });
    char line[LogLineBytes];
    for (uint32_t i = 0; i < kept && file.error == 0; ++i)
        file.Put(line, FormatEvent(TraceEventAt(i), line));
    file.Flush();
    int error = file.error;
    if (close(recording.fd) != 0 && error == 0)
        error = errno;
    recording.fd = -1;
    // A log written whole that cannot take the file's place (the place changed since the start:
    // another user's file put there in a sticky folder, a folder by its name) stays where it is.
    bool keptAside = false;
    if (error == 0 && rename(recording.temporary, recording.path) != 0) {
        error = errno;
        keptAside = true;
    }
    const char* const where = keptAside ? recording.temporary : recording.path;
    if (keptAside) {
        told.Add("cannot put the trace in place as ");
        told.Add(recording.path);
        told.Add(": ");
        told.Add(Reason(error));
        told.Add("; the whole log is kept as ");
        told.Add(recording.temporary);
        told.Add("\n");
    } else if (error != 0) {
        unlink(recording.temporary);
        told.Add("cannot write the trace ");
        told.Add(recording.path);
        told.Add(": ");
        told.Add(Reason(error));
        told.Add("\n");
    }
    if (lost > 0 && (error == 0 || keptAside)) {
        told.Add("the trace's ring overflowed: the first ");
        told.Add(lost);
        told.Add(" events were lost, the last ");
        told.Add(uint64_t{kept});
        told.Add(" are in ");
        told.Add(where);
        told.Add("\n");
    }
    return error == 0;
}

}  // namespace trace
