// The DOS view's drives and current directories, and conversion between DOS and host paths.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/dosfs.h"
#include "platform/dosfs_view.h"
#include "platform/hostfs.h"

namespace platform {
namespace dosview {

// Keeps one process-wide table of drives and translates paths through it in both directions. A DOS
// path is first parsed as text into a drive and components, then resolved component by component
// against the host directories; a host path is matched against the drive roots and the remainder
// is written out in DOS form. The table fills itself on first use through View(), while the set-up
// code works on RawView() to avoid re-entering itself. Each drive remembers its current directory
// twice, as upper-case components and as the host path, and both must change together.
DosView& RawView() {
  static DosView view;
  return view;
}

DosView& View() {
  DosView& v = RawView();
  if (!v.ready) ResetDosView();
  return v;
}

HostFileSystem& Fs() {
  return *View().fs;
}

int DriveIndex(char letter) {
  char u = UpperAsciiLetter(letter);
  return (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
}

// The text of `rest` before its first separator (one of `seps`); `rest` moves on behind that
// separator, or to its end when there is none.
std::string_view TakePart(std::string_view& rest, std::string_view seps) {
  size_t sep = rest.find_first_of(seps);
  std::string_view part = rest.substr(0, sep);
  rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  return part;
}

std::string JoinHost(std::string_view dir, std::string_view name) {
  std::string r(dir);
  // The root already ends in a slash, so "/" and "usr" give "/usr" and not "//usr".
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

namespace {

std::string NormaliseHost(std::string_view path) {
  return NormaliseHostPath(path, Fs().CurrentDirectory());
}

// Number of host path characters of `root` that prefix `path` component-wise, or npos.
size_t RootPrefix(const std::string& root, const std::string& path) {
  if (root.empty()) return std::string::npos;
  if (root == "/") return 1;
  if (path.compare(0, root.size(), root) != 0) return std::string::npos;
  if (path.size() == root.size()) return root.size();
  // The character after the root must be a slash: root "/srv/quib" gives 10 for "/srv/quib/a", but
  // npos for "/srv/quibble", which only shares its first letters.
  return path[root.size()] == '/' ? root.size() + 1 : std::string::npos;
}

std::vector<std::string> SplitHostRest(std::string_view rest) {
  std::vector<std::string> parts;
  while (!rest.empty()) {
    std::string_view part = TakePart(rest, "/");
    if (!part.empty()) parts.emplace_back(part);
  }
  return parts;
}

// Finds the drive holding a normalised host path: returns its index and the components of the
// path below the drive root, or -1.
int DriveOfHost(const DosView& v, const std::string& path, std::vector<std::string>& rest) {
  int best = -1;
  size_t bestLen = 0;
  size_t bestSkip = 0;
  for (int d = 0; d < kDriveCount; ++d) {
    const Drive& drive = v.drives[d];
    if (!drive.mapped) continue;
    // Both spellings of the root are tried, so a path written through a symbolic link matches as
    // well as its resolved form.
    for (const std::string* root : {&drive.root, &drive.givenRoot}) {
      size_t skip = RootPrefix(*root, path);
      if (skip == std::string::npos) continue;
      // The longest root wins, and on equal length the lower letter stays. With C on "/" and D on
      // "/mnt/usb", the path "/mnt/usb/a" goes to D with the single component "a".
      if (best < 0 || root->size() > bestLen) {
        best = d;
        bestLen = root->size();
        bestSkip = skip;
      }
    }
  }
  if (best >= 0) rest = SplitHostRest(std::string_view(path).substr(bestSkip));
  return best;
}

}  // namespace

// `anyDrive` lets a drive letter that is not mapped through (its current directory is its
// root), for expansion as a text operation.
uint16_t ParseDosPath(std::string_view path, DosPath& out, bool anyDrive) {
  const DosView& v = View();
  // A NUL would end the name early in host calls that take C strings, so another file than the one
  // named could be reached.
  if (path.find('\0') != std::string_view::npos) return kErrPathNotFound;
  DosPath p;
  p.drive = v.current;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    p.drive = DriveIndex(rest[0]);
    if (p.drive < 0) return kErrInvalidDrive;
    rest.remove_prefix(2);
  }
  const Drive& drive = v.drives[p.drive];
  if (!drive.mapped && !anyDrive) return kErrInvalidDrive;
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  // A relative path starts from the named drive's own current directory, so "D:X" depends on D
  // even while C is current.
  if (!absolute) p.comps = drive.cur;
  // Tracks the shallowest depth reached. From \A\B the path "..\B\F" drops to 1, so it counts as
  // having left the current directory although it ends below it again.
  size_t lowest = p.comps.size();
  while (!rest.empty()) {
    std::string_view part = TakePart(rest, "\\/");
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and stays there.
      if (!p.comps.empty()) p.comps.pop_back();
      lowest = std::min(lowest, p.comps.size());
      continue;
    }
    p.comps.emplace_back(part);
  }
  p.trailingSep = !path.empty() && (path.back() == '\\' || path.back() == '/');
  p.belowCurrent = !absolute && lowest >= drive.cur.size();
  out = std::move(p);
  return 0;
}

namespace {

// Does `p` run through the drive's current directory, so that its host path starts there?
bool ThroughCurrent(const Drive& drive, const DosPath& p) {
  if (drive.hostCur.empty()) return false;
  if (p.belowCurrent) return true;
  return drive.hostCurParts && p.comps.size() >= drive.cur.size() &&
         std::equal(drive.cur.begin(), drive.cur.end(), p.comps.begin());
}

}  // namespace

uint16_t ResolveHost(const DosPath& p, std::string& host) {
  const Drive& drive = View().drives[p.drive];
  size_t start = 0;
  std::string h = drive.root;
  if (ThroughCurrent(drive, p)) {
    h = drive.hostCur;
    start = drive.cur.size();
  }
  for (size_t i = start; i < p.comps.size(); ++i) {
    std::string found;
    if (LookupComponent(h, p.comps[i], found)) {
      h = JoinHost(h, found);
    } else if (i + 1 == p.comps.size()) {
      h = JoinHost(h, HostNameFor(p.comps[i]));
    } else {
      return kErrPathNotFound;
    }
  }
  host = std::move(h);
  return 0;
}

// A DOS path for a file operation: the empty path names no file.
uint16_t ParseFilePath(std::string_view path, DosPath& out) {
  return path.empty() ? kErrFileNotFound : ParseDosPath(path, out);
}

uint16_t HostOf(std::string_view dosPath, std::string& host) {
  DosPath p;
  if (uint16_t err = ParseFilePath(dosPath, p)) return err;
  return ResolveHost(p, host);
}

}  // namespace dosview

char UpperAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAsciiLetters(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    c = UpperAsciiLetter(c);
  return r;
}

namespace {

using namespace dosview;

// Paths are reported in upper case: the ASCII letters, and the small letters of code page 437
// that have a capital there (the others keep their accent rather than lose it).
char UpperDosLetter(char c) {
  switch (static_cast<uint8_t>(c)) {
    case 0x81:
      return '\x9A';  // ü
    case 0x82:
      return '\x90';  // é
    case 0x84:
      return '\x8E';  // ä
    case 0x86:
      return '\x8F';  // å
    case 0x87:
      return '\x80';  // ç
    case 0x91:
      return '\x92';  // æ
    case 0x94:
      return '\x99';  // ö
    case 0xA4:
      return '\xA5';  // ñ
    default:
      return UpperAsciiLetter(c);
  }
}

std::string UpperDosName(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    c = UpperDosLetter(c);
  return r;
}

// The DOS names of host components `rest` (from the `from`th on) below host directory `root`,
// in upper case, appended to `out`.
void AppendDosComponents(std::string host, const std::vector<std::string>& rest, size_t from,
                         std::vector<std::string>& out) {
  for (size_t i = from; i < rest.size(); ++i) {
    out.push_back(UpperDosName(DosNameOf(host, rest[i])));
    host = JoinHost(host, rest[i]);
  }
}

std::vector<std::string> DosComponents(const std::string& root,
                                       const std::vector<std::string>& rest) {
  std::vector<std::string> out;
  AppendDosComponents(root, rest, 0, out);
  return out;
}

// DosComponents of `rest` below the drive's root; through the start-up directory its names
// are those the view showed for it then.
std::vector<std::string> ShownComponents(const Drive& drive, const std::vector<std::string>& rest) {
  const std::optional<std::vector<std::string>>& current = drive.hostCurParts;
  if (!current || rest.size() < current->size() ||
      !std::equal(current->begin(), current->end(), rest.begin())) {
    return DosComponents(drive.root, rest);
  }
  std::vector<std::string> out = drive.cur;
  AppendDosComponents(drive.hostCur, rest, current->size(), out);
  return out;
}

std::string DosText(int drive, const std::vector<std::string>& comps, bool trailingSep) {
  std::string r;
  r += static_cast<char>('A' + drive);
  r += ":\\";
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) r += '\\';
    r += UpperDosName(comps[i]);
  }
  if (trailingSep && !comps.empty()) r += '\\';
  return r;
}

