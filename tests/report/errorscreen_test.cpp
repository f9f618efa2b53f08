// The error screen, the trap's dispatch and the exit chain, each run in a child process
// as the program would end: the child's key reader takes a snapshot of the screen while
// the program waits for its key, an exit step takes one at the end, and the parent
// checks the cells, the attributes, stderr and the exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "archive/status.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "report/errorscreen.h"
#include "report/fatal.h"
#include "support/strings.h"
#include "support/timers.h"
#include "ui/keys_messages.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

extern "C" char __executable_start;

// Lets the sanitizer builds answer an impossible allocation with a null pointer, as the
// plain build does.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

#if defined(__x86_64__)
// A small x87 routine, so that an error address can point at a coprocessor instruction.
asm(".text\n"
    ".globl quib_test_x87_load\n"
    "quib_test_x87_load:\n"
    "  fld1\n"
    "  fstp %st(0)\n"
    "  ret\n");
extern "C" void quib_test_x87_load();
#endif

namespace {

using namespace support;
using namespace report;

constexpr int kReturned = 77;  // the child's body came back instead of ending the program

// --- snapshots ------------------------------------------------------------------------

struct SnapHeader {
  char tag;  // 'K' while waiting for the key, 'X' at the end, 'M' a marker
  uint8_t blink;
  uint8_t rows;
  uint8_t marker;
  int32_t bells;
  uint32_t errorAddress;
  uint16_t cursorShape;
};

struct Snapshot {
  SnapHeader head{};
  std::vector<uint8_t> cells;
  std::string Text(int row, int col, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i)
      out += char(cells[size_t(((row - 1) * 80 + col - 1 + i) * 2)]);
    return out;
  }
  uint8_t Char(int row, int col) const { return cells[size_t(((row - 1) * 80 + col - 1) * 2)]; }
  uint8_t Attr(int row, int col) const { return cells[size_t(((row - 1) * 80 + col - 1) * 2 + 1)]; }
};

int g_captureFd = -1;

void Send(char tag, uint8_t marker = 0) {
  SnapHeader h{};
  h.tag = tag;
  h.blink = platform::BlinkOn();
  h.rows = uint8_t(platform::ScreenRows());
  h.marker = marker;
  h.bells = platform::BellCount();
  h.errorAddress = platform::ErrorAddress();
  h.cursorShape = platform::GetCursorShape();
  [[maybe_unused]] ssize_t n = write(g_captureFd, &h, sizeof h);
  if (tag != 'M') n = write(g_captureFd, platform::VideoMemory(), size_t(h.rows) * 160);
}

uint8_t SnapshotKey() {
  Send('K');
  return 13;
}

void SnapshotAtExit() {
  Send('X');
}

// The start-up the program does before its run, with a recognisable screen beneath.
void StartChild() {
  platform::StartScreen(platform::PresenterKind::Headless);
  platform::AddExitStep(SnapshotAtExit);
  StartSpeaker();
  StartStrings();
  ui::StartScreenWriter();
  ui::SetDelaysEnabled(false);
  ui::ResetWindows(0x07, true);
  ui::StartKeyboard();
  ui::SetKeyReader(SnapshotKey);
  for (int row = 1; row <= 25; ++row) {
    platform::FastWrite(platform::Cell{row, 1}, uint8_t(0x10 + row % 7),
                        std::string(80, char('a' + row % 26)));
  }
}

struct ChildResult {
  int exitCode = -1;
  std::string err;
  std::vector<Snapshot> snaps;
  const Snapshot* Find(char tag) const {
    for (const Snapshot& s : snaps) {
      if (s.head.tag == tag) return &s;
    }
    return nullptr;
  }
};

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    out.append(buf, size_t(n));
  return out;
}

