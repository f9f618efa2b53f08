// Keeping the words table in step, and searching it from many threads.
#include "serve/words.h"

#include <chrono>

namespace serve {
namespace {

constexpr auto kRefreshEvery = std::chrono::seconds(10);
constexpr size_t kMostSpares = 64;

}  // namespace

Words::Words(const catalog::Collection& collection, std::string cacheDir)
    : collection_(collection), cacheDir_(std::move(cacheDir)) {
  thread_ = std::thread([this] { Keep(); });
}

Words::~Words() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Words::Keep() {
  auto keeper = std::make_unique<search::Index>();
  std::string notice, error;
  bool opened = keeper->Open(collection_, notice, error, cacheDir_);
  {
    std::lock_guard lock(mutex_);
    notice_ = opened ? notice : "The words table cannot be opened: " + error;
  }
  if (!opened) return;
  {
    std::lock_guard lock(keeperUse_);
    keeper_ = std::move(keeper);
  }
  while (!stop_) {
    search::RefreshSummary summary;
    notice.clear();
    error.clear();
    bool ok;
    {
      std::lock_guard use(keeperUse_);
      ok = keeper_->Refresh(nullptr, &stop_, summary, notice, error);
    }
    filled_ = true;
    std::unique_lock lock(mutex_);
    if (!ok) notice_ = "The words table could not be brought up to date: " + error;
    if (ok && !notice.empty()) notice_ = notice;
    wake_.wait_for(lock, kRefreshEvery, [this] { return stop_.load(); });
  }
}

std::string Words::Notice() const {
  std::lock_guard lock(mutex_);
  return notice_;
}

std::unique_ptr<search::Index> Words::TakeIndex(std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (!spares_.empty()) {
      auto index = std::move(spares_.back());
      spares_.pop_back();
      return index;
    }
  }
  auto index = std::make_unique<search::Index>();
  std::string notice;
  if (!index->Open(collection_, notice, error, cacheDir_)) return nullptr;
  // A table in memory is the keeper's alone: this one would be empty.
  if (index->InMemory()) return nullptr;
  return index;
}

void Words::GiveBack(std::unique_ptr<search::Index> index) {
  std::lock_guard lock(mutex_);
  if (spares_.size() < kMostSpares) spares_.push_back(std::move(index));
}

bool Words::Search(std::string_view query, size_t limit, std::vector<search::Result>& results,
                   search::QueryError& error) {
  search::SearchOptions options;
  options.limit = limit;
  std::string openError;
  std::unique_ptr<search::Index> index = TakeIndex(openError);
  if (index) {
    bool found = index->Search(query, options, results, error);
    GiveBack(std::move(index));
    return found;
  }
  std::lock_guard use(keeperUse_);
  if (!keeper_) {
    error.column = 0;
    error.message = openError.empty() ? "the words table is not open yet" : openError;
    return false;
  }
  return keeper_->Search(query, options, results, error);
}

}  // namespace serve
