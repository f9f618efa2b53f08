// The terminal presenter: draws the virtual text screen into the user's terminal and hands the
// keyboard module the terminal's input.  Used only by the screen kit, the keyboard, the sound and
// the runtime modules of the platform layer.
//
// The presenter writes its own escape sequences (capabilities from terminfo) instead of going
// through curses: it knows every byte it sent, so the sequence that undoes them can be written
// from a signal handler, and the raw input bytes go to our own key decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/geometry.h"

namespace platform::terminal {

// Opens /dev/tty, saves its modes, enters the alternate screen and raw input.  monochrome is set
// when NO_COLOR is set or the terminal has no colours.  false when there is no usable terminal.
bool Open(bool& monochrome);
void Close();  // restores the terminal as it was found (idempotent)
bool IsOpen();
bool Utf8();  // glyphs are sent as UTF-8 (else as ASCII stand-ins)

// What the screen kit asks to be shown.
struct Frame {
  const uint8_t* cells;  // size.rows * size.cols * 2 bytes
  platform::Size size;
  platform::Cell cursor;  // absolute
  bool cursorVisible;
  bool blink;  // blink mode on: bit 7 blinks; off: bit 7 brightens the background
  bool monochrome;
};
// Sends the cells that differ from what the terminal shows, then the cursor; returns how many
// bytes were written.  Handles a pending resize (full redraw) and a terminal too small for the
// frame (a message instead).  A change of blink mode resends only the cells with the blink bit.
size_t Present(const Frame& frame);
// Size of the terminal in characters; false when unknown.
bool QuerySize(platform::Size& size);

int InputFd();  // -1 when not open
// The read end of the wake-up pipe: becomes readable when a signal (Ctrl-C, resize, continue)
// wants the waiting key reader to look around.
int WakeFd();
void DrainWake();
void WakeFromSignal();  // async-signal-safe

void Bell();  // BEL to the terminal, without blocking

// Asks the terminal for xterm mouse reports (buttons and wheel, SGR coordinates) from now on,
// also after the process was stopped and continued; the leaving sequence switches them off.
void EnableMouse();
// Sends bytes to the terminal as they are (an OSC string, for instance); false when no terminal
// is open.
bool SendRaw(const std::string& bytes);

// Async-signal-safe: puts the terminal back as it was found (the saved modes and the sequence
// that leaves the alternate screen), without touching the presenter's other state.
void RestoreFromSignal();
// After the process was stopped and continued: re-enters raw mode and the alternate screen and
// asks for a full redraw.  Async-signal-safe.
void ReenterFromSignal();

// Terminal capabilities that the presenter uses, looked up in terminfo (terminal_caps.cpp).
struct Caps {
  int colours = 8;
  std::string enterAlt, leaveAlt;  // empty when the terminal has no alternate screen
  std::string hideCursor = "\x1b[?25l", showCursor = "\x1b[?25h";
};
// false when TERM names no terminal that can address the cursor.
bool QueryCaps(int fd, Caps& caps);

}  // namespace platform::terminal
