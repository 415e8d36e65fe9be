// tasklab-trace: the whole program on the virtual PC with tracing on, or a run the real program
// recorded (TASKLAB_TRACE), drawn as trace.json, timeline.svg and summary.txt in a folder.
//
//   tasklab-trace [--seconds N] [--seed N] [--keys SCRIPT] [--args "C S"] [--lang L] [--out DIR]
//                 [--buffer N] [--slices A-B] [--policy random|round-robin] [--yield on|off]
//   tasklab-trace --from FILE [--lang L] [--out DIR]
//
// The last four are the lab's conditions of the run, each the original's unless given; with any
// of them the summary and trace.json also tell the conditions and the lab's figures. Without them
// the files are what they always were.
//
// The same options give the same three files, byte for byte. A bad option or key script: one line
// on stderr, exit code 2; a log that cannot be read or is not one, or a file that cannot be
// written: one line naming it and why, exit code 1. The files are written into a scratch folder
// inside DIR and moved into place only once all three are whole, and all three or none, so a
// failure leaves DIR as it was.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lifecycle/trace/virtual_run.h"
#include "tools/trace/trace_run.h"

namespace {

constexpr int UsageExit = 2;
constexpr int FailureExit = 1;
constexpr uint64_t MaxSeconds = 3600;  // an hour of virtual time is about 30,000 slices
constexpr uint64_t MicrosPerSecond = 1'000'000;

constexpr const char* Usage =
    "usage: tasklab-trace [--seconds N] [--seed N] [--keys SCRIPT] [--args \"C S\"] [--lang L]\n"
    "                     [--out DIR] [--buffer N] [--slices A-B] [--policy P] [--yield Y]\n"
    "       tasklab-trace --from FILE [--lang L] [--out DIR]\n"
    "  --seconds N    virtual seconds to run, 1 to 3600 (60)\n"
    "  --seed N       0 to 18446744073709551615 (1): sets the virtual PC's clock at power on,\n"
    "                 N hundredths of a second after midnight within one day; the program\n"
    "                 seeds its random draws from that clock, so the seed changes the slices\n"
    "  --keys SCRIPT  presses like \"5s:F2 12.5s:F2 20s:2\", each before the end of the run:\n"
    "                 Esc, F1 to F5, 0 to 7\n"
    "  --args \"C S\"   the program's two arguments (\"1 0\")\n"
    "  --lang en|ru   the language of the picture, the summary and the names in trace.json (en)\n"
    "  --out DIR      where trace.json, timeline.svg and summary.txt go (trace/)\n"
    "  --from FILE    draw a run recorded with TASKLAB_TRACE=FILE instead\n"
    "The lab's conditions, the original's unless given; with any of them the summary and\n"
    "trace.json also tell the conditions and the run's figures:\n"
    "  --buffer N     slots of the buffer in use, 1 to 15 (15)\n"
    "  --slices A-B   a slice's base length in ticks, drawn from A to B, 1 <= A <= B <= 10 (1-3)\n"
    "  --policy P     random (the original's draw) or round-robin (always the other thread)\n"
    "  --yield Y      on (the original: a thread that cannot go on gives its slice up) or off\n"
    "                 (it waits its slice out)\n";

struct Options {
    trace::VirtualRunSettings run;
    std::string out = "trace";
    std::string from;
    bool virtualOption = false;  // any of --seconds, --seed, --keys, --args and the lab's
    trace::Language language = trace::Language::English;
};

[[noreturn]] void Refuse(const std::string& what) {
    std::fprintf(stderr, "tasklab-trace: %s (--help tells the options)\n", what.c_str());
    std::exit(UsageExit);
}

// A failure after the options: thrown, so that the scratch folder is removed on the way out.
struct Failure {
    std::string what;
};

[[noreturn]] void Fail(const std::string& what) {
    throw Failure{what};
}

// Digits alone, any value of 64 bits.
bool ParseNumber(const std::string& text, uint64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (name.rfind("--", 0) != 0)
            Refuse("\"" + name + "\" is not an option");
        if (i + 1 >= argc)
            Refuse(name + " wants a value");
        const std::string value = argv[++i];
        uint64_t number = 0;
        if (name == "--seconds") {
            if (!ParseNumber(value, number) || number < 1 || number > MaxSeconds)
                Refuse("--seconds \"" + value + "\" is not a whole number from 1 to 3600");
            o.run.seconds = number;
            o.virtualOption = true;
        } else if (name == "--seed") {
            if (!ParseNumber(value, number))
                Refuse("--seed \"" + value + "\" is not a whole number from 0 to " +
                       std::to_string(UINT64_MAX));
            o.run.seed = number;
            o.virtualOption = true;
        } else if (name == "--keys") {
            std::string error;
            if (!trace::ParseKeyScript(value, o.run.keys, error))
                Refuse(error);
            o.virtualOption = true;
        } else if (name == "--args") {
            std::istringstream words(value);
            o.run.arguments.clear();
            for (std::string word; words >> word;)
                o.run.arguments.push_back(word);
            // The program would only print its usage: nothing to draw.
            const auto& a = o.run.arguments;
            if (a.size() != 2 || a[0].size() != 1 || a[0][0] < '1' || a[0][0] > '4' ||
                (a[1] != "0" && a[1] != "1")) {
                Refuse("--args \"" + value +
                       "\" is not the program's two arguments: a corner 1 to 4, a row 0 or 1");
            }
            o.virtualOption = true;
        } else if (name == "--buffer") {
            if (!ParseNumber(value, number) || number < MinBufferSize || number > BufferCapacity)
                Refuse("--buffer \"" + value + "\" is not a whole number from 1 to 15");
            o.run.conditions.bufferSize = static_cast<int16_t>(number);
            o.run.lab = o.virtualOption = true;
        } else if (name == "--slices") {
            const size_t dash = value.find('-');
            uint64_t low = 0;
            uint64_t high = 0;
            if (dash == std::string::npos || !ParseNumber(value.substr(0, dash), low) ||
                !ParseNumber(value.substr(dash + 1), high) || low < 1 || low > high ||
                high > LabMaxSliceBaseTicks) {
                Refuse("--slices \"" + value +
                       "\" is not A-B with whole numbers 1 <= A <= B <= 10 (ticks)");
            }
            o.run.conditions.minSliceBase = static_cast<uint16_t>(low);
            o.run.conditions.maxSliceBase = static_cast<uint16_t>(high);
            o.run.lab = o.virtualOption = true;
        } else if (name == "--policy") {
            if (value == "random")
                o.run.conditions.policy = SlicePolicy::Random;
            else if (value == "round-robin")
                o.run.conditions.policy = SlicePolicy::RoundRobin;
            else
                Refuse("--policy \"" + value + "\" is neither random nor round-robin");
            o.run.lab = o.virtualOption = true;
        } else if (name == "--yield") {
            if (value == "on")
                o.run.conditions.yield = true;
            else if (value == "off")
                o.run.conditions.yield = false;
            else
                Refuse("--yield \"" + value + "\" is neither on nor off");
            o.run.lab = o.virtualOption = true;
        } else if (name == "--lang") {
            if (value == "en")
                o.language = trace::Language::English;
            else if (value == "ru")
                o.language = trace::Language::Russian;
            else
                Refuse("--lang \"" + value + "\" is neither en nor ru");
        } else if (name == "--out") {
            if (value.empty())
                Refuse("--out wants a folder");
            o.out = value;
        } else if (name == "--from") {
            if (value.empty())
                Refuse("--from wants a file");
            o.from = value;
        } else {
            Refuse("\"" + name + "\" is not an option");
        }
    }
    if (!o.from.empty() && o.virtualOption)
        Refuse(
            "--from draws a recorded run: --seconds, --seed, --keys, --args and the lab's "
            "conditions do not go with it");
    // Known only once every option is read: --keys may come before --seconds.
    for (const trace::ScriptKey& key : o.run.keys) {
        if (key.micros >= o.run.seconds * MicrosPerSecond) {
            Refuse("key script: \"" + key.written +
                   "\" is not before the end of the run (--seconds " +
                   std::to_string(o.run.seconds) + ")");
        }
    }
    return o;
}

