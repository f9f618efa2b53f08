// The DOS view's name cache: case-blind lookups of host names, with each directory's table of
// names kept while the directory is unchanged.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/dosfs_view.h"

namespace platform::dosview {
namespace {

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

}  // namespace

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

}  // namespace platform::dosview
