#include "report/errorscreen.h"

#include <algorithm>

#include "platform/runtime.h"
#include "platform/screen.h"
#include "support/errors.h"
#include "support/strings.h"
#include "ui/keys_messages.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace report {

// The helpers of the level below, used throughout the screen's texts.
using support::DefaultFamily;
using support::ErrorText;
using support::FamilyTitle;
using support::HexText;
using support::kFamilyBlockDevice;
using support::kFamilyLocusUnknown;
using support::kFamilyMemory;
using support::kFamilyNetwork;
using support::kFamilyUnknown;
using support::NumToText;
namespace {

// Error screen layout and colours.
constexpr int kTop = 10, kHeight = 9;
constexpr ui::Cell kButtonAt{18, 30};
constexpr int kLabelIndent = 2, kValueIndent = 23, kExtraWidth = 25;
constexpr uint8_t kWindowAttr = 0xB8, kLabelAttr = 0xB6, kTitleAttr = 0x7E;
constexpr uint8_t kButtonAttr = 0x7E, kButtonKeyAttr = 0x7F;
// A source or description longer than this would push the window off the screen.
constexpr size_t kMaxValueLength = 53;
constexpr unsigned kBeepPauseMs = 100;

struct TrapState {
  bool installed = false;
  ReportCallback callback = nullptr;
  platform::RuntimeErrorHook previousHook = nullptr;
  bool reporting = false;     // an error is being reported right now
  uint16_t exitCode = 0;      // the runtime's exit code as the trap set it
  uint32_t errorAddress = 0;  // the error address as the trap set it
  ErrorReport record;
};

TrapState& State() {
  static TrapState state;
  return state;
}

// The trap's exit step: the runtime's error hook is given back.
void TrapExitStep() {
  platform::SetRuntimeErrorHook(State().previousHook);
}

// The runtime's error hook while the trap is armed.  Returning hands the error back
// to the runtime (its own message and exit code).
void TrapEntry(uint16_t code, uint32_t address) {
  TrapState& s = State();
  // A second error while the first one is being reported would loop; let the runtime end
  // the program instead.
  if (s.callback == nullptr || s.reporting) return;
  uint8_t bytes[16];
  int count = platform::CodeBytesAt(address, bytes, int(sizeof bytes));
  if (DispatchRuntimeError(code, address, bytes, count) == TrapAction::PassOn) return;
  s.exitCode = code;
  s.errorAddress = address;
  s.reporting = true;
  s.callback();
  s.reporting = false;  // nothing was shown: the runtime ends the program
}

// Error screen text fields are cut so that the window stays on the screen.
std::string Fit(std::string text) {
  if (text.size() > kMaxValueLength) text.resize(kMaxValueLength);
  return text;
}

}  // namespace

bool InstallRuntimeTrap() {
  TrapState& s = State();
  if (s.installed) return true;
  platform::InstallFaultHandlers();
  s.previousHook = platform::GetRuntimeErrorHook();
  platform::AddExitStep(TrapExitStep);
  s.installed = true;
  return true;
}

void ArmRuntimeTrap(ReportCallback callback) {
  TrapState& s = State();
  if (!s.installed) return;
  platform::SetRuntimeErrorHook(TrapEntry);
  s.callback = callback;
}

void StartErrorReport() {
  State().record = ErrorReport{};
  ArmRuntimeTrap(ReportRuntimeError);
}

bool StartErrorHandling() {
  bool installed = InstallRuntimeTrap();
  ArmRuntimeTrap(nullptr);
  StartErrorReport();
  return installed;
}

bool RuntimeTrapInstalled() {
  return State().installed;
}

ErrorReport& CurrentErrorReport() {
  return State().record;
}

int DivideInstructionLength(const uint8_t* bytes, int count) {
  int i = 0;
  if (count > 0 && (bytes[0] & 0xF0) == 0x40) i = 1;  // REX: the wider operand forms
  if (count < i + 2 || bytes[i] != 0xF7) return 0;
  const uint8_t modrm = bytes[i + 1];
  const int mod = modrm >> 6, rm = modrm & 7;
  int length = i + 2;
  if (mod == 3) return length;
  if (rm == 4) {  // a SIB byte follows
    if (count < i + 3) return 0;
    ++length;
    if (mod == 0 && (bytes[i + 2] & 7) == 5) length += 4;  // no base: 32-bit displacement
  } else if (mod == 0 && rm == 5) {
    length += 4;  // RIP-relative
  }
  if (mod == 1) length += 1;
  if (mod == 2) length += 4;
  return length;
}

