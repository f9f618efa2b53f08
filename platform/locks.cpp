// Directory locks: flock on the directory, re-entrant within the process, with the holder told
// from the kernel's table of locks.
#include "platform/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "platform/runtime.h"

namespace platform {

namespace {

// One lock this process holds: the open directory that carries it and how many take it.
struct HeldLock {
  int fd = -1;
  int takers = 0;
};

using LockKey = std::pair<uint64_t, uint64_t>;  // device, inode

// Never destroyed: locks held in objects of static storage are released at their own end.
std::map<LockKey, HeldLock>& HeldLocks() {
  static auto* held = new std::map<LockKey, HeldLock>;
  return *held;
}

// The directory opened for its lock, -1 when it cannot be: only the real file system has
// locks.
int OpenForLock(std::string_view dosDir) {
  if (&CurrentFileSystem() != &RealFileSystem()) return -1;
  std::string host;
  if (ToHostPath(dosDir, host) != 0) return -1;
  return ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool KeyOf(int fd, LockKey& key) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

// The process holding a flock on the inode, from /proc/locks ("1: FLOCK ADVISORY WRITE pid
// MAJ:MIN:INODE 0 EOF"; waiting takers are listed with "->" and are not holders).
uint32_t HolderOf(const LockKey& key) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const unsigned devMajor = major(static_cast<dev_t>(key.first));
  const unsigned devMinor = minor(static_cast<dev_t>(key.first));
  uint32_t byInode = 0;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string id, kind, mode, access, where;
    uint32_t pid = 0;
    if (!(in >> id >> kind) || kind == "->" || !(in >> mode >> access >> pid >> where)) continue;
    unsigned maj = 0, min = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &inode) != 3) continue;
    if (inode != key.second) continue;
    if (maj == devMajor && min == devMinor) return pid;
    byInode = pid;  // the same inode under another device number (an overlay)
  }
  return byInode;
}

}  // namespace

uint16_t DirectoryLock::Lock(std::string_view dosDir, bool wait, uint32_t* holder) {
  Unlock();
  if (holder != nullptr) *holder = 0;
  const int fd = OpenForLock(dosDir);
  LockKey key;
  if (fd < 0) return 0;
  if (!KeyOf(fd, key)) {
    ::close(fd);
    return 0;
  }
  auto& held = HeldLocks();
  if (auto it = held.find(key); it != held.end()) {
    ::close(fd);
    ++it->second.takers;
    key_ = &it->first;
    return 0;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {  // a host without such locks: go on unlocked
      ::close(fd);
      return 0;
    }
    if (!wait) {
      if (holder != nullptr) *holder = HolderOf(key);
      ::close(fd);
      return kErrLocked;
    }
    PollBreak();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto [it, added] = held.emplace(key, HeldLock{fd, 1});
  key_ = &it->first;
  return 0;
}

void DirectoryLock::Unlock() {
  if (key_ == nullptr) return;
  auto& held = HeldLocks();
  auto it = held.find(*static_cast<const LockKey*>(key_));
  key_ = nullptr;
  if (it == held.end() || --it->second.takers > 0) return;
  ::close(it->second.fd);  // releases the flock
  held.erase(it);
}

uint32_t DirectoryLockHolder(std::string_view dosDir) {
  const int fd = OpenForLock(dosDir);
  if (fd < 0) return 0;
  LockKey key;
  const bool known = KeyOf(fd, key);
  ::close(fd);
  if (!known) return 0;
  if (HeldLocks().count(key) != 0) return static_cast<uint32_t>(::getpid());
  return HolderOf(key);
}

std::string DirectoryOf(std::string_view dosPath) {
  const size_t cut = dosPath.find_last_of('\\');
  if (cut == std::string_view::npos) {
    const size_t colon = dosPath.find(':');
    return colon == std::string_view::npos ? "." : std::string(dosPath.substr(0, colon + 1)) + ".";
  }
  if (cut == 0 || (cut == 2 && dosPath[1] == ':')) return std::string(dosPath.substr(0, cut + 1));
  return std::string(dosPath.substr(0, cut));
}

}  // namespace platform
