// The keyboard: every byte the keyboard sends, taken as a raw scan code from port 60h.
#pragma once

// The handler of vector 09h; runs with interrupts masked.
void KeyHandler();
// The delay indicator at (25, 23) and the speed indicator at (25, 24), from the current values.
void DrawDelayIndicator();
void DrawSpeedIndicator();
