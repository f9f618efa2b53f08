// A small program over the screen kit and the runtime, run by the platform tests (in a real
// terminal under tmux, and as a child process) and useful to try the terminal by hand:
//
//   platform_demo boxes        draws boxes and colours, echoes key codes; q ends (exit 0)
//   platform_demo lines        asks for the 8x8 font, shows the rows it got; q ends (exit 0)
//   platform_demo follow N     follows the terminal's size (at least N rows) with the mouse on,
//                              shows the size and the last event at the bottom right, a corner
//                              mark at the bottom right; q ends (exit 0)
//   platform_demo crash        draws, waits for a key, then dereferences a null pointer
//   platform_demo terminate    draws, waits for a key, then calls std::terminate
//   platform_demo halt N       exit chain, then Halt(N)
//   platform_demo sigint       Ctrl-C, then a delay: Halt(255) at the delay
//   platform_demo sigint-busy  Ctrl-C, then a loop that never reaches a safe point
//   platform_demo divzero [hook|return]   integer division by zero (hook: a hook that halts 0)
//   platform_demo oom          a failed plain allocation
//   platform_demo filelimit F  writes 200 bytes to host file F under a 100-byte file-size limit
//   platform_demo busy files F S | busy safepoints S   counts steps on screen for work that
//                              never waits (each step rewrites host file F, or passes PollBreak)
//                              until host file S exists (a minute at most), then shows "done";
//                              q ends (exit 0)
//
// Exit steps print "step N" on standard output, so the callers can see their order.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

using namespace platform;

void Step1() {
  std::printf("step 1\n");
}
void Step2() {
  std::printf("step 2\n");
}
void Step3() {
  std::printf("step 3\n");
}
void HaltingStep() {
  std::printf("halting step\n");
  Halt(9);  // the chain goes on with the steps not yet run; none runs twice
}

void RegisterSteps() {
  AddExitStep(Step1);
  AddExitStep(Step2);
  AddExitStep(Step3);
}

void Box(const Rect& box, uint8_t attr, bool dbl) {
  const char* c = dbl ? "\xC9\xCD\xBB\xBA\xC8\xBC" : "\xDA\xC4\xBF\xB3\xC0\xD9";
  const size_t inside = static_cast<size_t>(box.Cols() - 2);
  const std::string mid(inside, c[1]);
  FastWrite(box.topLeft, attr, std::string(1, c[0]) + mid + c[2]);
  for (int r = box.Top() + 1; r < box.Bottom(); ++r)
    FastWrite(Cell{r, box.Left()}, attr, std::string(1, c[3]) + std::string(inside, ' ') + c[3]);
  FastWrite(Cell{box.Bottom(), box.Left()}, attr, std::string(1, c[4]) + mid + c[5]);
}

void Draw() {
  SetTextAttr(0x17);
  ClearWindow();
  Box(Rect{Cell{2, 3}, Size{8, 40}}, 0x1F, true);
  FastWrite(Cell{2, 14}, 0x1E, " Screen kit demo ");
  Box(Rect{Cell{11, 3}, Size{5, 30}}, 0x70, false);
  FastWrite(Cell{12, 5}, 0x71, "\xB0\xB1\xB2\xDB\xDC\xDF \x01\x02\x03");
  for (int c = 0; c < 16; ++c)
    FastWrite(Cell{20, 3 + c * 2}, static_cast<uint8_t>(c), "\xDB\xDB");
  FastWrite(Cell{22, 3}, 0x9E, "blinking");
  FastWrite(Cell{4, 6}, 0x1F, "ready");
  SetCursorAbs(Cell{6, 6});
}

int Boxes() {
  // Registered before the screen kit starts, so it runs after the terminal is restored.
  AddExitStep([] { std::printf("demo ended\n"); });
  InstallFaultHandlers();
  if (!StartScreen(PresenterKind::Terminal)) {
    std::fprintf(stderr, "no terminal\n");
    return 2;
  }
  Draw();
  for (;;) {
    uint8_t key = ReadKeyBlocking();
    if (key == 'q') Halt(0);
    if (key == 'b') SetBlink(!BlinkOn());
    char line[40];
    std::snprintf(line, sizeof line, "key %3u", key);
    FastWrite(Cell{5, 6}, 0x1F, line);
  }
}

// Work that never waits for anything: the screen must keep up with it by itself.  It goes on
// until the host file `stopFile` exists, so that a test can watch it as long as it needs.
int Busy(const std::string& how, const char* hostFile, const char* stopFile) {
  InstallFaultHandlers();
  if (!StartScreen(PresenterKind::Terminal)) {
    std::fprintf(stderr, "no terminal\n");
    return 2;
  }
  HideCursor();
  File file;
  if (how == "files" && (hostFile == nullptr || file.Create(FromHostPath(hostFile)) != 0)) return 3;
  const std::string block(4096, 'x');
  const uint64_t end = MonotonicMs() + 60000;
  for (int step = 1; MonotonicMs() < end && ::access(stopFile, F_OK) != 0; ++step) {
    FastWrite(Cell{2, 3}, 0x07, "step " + std::to_string(step) + "     ");
    if (how == "files") {
      (void)file.Seek(0);  // the demo only keeps the disk busy
      (void)file.Write(block.data(), static_cast<uint32_t>(block.size()));
    } else {
      for (uint64_t until = MonotonicMs() + 1; MonotonicMs() < until;) {
      }
      PollBreak();
    }
  }
  FastWrite(Cell{3, 3}, 0x07, "done");
  while (ReadKeyBlocking() != 'q') {
  }
  Halt(0);
}

