// Fuzz target: DOS path expansion and the wildcard rules, which every path a user types or a
// settings file names goes through.  The input is a path; its expansion must be a clean full
// path (drive, root, no empty, "." or ".." components, upper case) that expands to itself, and
// every name must match itself as a pattern and match "*.*".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dosfs.h"

namespace {

bool CleanFullPath(const std::string& p) {
  if (p.size() < 3 || p[0] < 'A' || p[0] > 'Z' || p[1] != ':' || p[2] != '\\') return false;
  std::string_view rest = std::string_view(p).substr(3);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  while (!rest.empty()) {
    size_t sep = rest.find('\\');
    std::string_view part = rest.substr(0, sep);
    if (part.empty() || part == "." || part == "..") return false;
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  }
  for (char c : p) {
    if ((c >= 'a' && c <= 'z') || c == '/') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    setenv("QUIB_DRIVES", "C=/;D=/tmp", 1);
    platform::ResetDosView();
    return true;
  }();
  (void)started;
  std::string_view path(reinterpret_cast<const char*>(data), size);

  std::string full = "unchanged";
  if (platform::ExpandPath(path, full)) {
    if (full.size() > 79 || !CleanFullPath(full)) std::abort();
    std::string again;
    if (!platform::ExpandPath(full, again) || again != full) std::abort();
  } else if (full != "unchanged") {
    std::abort();  // a failed expansion leaves the result alone
  }

  if (!platform::WildcardMatches(path, path)) std::abort();
  if (!platform::WildcardMatches("*.*", path)) std::abort();
  return 0;
}
