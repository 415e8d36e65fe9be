// Start-up: the random source, the whole screen, and the start value of every field.
#pragma once

// Draws the frame, the title, the thread names and the help lines through the console.
void DrawLayout();
// Seeds the random source, draws the layout and gives every field its start value, in that order.
void StartUp();
