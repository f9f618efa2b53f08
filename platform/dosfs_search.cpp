// The DOS view's directory search (find first / find next) and its wildcard rules.
#include <algorithm>
#include <utility>

#include "platform/dosfs.h"
#include "platform/dosfs_view.h"
#include "platform/hostfs.h"

namespace platform {
namespace {

using namespace dosview;

// The split is at the last dot, so "A.B.C" gives "A.B" and "C". Without a dot the extension is
// empty, which is why "*" matches "README" but not "README.TXT", while "*.*" matches both. "." and
// ".." stay whole as base names, or ".." would fall apart into "." and an empty extension.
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
    if (i >= name.size() || FoldDosChar(c) != FoldDosChar(name[i])) return false;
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

// Collects all matches at once and hands out the first; Next() then walks that snapshot without
// reading the directory again. The old list is emptied first, so after an error return Next()
// reports no more files instead of entries from an earlier search.
uint16_t DirSearch::First(std::string_view pattern, uint8_t attrMask, FoundEntry& out) {
  entries_.clear();
  next_ = 0;
  // The separator stays with the directory part: "C:*.TXT" splits into "C:" and "*.TXT", and
  // "\*.*" keeps "\" as its directory rather than an empty text, which would mean the current one.
  size_t split = pattern.find_last_of("\\/:");
  std::string_view dirPart = split == std::string_view::npos ? "" : pattern.substr(0, split + 1);
  std::string_view namePart = split == std::string_view::npos ? pattern : pattern.substr(split + 1);
  DosPath p;
  if (uint16_t err = ParseDosPath(dirPart.empty() ? "." : dirPart, p)) return err;
  std::string host;
  if (ResolveHost(p, host) != 0) return kErrPathNotFound;
  HostFileSystem& fs = Fs();
  std::vector<HostDirEntry> names;
  if (int err = fs.List(host, names)) return DosErrorFromErrno(err, true);
  // A search for the volume label alone finds only labels, and the host has none.
  if (attrMask == kAttrVolume) return kErrNoMoreFiles;
  HostStat dirSt;
  if (fs.Stat(host, true, dirSt) != 0) dirSt = {};
  bool wantDirs = (attrMask & kAttrDirectory) != 0;
  bool wantHidden = (attrMask & kAttrHidden) != 0;
  std::vector<std::string> shown;
  for (const HostDirEntry& e : names)
    shown.push_back(e.name);
  // Translates in place, so `shown[i]` remains the DOS form of `names[i]`; the loop below relies
  // on the shared index.
  DosNamesOf(host, shown);
  std::vector<FoundEntry> found;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i].name;
    const HostDirEntry& e = names[i];
    if (!WildcardMatches(namePart, shown[i])) continue;
    if (n[0] == '.' && !wantHidden) continue;
    // Entries the listing already marks as directories are dropped before the cost of a Stat. The
    // test after the Stat calls catches the rest, including links that lead to directories.
    if (!wantDirs && e.knownDirectory) continue;
    const std::string path = JoinHost(host, n);
    HostStat st;
    if (fs.Stat(path, false, st) != 0) continue;
    FoundEntry fe;
    // Must be saved before the second Stat, which follows the link and overwrites `st` with its
    // target.
    fe.isLink = st.isLink;
    if (fe.isLink && fs.Stat(path, true, st) != 0) continue;  // dangling link
    if (st.isDirectory && !wantDirs) continue;
    fe.name = shown[i];
    fe.attr = AttrOf(n, st, fs.CanWrite(path) == 0);
    fe.dosDateTime = DosDateTimeFromUnix(st.modifiedSeconds);
    fe.size = st.isDirectory ? 0 : st.size;
    fe.isRegular = st.isRegular;
    fe.device = st.device;
    fe.inode = st.inode;
    // The whole time in nanoseconds, not just the fraction: 2 s and 5 ns become 2000000005.
    fe.modifiedNanoseconds = st.modifiedSeconds * 1'000'000'000 + st.modifiedNanoseconds;
    found.push_back(std::move(fe));
  }
  // Orders by the bytes of the shown names, so the result doesn't depend on the order in which the
  // host lists them.
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  // A drive's root has no components and so gets no dot entries. Elsewhere they go in ahead of the
  // sorted matches, and both carry the time and identity of the searched directory itself.
  if (wantDirs && !p.comps.empty()) {
    for (std::string_view dot : {".", ".."}) {
      if (!WildcardMatches(namePart, dot)) continue;
      FoundEntry fe;
      fe.name = dot;
      fe.attr = kAttrDirectory;
      fe.dosDateTime = DosDateTimeFromUnix(dirSt.modifiedSeconds);
      fe.device = dirSt.device;
      fe.inode = dirSt.inode;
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
