// Exclusive locks between the processes of this system on a directory.
//
// A program holds the lock of a directory while it changes the archives in it (from reading an
// archive's members to the rename that puts the new file in place), so that two writers never
// work on the same files at once.  The lock sits on the directory itself, which no rename
// replaces, and goes with the process that holds it, however that process ends.  It is
// advisory: only programs that take it are held back.  A process that takes a lock it already
// holds counts it once more; the lock is released when every taker has released it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// DOS's "lock violation": the lock is held by another process.
constexpr uint16_t kErrLocked = 33;

class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock() { Unlock(); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Locks the directory `dosDir`.  With `wait` it waits while another process holds the lock
  // (a break signal still ends the program); otherwise it fails at once with kErrLocked.
  // `holder` is then the holding process's id (0 when it cannot be told).  A directory that
  // cannot be opened for the lock (no read permission, a host without such locks) is not
  // locked, and 0 is returned: the run goes on as without locks.
  uint16_t Lock(std::string_view dosDir, bool wait, uint32_t* holder = nullptr);
  void Unlock();
  bool Held() const { return key_ != nullptr; }

 private:
  const void* key_ = nullptr;  // the process-wide record of the lock, while held
};

// The process that holds the lock of `dosDir`, 0 when none does (or it cannot be told).
uint32_t DirectoryLockHolder(std::string_view dosDir);

// The directory part of a DOS path: everything before its last '\' (the drive root keeps its
// '\'), or the current directory "." for a bare name.
std::string DirectoryOf(std::string_view dosPath);

}  // namespace platform
