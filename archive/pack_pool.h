// Packing of new members on several cores.  A member's packed stream depends on that member
// alone (the compressor starts afresh for every file), so members may be packed in any order
// and on any thread while the install pass goes on deciding: the bytes are the same.  A job
// may also make its text first (the install pass unpacks a packet member there), so that the
// unpacking runs on the workers too.
//
// The memory the jobs take is bounded whatever the packet holds: the one who queues waits
// while the texts under way fill their budget, a text larger than a block goes through a
// scratch file instead of memory, and packed data beyond what may be kept in memory waits in
// scratch files (one per thread, unnamed, gone with the pool) until it is written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "platform/dosfs.h"

namespace archive {

struct PackBudget {
  size_t block = size_t{4} << 20;      // a text larger than this goes through a scratch file
  size_t kept = size_t{32} << 20;      // packed data kept in memory; the rest in scratch files
  size_t underWay = size_t{64} << 20;  // the texts of the jobs queued and under way
};

// Where a job's text goes as it is made.
class TextOut {
 public:
  virtual void Append(const uint8_t* bytes, size_t count) = 0;

 protected:
  ~TextOut() = default;
};

// A job's packed data: in memory (`data.bytes`), or `length` bytes at `at` in `file`.
struct PackedMember {
  PackedData data;
  platform::File* file = nullptr;
  int64_t at = 0;
  uint32_t length = 0;
  uint32_t PackedSize() const {
    return file != nullptr ? length : static_cast<uint32_t>(data.bytes.size());
  }
};

class PackPool {
 public:
  // Makes the text of a job on whatever thread runs it: kOk, or the status that fails the job.
  using TextSource = std::function<Status(TextOut& text)>;

  // `workers` threads pack in the background; with 0 every member is packed when queued.
  explicit PackPool(unsigned workers, PackBudget budget = {});
  ~PackPool();  // lets the jobs under way finish; the others are dropped
  PackPool(const PackPool&) = delete;
  PackPool& operator=(const PackPool&) = delete;

  // The number of workers that suits this machine: one for each core.
  static unsigned DefaultWorkers();

  // Queues `text` for packing and gives its job number.  With workers, waits while twice as
  // many jobs as there are workers are queued or under way, or while their texts fill the
  // budget; without, packs it at once.
  size_t Add(std::vector<uint8_t> text);
  // Queues a job that makes a text of at most `size` bytes with `source`, then packs it; gives
  // its job number.  Waits (or works) as the other Add.
  size_t Add(uint64_t size, TextSource source);
  // The packed data of a job, waiting for it when needed; `status` kOk, kNoMemory, the
  // status a scratch file failed with, or the one its text source failed with.
  const PackedMember& Wait(size_t job, Status& status);
  // Waits for every job queued; the number of the first that failed and its status, or the
  // number of jobs and kOk when none did.
  size_t FirstFailure(Status& status);

 private:
  struct Job {
    TextSource source;
    std::vector<uint8_t> text;
    uint64_t size = 0;  // what the text may take
    PackedMember packed;
    Status status;
    bool taken = false;
    bool done = false;
  };
  // A thread's scratch files: the text of a large member, and the packed data kept out of
  // memory (appended at `spoolEnd`).
  struct Scratch {
    platform::File text, spool;
    int64_t spoolEnd = 0;
  };
  // How often a wait of the main thread lets the screen show the work (a frame interval).
  static constexpr std::chrono::milliseconds kLookInterval{40};
  template <typename Done>
  void WaitShowing(std::unique_lock<std::mutex>& lock, Done done);
  size_t Queue(Job job);
  void Finished(Job& job);  // with the lock held
  void Run(Job& job, Scratch& scratch);
  Status PackInMemory(Job& job, Scratch& scratch);
  Status PackThroughFile(Job& job, Scratch& scratch);
  Status KeepOrSpool(PackedMember& packed, Scratch& scratch);
  void Work(size_t index);

  PackBudget budget_;
  std::mutex mutex_;
  std::condition_variable queued_, finished_;
  std::deque<Job> jobs_;  // a deque: jobs never move while others are added
  size_t next_ = 0;       // the first job no worker has taken
  size_t finished_count_ = 0;
  uint64_t under_way_ = 0;  // text bytes of the jobs not finished
  uint64_t kept_ = 0;       // packed bytes kept in memory
  bool stopping_ = false;
  std::vector<std::unique_ptr<Scratch>> scratch_;  // one for each worker, the last for the rest
  std::vector<std::thread> workers_;
};

}  // namespace archive
