/*
 * Keeps the search table current on a background thread while queries run on the caller's thread.
 * The two sides use separate index objects and meet in the mutex-guarded texts, the atomic flags
 * and the generation count. Start has to succeed before a refresh or search does anything.
 */
#include "reader/search_service.h"

#include "platform/dosfs.h"
#include "platform/keyboard.h"

namespace reader {

bool SearchService::Start(const std::string& dir) {
  std::string host;
  uint16_t rc = platform::ToHostPath(dir, host);
  if (rc == 0) rc = collection_.Open(host);
  started_ = rc == 0;
  if (!started_) startError_ = "The collection's directory cannot be indexed";
  if (started_) Refresh();
  return started_;
}

void SearchService::Refresh() {
  if (!started_ || !refreshing_ || running_) return;
  // A finished thread stays joinable, and assigning over a joinable std::thread ends the program,
  // so it is joined first.
  if (refresher_.joinable()) refresher_.join();
  // An earlier Stop leaves the flag set, which would end the new refresh early.
  stop_ = false;
  running_ = true;
  refresher_ = std::thread([this] { RefreshInBackground(); });
}

void SearchService::Stop() {
  stop_ = true;
  if (refresher_.joinable()) refresher_.join();
}

void SearchService::Wait() {
  if (refresher_.joinable()) refresher_.join();
}

void SearchService::RefreshInBackground() {
  search::Index index;
  std::string notice, error;
  search::RefreshSummary summary;
  auto progress = [this](const search::Progress& p) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      progress_ = "Indexing " + std::to_string(p.topicsDone) + " of " +
                  std::to_string(p.topicsTotal) + " topic files (" + p.topic + ")";
    }
    // Raised after the lock is released, together with a wake, so the reader's thread can ask its
    // query again.
    ++generation_;
    platform::PostWake();
  };
  const bool ok = index.Open(collection_, notice, error) &&
                  index.Refresh(progress, &stop_, summary, notice, error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.clear();
    notice_ = ok ? notice : "The index could not be brought up to date: " + error;
  }
  running_ = false;
  // The end counts as one more step: three progress calls raise the generation by 4. The wake
  // comes last, when the texts and flags are final.
  ++generation_;
  platform::PostWake();
}

std::string SearchService::Status() {
  if (!started_) return startError_;
  std::lock_guard<std::mutex> lock(mutex_);
  // Progress hides the notice while indexing runs; it is cleared at the end.
  return !progress_.empty() ? progress_ : notice_;
}

bool SearchService::Search(const std::string& query, std::vector<search::Result>& results,
                           std::string& error) {
  results.clear();
  if (!started_) {
    error = startError_;
    return false;
  }
  // Opened at the first search and then kept. A failure leaves it null, so the next search tries
  // again.
  if (!index_) {
    auto index = std::make_unique<search::Index>();
    std::string notice;
    if (!index->Open(collection_, notice, error)) return false;
    // A table in memory is this thread's alone: it is filled here, a scan.
    if (index->InMemory()) {
      search::RefreshSummary summary;
      if (!index->Refresh(nullptr, nullptr, summary, notice, error)) return false;
    }
    index_ = std::move(index);
  }
  search::SearchOptions options;
  search::QueryError queryError;
  if (index_->Search(query, options, results, queryError)) return true;
  // Column 5 gives "At character 5: ..."; a column of 0 gives the message alone.
  error = queryError.column > 0
              ? "At character " + std::to_string(queryError.column) + ": " + queryError.message
              : queryError.message;
  return false;
}

}  // namespace reader
