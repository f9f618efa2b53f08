#include "archive/pack_pool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <new>

#include "archive/methods.h"
#include "codec/codec.h"
#include "platform/runtime.h"

namespace archive {

namespace {

// The block a text is written to its scratch file in, and stored data copied in.
constexpr size_t kFileBlock = size_t{1} << 20;

struct MemoryOut final : TextOut {
  explicit MemoryOut(std::vector<uint8_t>& t) : text(t) {}
  void Append(const uint8_t* bytes, size_t count) override {
    text.insert(text.end(), bytes, bytes + count);
  }
  std::vector<uint8_t>& text;
};

// Writes a text to a scratch file from its start, in blocks.
struct FileOut final : TextOut {
  explicit FileOut(platform::File& f) : file(f) { block.reserve(kFileBlock); }
  void Append(const uint8_t* bytes, size_t count) override {
    while (count > 0 && status.Ok()) {
      const size_t part = std::min(count, kFileBlock - block.size());
      block.insert(block.end(), bytes, bytes + part);
      bytes += part;
      count -= part;
      if (block.size() == kFileBlock) Flush();
    }
  }
  Status Flush() {
    if (status.Ok() && !block.empty()) {
      status = Status(file.WriteAt(block.data(), static_cast<uint32_t>(block.size()), length));
      length += static_cast<int64_t>(block.size());
      block.clear();
    }
    return status;
  }
  platform::File& file;
  std::vector<uint8_t> block;
  int64_t length = 0;
  Status status;
};

struct FileReader final : codec::ByteReader {
  FileReader(platform::File& f, int64_t length) : file(f), left(length) {}
  uint16_t Read(uint8_t* buf, uint16_t max, uint16_t& got) override {
    got = 0;
    const auto want = static_cast<uint32_t>(std::min<int64_t>(max, left));
    uint32_t n = 0;
    if (uint16_t err = file.ReadAt(buf, want, at, n)) return err;
    at += n;
    left -= n;
    got = static_cast<uint16_t>(n);
    return 0;
  }
  platform::File& file;
  int64_t at = 0;
  int64_t left;
};

struct FileWriter final : codec::ByteWriter {
  FileWriter(platform::File& f, int64_t start) : file(f), at(start) {}
  uint16_t Write(const uint8_t* buf, uint16_t count) override {
    if (uint16_t err = file.WriteAt(buf, count, at)) return err;
    at += count;
    return 0;
  }
  platform::File& file;
  int64_t at;
};

// Copies `length` bytes from the start of `from` to `at` in `to`.
Status CopyFileStart(platform::File& from, int64_t length, platform::File& to, int64_t at) {
  std::vector<uint8_t> block(kFileBlock);
  for (int64_t done = 0; done < length;) {
    const auto want = static_cast<uint32_t>(std::min<int64_t>(kFileBlock, length - done));
    uint32_t got = 0;
    if (uint16_t err = from.ReadAt(block.data(), want, done, got)) return Status(err);
    if (got < want) return Status::kReadPastEnd;
    if (uint16_t err = to.WriteAt(block.data(), got, at + done)) return Status(err);
    done += got;
  }
  return Status::kOk;
}

Status OpenScratch(platform::File& file) {
  return file.IsOpen() ? Status::kOk : Status(file.CreateScratch());
}

// What a job's text takes of the budget under way: a text larger than a block takes a block
// on its way through its scratch file.
uint64_t Claim(const PackBudget& budget, uint64_t size) {
  return std::min<uint64_t>(size, budget.block);
}

codec::Compressor* ThreadPacker() {
  // About 64 KB of compressor state, one for each thread, reused for every member it packs.
  thread_local std::unique_ptr<codec::Compressor> packer(new (std::nothrow) codec::Compressor);
  return packer.get();
}

}  // namespace

PackPool::PackPool(unsigned workers, PackBudget budget) : budget_(budget) {
  for (unsigned i = 0; i <= workers; ++i)
    scratch_.push_back(std::make_unique<Scratch>());
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this, i] { Work(i); });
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
  job.size = text.size();
  job.text = std::move(text);
  return Queue(std::move(job));
}

size_t PackPool::Add(uint64_t size, TextSource source) {
  Job job;
  job.size = size;
  job.source = std::move(source);
  return Queue(std::move(job));
}

// Waits until `done` holds, keeping the screen current meanwhile: the one who waits is the
// program's main thread, whose screen shows the clock of the work.  Each look is a safe point:
// a break ends the program there, through its exit steps (which delete a rewrite's new file),
// however long the workers take, and never by the forced ending that skips them.
template <typename Done>
void PackPool::WaitShowing(std::unique_lock<std::mutex>& lock, Done done) {
  while (!finished_.wait_for(lock, kLookInterval, done)) {
    lock.unlock();
    platform::PollBreak();  // with no break waiting: the screen kept current
    lock.lock();
  }
}

