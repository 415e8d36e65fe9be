// The command line as DOS gives it: a count and each argument as text.

#include "platform/platform_internal.h"

namespace {

int argumentCount = 0;
char** arguments = nullptr;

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