ChildResult RunChild(const std::function<void()>& body) {
  int cap[2], err[2];
  EXPECT_EQ(pipe(cap), 0);
  EXPECT_EQ(pipe(err), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(cap[0]);
    close(err[0]);
    dup2(err[1], 2);
    g_captureFd = cap[1];
    // End with the runtime's exit code as soon as std::exit is reached, before any
    // at-exit report of a checking tool could change it.
    std::atexit([] { _exit(platform::ExitCode() & 0xFF); });
    body();
    _exit(kReturned);
  }
  close(cap[1]);
  close(err[1]);
  std::string bytes = ReadAll(cap[0]);
  ChildResult result;
  result.err = ReadAll(err[0]);
  close(cap[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  size_t at = 0;
  while (at + sizeof(SnapHeader) <= bytes.size()) {
    Snapshot s;
    std::memcpy(&s.head, bytes.data() + at, sizeof s.head);
    at += sizeof s.head;
    if (s.head.tag != 'M') {
      size_t n = size_t(s.head.rows) * 160;
      s.cells.assign(bytes.begin() + long(at),
                     bytes.begin() + long(std::min(at + n, bytes.size())));
      at += n;
    }
    result.snaps.push_back(std::move(s));
  }
  return result;
}

// --- the error screen's layout ----------------------------------------------------------

void ExpectErrorScreen(const Snapshot& s, const std::string& title, const std::string& source,
                       const std::string& codeLine, const std::string& description) {
  const int m = int(std::max(source.size(), description.size()));
  const int width = m + 25, left = (80 - width) / 2, right = left + width - 1;
  const int label = left + 2, value = left + 23;
  SCOPED_TRACE(title + "|" + source + "|" + description);
  EXPECT_EQ(s.head.blink, 0) << "blink mode is off while the screen shows";
  EXPECT_EQ(s.head.cursorShape, platform::kHiddenCursorShape);
  EXPECT_EQ(s.head.bells, 3);

  // Frame (style 3) on rows 10 to 18 and the window's fill, all in B8h.
  const ui::FrameChars& frame = ui::FrameRow(3);
  EXPECT_EQ(s.Char(10, left), frame[0]);
  EXPECT_EQ(s.Char(18, left), frame[1]);
  EXPECT_EQ(s.Char(10, right), frame[2]);
  EXPECT_EQ(s.Char(18, right), frame[3]);
  EXPECT_EQ(s.Char(14, left), frame[6]);
  EXPECT_EQ(s.Char(14, right), frame[7]);
  for (int row = 10; row <= 17; ++row) {
    EXPECT_EQ(s.Attr(row, left), 0xB8) << row;
    EXPECT_EQ(s.Attr(row, right), 0xB8) << row;
  }
  EXPECT_EQ(s.Text(11, left + 1, width - 2), std::string(size_t(width - 2), ' '));
  EXPECT_EQ(s.Attr(11, left + 1), 0xB8);
  EXPECT_EQ(s.Attr(16, right - 1), 0xB8);

  // Title centred in the top frame line.
  const int titleCol = left + 1 + (width - int(title.size()) - 1) / 2;
  EXPECT_EQ(s.Text(10, titleCol, int(title.size())), title);
  EXPECT_EQ(s.Attr(10, titleCol), 0x7E);
  EXPECT_EQ(s.Attr(10, titleCol + int(title.size()) - 1), 0x7E);

  // Labels and values.
  const char* labels[] = {"Error Source      : ", "Error Code        : ", "Error Description : "};
  const std::string values[] = {source, codeLine, description};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.Text(12 + i, label, 20), labels[i]);
    EXPECT_EQ(s.Attr(12 + i, label), 0xB6);
    EXPECT_EQ(s.Attr(12 + i, label + 19), 0xB6);
    EXPECT_EQ(s.Text(12 + i, value, int(values[i].size())), values[i]);
    EXPECT_EQ(s.Attr(12 + i, value), 0xB8);
  }

  // The button on the bottom frame line: C in 7Fh, the rest in 7Eh, a half-block
  // shadow in light cyan on black.
  EXPECT_EQ(s.Text(18, 30, 17), "Any Key Continues");
  for (int col = 30; col < 47; ++col)
    EXPECT_EQ(s.Attr(18, col), col == 38 ? 0x7F : 0x7E) << col;
  EXPECT_EQ(s.Char(18, 47), 0xDF);
  EXPECT_EQ(s.Attr(18, 47), 0x0B);
  for (int col = 31; col <= 47; ++col) {
    EXPECT_EQ(s.Char(19, col), 0xDC) << col;
    EXPECT_EQ(s.Attr(19, col), 0x0B) << col;
  }
  // Shadow on the left (type 13): the cells keep their characters, darkened.
  EXPECT_EQ(s.Attr(12, left - 1), 0x08);
  EXPECT_EQ(s.Char(12, left - 1), uint8_t('a' + 12 % 26));
}

// The screen beneath came back, with the blink mode and the cursor.
void ExpectRestored(const Snapshot& s) {
  EXPECT_EQ(s.head.blink, 1);
  EXPECT_NE(s.head.cursorShape, platform::kHiddenCursorShape);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(s.Text(row, 1, 80), std::string(80, char('a' + row % 26))) << row;
    EXPECT_EQ(s.Attr(row, 40), 0x10 + row % 7) << row;
  }
}

#if defined(__x86_64__)
void DivideByZero() {
  // div ecx (F7h F1h) with ecx = 0.
  asm volatile(
      "xor %%ecx, %%ecx\n\t"
      "xor %%edx, %%edx\n\t"
      "mov $1, %%eax\n\t"
      "divl %%ecx\n\t" ::
          : "eax", "ecx", "edx", "cc");
}
#endif

