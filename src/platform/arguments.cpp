// The command line as DOS gives it: a count and each argument as text; and what the program
// asked to be done at the process's end.

#include <atomic>

#include "platform/platform_internal.h"

namespace {

int argumentCount = 0;
char** arguments = nullptr;
std::atomic<bool (*)()> processEnd{nullptr};
static_assert(std::atomic<bool (*)()>::is_always_lock_free);

}  // namespace

void SetArguments(int argc, char** argv) {
    argumentCount = argc > 0 ? argc - 1 : 0;
    arguments = argv;
}

int16_t ParamCount() {
    return static_cast<int16_t>(argumentCount > 32767 ? 32767 : argumentCount);
}

Text ParamStr(int16_t i) {
    if (i < 1 || i > argumentCount || arguments == nullptr)
        return Text{};
    return TextFromBytes(arguments[i]);
}

void AtProcessEnd(bool (*last)()) {
    processEnd.store(last);
}

// Async-signal-safe, as the function asked for must be. The exchange lets only the first end
// run it.
bool RunProcessEnd() {
    bool (*last)() = processEnd.exchange(nullptr);
    return last == nullptr || last();
}