size_t PackPool::Queue(Job job) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The one who queues waits while the workers have enough to do: what is shown of the work
  // stays close to the work itself, and the memory the jobs hold stays within the budget.
  const uint64_t claim = Claim(budget_, job.size);
  WaitShowing(lock, [this, claim] {
    const size_t open = jobs_.size() - finished_count_;
    return workers_.empty() || open == 0 ||
           (open < 2 * workers_.size() && under_way_ + claim <= budget_.underWay);
  });
  const size_t number = jobs_.size();
  jobs_.push_back(std::move(job));
  under_way_ += claim;
  if (workers_.empty()) {
    // Nobody to hand it to: the job is done now, as the one who queues it would do it.
    Job& j = jobs_.back();
    j.taken = true;
    lock.unlock();
    Run(j, *scratch_.back());
    lock.lock();
    Finished(j);
    return number;
  }
  queued_.notify_one();
  return number;
}

void PackPool::Finished(Job& job) {
  job.done = true;
  ++finished_count_;
  under_way_ -= Claim(budget_, job.size);
}

void PackPool::Run(Job& job, Scratch& scratch) {
  if (!job.source) {
    job.status = PackInMemory(job, scratch);
  } else if (job.size > budget_.block) {
    job.status = PackThroughFile(job, scratch);
  } else {
    job.text.reserve(job.size);
    MemoryOut out(job.text);
    job.status = job.source(out);
    if (job.status.Ok()) job.status = PackInMemory(job, scratch);
  }
  job.source = nullptr;
  job.text.clear();
  job.text.shrink_to_fit();
}

Status PackPool::PackInMemory(Job& job, Scratch& scratch) {
  codec::Compressor* packer = ThreadPacker();
  if (packer == nullptr) return Status::kNoMemory;
  if (const Status err = PackData(*packer, job.text, job.packed.data); err.Failed()) return err;
  return KeepOrSpool(job.packed, scratch);
}

// Packed data within the budget stays in memory; the rest goes to the end of the thread's
// spool file.
Status PackPool::KeepOrSpool(PackedMember& packed, Scratch& scratch) {
  std::vector<uint8_t>& bytes = packed.data.bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_ + bytes.size() <= budget_.kept) {
      kept_ += bytes.size();
      return Status::kOk;
    }
  }
  if (const Status err = OpenScratch(scratch.spool); err.Failed()) return err;
  const auto length = static_cast<uint32_t>(bytes.size());
  if (uint16_t err = scratch.spool.WriteAt(bytes.data(), length, scratch.spoolEnd)) {
    return Status(err);
  }
  packed.file = &scratch.spool;
  packed.at = scratch.spoolEnd;
  packed.length = length;
  scratch.spoolEnd += length;
  bytes.clear();
  bytes.shrink_to_fit();
  return Status::kOk;
}

// A large text is made into the thread's text file and packed from there straight to the end
// of its spool file; when packing would make it larger, the text is stored there instead.
Status PackPool::PackThroughFile(Job& job, Scratch& scratch) {
  codec::Compressor* packer = ThreadPacker();
  if (packer == nullptr) return Status::kNoMemory;
  if (const Status err = OpenScratch(scratch.text); err.Failed()) return err;
  if (const Status err = OpenScratch(scratch.spool); err.Failed()) return err;
  FileOut out(scratch.text);
  if (const Status err = job.source(out); err.Failed()) return err;
  if (const Status err = out.Flush(); err.Failed()) return err;
  FileReader reader(scratch.text, out.length);
  FileWriter writer(scratch.spool, scratch.spoolEnd);
  codec::PackResult result;
  if (out.length > 0) {
    if (const Status err = PackedMethod().pack(*packer, reader, writer, result); err.Failed()) {
      return err;
    }
  }
  PackedMember& packed = job.packed;
  packed.data.originalSize = static_cast<uint32_t>(out.length);
  packed.data.crc = result.crc;
  packed.length = result.packedSize;
  // As PackData decides: stored when packing made it larger, or when there is nothing to pack.
  if (KeepStored(result)) {
    const Status copied = CopyFileStart(scratch.text, out.length, scratch.spool, scratch.spoolEnd);
    if (copied.Failed()) return copied;
    packed.data.stored = true;
    packed.length = static_cast<uint32_t>(out.length);
  }
  packed.file = &scratch.spool;
  packed.at = scratch.spoolEnd;
  scratch.spoolEnd += packed.length;
  return Status::kOk;
}

const PackedMember& PackPool::Wait(size_t job, Status& status) {
  std::unique_lock<std::mutex> lock(mutex_);
  Job& j = jobs_[job];
  if (!j.taken && workers_.empty()) {
    // Nobody else to run it: it is run here.
    j.taken = true;
    lock.unlock();
    Run(j, *scratch_.back());
    lock.lock();
    Finished(j);
    finished_.notify_all();
  }
  // A worker runs it, while the screen keeps showing the work.
  WaitShowing(lock, [&j] { return j.done; });
  status = j.status;
  return j.packed;
}

size_t PackPool::FirstFailure(Status& status) {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = jobs_.size();
  }
  status = Status::kOk;
  for (size_t job = 0; job < count; ++job) {
    Wait(job, status);
    if (status.Failed()) return job;
  }
  return count;
}

void PackPool::Work(size_t index) {
  // Breaks are for the thread that queues and waits: it acts on them at its safe points.
  sigset_t breaks;
  sigfillset(&breaks);
  pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
  Scratch& scratch = *scratch_[index];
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
    Run(j, scratch);
    lock.lock();
    Finished(j);
    finished_.notify_all();
  }
}

}  // namespace archive
