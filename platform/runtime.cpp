#include "platform/runtime.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

// Sanitizer builds load the sanitizers' runtime libraries; only they are looked for (a program
// linked statically, as the installer is, has no loader to ask).
#if defined(__SANITIZE_ADDRESS__)
#define QUIB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QUIB_SANITIZED 1
#endif
#endif
#ifndef QUIB_SANITIZED
#define QUIB_SANITIZED 0
#endif

extern "C" char __executable_start;  // provided by the linker: where the program image starts
// Present only in builds with a sanitizer runtime: called before a sanitizer ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace platform {
namespace {

constexpr size_t kReserveBytes = 256 * 1024;  // freed when memory runs out, for the exit chain
constexpr int kForcedExitMs = 1500;           // Ctrl-C not picked up by then: end at once
constexpr int kToolForcedExitMs = 150;        // ... in a program that ends by the signal

struct RuntimeState {
  std::vector<ExitStep> steps;
  RuntimeErrorHook hook = nullptr;
  int exitCode = 0;
  uint32_t errorAddress = 0;
  bool errorSet = false;  // a runtime error is ending the program: print its line
  bool ending = false;    // the exit chain is running
  bool inRunError = false;
  bool installed = false;
  int breakSignal = 0;  // the break signal that is ending the program, 0 when none
  void* reserve = nullptr;
  std::terminate_handler previousTerminate = nullptr;
  uintptr_t codeStart = 0, codeEnd = 0;  // the program's executable segment
};

RuntimeState& S() {
  static RuntimeState state;
  return state;
}

// Set once by the screen kit at its start, before a terminal is entered; read by the handlers.
TerminalHooks g_terminal;

void RestoreTerminal() {
  if (g_terminal.restoreFromSignal != nullptr) g_terminal.restoreFromSignal();
}

// The break signal waiting for the next safe point (SIGINT, SIGTERM or SIGHUP), 0 when none.
volatile sig_atomic_t g_break = 0;
// Set by EndBreaksBySignal: a break ends the process by its signal, not by an exit code.
volatile sig_atomic_t g_bySignal = 0;

// The exit code of an ending by a break signal: 255 for Ctrl-C, as the runtime's own break
// ending; 128 + the signal number for the others, as a shell reports a signal's ending.
int BreakExitCode(int sig) {
  return sig == SIGINT ? 255 : 128 + sig;
}

uintptr_t ImageBase() {
  return reinterpret_cast<uintptr_t>(&__executable_start);
}

uint32_t AddressOf(uintptr_t pc) {
  return static_cast<uint32_t>(pc - ImageBase());
}

bool InCode(uintptr_t pc) {
  return pc >= S().codeStart && pc < S().codeEnd;
}

int FindCode(dl_phdr_info* info, size_t, void*) {
  // The first object reported is the program itself.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
      S().codeStart = info->dlpi_addr + ph.p_vaddr;
      S().codeEnd = S().codeStart + ph.p_memsz;
      break;
    }
  }
  return 1;
}

void RaiseDefault(int sig);

[[noreturn]] void Finish() {
  RuntimeState& s = S();
  s.ending = true;
  while (!s.steps.empty()) {
    ExitStep step = s.steps.back();
    s.steps.pop_back();
    step();
  }
  if (g_terminal.finish != nullptr) g_terminal.finish();
  std::fflush(stdout);
  if (s.errorSet) {
    std::fprintf(stderr, "Runtime error %d at %04X:%04X.\n", s.exitCode,
                 static_cast<unsigned>(s.errorAddress >> 16),
                 static_cast<unsigned>(s.errorAddress & 0xFFFF));
  }
  std::fflush(stderr);
  if (g_bySignal && s.breakSignal != 0) RaiseDefault(s.breakSignal);
  std::exit(s.exitCode & 0xFF);
}

[[noreturn]] void EndWithError(uint16_t code, uint32_t address, bool useHook) {
  RuntimeState& s = S();
  bool nested = s.inRunError || s.ending;
  s.inRunError = true;
  s.exitCode = code;
  s.errorAddress = address;
  s.errorSet = true;
  if (useHook && !nested && s.hook != nullptr) s.hook(code, address);
  s.errorSet = true;  // the hook returned: the runtime reports the error itself
  s.exitCode = code;
  s.errorAddress = address;
  Finish();
}