trace::Run RecordedRun(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        Fail("cannot read " + path + ": " + std::strerror(errno));
    trace::Run run;
    std::string error;
    if (!trace::ReadLog(in, run, error))
        Fail(path + ", " + error);
    return run;
}

// The files written into scratch, moved into dir: all of them or none. Each takes its place whole.
// A folder in the way is refused before anything moves. An old file is exchanged with the new one
// (renameat2's RENAME_EXCHANGE), so that it waits in scratch; where the file system cannot
// exchange, it is first kept there under a second name (a hard link) and the new one renamed over
// it. A move that fails then puts every old file back and takes every new one out of dir.
void MoveIntoPlace(const std::string& scratch, const std::string& dir,
                   const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    enum class Moved : uint8_t { Added, Exchanged, Replaced };
    const auto fresh = [&](const std::string& name) { return (fs::path(scratch) / name).string(); };
    const auto target = [&](const std::string& name) { return (fs::path(dir) / name).string(); };
    const auto kept = [&](const std::string& name) { return fresh(name) + ".old"; };
    std::vector<Moved> moved;
    const auto fail = [&](const std::string& name, int error) {
        for (size_t j = moved.size(); j-- > 0;) {
            const std::string to = target(names[j]);
            if (moved[j] == Moved::Exchanged)
                renameat2(AT_FDCWD, fresh(names[j]).c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
            else if (moved[j] == Moved::Replaced)
                rename(kept(names[j]).c_str(), to.c_str());
            else
                unlink(to.c_str());
        }
        Fail("cannot move " + name + " into " + dir + ": " + std::strerror(error));
    };
    std::vector<bool> there(names.size(), false);
    for (size_t i = 0; i < names.size(); ++i) {
        struct stat old {};
        if (lstat(target(names[i]).c_str(), &old) == 0) {
            if (S_ISDIR(old.st_mode))
                fail(names[i], EISDIR);
            there[i] = true;
        } else if (errno != ENOENT) {
            fail(names[i], errno);
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string from = fresh(names[i]), to = target(names[i]);
        if (!there[i]) {
            if (rename(from.c_str(), to.c_str()) != 0)
                fail(names[i], errno);
            moved.push_back(Moved::Added);
        } else if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
            moved.push_back(Moved::Exchanged);
        } else if (errno != EINVAL && errno != ENOSYS) {
            fail(names[i], errno);
        } else {
            if (link(to.c_str(), kept(names[i]).c_str()) != 0 ||
                rename(from.c_str(), to.c_str()) != 0)
                fail(names[i], errno);
            moved.push_back(Moved::Replaced);
        }
    }
}

// The three files into a scratch folder in dir, then each moved into dir; the scratch folder goes
// on every way out.
void WriteOutputs(const trace::Timeline& timeline, trace::Language language,
                  const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        Fail("cannot make the folder " + dir + ": " + error.message());
    std::string scratch = (fs::path(dir) / ".tasklab-trace-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr)
        Fail("cannot write into " + dir + ": " + std::strerror(errno));
    struct Cleanup {
        std::string path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{scratch};

    struct Output {
        const char* name;
        std::function<void(std::ostream&)> write;
    };
    const Output outputs[] = {
        {"trace.json", [&](std::ostream& o) { trace::WriteTraceJson(timeline, o, language); }},
        {"timeline.svg", [&](std::ostream& o) { trace::WriteTimelineSvg(timeline, o, language); }},
        {"summary.txt", [&](std::ostream& o) { trace::WriteSummary(timeline, o, language); }},
    };
    // A failure names the file as the user asked for it, and the system's reason (a full disk, a
    // file too large), which the failed write or close leaves in errno.
    for (const Output& output : outputs) {
        const fs::path path = fs::path(scratch) / output.name;
        errno = 0;
        std::ofstream file(path, std::ios::binary);
        if (file)
            output.write(file);
        if (file)
            file.close();
        if (!file) {
            Fail("cannot write " + (fs::path(dir) / output.name).string() + ": " +
                 (errno != 0 ? std::strerror(errno) : "the write failed"));
        }
    }
    std::vector<std::string> names;
    for (const Output& output : outputs)
        names.emplace_back(output.name);
    MoveIntoPlace(scratch, dir, names);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    try {
        const trace::Run run =
            options.from.empty() ? trace::RunVirtually(options.run) : RecordedRun(options.from);
        WriteOutputs(trace::BuildTimeline(run), options.language, options.out);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "tasklab-trace: %s\n", failure.what.c_str());
        return FailureExit;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tasklab-trace: the virtual PC stopped the run: %s\n", e.what());
        return FailureExit;
    }
    return 0;
}
