// Keeping the words table in step while it is searched.
#include "serve/words.h"

#include <chrono>

namespace serve {
namespace {

constexpr auto kRefreshEvery = std::chrono::seconds(10);

}  // namespace

Words::Words(const catalog::Collection& collection, std::string cacheDir)
    : collection_(collection), cacheDir_(std::move(cacheDir)) {
  // Started in the body, when all the other members are ready for Keep to use.
  thread_ = std::thread([this] { Keep(); });
}

Words::~Words() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the change cannot fall between Keep's test of stop_ and its
    // going to sleep, where the wake-up would be lost.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Words::Keep() {
  auto index = std::make_shared<search::Index>();
  std::string notice, error;
  bool opened = index->Open(collection_, notice, error, cacheDir_);
  {
    std::lock_guard lock(mutex_);
    notice_ = opened ? notice : "The words table cannot be opened: " + error;
    if (opened) index_ = index;
  }
  if (!opened) {
    // Set on failure too, or Filling would stay true for good.
    filled_ = true;
    return;
  }
  while (!stop_) {
    search::RefreshSummary summary;
    notice.clear();
    error.clear();
    // Runs without the lock, so searches and notices go on during a long refresh.
    bool ok = index->Refresh(nullptr, &stop_, summary, notice, error);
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

bool Words::Search(std::string_view query, size_t limit, std::vector<search::Result>& results,
                   search::QueryError& error) {
  std::shared_ptr<search::Index> index;
  {
    std::lock_guard lock(mutex_);
    // The copied pointer keeps the index alive while the search runs outside the lock.
    index = index_;
  }
  if (!index) {
    // Column 0 tells the caller that the query itself is not at fault.
    error.column = 0;
    error.message = "the words table is not open yet";
    return false;
  }
  search::SearchOptions options;
  options.limit = limit;
  return index->Search(query, options, results, error);
}

}  // namespace serve
