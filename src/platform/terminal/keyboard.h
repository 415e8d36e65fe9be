// The terminal PC's keyboard controller (keyboard.cpp): the thread that reads the terminal's key
// bytes and hands them to the processor as scan codes through port 60h, and the start-up's
// questions to the terminal. The platform interface's ReadPort is its too. Only
// src/platform/terminal includes this.
#pragma once

#include "platform/terminal/host_terminal.h"

// Called by the terminal's claim before the keyboard thread runs: asks the terminal, in one round
// trip, whether it reads UTF-8 (a cursor position report after a two-byte character), which of the
// modes of TerminalAnswers it knows or has set (DECRQM), and whether it speaks the kitty keyboard
// protocol; waits briefly for the answers. Keys read meanwhile are kept.
TerminalAnswers AskTerminal(int fd);
// The decoder takes press, repeat and release events from the kitty protocol from now on.
void UseKittyEvents();
// Called on the main flow: starts the keyboard thread reading key bytes from fd.
void StartKeyboard(int fd);
// Called by the continue's handler: the process went on in the background (awaiting), and the
// thread looks every little while whether it has the foreground again, to take the terminal
// again; or it is in the foreground (not awaiting). Async-signal-safe.
void AwaitForeground(bool awaiting);
// Called by the orderly end: stops the keyboard thread and waits briefly for it.
void StopKeyboard();
