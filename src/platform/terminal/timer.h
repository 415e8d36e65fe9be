// The terminal PC's timer (8253 channel 0) and the processor's halt, which watches it
// (timer.cpp). The halt itself is the platform interface's WaitForInterrupt, and the PC's time
// since power on its MicrosSincePowerOn. Only src/platform/terminal includes this.
#pragma once

// What failed at a start, for the one line the user gets: its words, the call and the call's
// error. what is nullptr when nothing failed.
struct StartFailure {
    const char* what = nullptr;
    const char* call = nullptr;
    int error = 0;
};

// Called by BootPc on the main thread, which becomes the processor: the interrupt signals'
// handlers (InstallInterruptHandlers), the ticks' deadlines from now on, and the timer thread.
StartFailure StartInterrupts();
// No tick is taken any more, by the processor or the thread, and the thread ends.
// Async-signal-safe.
void StopTimer();
// Called by the orderly end: the same, and waits briefly for the thread.
void EndTimer();