uintptr_t FaultPc(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return ImageBase();
#endif
}

void OnFpe(int, siginfo_t* info, void* context) {
  uint16_t code = 200;
  switch (info->si_code) {
    case FPE_FLTOVF:
      code = 205;
      break;
    case FPE_FLTUND:
      code = 206;
      break;
    case FPE_FLTINV:
      code = 207;
      break;
    default:
      break;  // integer division (and its overflow), float division: division by zero
  }
  // Returning would run the faulting instruction again; the error path ends the program.
  EndWithError(code, AddressOf(FaultPc(context)), true);
}

// A break that no safe point picks up: the terminal back, and the end at once, without the exit
// chain.
[[noreturn]] void EndAtOnce(int sig) {
  RestoreTerminal();
  if (g_bySignal) RaiseDefault(sig);
  ::_exit(BreakExitCode(sig));
}

void OnBreak(int sig) {
  // A second break before the first one was acted on: the program is stuck; end it now.
  if (g_break) EndAtOnce(g_break);
  g_break = sig;
  const int ms = g_bySignal ? kToolForcedExitMs : kForcedExitMs;
  itimerval timer{};
  timer.it_value.tv_sec = ms / 1000;
  timer.it_value.tv_usec = (ms % 1000) * 1000;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
  if (g_terminal.wakeFromSignal != nullptr) g_terminal.wakeFromSignal();
}

