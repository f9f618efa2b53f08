// The runtime-error trap, the error screen and the order of the exit steps.
//
// The trap sits in the runtime's error hook (platform/runtime.h).  Every runtime error
// -- a fault signal turned into an error number, or RunError called by the program --
// passes through it, and it decides by the error number whether the framed error
// screen reports it or the runtime ends the program with its own line
// "Runtime error NNN at SSSS:OOOO." and exit code NNN.
//
// Start-up order: InstallRuntimeTrap, ArmRuntimeTrap(nullptr), StartErrorReport
// (StartErrorHandling does all three).  Exit steps run last-registered first, so with
// the settings module starting last the chain at every ending is: settings exit hook,
// the trap's step, the screen kit, the runtime's own termination.
#pragma once

#include <cstdint>
#include <string>

namespace report {

// What the error screen describes.
struct ErrorReport {
  std::string source;  // where: for runtime errors the address as SSSS:OOOO
  uint16_t code = 0;   // 0: take the runtime's error number
};

using ReportCallback = void (*)();

// Installs the process-level fault handlers, takes the runtime's error hook and
// registers the trap's exit step (which gives the hook back).  True when installed;
// calling it again changes nothing.
bool InstallRuntimeTrap();
// Records the callback that reports an error (nullptr: none yet).  Does nothing
// unless the trap is installed.
void ArmRuntimeTrap(ReportCallback callback);
// Start-up of the error-report module: clears the record, arms the trap with
// ReportRuntimeError.
void StartErrorReport();
// The three steps above, in their order.
bool StartErrorHandling();
bool RuntimeTrapInstalled();

// The report callback: builds the record for the error the trap has just recorded
// and shows the error screen.
void ReportRuntimeError();

// Resolves the code, shows the screen, waits for a key and ends the program with exit
// code 0.  Returns only when the resolved code is 0 (nothing is shown then).
void ShowErrorScreen(ErrorReport report);

// The module's error record (cleared by StartErrorReport).
ErrorReport& CurrentErrorReport();

// --- The rules of the trap, exposed for checking -------------------------------------

// What the trap does with an error.
enum class TrapAction {
  PassOn,  // the runtime's own message and exit code
  Report,  // the error screen
};

// The dispatch by error number and the instruction at the error address.  `code` is
// the error number, `bytes`/`count` the program bytes at the error address (count 0
// when they cannot be read).  For Report, `address` may be advanced past the
// faulting instruction.
TrapAction DispatchRuntimeError(uint16_t code, uint32_t& address, const uint8_t* bytes, int count);

// Length of an x86-64 division-group instruction (F7h, optionally behind one REX byte)
// from its ModRM, SIB and displacement bytes; 0 when the bytes are not such an
// instruction or are cut short.
int DivideInstructionLength(const uint8_t* bytes, int count);

// SSSS:OOOO of an error address (high word, colon, low word).
std::string ErrorAddressText(uint32_t address);

// The host counterpart of DOS's extended error for a DOS error number: the code
// itself and the locus of its kind (2 block device for file and disk errors, 3 network,
// 5 memory, 1 otherwise).
uint8_t LocusOfDosError(uint16_t code);

}  // namespace report
