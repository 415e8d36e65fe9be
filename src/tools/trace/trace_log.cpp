#include "tools/trace/trace_log.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "base/param.h"

namespace trace {

namespace {

constexpr const char* LogMagic = "tasklab trace 1";

struct KindName {
    TraceKind kind;
    const char* name;
};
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

}  // namespace

void WriteLog(const Run& run, std::ostream& out) {
    out << LogMagic << '\n';
    out << "arguments " << run.arguments << '\n';
    out << "seed " << (run.seed.empty() ? "-" : run.seed) << '\n';
    out << "lost " << run.lost << '\n';
    out << "# microseconds tick kind who how value\n";
    for (const TraceEvent& e : run.events) {
        out << e.micros << ' ' << e.tick << ' ' << KindText(e.kind) << ' ' << int{e.who} << ' '
            << int{e.how} << ' ' << e.value << '\n';
    }
}

bool ReadLog(std::istream& in, Run& run, std::string& error) {
    run = Run{};
    std::string line;
    int number = 0;
    const auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    const auto header = [&](const char* key, std::string& value) {
        ++number;
        if (!std::getline(in, line) || line.rfind(std::string(key) + " ", 0) != 0)
            return fail(std::string("expected \"") + key + " ...\"");
        value = line.substr(std::string(key).size() + 1);
        return true;
    };
    ++number;
    if (!std::getline(in, line) || line != LogMagic)
        return fail(std::string("not a tasklab trace (expected \"") + LogMagic + "\")");
    std::string lost;
    if (!header("arguments", run.arguments) || !header("seed", run.seed) || !header("lost", lost))
        return false;
    if (run.seed == "-")
        run.seed.clear();
    if (!WholeNumber(lost, run.lost))
        return fail("lost \"" + lost + "\" is not a whole number of events");
    bool ended = false;
    while (std::getline(in, line)) {
        ++number;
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
            return fail("not an event: \"" + line + "\"");
        }
        if (e.micros > MaxMicros)
            return fail("the time " + fields[0] + " is past 2^53 microseconds (285 years)");
        run.events.push_back(e);
        ended = e.kind == TraceKind::RunEnd;
    }
    if (!ended)
        return fail("the log ends without run-end (cut short?)");
    return true;
}

std::string SaveRing(const std::string& path, const std::string& arguments) {
    StopTrace();
    Run run;
    run.arguments = arguments;
    run.lost = TraceLost();
    for (uint32_t i = 0; i < TraceKept(); ++i)
        run.events.push_back(TraceEventAt(i));
    std::string notice;
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        WriteLog(run, file);
    file.close();
    if (!file) {
        notice += "cannot write the trace " + path + ": " +
                  (errno != 0 ? std::strerror(errno) : "write failed") + "\n";
    }
    if (run.lost > 0) {
        notice += "the trace's ring overflowed: the first " + std::to_string(run.lost) +
                  " events were lost, the last " + std::to_string(TraceKept()) + " are in " + path +
                  "\n";
    }
    return notice;
}

}  // namespace trace
