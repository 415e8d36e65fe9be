// The take-over: the symbol's first step, vectors 08h and 09h taken, indicators, cursor hidden.
#pragma once

void TakeOver();
