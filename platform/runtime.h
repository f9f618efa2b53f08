// The language runtime's ending: the exit chain, Halt, runtime errors and the process-level fault
// trap that stands in for the runtime's termination path.
#pragma once

#include <cstdint>

namespace platform {

using ExitStep = void (*)();
void AddExitStep(ExitStep step);  // runs last-registered first at every ending, each step once

// Runs the exit chain (once), restores the terminal, flushes the standard streams and ends the
// process with exitCode.
[[noreturn]] void Halt(int exitCode);

// The screen's part in waits and endings.  The screen kit hands it over when it starts, so that
// a program without a screen links none of the presenter.  The three signal entries are
// async-signal-safe; `present` shows the screen before a wait; `bell` stands for the speaker;
// `finish` is the exit chain's last word (the last frame shown, the terminal restored).  Entries
// left empty do nothing.
struct TerminalHooks {
  void (*restoreFromSignal)() = nullptr;  // the terminal as it was found
  void (*wakeFromSignal)() = nullptr;     // a waiting key reader looks around
  void (*reenterFromSignal)() = nullptr;  // after a stop: raw mode and the screen again
  void (*present)() = nullptr;
  void (*bell)() = nullptr;
  void (*finish)() = nullptr;
  void (*presentWhenDue)() = nullptr;  // the screen sent if a frame is due (during long work)
};
void SetTerminalHooks(const TerminalHooks& hooks);
// The screen shown before a wait through the `present` hook; a safe point in any case.
void PresentBeforeWait();
// The speaker's sound: the `bell` hook.
void RingBell();
// Long work passes here (safe points, file reads and writes): the `presentWhenDue` hook sends
// the screen when a frame interval has passed, so that the terminal keeps up with the work.
void KeepScreenCurrent();

// Runtime error: code + error address.  The address is a 32-bit offset into the program image,
// shown as "SSSS:OOOO" (high word, low word).  RunError calls the error hook when one is set
// (the hook normally shows the error screen and halts); when there is none or it returns, the
// exit chain runs, the terminal is restored, "Runtime error NNN at SSSS:OOOO." goes to stderr and
// the process ends with exit code NNN.
using RuntimeErrorHook = void (*)(uint16_t code, uint32_t address);
void SetRuntimeErrorHook(RuntimeErrorHook hook);
RuntimeErrorHook GetRuntimeErrorHook();
[[noreturn]] void RunError(uint16_t code, uint32_t address = 0);

// The runtime's exit code and error address of the ending in progress (0 before one).
int ExitCode();
uint32_t ErrorAddress();

// Copies up to count bytes of program code at an error address into out; returns how many were
// copied (0 when the address is not in the program's code).  Lets the error hook look at the
// faulting instruction.
int CodeBytesAt(uint32_t address, uint8_t* out, int count);

// Installs the process-level trap:
//   SIGFPE  -> RunError(200 division by zero; 205/206/207 float overflow/underflow/invalid) with
//              the address of the faulting instruction, through the error hook;
//   SIGINT  -> Halt(255) at the next safe point (Present, key reads and waits, delays,
//              PollBreak); a second Ctrl-C before that point, or none reached within 1.5 s,
//              restores the terminal and ends at once with 255, without the exit chain;
//   SIGTERM, SIGHUP -> the same road as SIGINT, with exit code 128 + the signal number
//              (143, 129);
//   SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGQUIT, SIGPIPE and the other fatal signals,
//   std::terminate -> restore the terminal, then end as the signal would;
//   SIGTSTP -> restore the terminal, stop; on SIGCONT the screen comes back;
//   SIGXFSZ -> ignored: a write past the file-size limit fails (EFBIG) like one on a full disk;
//   operator new failure -> RunError(203) without the hook ("Runtime error 203 at ...", exit 203).
// Idempotent.
void InstallFaultHandlers();

// For programs that end as Unix tools do (quib), so that a shell loop stops at the first
// Ctrl-C: a break signal ends the process by that signal, its default action raised once the
// exit chain has run, and a break that no safe point picks up within 150 ms restores the
// terminal and ends the process by the signal at once.  Without it (the installer) a break
// ends with the exit codes above.
void EndBreaksBySignal();

// A safe point: ends the program through Halt when a break signal came since the last one
// (255 for Ctrl-C, 128 + the signal number for SIGTERM and SIGHUP); else KeepScreenCurrent.
void PollBreak();

}  // namespace platform
