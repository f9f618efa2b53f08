// Path and file helpers over the DOS view of the file system.
#include "support/paths.h"

#include "platform/dosfs.h"
#include "platform/env.h"
#include "support/strings.h"

namespace support {
namespace {

bool IsDriveLetter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLetter(char c) {
  return IsDriveLetter(c) || (c >= 'a' && c <= 'z');
}

// "X:" or "X:\" with X in A-Z: the drive letter, else 0.
char DriveRootLetter(std::string_view path) {
  // The length test comes first, so path[1] and path[2] are read only when they exist.
  bool root = (path.size() == 2 || (path.size() == 3 && path[2] == '\\')) && path[1] == ':';
  return root && IsDriveLetter(path[0]) ? path[0] : 0;
}

size_t LastSeparator(std::string_view path) {
  return path.find_last_of(":\\");
}

std::string TrimSpaces(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

bool HasDirectoryAttribute(std::string_view path) {
  uint16_t attr = 0;
  // A failed attribute query counts as "not a directory", so callers cannot tell a missing path
  // from an error.
  return platform::GetAttributes(path, attr) == 0 && (attr & platform::kAttrDirectory) != 0;
}

}  // namespace

std::string EnsureTrailingBackslash(std::string_view path) {
  std::string r(path);
  if (!r.empty() && r.back() != ':' && r.back() != '\\') r += '\\';
  return r;
}

std::string StripTrailingBackslash(std::string_view path) {
  std::string r(path);
  // A drive root keeps its backslash because "C:" alone means the current directory of that drive;
  // "C:\DOS\" becomes "C:\DOS", while "C:\" stays.
  bool keep = r == "\\" || (r.size() == 3 && r[1] == ':' && r[2] == '\\');
  if (!keep && !r.empty() && r.back() == '\\') r.pop_back();
  return r;
}

void SplitLastComponent(std::string_view path, std::string& dir, std::string& last) {
  std::string p(path);
  if (p.size() == 1 && IsDriveLetter(p[0])) p += ':';
  size_t split = LastSeparator(p);
  if (split == std::string::npos) {
    dir.clear();
    last = p;
    return;
  }
  // The separator goes along into the strip, so "C:\A" gives "C:\" as its directory, and "C:\A\B"
  // gives "C:\A".
  dir = StripTrailingBackslash(std::string_view(p).substr(0, split + 1));
  last = p.substr(split + 1);
}

std::string DirectoryPart(std::string_view path) {
  std::string r;
  if (IsDirectory(path)) {
    r = path;
  } else {
    std::string dir, last;
    SplitLastComponent(path, dir, last);
    // For paths that are not existing directories, "C:\X.EXE" gives "C:\" but "C:\NEW" gives
    // "C:\NEW\". A bare "X.EXE" gives the empty text, which gets no backslash below.
    r = last.find_first_of(".?*") != std::string::npos ? dir : std::string(path);
  }
  if (r.size() == 1 && IsLetter(r[0])) r += ":\\";
  return EnsureTrailingBackslash(r);
}

bool ExpandFullPath(std::string_view path, std::string& out, size_t capacity) {
  std::string full;
  if (!platform::ExpandPath(path, full, capacity)) return false;
  // Assigned only after the expansion succeeded, which keeps `out` unchanged on failure.
  out = support::UpperCase(full);
  return true;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  std::string d = TrimSpaces(DirectoryPart(a));
  std::string n = TrimSpaces(b);
  // A name with neither '.' nor ':' keeps its backslashes, so "SUB\DATA" still joins below a,
  // while "SUB\DATA.TXT" is cut to "DATA.TXT".
  if (n.find_first_of(".:") != std::string::npos) n = NameAndExtension(n);
  // Both sides give up their backslash so that exactly one joins them. An empty d therefore leads
  // to the root of the current drive.
  if (!d.empty() && d.back() == '\\') d.pop_back();
  if (!n.empty() && n.front() == '\\') n.erase(0, 1);
  std::string full;
  return ExpandFullPath(d + '\\' + n, full) ? full : std::string();
}

std::string DirectoryOf(std::string_view path) {
  size_t split = LastSeparator(path);
  return split == std::string_view::npos ? std::string() : std::string(path.substr(0, split + 1));
}

std::string NameAndExtension(std::string_view path) {
  size_t split = LastSeparator(path);
  return std::string(split == std::string_view::npos ? path : path.substr(split + 1));
}

std::string NameOnly(std::string_view path) {
  std::string name = NameAndExtension(path);
  // Only the last dot counts: "A.B.C" gives "A.B".
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string ProgramDirectory() {
  return DirectoryOf(platform::ProgramPath());
}

char LastDriveLetter() {
  char original = platform::CurrentDrive();
  platform::SelectDrive('Z');
  int n = platform::LogicalDriveCount();
  int index = n - 1;
  // Walks down from the highest reported letter until a selection reads back as current. A is not
  // probed: it is the answer when no higher letter holds.
  for (; index > 0; --index) {
    char letter = static_cast<char>('A' + index);
    platform::SelectDrive(letter);
    if (platform::CurrentDrive() == letter) break;
  }
  // The probing changes the current drive, so it must be put back before returning.
  platform::SelectDrive(original);
  return static_cast<char>('A' + (index < 0 ? 0 : index));
}

bool DriveValid(char letter) {
  // A full drive reports 0 free bytes and is still valid; only -1 means invalid.
  return platform::FreeSpace(letter) != -1;
}

bool DirExists(std::string_view path) {
  std::string p = StripTrailingBackslash(DirectoryPart(support::UpperCase(path)));
  // Roots are judged by letter order alone, whereas IsDirectory queries the drive itself.
  if (char drive = DriveRootLetter(p)) return drive <= LastDriveLetter();
  return !p.empty() && HasDirectoryAttribute(p);
}

bool IsDirectory(std::string_view path) {
  // Upper case comes first because DriveRootLetter accepts only A-Z; "c:\" would otherwise go to
  // the attribute query.
  std::string p = StripTrailingBackslash(support::UpperCase(path));
  if (char drive = DriveRootLetter(p)) return DriveValid(drive);
  return !p.empty() && HasDirectoryAttribute(p);
}

bool FileFound(std::string_view pattern) {
  if (pattern.empty() || pattern.size() > kPathCapacity) return false;
  constexpr uint8_t kAnyAttribute = 0x3F;
  platform::DirSearch search;
  platform::FoundEntry entry;
  // Directories count as matches too, unlike in FilePresent.
  return search.First(pattern, kAnyAttribute, entry) == 0;
}

}  // namespace support