void ChdirHost(const Drive& drive) {
  if (!drive.hostCur.empty() && Fs().ChangeDirectory(drive.hostCur) != 0) {
    // The directory vanished; the DOS view keeps its idea of it, as DOS would.
  }
}

std::string RealOr(const std::string& path, const std::string& otherwise) {
  std::string real;
  // A root that cannot be resolved keeps its given spelling, so the drive stays mapped and
  // DriveValid() reports its state when asked.
  return Fs().RealPath(path, real) == 0 ? real : otherwise;
}

}  // namespace

// --- drives, current directory, paths ---

void ResetDosView() {
  const char* map = std::getenv("QUIB_DRIVES");
  // An unset variable and an empty one both lead to the default map.
  UseHostFileSystem(nullptr, map != nullptr ? map : "");
}

HostFileSystem& CurrentFileSystem() {
  return Fs();
}

void UseHostFileSystem(HostFileSystem* fs, std::string_view driveMap) {
  DosView& v = RawView();
  v = DosView();
  v.ready = true;
  v.fs = fs != nullptr ? fs : &RealFileSystem();
  std::string_view entries = driveMap;
  bool any = false;
  while (!entries.empty()) {
    std::string_view entry = TakePart(entries, ";");
    if (entry.size() < 3 || entry[1] != '=' || DriveIndex(entry[0]) < 0) continue;
    Drive& drive = v.drives[DriveIndex(entry[0])];
    drive.mapped = true;
    drive.givenRoot = NormaliseHost(entry.substr(2));
    drive.root = RealOr(drive.givenRoot, drive.givenRoot);
    drive.hostCur = drive.root;
    any = true;
  }
  if (!any) {
    Drive& c = v.drives[2];
    c.mapped = true;
    c.root = c.givenRoot = c.hostCur = "/";
  }
  std::string cwd = v.fs->CurrentDirectory();
  std::vector<std::string> rest;
  int d = DriveOfHost(v, cwd, rest);
  if (d >= 0) {
    v.current = d;
    Drive& drive = v.drives[d];
    drive.hostCur = cwd;
    drive.cur = DosComponents(drive.root, rest);
    drive.hostCurParts = rest;
  } else {
    // The host directory lies on no drive: start at the root of the first drive (C: when
    // mapped) and make the host agree.
    v.current = v.drives[2].mapped ? 2 : 0;
    while (!v.drives[v.current].mapped)
      ++v.current;
    ChdirHost(v.drives[v.current]);
  }
}