TEST(ErrorScreen, DivisionByZeroReachesTheScreen) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the division is written in x86-64 code";
#else
  ChildResult r = RunChild([] {
    StartChild();
    StartErrorHandling();
    DivideByZero();
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
  const Snapshot* key = r.Find('K');
  ASSERT_NE(key, nullptr);
  // The address shown is that of the instruction after the division.
  uint8_t code[2] = {};
  ASSERT_EQ(platform::CodeBytesAt(key->head.errorAddress, code, 2), 2);
  EXPECT_EQ(code[0], 0xF7);
  EXPECT_EQ(code[1], 0xF1);
  ExpectErrorScreen(*key, " Unrecoverable Error ", ErrorAddressText(key->head.errorAddress + 2),
                    "200 - $00C8", "Division by zero ");
  const Snapshot* end = r.Find('X');
  ASSERT_NE(end, nullptr);
  ExpectRestored(*end);
#endif
}

TEST(ErrorScreen, InvalidPointerShowsMemoryError) {
  ChildResult r = RunChild([] {
    StartChild();
    StartErrorHandling();
    platform::RunError(204, 0x00021A3C);
  });
  EXPECT_EQ(r.exitCode, 0);
  const Snapshot* key = r.Find('K');
  ASSERT_NE(key, nullptr);
  ExpectErrorScreen(*key, " Memory Error ", "0002:1A3C", "204 - $00CC",
                    "Invalid pointer operation ");
  ASSERT_NE(r.Find('X'), nullptr);
  ExpectRestored(*r.Find('X'));
}

TEST(ErrorScreen, RuntimeEndsTheErrorsTheScreenDoesNotTake) {
  struct Case {
    uint16_t code;
    std::string line;
  };
  const std::vector<Case> cases = {{202, "Runtime error 202 at 0001:2345.\n"},
                                   {203, "Runtime error 203 at 0001:2345.\n"},
                                   {208, "Runtime error 208 at 0001:2345.\n"},
                                   {250, "Runtime error 250 at 0001:2345.\n"}};
  for (const Case& c : cases) {
    ChildResult r = RunChild([&c] {
      StartChild();
      StartErrorHandling();
      platform::RunError(c.code, 0x00012345);
    });
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.Find('K'), nullptr) << "no error screen for " << c.code;
  }
}

TEST(ErrorScreen, CoprocessorInstructionsAreLeftToTheRuntime) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the coprocessor instruction is x86-64 code";
#else
  const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(&quib_test_x87_load) -
                                    reinterpret_cast<uintptr_t>(&__executable_start));
  uint8_t code[1] = {};
  ASSERT_EQ(platform::CodeBytesAt(address, code, 1), 1);
  ASSERT_EQ(code[0], 0xD9);
  for (uint16_t error : {200, 207}) {
    ChildResult r = RunChild([&] {
      StartChild();
      StartErrorHandling();
      platform::RunError(error, address);
    });
    EXPECT_EQ(r.exitCode, error);
    EXPECT_EQ(r.err, "Runtime error " + std::to_string(error) + " at " + ErrorAddressText(address) +
                         ".\n");
    EXPECT_EQ(r.Find('K'), nullptr);
  }
#endif
}

TEST(ErrorScreen, DosCodesTakeTheirLocus) {
  ChildResult r = RunChild([] {
    StartChild();
    StartErrorHandling();
    ShowErrorScreen(ErrorReport{"C:\\QUIB\\DOS.QIB", 2});
  });
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_NE(r.Find('K'), nullptr);
  ExpectErrorScreen(*r.Find('K'), " Disk Error ", "C:\\QUIB\\DOS.QIB", "2 - $0002",
                    "File not found ");
}

TEST(ErrorScreen, NothingToShowReturns) {
  ChildResult r = RunChild([] {
    StartChild();
    StartErrorHandling();
    ShowErrorScreen(ErrorReport{"", 0});  // no runtime error: code 0
  });
  EXPECT_EQ(r.exitCode, kReturned);
  EXPECT_EQ(r.Find('K'), nullptr);
}

TEST(ErrorScreen, LongTextsStayOnTheScreen) {
  ChildResult r = RunChild([] {
    StartChild();
    StartErrorHandling();
    ShowErrorScreen(ErrorReport{std::string(70, 'S'), 200});
  });
  EXPECT_EQ(r.exitCode, 0);
  const Snapshot* key = r.Find('K');
  ASSERT_NE(key, nullptr);
  // Cut to 53 characters: the window spans columns 1 to 78.
  EXPECT_EQ(key->Char(10, 1), ui::FrameRow(3)[0]);
  EXPECT_EQ(key->Char(10, 78), ui::FrameRow(3)[2]);
  EXPECT_EQ(key->Text(12, 24, 54), std::string(53, 'S') + " ");
}

