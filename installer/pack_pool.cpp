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
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t number = jobs_.size();
  jobs_.push_back(std::move(job));
  if (workers_.empty()) {
    // Nobody to hand it to: the job is done now, as the one who queues it would do it.
    Job& j = jobs_.back();
    j.taken = true;
    lock.unlock();
    Run(j);
    lock.lock();
    Finished(j);
    return number;
  }
  queued_.notify_one();
  // The one who queues waits while the workers have enough to do: what is shown of the work
  // stays close to the work itself, and the memory the jobs hold stays bounded.
  finished_.wait(lock, [this] { return jobs_.size() - finished_count_ < Window(); });
  return number;
}

size_t PackPool::Window() const {
  return 2 * workers_.size();
}

void PackPool::Finished(Job& job) {
  job.done = true;
  ++finished_count_;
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
    Finished(j);
    finished_.notify_all();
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
    Finished(j);
    finished_.notify_all();
  }
}

}  // namespace installer
