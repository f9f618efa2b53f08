// Fuzz target: the READER.INI line parser.  Every line must end parsing (stray brackets
// included), and no comment or section bracket may survive into the key or the value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings.h"
#include "support/strings.h"

namespace {

bool HasBracket(std::string_view s) {
  return s.find_first_of("{}[];") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    support::StartStrings();
    return true;
  }();
  (void)started;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  settings::SettingsLine parsed = settings::ParseSettingsLine(line);
  if (HasBracket(parsed.key) || HasBracket(parsed.value)) __builtin_trap();
  if (parsed.key.find('=') != std::string::npos) __builtin_trap();
  if (parsed.key.size() + parsed.value.size() > 255) __builtin_trap();
  if (!parsed.key.empty() && parsed.key.front() == ' ') __builtin_trap();
  return 0;
}