void OnAlarm(int) {
  if (g_break) EndAtOnce(g_break);
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

// Restores the terminal, then lets the signal take its default action.
void RaiseDefault(int sig) {
  RestoreTerminal();
  Install(sig, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

void OnFatal(int sig) {
  RaiseDefault(sig);
  ::_exit(128 + sig);  // not reached for signals whose default action ends the process
}

void OnStop(int sig) {
  RaiseDefault(sig);  // stops here until continued
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  Install(sig, OnStop, SA_RESTART);
  if (g_terminal.reenterFromSignal != nullptr) g_terminal.reenterFromSignal();
}

void OnTerminate() {
  RestoreTerminal();
  if (S().previousTerminate != nullptr) S().previousTerminate();
  std::abort();
}

[[noreturn]] void OnNewFailure() {
  RuntimeState& s = S();
  std::free(s.reserve);  // room for the exit chain
  s.reserve = nullptr;
  // The error address: the innermost caller inside the program's own code.
  uint32_t address = 0;
  void* frames[16];
  int n = ::backtrace(frames, 16);
  for (int i = 1; i < n; ++i) {
    auto pc = reinterpret_cast<uintptr_t>(frames[i]);
    if (InCode(pc)) {
      address = AddressOf(pc);
      break;
    }
  }
  EndWithError(203, address, false);  // heap overflow never reaches the error screen
}

void RestoreOnSanitizerDeath() {
  RestoreTerminal();
}

#if QUIB_SANITIZED
using SetDeathCallback = void (*)(void (*)());

int HookSanitizerRuntime(dl_phdr_info* info, size_t, void*) {
  // Each sanitizer runtime library keeps its own death callback (GCC loads the address and
  // the undefined-behaviour runtimes separately).
  const char* name = info->dlpi_name;
  if (name == nullptr || std::strstr(name, "san") == nullptr) return 0;
  void* lib = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return 0;
  auto set = reinterpret_cast<SetDeathCallback>(::dlsym(lib, "__sanitizer_set_death_callback"));
  if (set != nullptr) set(RestoreOnSanitizerDeath);
  ::dlclose(lib);
  return 0;
}
#endif

void HookSanitizerDeath() {
  if (__sanitizer_set_death_callback != nullptr) {
    __sanitizer_set_death_callback(RestoreOnSanitizerDeath);
  }
#if QUIB_SANITIZED
  dl_iterate_phdr(HookSanitizerRuntime, nullptr);
#endif
}

}  // namespace

void SetTerminalHooks(const TerminalHooks& hooks) {
  g_terminal = hooks;
}

void RingBell() {
  if (g_terminal.bell != nullptr) g_terminal.bell();
}

void KeepScreenCurrent() {
  if (g_terminal.presentWhenDue != nullptr) g_terminal.presentWhenDue();
}

void PresentBeforeWait() {
  if (g_terminal.present != nullptr) {
    g_terminal.present();
  } else {
    PollBreak();  // without a screen the wait is still a safe point
  }
}

void AddExitStep(ExitStep step) {
  if (step != nullptr) S().steps.push_back(step);
}

void Halt(int exitCode) {
  RuntimeState& s = S();
  s.exitCode = exitCode;
  s.errorSet = false;  // a halt prints no runtime error line
  Finish();
}

void SetRuntimeErrorHook(RuntimeErrorHook hook) {
  S().hook = hook;
}
RuntimeErrorHook GetRuntimeErrorHook() {
  return S().hook;
}

void RunError(uint16_t code, uint32_t address) {
  if (address == 0) {
    auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    if (S().codeEnd == 0) dl_iterate_phdr(FindCode, nullptr);
    if (InCode(pc)) address = AddressOf(pc);
  }
  EndWithError(code, address, true);
}

int ExitCode() {
  return S().exitCode;
}
uint32_t ErrorAddress() {
  return S().errorAddress;
}

int CodeBytesAt(uint32_t address, uint8_t* out, int count) {
  if (S().codeEnd == 0) dl_iterate_phdr(FindCode, nullptr);
  uintptr_t p = ImageBase() + address;
  if (count <= 0 || !InCode(p)) return 0;
  size_t n = std::min(static_cast<size_t>(count), static_cast<size_t>(S().codeEnd - p));
  std::memcpy(out, reinterpret_cast<const void*>(p), n);
  return static_cast<int>(n);
}

void InstallFaultHandlers() {
  RuntimeState& s = S();
  if (s.installed) return;
  s.installed = true;
  dl_iterate_phdr(FindCode, nullptr);
  void* warm[2];
  ::backtrace(warm, 2);  // loads the unwinder now, while memory is plentiful
  s.reserve = std::malloc(kReserveBytes);

  // An alternate stack, so that a stack overflow can still restore the terminal.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);

  struct sigaction fpe {};
  fpe.sa_sigaction = OnFpe;
  sigemptyset(&fpe.sa_mask);
  fpe.sa_flags = SA_SIGINFO | SA_NODEFER;  // a fault inside the error path is handled as well
  ::sigaction(SIGFPE, &fpe, nullptr);

  // Ctrl-C, a termination request and a hang-up all end the program through the exit chain at
  // the next safe point, so that its steps (temporary files, the terminal) are looked after.
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    Install(sig, OnBreak, SA_RESTART);
  Install(SIGALRM, OnAlarm, SA_RESTART);
  Install(SIGTSTP, OnStop, SA_RESTART);
  for (int sig : {SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGSEGV, SIGPIPE, SIGUSR1, SIGUSR2,
                  SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS}) {
    Install(sig, OnFatal, SA_ONSTACK);
  }
  // A file that reaches the host's file-size limit is a full disk: the write comes back short
  // (EFBIG, status 101) instead of the signal ending the program.
  Install(SIGXFSZ, SIG_IGN, 0);
  HookSanitizerDeath();
  s.previousTerminate = std::set_terminate(OnTerminate);
  std::set_new_handler(OnNewFailure);
}

void PollBreak() {
  const int sig = g_break;
  if (!sig) {
    KeepScreenCurrent();  // safe points are where long work passes by
    return;
  }
  g_break = 0;
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  if (S().ending) return;  // already on the way out
  S().breakSignal = sig;
  Halt(BreakExitCode(sig));
}

void EndBreaksBySignal() {
  g_bySignal = 1;
  // A read that waits (standard input) comes back at a break rather than going on waiting, so
  // that its caller reaches a safe point and the exit chain runs.
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    Install(sig, OnBreak, 0);
}

}  // namespace platform