TrapAction DispatchRuntimeError(uint16_t code, uint32_t& address, const uint8_t* bytes, int count) {
  if (code == 200 || (code >= 205 && code <= 207)) {
    if (count >= 1 && (bytes[0] == 0x9B || (bytes[0] >= 0xD8 && bytes[0] <= 0xDF))) {
      return TrapAction::PassOn;  // coprocessor instruction: the runtime reports it
    }
    address += uint32_t(DivideInstructionLength(bytes, count));
    return TrapAction::Report;
  }
  if (code == 202 || code == 203 || code >= 208) return TrapAction::PassOn;
  return TrapAction::Report;
}

std::string ErrorAddressText(uint32_t address) {
  return HexText(uint16_t(address >> 16), 4) + ":" + HexText(uint16_t(address), 4);
}

uint8_t LocusOfDosError(uint16_t code) {
  if ((code >= 7 && code <= 9) || code == 94) return kFamilyMemory;
  if ((code >= 50 && code <= 72) || code == 88 || code == 89) return kFamilyNetwork;
  if (code == 2 || code == 3 || code == 5 || (code >= 15 && code <= 34) || code == 80 ||
      code == 82) {
    return kFamilyBlockDevice;
  }
  return kFamilyLocusUnknown;
}

void ReportRuntimeError() {
  TrapState& s = State();
  // The host runtime keeps no pending I/O status: the code comes from the error number.
  s.record.code = 0;
  s.record.source = ErrorAddressText(s.errorAddress);
  ShowErrorScreen(s.record);
}

void ShowErrorScreen(ErrorReport report) {
  TrapState& s = State();
  uint16_t code = report.code;
  uint8_t family = kFamilyUnknown;
  if (code == 0) code = s.exitCode;
  if (code != 0 && code < 98) {
    // DOS's extended error: here the DOS view already carries the DOS code, and the
    // locus follows from its kind.
    family = LocusOfDosError(code);
  }
  if (code == 0) return;

  const std::string source = Fit(report.source);
  const std::string description = Fit(ErrorText(code));
  if (family == kFamilyUnknown) DefaultFamily(code, family);
  const std::string title = FamilyTitle(family);

  ui::HideCursor();
  platform::SetBlink(false);

  const int m = int(std::max(source.size(), description.size()));
  const int width = m + kExtraWidth;
  const int left = (platform::kScreenCols - width) / 2;
  ui::WindowStyle style;
  style.fillAttr = style.frameAttr = kWindowAttr;
  style.shadow = ui::Shadow::Left;
  style.effect = ui::Effect::Explode;
  const ui::Rect window{ui::Cell{kTop, left}, ui::Size{kHeight, width}};
  ui::OpenWindow(window, style);
  ui::WindowTitle(ui::Edge::Top, ui::Align::Centre, kTitleAttr, title);
  // The label and the value of the n-th line from the window's top.
  auto label = [&](int n) { return window.topLeft.Offset(n, kLabelIndent); };
  auto value = [&](int n) { return window.topLeft.Offset(n, kValueIndent); };
  ui::WriteAt(label(2), kLabelAttr, "Error Source      : ");
  ui::WriteAt(value(2), kWindowAttr, source);
  ui::WriteAt(label(3), kLabelAttr, "Error Code        : ");
  ui::WriteAt(value(3), kWindowAttr, NumToText(code, 0, false) + " - $" + HexText(code, 4));
  ui::WriteAt(label(4), kLabelAttr, "Error Description : ");
  ui::WriteAt(value(4), kWindowAttr, description);
  ui::ShadowButton(kButtonAt,
                   {.textAttr = kButtonAttr, .hotAttr = kButtonKeyAttr, .shadowSource = kLabelAttr},
                   "Any Key \x01"
                   "C\x01"
                   "ontinues");
  for (int i = 0; i < 3; ++i) {
    ui::Beep();
    ui::Wait(kBeepPauseMs);
  }
  ui::KeyReader();

  ui::CloseWindow();
  platform::SetBlink(true);
  ui::CloseAll();
  ui::ShowCursor();
  platform::Halt(0);
}

}  // namespace report
