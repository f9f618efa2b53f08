// Fuzz target: the READER.INI line parser and the key table.  Every line must end parsing
// (stray brackets included), no comment or section bracket may survive into the key or the
// value, and applying the line must keep every setting within its capacity.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/screen.h"
#include "settings/settings.h"
#include "support/paths.h"
#include "support/strings.h"
#include "ui/screen_writer.h"

namespace {

bool HasBracket(std::string_view s) {
  return s.find_first_of("{}[];") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    platform::StartScreen(platform::PresenterKind::Headless, 25);
    support::StartStrings();
    ui::StartScreenWriter();
    return true;
  }();
  (void)started;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  settings::SettingsLine parsed = settings::ParseSettingsLine(line);
  if (HasBracket(parsed.key) || HasBracket(parsed.value)) __builtin_trap();
  if (parsed.key.find('=') != std::string::npos) __builtin_trap();
  if (parsed.key.size() + parsed.value.size() > 255) __builtin_trap();
  if (!parsed.key.empty() && parsed.key.front() == ' ') __builtin_trap();

  settings::ApplySettingsLine(parsed);
  const settings::SettingsValues& v = settings::Values();
  if (v.sort > 3 || v.textExt.size() > 8 || v.printer.size() > 4) __builtin_trap();
  if (v.quibDir.size() > support::kPathCapacity || v.extractDir.size() > support::kPathCapacity)
    __builtin_trap();
  if (settings::SettingsFileLines().size() != 9) __builtin_trap();
  return 0;
}
