// The output thread ("Поток 2:"), the consumer: one prime per step from the buffer to the window.
#pragma once

// One quantum of the output thread; called by the dispatcher and by shutdown's drain.
void OutputStep();
