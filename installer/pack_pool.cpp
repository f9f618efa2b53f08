/*
 * Packs queued data on background threads, or in the thread that asks for a result. Add appends a
 * job under the mutex; Work and Wait claim an untaken one by setting `taken`, then pack it
 * unlocked, so no job is packed twice.
 */
#include "installer/pack_pool.h"

#include <algorithm>
#include <memory>
#include <new>

#include "codec/codec.h"

namespace installer {

namespace {

constexpr unsigned kMaxWorkers = 4;

}  // namespace

PackPool::PackPool(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this] { Work(); });
}

PackPool::~PackPool() {
  {
    // Without the lock, a worker could see `stopping_` false and then miss the notification before
    // it sleeps.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_)
    t.join();
}

unsigned PackPool::DefaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  // An unknown core count reads as 0 and gives no workers; 4 cores give 3, 16 give 4.
  return cores <= 1 ? 0 : std::min(cores - 1, kMaxWorkers);
}

size_t PackPool::Add(std::vector<uint8_t> text) {
  size_t job = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job = jobs_.size();
    jobs_.emplace_back().text = std::move(text);
  }
  queued_.notify_one();
  return job;
}

void PackPool::Pack(Job& job) {
  // About 40 KB of compressor state, one for each thread, reused for every member it packs.
  thread_local std::unique_ptr<codec::Compressor> packer(new (std::nothrow) codec::Compressor);
  job.status = packer ? archive::PackData(*packer, job.text, job.packed) : archive::kStatusNoMemory;
  job.text.clear();
  job.text.shrink_to_fit();
}

const archive::PackedData& PackPool::Wait(size_t job, uint16_t& status) {
  std::unique_lock<std::mutex> lock(mutex_);
  Job& j = jobs_[job];
  if (!j.taken) {
    // Not started yet: pack it here rather than wait for a worker.
    j.taken = true;
    lock.unlock();
    Pack(j);
    lock.lock();
    j.done = true;
  }
  finished_.wait(lock, [&j] { return j.done; });
  status = j.status;
  return j.packed;
}

void PackPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Wait claims jobs without moving `next_`, so step over those.
    while (next_ < jobs_.size() && jobs_[next_].taken)
      ++next_;
    if (next_ == jobs_.size()) {
      // Tested only once no job is left to claim, so stopping still packs the queue.
      if (stopping_) return;
      queued_.wait(lock);
      continue;
    }
    Job& j = jobs_[next_++];
    j.taken = true;
    lock.unlock();
    Pack(j);
    lock.lock();
    j.done = true;
    finished_.notify_all();
  }
}

}  // namespace installer
