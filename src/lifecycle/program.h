// The main flow: the command line, start-up, the take-over and the dispatcher, in turn.
#pragma once

// Never returns: the process ends through EndProcess.
[[noreturn]] void RunProgram();
