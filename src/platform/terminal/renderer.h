// The display's renderer: brings a terminal from what it shows to the next frame of video memory
// with as few bytes as the terminal's own sequences allow. It keeps a model of the terminal
// between frames (every cell, the pen's place and colour, the cursor), so a frame sends only what
// changed and starts from where the last one left the pen. It starts no thread and touches no
// global, so tests feed it frames and read its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/terminal/render_types.h"

// Called by the display thread at start (and by the tests): a model for a terminal with these
// colours and capabilities, whose screen is not known yet.
void ResetRenderer(RendererState& state, ColourMode mode, const TerminalCapabilities& caps);

// Called by the display thread whenever it has measured the terminal (and by the tests): its
// width in columns, the screen's own where it cannot be measured.
void SetTerminalColumns(RendererState& state, int columns);

// Called by the display thread after anything that may have changed the terminal behind the
// renderer's back (a resize, a stop and continue, a failed or short write): the next frame
// clears the screen and draws it whole.
void ForgetTerminal(RendererState& state);

// Called by the display thread when a frame did not go out whole in one write (the terminal takes
// the bytes slower than they come, and the rest waits): for the next second of frames every frame
// takes the synchronized-output bracket where the terminal has it, as its pieces may reach the
// terminal apart.
void TerminalFellBehind(RendererState& state);

// Called by the display thread (and the tests). Writes into out (room for MaxFrameBytes) what
// changes the terminal from what the state says it shows to next, and returns its length:
// nothing at all when the two look the same. The state then describes the terminal once the
// bytes have arrived.
size_t RenderFrame(RendererState& state, const Frame& next, char* out);

// Whether a frame with this cursor shape sends the terminal a cursor style (DECSCUSR), which the
// give-back must then undo: only for a visible shape other than the PC's normal one.
bool CursorStyleSent(uint16_t shape);

// Called by the display thread while the terminal is smaller than the screen: clears it and shows
// a short notice, cut to the terminal's width. Returns the length written into out (room for
// MaxFrameBytes); the state is forgotten, so the screen is redrawn whole afterwards.
size_t RenderTooSmallNotice(RendererState& state, int columns, char* out);
