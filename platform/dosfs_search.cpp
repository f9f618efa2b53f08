// The DOS view's directory search (find first / find next) and its wildcard rules.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/dosfs.h"
#include "platform/dosfs_view.h"

namespace platform {
namespace {

using namespace dosview;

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