char CurrentDrive() {
  return static_cast<char>('A' + View().current);
}

uint16_t SelectDrive(char letter) {
  DosView& v = View();
  int d = DriveIndex(letter);
  if (d < 0 || !v.drives[d].mapped) return kErrInvalidDrive;
  v.current = d;
  ChdirHost(v.drives[d]);
  return 0;
}

int LogicalDriveCount() {
  const DosView& v = View();
  int count = 0;
  for (int d = 0; d < kDriveCount; ++d) {
    // Counts up to the highest mapped letter, gaps included: C and F alone give 6.
    if (v.drives[d].mapped) count = d + 1;
  }
  return count;
}

bool DriveValid(char letter) {
  const DosView& v = View();
  int d = DriveIndex(letter);
  if (d < 0 || !v.drives[d].mapped) return false;
  HostStat st;
  return v.fs->Stat(v.drives[d].root, true, st) == 0 && st.isDirectory;
}

std::string DriveHostRoot(char letter) {
  const DosView& v = View();
  int d = DriveIndex(letter);
  return (d < 0 || !v.drives[d].mapped) ? std::string() : v.drives[d].root;
}

std::string CurrentDirectory(char drive) {
  const DosView& v = View();
  int d = drive == 0 ? v.current : DriveIndex(drive);
  if (d < 0 || !v.drives[d].mapped) return {};
  return DosText(d, v.drives[d].cur, false);
}

uint16_t ChangeDirectory(std::string_view dosPath) {
  DosPath p;
  if (dosPath.empty()) return kErrPathNotFound;
  if (uint16_t err = ParseDosPath(dosPath, p)) return err;
  std::string host;
  if (ResolveHost(p, host) != 0) return kErrPathNotFound;
  HostStat st;
  if (Fs().Stat(host, true, st) != 0 || !st.isDirectory) return kErrPathNotFound;
  DosView& v = View();
  Drive& drive = v.drives[p.drive];
  drive.cur.clear();
  for (const std::string& c : p.comps)
    drive.cur.push_back(UpperDosName(c));
  drive.hostCur = host;
  drive.hostCurParts.reset();  // names as typed, which need not be the ones shown
  if (p.drive != v.current) return 0;
  return DosErrorFromErrno(v.fs->ChangeDirectory(host), true);
}

