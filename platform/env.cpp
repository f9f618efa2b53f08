// Environment and program path.
#include "platform/env.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/dosfs.h"

namespace platform {
namespace {

// Module-wide state: the host path of the running program.
struct EnvState {
  // Empty until SetProgramPath() or the first ProgramHostPath() fills it.
  std::string programHost;
};

EnvState& State() {
  static EnvState state;
  return state;
}

// readlink() adds no terminator and cuts a long target without an error, so a completely filled
// buffer counts as a failure and gives "".
std::string ReadSelfExe() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// Setting bit 0x20 turns a capital into its small letter ('P' 0x50 becomes 'p' 0x70), so any mix
// of cases matches.
bool IsPathName(std::string_view name) {
  return name.size() == 4 && (name[0] | 0x20) == 'p' && (name[1] | 0x20) == 'a' &&
         (name[2] | 0x20) == 't' && (name[3] | 0x20) == 'h';
}

// The host ':'-list as DOS paths joined with ';'.  Entries that lie on no drive are left out.
std::string TranslateSearchPath(std::string_view hostList) {
  std::string out;
  while (!hostList.empty()) {
    size_t colon = hostList.find(':');
    std::string_view entry = hostList.substr(0, colon);
    hostList = colon == std::string_view::npos ? std::string_view() : hostList.substr(colon + 1);
    if (entry.empty()) continue;
    std::string dos = FromHostPath(entry);
    if (dos.empty()) continue;
    if (!out.empty()) out += ';';
    out += dos;
  }
  return out;
}

bool IsQuibName(std::string_view name) {
  return name.size() == 4 && (name[0] | 0x20) == 'q' && (name[1] | 0x20) == 'u' &&
         (name[2] | 0x20) == 'i' && (name[3] | 0x20) == 'b';
}

// Room a collection directory leaves for what is made in it: '\' and a topic file's 8.3 name.
constexpr size_t kCollectionRoom = 13;

}  // namespace

// With 13 bytes of room, a translated path of up to 66 bytes is used as it is; at 67 the sum is
// 80, over the limit of 79, and a private drive is tried. If that mapping fails, the long path is
// still returned, or the host value when there was no DOS path at all.
std::string CollectionDirectoryPath(std::string_view value) {
  const bool dosForm =
      (value.size() >= 2 && value[1] == ':') || value.find('\\') != std::string_view::npos;
  if (dosForm || value.empty()) return std::string(value);
  std::string dos = FromHostPath(value);
  if (dos.empty() || dos.size() + kCollectionRoom > 79) {
    if (MapPrivateDriveFor(value, kCollectionRoom) != 0) dos = FromHostPath(value);
  }
  return dos.empty() ? std::string(value) : dos;
}

// The name is tried as given before its upper-case form, because host variable names are
// case-sensitive: "path" finds a variable "path" first and "PATH" only if that is unset. A
// variable set to an empty value counts as found and ends the search.
std::string GetEnv(std::string_view name) {
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) {
    // DOS keeps variable names in upper case.
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    value = std::getenv(key.c_str());
  }
  if (value == nullptr) return {};
  if (IsPathName(name)) return TranslateSearchPath(value);
  if (IsQuibName(name)) return CollectionDirectoryPath(value);
  return value;
}

// An unset, empty or relative base is passed over, so the result never depends on the current
// directory. Nothing is created or checked on disk here.
std::string UserDirectory(const char* variable, const char* belowHome) {
  const char* base = std::getenv(variable);
  if (base != nullptr && base[0] == '/') return std::string(base) + "/quib";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/" + belowHome + "/quib";
  return "";
}

// `argv0` serves only when /proc/self/exe cannot be read. If realpath() cannot resolve it, the
// text is kept as given. The path is copied into `host` before the buffer realpath() allocated is
// freed; freeing null does nothing.
void SetProgramPath(const char* argv0) {
  std::string host = ReadSelfExe();
  if (host.empty() && argv0 != nullptr && *argv0 != '\0') {
    char* real = realpath(argv0, nullptr);
    host = real != nullptr ? real : argv0;
    std::free(real);
  }
  State().programHost = host;
}

std::string ProgramHostPath() {
  EnvState& s = State();
  if (s.programHost.empty()) s.programHost = ReadSelfExe();
  return s.programHost;
}

// Only the host path is stored; the DOS form is worked out anew on each call.
std::string ProgramPath() {
  return FromHostPath(ProgramHostPath());
}

}  // namespace platform