// The faults are real ones: kept away from the undefined-behaviour sanitizer, which would
// otherwise report them itself before the processor faults.
volatile int g_zero = 0;
volatile int* g_null = nullptr;
__attribute__((no_sanitize("undefined"))) void StoreThroughNull() {
  *g_null = 1;
}
__attribute__((no_sanitize("undefined"))) int DivideByZero() {
  return 100 / g_zero;
}

int Lines() {
  if (!StartScreen(PresenterKind::Terminal)) return 2;
  bool switched = SetTextMode(CurrentTextMode() | kFont8x8Mode);
  std::string text = "rows " + std::to_string(ScreenRows()) + (switched ? " ready" : " refused");
  FastWrite(Cell{ScreenRows(), 1}, 0x1F, text);
  while (ReadKeyBlocking() != 'q') {
  }
  Halt(0);
}

void ShowFollow(const std::string& last) {
  const int rows = ScreenRows(), cols = ScreenCols();
  for (int row = 1; row <= rows; ++row)
    FastWrite(Cell{row, 1}, 0x1F, std::string(static_cast<size_t>(cols), ' '));
  std::string text = "size " + std::to_string(cols) + "x" + std::to_string(rows) + " " + last;
  FastWrite(Cell{rows, cols - static_cast<int>(text.size())}, 0x1F, text);
  FastWrite(Cell{rows, cols}, 0x4E, "#");
}

std::string Describe(const InputEvent& e) {
  if (e.kind == InputEvent::Kind::Key) return "key " + std::to_string(e.key);
  if (e.kind == InputEvent::Kind::Resize) return "resize";
  static const char* kActions[] = {"press", "release", "drag", "wheelup", "wheeldown"};
  return std::string("mouse ") + kActions[static_cast<int>(e.mouse.action)] + " " +
         std::to_string(e.mouse.button) + " " + std::to_string(e.mouse.cell.row) + "," +
         std::to_string(e.mouse.cell.col);
}

int Follow(int minRows) {
  if (!StartScreen(PresenterKind::Terminal)) return 2;
  terminal::EnableMouse();
  FollowTerminalSize(minRows);
  std::string last = "ready";
  for (;;) {
    ShowFollow(last);
    InputEvent e = ReadEventBlocking();
    if (e.kind == InputEvent::Kind::Key && e.key == 'q') break;
    last = Describe(e);
  }
  Halt(0);
}

int Crash(bool terminate) {
  InstallFaultHandlers();
  if (!StartScreen(PresenterKind::Terminal)) return 2;
  Draw();
  ReadKeyBlocking();
  if (terminate) std::terminate();
  StoreThroughNull();
  return 0;
}

void HookThatHalts(uint16_t code, uint32_t address) {
  uint8_t bytes[4] = {};
  int n = CodeBytesAt(address, bytes, 4);
  std::printf("hook %u %08X %d %02X %02X\n", code, address, n, bytes[0], bytes[1]);
  Halt(0);
}

void HookThatReturns(uint16_t code, uint32_t) {
  std::printf("hook %u returns\n", code);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::string mode = argc > 1 ? argv[1] : "boxes";
  if (mode == "boxes") return Boxes();
  if (mode == "lines") return Lines();
  if (mode == "follow") return Follow(argc > 2 ? std::atoi(argv[2]) : 25);
  if (mode == "crash") return Crash(false);
  if (mode == "busy" && argc == 4) return Busy(argv[2], nullptr, argv[3]);
  if (mode == "busy" && argc == 5) return Busy(argv[2], argv[3], argv[4]);
  if (mode == "terminate") return Crash(true);
  InstallFaultHandlers();
  RegisterSteps();
  if (mode == "halt") {
    AddExitStep(HaltingStep);
    Halt(argc > 2 ? std::atoi(argv[2]) : 0);
  }
  if (mode == "sigint") {
    std::raise(SIGINT);
    std::printf("after raise\n");
    platform::SleepMs(5000);
    std::printf("not reached\n");
    return 1;
  }
  if (mode == "sigint-busy") {
    std::raise(SIGINT);
    for (;;) {
    }
  }
  if (mode == "divzero") {
    std::string how = argc > 2 ? argv[2] : "";
    if (how == "hook") SetRuntimeErrorHook(HookThatHalts);
    if (how == "return") SetRuntimeErrorHook(HookThatReturns);
    std::printf("%d\n", DivideByZero());
    return 1;
  }
  if (mode == "oom") {
    SetRuntimeErrorHook(HookThatReturns);  // must not be called for 203
    size_t huge = static_cast<size_t>(1) << 46;
    char* p = new char[huge];
    std::printf("allocated %p\n", static_cast<void*>(p));
    return 1;
  }
  if (mode == "filelimit" && argc > 2) {
    rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    platform::File file;
    if (file.Create(platform::FromHostPath(argv[2])) != 0) return 3;
    std::string data(200, 'x');
    uint16_t err = file.Write(data.data(), static_cast<uint32_t>(data.size()));
    int64_t size = -1;
    (void)file.Size(size);  // -1 shows a failure
    std::printf("write %u size %lld\n", err, static_cast<long long>(size));
    Halt(0);
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