// --- the exit chain ---------------------------------------------------------------------

void MarkSettingsStep() {
  Send('M', platform::GetRuntimeErrorHook() != nullptr ? 'S' : 's');
}
void MarkEarlyStep() {
  Send('M', platform::GetRuntimeErrorHook() != nullptr ? 'E' : 'e');
}

std::string Markers(const ChildResult& r) {
  std::string out;
  for (const Snapshot& s : r.snaps)
    out += s.head.tag == 'M' ? char(s.head.marker) : s.head.tag;
  return out;
}

TEST(ExitChain, CtrlCEndsWith255AfterTheChain) {
  ChildResult r = RunChild([] {
    StartChild();  // the screen kit's step, then the end snapshot
    platform::AddExitStep(MarkEarlyStep);
    StartErrorHandling();                     // the trap's step gives the error hook back
    platform::AddExitStep(MarkSettingsStep);  // the settings module starts last
    raise(SIGINT);
    platform::PollBreak();
  });
  EXPECT_EQ(r.exitCode, 255);
  // Settings step (trap still armed), trap step, earlier step (hook given back), the
  // end snapshot, then the screen kit.
  EXPECT_EQ(Markers(r), "SeX");
  EXPECT_EQ(r.err, "");
}

TEST(ExitChain, ErrorScreenEndsThroughTheChain) {
  ChildResult r = RunChild([] {
    StartChild();
    platform::AddExitStep(MarkEarlyStep);
    StartErrorHandling();
    platform::AddExitStep(MarkSettingsStep);
    platform::RunError(201, 0x10);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Markers(r), "KSeX");
}

TEST(ExitChain, CheckedAllocationFailsWithoutEndingTheProgram) {
  ChildResult r = RunChild([] {
    StartChild();
    StartErrorHandling();  // plain allocation failure now ends the program with 203
    std::new_handler runtime = std::get_new_handler();
    void* block = reinterpret_cast<void*>(1);
    if (GetMemChecked(block, SIZE_MAX / 2) || block != nullptr) _exit(3);
    if (std::get_new_handler() != runtime || runtime == nullptr) _exit(4);
  });
  EXPECT_EQ(r.exitCode, kReturned);
  EXPECT_EQ(r.Find('K'), nullptr);
}

// --- status reports and fatal messages --------------------------------------------------

TEST(FatalMessages, ReportStatusTexts) {
  struct Case {
    uint16_t status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {19962, "ERROR : QUIB file. Bad CRC, file is probably corrupted"},
      {19906, "ERROR : QUIB file. No files in QUIB file"},
      {9964, "ERROR : BAD QUIB file format"},
      {9965, "ERROR : BAD QUIB file format"},
      {8, "ERROR : out of memory"},
      {7, "ERROR : QUIB file. Unknown error code 0007"},
      {12345, "ERROR : QUIB file. Unknown error code 12345"},
      {2, "ERROR : QUIB file. File not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::StatusReportText(c.status), c.text) << c.status;
    ChildResult r = RunChild([&c] {
      StartChild();
      StartErrorHandling();
      ReportStatus(support::Status(c.status));
    });
    EXPECT_EQ(r.exitCode, kFatalExitCode) << c.status;
    const Snapshot* key = r.Find('K');
    ASSERT_NE(key, nullptr) << c.status;
    // The box sits at the centre row, its text one row below, two columns in.
    int col = 40 - int(c.text.size()) / 2;
    while (int(c.text.size()) + col + 2 > 78)
      --col;
    EXPECT_EQ(key->Text(13, col + 2, int(c.text.size())), c.text) << c.status;
    EXPECT_EQ(key->head.bells, 1) << c.status;
    ASSERT_NE(r.Find('X'), nullptr);
    ExpectRestored(*r.Find('X'));
  }
  EXPECT_EQ(archive::StatusReportText(0), "");
  EXPECT_EQ(archive::StatusReportText(10000), "");
}

TEST(FatalMessages, StatusZeroAndNonStopGoOn) {
  ChildResult quiet = RunChild([] {
    StartChild();
    ReportStatus(support::Status::kOk);
  });
  EXPECT_EQ(quiet.exitCode, kReturned);
  EXPECT_EQ(quiet.Find('K'), nullptr);

  ChildResult goOn = RunChild([] {
    StartChild();
    archive::SetArchiveStatus(archive::Status(5));
    FatalMessage("Just a notice", false);
    if (archive::ArchiveStatus() != 0) _exit(3);
  });
  EXPECT_EQ(goOn.exitCode, kReturned);
  ASSERT_NE(goOn.Find('K'), nullptr);
  EXPECT_EQ(goOn.Find('K')->Text(13, 40 - 6 + 2, 13), "Just a notice");
}

}  // namespace
