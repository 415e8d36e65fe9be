// trace.json in the Trace Event Format, which the Perfetto UI and chrome://tracing open: one
// process, a track for each thread with its slices as complete events, a track of instants for the
// keys, and a counter track for the buffer's count.

#include <ostream>
#include <string>

#include "tools/trace/trace_run.h"

namespace trace {

namespace {

constexpr int Pid = 1;
constexpr int KeysTid = 3;  // threads are 1 (search) and 2 (output)

int Tid(TraceThread thread) {
    return thread == TraceThread::Search ? 1 : 2;
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char* const Hex = "0123456789abcdef";
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Writes the events one a line, commas between them.
class EventList {
  public:
    explicit EventList(std::ostream& out) : out_(out) {}
    void Add(const std::string& event) {
        out_ << (first_ ? "\n" : ",\n") << event;
        first_ = false;
    }

  private:
    std::ostream& out_;
    bool first_ = true;
};

std::string Head(const std::string& name, const char* ph, uint64_t ts, int tid) {
    return "{\"name\":" + Quoted(name) + ",\"ph\":\"" + ph + "\",\"ts\":" + std::to_string(ts) +
           ",\"pid\":" + std::to_string(Pid) + ",\"tid\":" + std::to_string(tid);
}

std::string Metadata(const char* kind, int tid, const std::string& name, int sortIndex) {
    return Head(kind, "M", 0, tid) + ",\"args\":{\"name\":" + Quoted(name) + "}}" + ",\n" +
           Head(std::string(kind) == "process_name" ? "process_sort_index" : "thread_sort_index",
                "M", 0, tid) +
           ",\"args\":{\"sort_index\":" + std::to_string(sortIndex) + "}}";
}

}  // namespace

// Times are microseconds since power on, as recorded.
void WriteTraceJson(const Timeline& t, std::ostream& out) {
    out << "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"arguments\":" << Quoted(t.arguments)
        << ",\"seed\":" << Quoted(t.seed.empty() ? "-" : t.seed) << ",\"lostEvents\":" << t.lost
        << ",\"ticks\":" << t.ticks << "},\"traceEvents\":[";
    EventList events(out);
    std::string process = "tasklab " + t.arguments;
    process += t.seed.empty() ? " (terminal PC)" : " (virtual PC, seed " + t.seed + ")";
    events.Add(Metadata("process_name", 0, process, 0));
    events.Add(Metadata("thread_name", Tid(TraceThread::Search), "search thread (Поток 1)", 1));
    events.Add(Metadata("thread_name", Tid(TraceThread::Output), "output thread (Поток 2)", 2));
    events.Add(Metadata("thread_name", KeysTid, "keys", 3));
    for (const Slice& s : t.slices) {
        events.Add(Head(EndingName(s.ending), "X", s.start, Tid(s.thread)) +
                   ",\"cat\":\"slice\",\"dur\":" + std::to_string(s.end - s.start) +
                   ",\"args\":{\"ticks given\":" + std::to_string(s.ticksGiven) +
                   ",\"ticks run\":" + std::to_string(s.ticksRun) + "}}");
    }
    for (const FillStep& f : t.fill) {
        events.Add(Head("buffer", "C", f.at, 0) +
                   ",\"args\":{\"count\":" + std::to_string(f.count) + "}}");
    }
    for (const KeyMark& k : t.keys) {
        events.Add(Head(k.label, "i", k.at, KeysTid) + ",\"cat\":\"key\",\"s\":\"g\"}");
    }
    for (uint64_t at : t.pageClears) {
        events.Add(Head("page clear", "i", at, Tid(TraceThread::Output)) +
                   ",\"cat\":\"output\",\"s\":\"t\"}");
    }
    out << "\n]}\n";
}

}  // namespace trace
