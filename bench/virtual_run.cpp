// Benchmark on the virtual PC: the whole program in virtual time.
//
//   bench_virtual frames FILE [stopped]
//                               records the video-memory frames of the standard run (default
//                               arguments, both threads working, 30 virtual seconds) at the
//                               adapter's 70 Hz, 4000 bytes a frame, into FILE; with "stopped"
//                               F1 stops the search thread in the run's first second
//   bench_virtual speed HOURS [traced]
//                               runs the program for HOURS virtual hours and prints how many
//                               virtual seconds pass per real second; with "traced" every trace
//                               point records, and the events a virtual second are printed too
//
// Prints its figures as "name: value" lines.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "lifecycle/program.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_pc.h"
#include "state/trace.h"
#include "tick/tick_handler.h"

namespace {

constexpr uint64_t FramesPerSecond = 70;  // VGA text mode's refresh rate
constexpr uint64_t StandardRunSeconds = 30;
constexpr uint8_t F1Press = 0x3B;
constexpr uint8_t F1Release = 0xBB;

std::vector<uint8_t> frames;
uint64_t framesTaken = 0;

// The virtual time at which the adapter shows the frame.
uint64_t FrameDue(uint64_t frame) {
    return frame * vpc::CyclesPerSecond / FramesPerSecond;
}

// Takes every frame whose time has come, with the screen as it is now: called before each
// platform operation and before each tick's work, so no change is seen before its time.
void TakeDueFrames() {
    while (FrameDue(framesTaken) <= vpc::Now()) {
        for (int16_t y = 1; y <= ScreenRows; ++y) {
            for (int16_t x = 1; x <= ScreenColumns; ++x) {
                frames.push_back(vpc::CharAt(x, y));
                frames.push_back(vpc::AttrAt(x, y));
            }
        }
        ++framesTaken;
    }
}

// Sits above the system's tick handler once the take-over has installed it.
void FrameTimerHandler() {
    TakeDueFrames();
    TickHandler();
}

// Before every platform operation: puts the frame taker above the tick handler as soon as the
// take-over has installed it, and takes the frames due.
void WatchOperation(uint64_t) {
    if (GetVector(Vector::Timer) == TickHandler)
        SetVector(Vector::Timer, FrameTimerHandler);
    TakeDueFrames();
}

// Runs the program with the standard arguments until virtual time reaches the limit, with the
// hook (if any) called before every platform operation; with stopSearch, F1 half a second in.
void RunUntil(uint64_t cycles, void (*hook)(uint64_t), bool stopSearch = false) {
    vpc::PowerOnSettings settings;
    settings.arguments = {"1", "0"};
    settings.runawayVirtualSeconds = cycles / vpc::CyclesPerSecond + 60;
    vpc::PowerOn(settings);
    if (stopSearch) {
        vpc::ScheduleKey(vpc::CyclesPerSecond / 2, F1Press);
        vpc::ScheduleKey(vpc::CyclesPerSecond / 2 + vpc::CyclesPerSecond / 10, F1Release);
    }
    if (hook != nullptr)
        vpc::OnOperation(hook);
    vpc::SetTimeLimit(cycles);
    try {
        RunProgram();
    } catch (const vpc::TimeLimitReached&) {
        return;
    } catch (const vpc::ProcessEnded& ended) {
        std::fprintf(stderr, "bench_virtual: the program ended with %d\n", ended.exitCode);
        std::exit(1);
    }
}

// The standard run's frames into the file.
int RecordFrames(const char* path, bool stopSearch) {
    const uint64_t end = StandardRunSeconds * vpc::CyclesPerSecond;
    frames.reserve((StandardRunSeconds * FramesPerSecond + 2) * VideoMemoryBytes);
    RunUntil(end, WatchOperation, stopSearch);
    TakeDueFrames();
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(frames.data(), 1, frames.size(), out) != frames.size() ||
        std::fclose(out) != 0) {
        std::perror(path);
        return 1;
    }
    std::printf("frames recorded: %llu\n", static_cast<unsigned long long>(framesTaken));
    return 0;
}

// Virtual seconds per real second over a run of the given virtual hours; traced, the same with
// every trace point recording into the ring (which wraps), and the events a virtual second.
int MeasureSpeed(double hours, bool traced) {
    const auto end = static_cast<uint64_t>(hours * 3600 * vpc::CyclesPerSecond);
    if (traced)
        StartTrace();
    const auto started = std::chrono::steady_clock::now();
    RunUntil(end, nullptr);
    const double real =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double virtualSeconds = static_cast<double>(vpc::Now()) / vpc::CyclesPerSecond;
    std::printf("virtual speed%s: %.0f\n", traced ? " traced" : "", virtualSeconds / real);
    if (traced) {
        StopTrace();
        std::printf("trace events per second: %.0f\n",
                    static_cast<double>(TraceRecorded()) / virtualSeconds);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "frames") == 0)
        return RecordFrames(argv[2], false);
    if (argc == 4 && std::strcmp(argv[1], "frames") == 0 && std::strcmp(argv[3], "stopped") == 0)
        return RecordFrames(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "speed") == 0)
        return MeasureSpeed(std::atof(argv[2]), false);
    if (argc == 4 && std::strcmp(argv[1], "speed") == 0 && std::strcmp(argv[3], "traced") == 0)
        return MeasureSpeed(std::atof(argv[2]), true);
    std::fprintf(stderr, "usage: bench_virtual frames FILE [stopped] | speed HOURS [traced]\n");
    return 2;
}
