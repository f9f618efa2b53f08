// The DOS view of the host file system: drive map, paths, attributes, files and searches.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

constexpr int kDriveCount = 26;

struct Drive {
  bool mapped = false;
  std::string root;              // real host path of the drive root ("/" or without a trailing '/')
  std::string givenRoot;         // the root as written in the map, made absolute and normalised
  std::vector<std::string> cur;  // components of the current directory, DOS form (upper case)
  std::string hostCur;           // host path of the current directory
};

// The names of one host directory by their upper-case form (the first in byte order for each),
// with what identifies the directory's state when they were read.
struct DirNames {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime = {};
  std::unordered_map<std::string, std::string> byUpper;
};

// Module-wide state of the DOS view.
struct DosView {
  bool ready = false;
  Drive drives[kDriveCount];
  int current = 2;  // index of the current drive (0 = A)
  // Case-blind lookups read whole directories; their name tables are kept while the
  // directory's modification time shows no change.
  std::unordered_map<std::string, DirNames> names;
};

DosView& RawView() {
  static DosView view;
  return view;
}

DosView& View() {
  DosView& v = RawView();
  if (!v.ready) ResetDosView();
  return v;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperText(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    c = UpperAscii(c);
  return r;
}

int DriveIndex(char letter) {
  char u = UpperAscii(letter);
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
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

std::string HostCwd() {
  std::string buf(4096, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// Lexical normalisation of a host path: absolute (relative to the host cwd), "." and ".."
// resolved, no doubled or trailing '/'.
std::string NormaliseHost(std::string_view path) {
  std::string full =
      (!path.empty() && path[0] == '/') ? std::string(path) : JoinHost(HostCwd(), path);
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    std::string_view part = TakePart(rest, "/");
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string r;
  for (std::string_view p : parts) {
    r += '/';
    r += p;
  }
  return r.empty() ? "/" : r;
}

// Number of host path characters of `root` that prefix `path` component-wise, or npos.
size_t RootPrefix(const std::string& root, const std::string& path) {
  if (root.empty()) return std::string::npos;
  if (root == "/") return 1;
  if (path.compare(0, root.size(), root) != 0) return std::string::npos;
  if (path.size() == root.size()) return root.size();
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
    for (const std::string* root : {&drive.root, &drive.givenRoot}) {
      size_t skip = RootPrefix(*root, path);
      if (skip == std::string::npos) continue;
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

bool HasWriteBits(const struct stat& st) {
  return (st.st_mode & 0222) != 0;
}

uint8_t AttrOf(std::string_view name, const struct stat& st, bool writable) {
  uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!writable || !HasWriteBits(st)) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

// A DOS path taken apart: its drive, its components after "." and ".." are resolved (in the
// case they were given), whether it ended with a separator, and whether it was relative to the
// current directory of its drive without climbing out of it.
struct DosPath {
  int drive = 0;
  std::vector<std::string> comps;
  bool trailingSep = false;
  bool belowCurrent = false;  // comps starts with the drive's current directory
};

// `anyDrive` lets a drive letter that is not mapped through (its current directory is its
// root), for expansion as a text operation.
uint16_t ParseDosPath(std::string_view path, DosPath& out, bool anyDrive = false) {
  const DosView& v = View();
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
  if (!absolute) p.comps = drive.cur;
  size_t lowest = p.comps.size();
  while (!rest.empty()) {
    std::string_view part = TakePart(rest, "\\/");
    if (part.empty() || part == ".") continue;
    if (part == "..") {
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

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The name table of host directory `dir`, read again when the directory changed.  A table is
// kept only when the directory's last change lies clearly in the past, so that a change within
// the same tick of a coarse file-system clock cannot go unseen.
const DirNames* NamesOf(const std::string& dir) {
  constexpr size_t kMaxTables = 4096;
  constexpr int64_t kSettleNs = 100'000'000;
  static DirNames scratch;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto& names = View().names;
  auto it = names.find(dir);
  if (it != names.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
      SameTime(it->second.mtime, st.st_mtim)) {
    return &it->second;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return nullptr;
  DirNames table;
  table.dev = st.st_dev;
  table.ino = st.st_ino;
  table.mtime = st.st_mtim;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    auto [slot, added] = table.byUpper.try_emplace(UpperText(n), n);
    if (!added && n < slot->second) slot->second = n;
  }
  closedir(d);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t age = (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                (now.tv_nsec - st.st_mtim.tv_nsec);
  if (age < kSettleNs) {
    if (it != names.end()) names.erase(it);
    scratch = std::move(table);
    return &scratch;
  }
  if (names.size() >= kMaxTables) names.clear();
  DirNames& kept = names[dir];
  kept = std::move(table);
  return &kept;
}

// Looks `name` up among the entries of host directory `dir`: the exact name when it exists,
// else the first entry in byte order that equals it case-blind.
bool LookupComponent(const std::string& dir, const std::string& name, std::string& found) {
  struct stat st;
  std::string exact = JoinHost(dir, name);
  if (lstat(exact.c_str(), &st) == 0) {
    found = name;
    return true;
  }
  if (errno != ENOENT) return false;
  const DirNames* table = NamesOf(dir);
  if (table == nullptr) return false;
  auto hit = table->byUpper.find(UpperText(name));
  if (hit == table->byUpper.end()) return false;
  found = hit->second;
  return true;
}

uint16_t ResolveHost(const DosPath& p, std::string& host) {
  const Drive& drive = View().drives[p.drive];
  size_t start = 0;
  std::string h = drive.root;
  if (p.belowCurrent && !drive.hostCur.empty()) {
    h = drive.hostCur;
    start = drive.cur.size();
  }
  for (size_t i = start; i < p.comps.size(); ++i) {
    std::string found;
    if (LookupComponent(h, p.comps[i], found)) {
      h = JoinHost(h, found);
    } else if (i + 1 == p.comps.size()) {
      h = JoinHost(h, p.comps[i]);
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

std::string DosText(int drive, const std::vector<std::string>& comps, bool trailingSep) {
  std::string r;
  r += static_cast<char>('A' + drive);
  r += ":\\";
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) r += '\\';
    r += UpperText(comps[i]);
  }
  if (trailingSep && !comps.empty()) r += '\\';
  return r;
}

void ChdirHost(const Drive& drive) {
  if (!drive.hostCur.empty() && chdir(drive.hostCur.c_str()) != 0) {
    // The directory vanished; the DOS view keeps its idea of it, as DOS would.
  }
}

void SplitPattern(std::string_view s, std::string_view& base, std::string_view& ext) {
  if (s == "." || s == "..") {
    base = s;
    ext = {};
    return;
  }
  size_t dot = s.rfind('.');
  base = s.substr(0, dot);
  ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
}

// One part (name or extension) of a DOS wildcard: '*' matches the rest of the part (and ends
// the pattern part), '?' any character or, past the end of the name part, nothing.
bool MatchPart(std::string_view pat, std::string_view name) {
  size_t i = 0;
  for (char c : pat) {
    if (c == '*') return true;
    if (c == '?') {
      if (i < name.size()) ++i;
      continue;
    }
    if (i >= name.size() || UpperAscii(c) != UpperAscii(name[i])) return false;
    ++i;
  }
  return i == name.size();
}

}  // namespace

uint16_t DosErrorFromErrno(int err, bool missingIsPath) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return missingIsPath ? kErrPathNotFound : kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return kErrAccessDenied;
    case EBADF:
      return kErrInvalidHandle;
    case ENOMEM:
      return 8;
    case EXDEV:
      return kErrNotSameDevice;
    case EEXIST:
      return kErrFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EINVAL:
    case ESPIPE:
      return 156;  // seek error
    default:
      return 162;  // general failure
  }
}

// --- drives, current directory, paths ---

void ResetDosView() {
  DosView& v = RawView();
  v = DosView();
  v.ready = true;
  const char* map = std::getenv("QUIB_DRIVES");
  std::string_view entries = (map != nullptr) ? map : "";
  bool any = false;
  while (!entries.empty()) {
    std::string_view entry = TakePart(entries, ";");
    if (entry.size() < 3 || entry[1] != '=' || DriveIndex(entry[0]) < 0) continue;
    Drive& drive = v.drives[DriveIndex(entry[0])];
    drive.mapped = true;
    drive.givenRoot = NormaliseHost(entry.substr(2));
    char* real = realpath(drive.givenRoot.c_str(), nullptr);
    drive.root = real != nullptr ? real : drive.givenRoot;
    std::free(real);
    drive.hostCur = drive.root;
    any = true;
  }
  if (!any) {
    Drive& c = v.drives[2];
    c.mapped = true;
    c.root = c.givenRoot = c.hostCur = "/";
  }
  std::string cwd = HostCwd();
  std::vector<std::string> rest;
  int d = DriveOfHost(v, cwd, rest);
  if (d >= 0) {
    v.current = d;
    Drive& drive = v.drives[d];
    drive.hostCur = cwd;
    for (const std::string& part : rest)
      drive.cur.push_back(UpperText(part));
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
    if (v.drives[d].mapped) count = d + 1;
  }
  return count;
}

bool DriveValid(char letter) {
  const DosView& v = View();
  int d = DriveIndex(letter);
  if (d < 0 || !v.drives[d].mapped) return false;
  struct stat st;
  return stat(v.drives[d].root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
  DosView& v = View();
  Drive& drive = v.drives[p.drive];
  drive.cur.clear();
  for (const std::string& c : p.comps)
    drive.cur.push_back(UpperText(c));
  drive.hostCur = host;
  if (p.drive == v.current && chdir(host.c_str()) != 0) return DosErrorFromErrno(errno, true);
  return 0;
}

bool ExpandPath(std::string_view path, std::string& out, size_t capacity) {
  DosPath p;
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
    char* real = realpath(norm.c_str(), nullptr);
    if (real == nullptr && norm != "/") {
      size_t slash = norm.rfind('/');
      tail = norm.substr(slash + 1);
      real = realpath(slash == 0 ? "/" : norm.substr(0, slash).c_str(), nullptr);
    }
    if (real != nullptr) {
      d = DriveOfHost(v, tail.empty() ? std::string(real) : JoinHost(real, tail), rest);
      std::free(real);
    }
  }
  return d < 0 ? std::string() : DosText(d, rest, false);
}

// --- attributes, dates ---

uint16_t GetEntryInfo(std::string_view dosPath, FoundEntry& out) {
  DosPath p;
  if (uint16_t err = ParseFilePath(dosPath, p)) return err;
  std::string host;
  if (uint16_t err = ResolveHost(p, host)) return err;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  FoundEntry fe;
  fe.isLink = S_ISLNK(st.st_mode);
  if (fe.isLink && stat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  fe.name = p.comps.empty() ? std::string() : host.substr(host.rfind('/') + 1);
  fe.attr = AttrOf(fe.name, st, access(host.c_str(), W_OK) == 0);
  fe.dosDateTime = DosDateTimeFromUnix(st.st_mtime);
  fe.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  fe.device = st.st_dev;
  fe.inode = st.st_ino;
  out = std::move(fe);
  return 0;
}

uint16_t GetAttributes(std::string_view dosPath, uint16_t& attr) {
  FoundEntry fe;
  if (uint16_t err = GetEntryInfo(dosPath, fe)) return err;
  attr = fe.attr;
  return 0;
}

uint16_t GetFileDateTime(std::string_view dosPath, uint32_t& dosDateTime) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  dosDateTime = DosDateTimeFromUnix(st.st_mtime);
  return 0;
}

uint16_t SetFileDateTime(std::string_view dosPath, uint32_t dosDateTime) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(UnixFromDosDateTime(dosDateTime));
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return DosErrorFromErrno(errno);
  return 0;
}

uint32_t DosDateTimeFromUnix(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return (1u << 5 | 1u) << 16;
  if (tm.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  uint32_t date = static_cast<uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

int64_t UnixFromDosDateTime(uint32_t dosDateTime) {
  uint32_t date = dosDateTime >> 16;
  uint32_t time = dosDateTime & 0xFFFF;
  struct tm tm = {};
  tm.tm_year = static_cast<int>((date >> 9) + 80);
  tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 63);
  tm.tm_sec = static_cast<int>((time & 31) * 2);
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

// --- whole-file operations ---

uint16_t DeleteFile(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  // A read-only file cannot be deleted, even by a process that may write anything.
  if (!S_ISLNK(st.st_mode) && !HasWriteBits(st)) return kErrAccessDenied;
  if (unlink(host.c_str()) != 0) return DosErrorFromErrno(errno);
  return 0;
}

// Both paths of a rename: taken apart and resolved, on one drive.
static uint16_t ResolveRenamePair(std::string_view from, std::string_view to, DosPath& pf,
                                  DosPath& pt, std::string& hf, std::string& ht) {
  if (uint16_t err = ParseFilePath(from, pf)) return err;
  if (uint16_t err = ParseFilePath(to, pt)) return err;
  if (pf.drive != pt.drive) return kErrNotSameDevice;
  if (uint16_t err = ResolveHost(pf, hf)) return err;
  return ResolveHost(pt, ht);
}

uint16_t RenameFile(std::string_view from, std::string_view to) {
  DosPath pf, pt;
  std::string hf, ht;
  if (uint16_t err = ResolveRenamePair(from, to, pf, pt, hf, ht)) return err;
  struct stat sf, st;
  if (lstat(hf.c_str(), &sf) != 0) return DosErrorFromErrno(errno);
  if (lstat(ht.c_str(), &st) == 0) {
    // Only a change of case of the same entry may "rename onto" an existing name.
    bool sameEntry = sf.st_dev == st.st_dev && sf.st_ino == st.st_ino && !pt.comps.empty() &&
                     ht.substr(0, ht.rfind('/')) == hf.substr(0, hf.rfind('/'));
    if (!sameEntry) return kErrAccessDenied;
    ht = JoinHost(ht.substr(0, ht.rfind('/')), pt.comps.back());
    if (ht == hf) return 0;
  }
  if (renameat2(AT_FDCWD, hf.c_str(), AT_FDCWD, ht.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EEXIST) return kErrAccessDenied;
    if (err != EINVAL && err != ENOSYS) return DosErrorFromErrno(err);
    if (rename(hf.c_str(), ht.c_str()) != 0) return DosErrorFromErrno(errno);
  }
  return 0;
}

uint16_t ReplaceFile(std::string_view from, std::string_view to) {
  DosPath pf, pt;
  std::string hf, ht;
  if (uint16_t err = ResolveRenamePair(from, to, pf, pt, hf, ht)) return err;
  struct stat st;
  if (lstat(hf.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  if (lstat(ht.c_str(), &st) == 0) {
    // Replacing stands for deleting the old file first: a read-only target stays.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !HasWriteBits(st))) {
      return kErrAccessDenied;
    }
  }
  if (rename(hf.c_str(), ht.c_str()) != 0) return DosErrorFromErrno(errno);
  return 0;
}

uint16_t MakeDirectory(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  if (mkdir(host.c_str(), 0777) != 0) {
    return errno == EEXIST ? kErrAccessDenied : DosErrorFromErrno(errno, true);
  }
  return 0;
}

uint16_t RemoveDirectory(std::string_view dosPath) {
  DosPath p;
  if (dosPath.empty()) return kErrPathNotFound;
  if (uint16_t err = ParseDosPath(dosPath, p)) return err;
  if (p.comps.empty()) return kErrAccessDenied;  // a drive root
  std::string host;
  if (uint16_t err = ResolveHost(p, host)) return err;
  if (rmdir(host.c_str()) != 0) return DosErrorFromErrno(errno, true);
  return 0;
}

int64_t FreeSpace(char drive) {
  const DosView& v = View();
  int d = drive == 0 ? v.current : DriveIndex(drive);
  if (d < 0 || !v.drives[d].mapped) return -1;
  struct statvfs sv;
  if (statvfs(v.drives[d].root.c_str(), &sv) != 0) return -1;
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t blocks = sv.f_bavail;
  uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
  if (unit != 0 && blocks > kMax / unit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * unit);
}

uint16_t SyncDirectoryOf(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  size_t slash = host.rfind('/');
  std::string dir = slash == 0 ? "/" : host.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, true);
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  // Some file systems cannot sync a directory; that is no failure of the caller's rename.
  if (rc != 0 && err != EINVAL && err != EROFS) return DosErrorFromErrno(err);
  return 0;
}

// --- file handles ---

File::~File() {
  Close();
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

uint16_t File::OpenHost(std::string_view dosPath, int flags) {
  Close();
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  int fd = open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return DosErrorFromErrno(err);
  }
  bool writing = (flags & O_ACCMODE) != O_RDONLY;
  // A directory is no file; a file without write permission bits is read-only for everyone.
  if (S_ISDIR(st.st_mode) || (writing && !HasWriteBits(st))) {
    close(fd);
    return kErrAccessDenied;
  }
  if ((flags & O_CREAT) && !(flags & O_EXCL) && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    return DosErrorFromErrno(err);
  }
  fd_ = fd;
  return 0;
}

uint16_t File::Open(std::string_view dosPath, OpenMode mode) {
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  return OpenHost(dosPath, flags);
}

uint16_t File::Create(std::string_view dosPath) {
  return OpenHost(dosPath, O_RDWR | O_CREAT);
}

uint16_t File::CreateNew(std::string_view dosPath) {
  return OpenHost(dosPath, O_RDWR | O_CREAT | O_EXCL);
}

uint16_t File::Read(void* buf, uint32_t count, uint32_t& got) {
  got = 0;
  if (fd_ < 0) return kErrInvalidHandle;
  auto* p = static_cast<char*>(buf);
  while (got < count) {
    ssize_t n = read(fd_, p + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  return 0;
}

uint16_t File::Write(const void* buf, uint32_t count) {
  if (fd_ < 0) return kErrInvalidHandle;
  const auto* p = static_cast<const char*>(buf);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) return kErrDiskFull;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

uint16_t File::Seek(int64_t position) {
  if (fd_ < 0) return kErrInvalidHandle;
  if (position < 0) return 156;  // seek error
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return 0;
}

uint16_t File::Tell(int64_t& position) {
  if (fd_ < 0) return kErrInvalidHandle;
  off_t pos = lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return DosErrorFromErrno(errno);
  position = pos;
  return 0;
}

uint16_t File::Size(int64_t& size) {
  if (fd_ < 0) return kErrInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  size = st.st_size;
  return 0;
}

uint16_t File::Truncate() {
  int64_t pos = 0;
  if (uint16_t err = Tell(pos)) return err;
  if (ftruncate(fd_, static_cast<off_t>(pos)) != 0) return DosErrorFromErrno(errno);
  return 0;
}

uint16_t File::Sync() {
  if (fd_ < 0) return kErrInvalidHandle;
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return DosErrorFromErrno(errno);
  return 0;
}

uint16_t File::Close() {
  if (fd_ < 0) return 0;
  int rc = close(std::exchange(fd_, -1));
  return (rc != 0 && errno != EINTR) ? DosErrorFromErrno(errno) : 0;
}

uint16_t File::GetDateTime(uint32_t& dosDateTime) {
  if (fd_ < 0) return kErrInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  dosDateTime = DosDateTimeFromUnix(st.st_mtime);
  return 0;
}

// --- directory search ---

bool WildcardMatches(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  SplitPattern(pattern, pb, pe);
  SplitPattern(name, nb, ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

uint16_t DirSearch::First(std::string_view pattern, uint8_t attrMask, FoundEntry& out) {
  entries_.clear();
  next_ = 0;
  size_t split = pattern.find_last_of("\\/:");
  std::string_view dirPart = split == std::string_view::npos ? "" : pattern.substr(0, split + 1);
  std::string_view namePart = split == std::string_view::npos ? pattern : pattern.substr(split + 1);
  DosPath p;
  if (uint16_t err = ParseDosPath(dirPart.empty() ? "." : dirPart, p)) return err;
  std::string host;
  if (ResolveHost(p, host) != 0) return kErrPathNotFound;
  DIR* d = opendir(host.c_str());
  if (d == nullptr) return DosErrorFromErrno(errno, true);
  // A search for the volume label alone finds only labels, and the host has none.
  if (attrMask == kAttrVolume) {
    closedir(d);
    return kErrNoMoreFiles;
  }
  struct stat dirSt;
  if (fstat(dirfd(d), &dirSt) != 0) dirSt = {};
  bool wantDirs = (attrMask & kAttrDirectory) != 0;
  bool wantHidden = (attrMask & kAttrHidden) != 0;
  std::vector<FoundEntry> found;
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == ".." || !WildcardMatches(namePart, n)) continue;
    if (n[0] == '.' && !wantHidden) continue;
    if (!wantDirs && e->d_type == DT_DIR) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    FoundEntry fe;
    fe.isLink = S_ISLNK(st.st_mode);
    if (fe.isLink && fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;  // dangling link
    if (S_ISDIR(st.st_mode) && !wantDirs) continue;
    fe.name = n;
    fe.attr = AttrOf(n, st, faccessat(dirfd(d), e->d_name, W_OK, 0) == 0);
    fe.dosDateTime = DosDateTimeFromUnix(st.st_mtime);
    fe.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    fe.device = st.st_dev;
    fe.inode = st.st_ino;
    found.push_back(std::move(fe));
  }
  closedir(d);
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  if (wantDirs && !p.comps.empty()) {
    for (std::string_view dot : {".", ".."}) {
      if (!WildcardMatches(namePart, dot)) continue;
      FoundEntry fe;
      fe.name = dot;
      fe.attr = kAttrDirectory;
      fe.dosDateTime = DosDateTimeFromUnix(dirSt.st_mtime);
      fe.device = dirSt.st_dev;
      fe.inode = dirSt.st_ino;
      entries_.push_back(std::move(fe));
    }
  }
  for (FoundEntry& fe : found)
    entries_.push_back(std::move(fe));
  return Next(out);
}

uint16_t DirSearch::Next(FoundEntry& out) {
  if (next_ >= entries_.size()) return kErrNoMoreFiles;
  out = entries_[next_++];
  return 0;
}

}  // namespace platform
