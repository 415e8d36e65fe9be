// The moving symbol: a magenta O that bounces diagonally over the whole screen.
#pragma once

// One step of the symbol: restore its cell, move, bounce, save the new cell, draw.
void MoveSymbol();
