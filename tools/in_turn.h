// Work on every core, reported in turn: jobs 0..count-1 run on worker threads, and the calling
// thread hands each job's index to `report` in order, as soon as it and every job before it
// are done.  What a job prints goes through `report`, so that the output reads as if the jobs
// had run one after another.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime.h"

namespace tools {

// `makeWork()` runs once on each worker thread and gives that thread's job function,
// `work(index)` (so that a thread keeps its decoder from job to job).  The waits of the calling
// thread are safe points: a break ends the program there, however long a job takes.  The
// workers never see the break signals.
template <typename MakeWork, typename Report>
void RunInTurn(size_t count, MakeWork makeWork, Report report) {
  std::vector<uint8_t> done(count, 0);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    sigset_t breaks;
    sigfillset(&breaks);
    pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
    auto work = makeWork();
    for (size_t i; (i = next++) < count;) {
      work(i);
      std::lock_guard<std::mutex> lock(mutex);
      done[i] = 1;
      finished.notify_one();
    }
  };
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t)
    workers.emplace_back(worker);
  for (size_t i = 0; i < count; ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done[i] != 0; })) {
      lock.unlock();
      platform::PollBreak();
      lock.lock();
    }
    lock.unlock();
    report(i);
  }
  for (std::thread& t : workers)
    t.join();
}

}  // namespace tools
