#include "installer/pack_pool.h"

#include <memory>
#include <new>

#include "codec/codec.h"

namespace installer {

PackPool::PackPool(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this] { Work(); });
}

PackPool::~PackPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_)
    t.join();
}

unsigned PackPool::DefaultWorkers() {
  // The thread that queues the jobs mostly waits for them: every core packs.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : cores;
}

size_t PackPool::Add(std::vector<uint8_t> text) {
  Job job;
  job.text = std::move(text);
  return Queue(std::move(job));
}

size_t PackPool::Add(TextSource source) {
  Job job;
  job.source = std::move(source);
  return Queue(std::move(job));
}

size_t PackPool::Queue(Job job) {
  size_t number = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    number = jobs_.size();
    jobs_.push_back(std::move(job));
  }
  queued_.notify_one();
  return number;
}

void PackPool::Run(Job& job) {
  // About 64 KB of compressor state, one for each thread, reused for every member it packs.
  thread_local std::unique_ptr<codec::Compressor> packer(new (std::nothrow) codec::Compressor);
  if (job.source) {
    job.status = job.source(job.text);
    job.source = nullptr;
  }
  if (job.status == 0) {
    job.status =
        packer ? archive::PackData(*packer, job.text, job.packed) : archive::kStatusNoMemory;
  }
  job.text.clear();
  job.text.shrink_to_fit();
}

const archive::PackedData& PackPool::Wait(size_t job, uint16_t& status) {
  std::unique_lock<std::mutex> lock(mutex_);
  Job& j = jobs_[job];
  if (!j.taken) {
    // Not started yet: run it here rather than wait for a worker.
    j.taken = true;
    lock.unlock();
    Run(j);
    lock.lock();
    j.done = true;
  }
  finished_.wait(lock, [&j] { return j.done; });
  status = j.status;
  return j.packed;
}

size_t PackPool::FirstFailure(uint16_t& status) {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = jobs_.size();
  }
  status = 0;
  for (size_t job = 0; job < count; ++job) {
    Wait(job, status);
    if (status != 0) return job;
  }
  return count;
}

void PackPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;  // a job nobody waited for is not wanted any more
    while (next_ < jobs_.size() && jobs_[next_].taken)
      ++next_;
    if (next_ == jobs_.size()) {
      queued_.wait(lock);
      continue;
    }
    Job& j = jobs_[next_++];
    j.taken = true;
    lock.unlock();
    Run(j);
    lock.lock();
    j.done = true;
    finished_.notify_all();
  }
}

}  // namespace installer