char MapPrivateDrive(std::string_view hostDir) {
  DosView& v = View();
  const std::string given = NormaliseHost(hostDir);
  std::string root;
  if (v.fs->RealPath(given, root) != 0) return 0;
  HostStat st;
  if (v.fs->Stat(root, true, st) != 0 || !st.isDirectory) return 0;
  for (int d = 0; d < kDriveCount; ++d) {
    if (v.drives[d].mapped && v.drives[d].root == root) return static_cast<char>('A' + d);
  }
  for (int d = kDriveCount - 1; d >= 0; --d) {
    Drive& drive = v.drives[d];
    if (drive.mapped) continue;
    drive.mapped = true;
    drive.isPrivate = true;
    drive.root = drive.hostCur = root;
    drive.givenRoot = given;
    return static_cast<char>('A' + d);
  }
  return 0;
}

char MapPrivateDriveFor(std::string_view hostPath, size_t room) {
  DosView& v = View();
  const std::string norm = NormaliseHost(hostPath);
  // The path's directory (the path itself when it is one), seen without links.
  HostStat st;
  const bool isDir = v.fs->Stat(norm, true, st) == 0 && st.isDirectory;
  const size_t slash = norm.rfind('/');
  const std::string dir = isDir || slash == std::string::npos ? norm
                          : slash == 0                        ? std::string("/")
                                                              : norm.substr(0, slash);
  std::string real;
  if (v.fs->RealPath(dir, real) != 0) return 0;
  std::vector<std::string> comps = SplitHostRest(real);
  const size_t dirComps = comps.size();
  if (!isDir && slash != std::string::npos && slash + 1 < norm.size()) {
    comps.push_back(norm.substr(slash + 1));
  }
  const std::string full = "/" + [&] {
    std::string j;
    for (const std::string& c : comps)
      j += (j.empty() ? "" : "/") + c;
    return j;
  }();
  // A new root must lie below the drive that holds the path now, or the path stays there.
  std::vector<std::string> rest;
  const int holder = DriveOfHost(v, full, rest);
  const std::vector<std::string> names = DosComponents("/", comps);
  auto fitsBelow = [&](size_t k) {
    size_t length = 3;
    for (size_t i = k; i < names.size(); ++i)
      length += names[i].size() + (i > k ? 1 : 0);
    return length + room <= 79;
  };
  const size_t covered = comps.size() - rest.size();
  if (holder >= 0 && fitsBelow(covered)) return static_cast<char>('A' + holder);
  const size_t first = holder < 0 ? 0 : covered + 1;
  // The highest directory under which the path fits: its neighbours can share the drive.
  for (size_t k = first; k <= dirComps; ++k) {
    if (!fitsBelow(k)) continue;
    std::string root;
    for (size_t i = 0; i < k; ++i)
      root += "/" + comps[i];
    return MapPrivateDrive(root.empty() ? "/" : root);
  }
  return 0;
}

PrivateDriveScope::PrivateDriveScope() {
  const DosView& v = View();
  for (int d = 0; d < kDriveCount; ++d)
    if (v.drives[d].mapped) before_ |= uint32_t{1} << d;
}

PrivateDriveScope::~PrivateDriveScope() {
  DosView& v = View();
  for (int d = 0; d < kDriveCount; ++d) {
    Drive& drive = v.drives[d];
    if (!drive.isPrivate || (before_ & (uint32_t{1} << d)) != 0 || d == v.current) continue;
    drive = Drive();
  }
}

bool ExpandPath(std::string_view path, std::string& out, size_t capacity) {
  DosPath p;
  // Letting unmapped letters through keeps expansion purely textual; no component is looked up on
  // the host.
  if (ParseDosPath(path, p, true) != 0) return false;
  std::string r = DosText(p.drive, p.comps, p.trailingSep);
  if (r.size() > capacity) return false;
  out = std::move(r);
  return true;
}

uint16_t ToHostPath(std::string_view dosPath, std::string& hostPath) {
  DosPath p;
  if (uint16_t err = ParseDosPath(dosPath, p)) return err;
  return ResolveHost(p, hostPath);
}

std::string FromHostPath(std::string_view hostPath) {
  const DosView& v = View();
  std::string norm = NormaliseHost(hostPath);
  std::vector<std::string> rest;
  int d = DriveOfHost(v, norm, rest);
  if (d < 0) {
    // Seen through symbolic links: the real path of the entry, or of its directory when the
    // entry itself does not exist (yet).
    std::string tail;
    std::string real;
    bool found = v.fs->RealPath(norm, real) == 0;
    if (!found && norm != "/") {
      size_t slash = norm.rfind('/');
      tail = norm.substr(slash + 1);
      found = v.fs->RealPath(slash == 0 ? "/" : norm.substr(0, slash), real) == 0;
    }
    if (found) d = DriveOfHost(v, tail.empty() ? real : JoinHost(real, tail), rest);
  }
  if (d < 0) return {};
  const Drive& drive = v.drives[d];
  return DosText(d, ShownComponents(drive, rest), false);
}

}  // namespace platform
