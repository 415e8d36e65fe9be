#include "tools/trace/trace_log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "base/param.h"

namespace trace {

namespace {

constexpr const char* LogMagic = "tasklab trace 1";

struct KindName {
    TraceKind kind;
    const char* name;
};
constexpr KindName KindNames[] = {
    {TraceKind::SliceStart, "slice-start"}, {TraceKind::SliceEnd, "slice-end"},
    {TraceKind::BufferCount, "buffer"},     {TraceKind::PrimeStored, "stored"},
    {TraceKind::PrimePrinted, "printed"},   {TraceKind::Key, "key"},
    {TraceKind::PageClear, "page-clear"},   {TraceKind::RunEnd, "run-end"},
};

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
    try {
        run.lost = std::stoull(lost);
    } catch (...) {
        return fail("lost is not a number");
    }
    bool ended = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (ended)
            return fail("an event after run-end");
        std::istringstream fields(line);
        uint64_t micros = 0;
        uint32_t tick = 0;
        std::string kind;
        int who = 0, how = 0;
        int32_t value = 0;
        std::string rest;
        TraceEvent e{};
        if (!(fields >> micros >> tick >> kind >> who >> how >> value) || (fields >> rest) ||
            !KindFromText(kind, e.kind) || who < 0 || who > 255 || how < 0 || how > 255 ||
            tick >= TicksPerDay) {
            return fail("not an event: \"" + line + "\"");
        }
        e.micros = micros;
        e.tick = tick;
        e.who = static_cast<uint8_t>(who);
        e.how = static_cast<uint8_t>(how);
        e.value = value;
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
