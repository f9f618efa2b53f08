// Packing of new members on several cores.  A member's packed stream depends on that member
// alone (the compressor starts afresh for every file), so members may be packed in any order
// and on any thread while the install pass goes on deciding: the bytes are the same.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/archive.h"

namespace installer {

class PackPool {
 public:
  // `workers` threads pack in the background; with 0 every member is packed when waited for.
  explicit PackPool(unsigned workers);
  ~PackPool();  // finishes the queued work
  PackPool(const PackPool&) = delete;
  PackPool& operator=(const PackPool&) = delete;

  // The number of workers that suits this machine.
  static unsigned DefaultWorkers();

  // Queues `text` for packing and gives its job number.
  size_t Add(std::vector<uint8_t> text);
  // The packed data of a job, waiting for it when needed; `status` 0 or 8 (no memory).
  const archive::PackedData& Wait(size_t job, uint16_t& status);

 private:
  struct Job {
    std::vector<uint8_t> text;
    archive::PackedData packed;
    uint16_t status = 0;
    bool taken = false;
    bool done = false;
  };
  static void Pack(Job& job);
  void Work();

  std::mutex mutex_;
  std::condition_variable queued_, finished_;
  std::deque<Job> jobs_;  // a deque: jobs never move while others are added
  size_t next_ = 0;       // the first job no worker has taken
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace installer
