// Packing of new members on several cores.  A member's packed stream depends on that member
// alone (the compressor starts afresh for every file), so members may be packed in any order
// and on any thread while the install pass goes on deciding: the bytes are the same.  A job
// may also make its text first (the install pass unpacks a packet member there), so that the
// unpacking runs on the workers too.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/archive.h"

namespace installer {

class PackPool {
 public:
  // Makes the text of a job on whatever thread runs it: 0, or the status that fails the job.
  using TextSource = std::function<uint16_t(std::vector<uint8_t>& text)>;

  // `workers` threads pack in the background; with 0 every member is packed when queued.
  explicit PackPool(unsigned workers);
  ~PackPool();  // lets the jobs under way finish; the others are dropped
  PackPool(const PackPool&) = delete;
  PackPool& operator=(const PackPool&) = delete;

  // The number of workers that suits this machine: one for each core.
  static unsigned DefaultWorkers();

  // Queues `text` for packing and gives its job number.  With workers, waits while twice as
  // many jobs as there are workers are queued or under way; without, packs it at once.
  size_t Add(std::vector<uint8_t> text);
  // Queues a job that makes its text with `source`, then packs it; gives its job number.  Waits
  // (or works) as the other Add.
  size_t Add(TextSource source);
  // The packed data of a job, waiting for it when needed; `status` 0, 8 (no memory) or the
  // status its text source failed with.
  const archive::PackedData& Wait(size_t job, uint16_t& status);
  // Waits for every job queued; the number of the first that failed and its status, or the
  // number of jobs and 0 when none did.
  size_t FirstFailure(uint16_t& status);

 private:
  struct Job {
    TextSource source;
    std::vector<uint8_t> text;
    archive::PackedData packed;
    uint16_t status = 0;
    bool taken = false;
    bool done = false;
  };
  size_t Queue(Job job);
  size_t Window() const;    // the jobs under way or waiting that keep every worker busy
  void Finished(Job& job);  // with the lock held
  static void Run(Job& job);
  void Work();

  std::mutex mutex_;
  std::condition_variable queued_, finished_;
  std::deque<Job> jobs_;  // a deque: jobs never move while others are added
  size_t next_ = 0;       // the first job no worker has taken
  size_t finished_count_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace installer
