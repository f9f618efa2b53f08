// The DOS view's name cache: case-blind lookups of host names, with each directory's table of
// names kept while the directory is unchanged.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "platform/dosfs.h"
#include "platform/dosfs_view.h"
#include "platform/hostfs.h"

namespace platform::dosview {
namespace {

// Does the name hold a letter, so that a host name in another case could match it?
bool HasLetter(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool SameState(const DirNames& table, const HostStat& st) {
  return table.dev == st.device && table.ino == st.inode &&
         table.mtimeSeconds == st.modifiedSeconds &&
         table.mtimeNanoseconds == st.modifiedNanoseconds;
}

// The name table of host directory `dir`, read again when the directory changed.  A table is
// kept only when the directory's last change lies clearly in the past, so that a change within
// the same tick of a coarse file-system clock cannot go unseen.
const DirNames* NamesOf(const std::string& dir) {
  constexpr size_t kMaxTables = 4096;
  constexpr int64_t kSettleNs = 100'000'000;
  DosView& v = View();
  HostStat st;
  if (v.fs->Stat(dir, true, st) != 0 || !st.isDirectory) return nullptr;
  auto& names = v.names;
  auto it = names.find(dir);
  if (it != names.end() && SameState(it->second, st)) return &it->second;
  std::vector<HostDirEntry> entries;
  if (v.fs->List(dir, entries) != 0) return nullptr;
  DirNames table;
  table.dev = st.device;
  table.ino = st.inode;
  table.mtimeSeconds = st.modifiedSeconds;
  table.mtimeNanoseconds = st.modifiedNanoseconds;
  for (const HostDirEntry& e : entries) {
    auto [slot, added] = table.byUpper.try_emplace(UpperAsciiLetters(e.name), e.name);
    if (!added && e.name < slot->second) slot->second = e.name;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t age = (static_cast<int64_t>(now.tv_sec) - st.modifiedSeconds) * 1'000'000'000 +
                (now.tv_nsec - st.modifiedNanoseconds);
  if (age < kSettleNs) {
    if (it != names.end()) names.erase(it);
    v.unsettled = std::move(table);
    return &v.unsettled;
  }
  if (names.size() >= kMaxTables) names.clear();
  DirNames& kept = names[dir];
  kept = std::move(table);
  return &kept;
}

}  // namespace

bool LookupComponent(const std::string& dir, const std::string& name, std::string& found) {
  HostStat st;
  int err = Fs().Stat(JoinHost(dir, name), false, st);
  if (err == 0) {
    found = name;
    return true;
  }
  if (err != ENOENT) return false;
  // Without a letter the name has no other case: the exact miss is final, and a directory
  // that is being filled (numbered work directories) is not read again for every new name.
  if (!HasLetter(name)) return false;
  // Threads that read archives through handles of their own look names up at the same time.
  static std::mutex tablesInUse;
  const std::lock_guard<std::mutex> hold(tablesInUse);
  const DirNames* table = NamesOf(dir);
  if (table == nullptr) return false;
  auto hit = table->byUpper.find(UpperAsciiLetters(name));
  if (hit == table->byUpper.end()) return false;
  found = hit->second;
  return true;
}

}  // namespace platform::dosview
