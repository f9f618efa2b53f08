// The words table as the reader uses it: refreshed on a thread of its own when the reader
// starts (and again when the search window opens), searched on the reader's thread meanwhile
// from what is indexed so far.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/collection.h"
#include "search/index.h"

namespace reader {

class SearchService {
 public:
  ~SearchService() { Stop(); }

  // Opens the collection in DOS directory `dir`; false (and searches say why) when it cannot.
  bool Start(const std::string& dir);
  // Starts a refresh on the background thread unless one runs.
  void Refresh();
  void Stop();  // asks the refresh to end after its topic file, and waits for it
  void Wait();  // waits for the refresh to end
  void KeepAsItIs() { refreshing_ = false; }  // no further refreshes

  // What the window shows about the table: "Indexing 3 of 60 topic files ...", a notice, or "".
  std::string Status();
  // Counts the topic files the background refresh has indexed: a search made at a lower count
  // may find more when it is made again.
  int Generation() const { return generation_; }
  bool Search(const std::string& query, std::vector<search::Result>& results, std::string& error);

 private:
  void RefreshInBackground();

  catalog::Collection collection_;
  bool started_ = false;
  bool refreshing_ = true;
  std::string startError_;
  std::unique_ptr<search::Index> index_;  // the reader thread's
  std::thread refresher_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<int> generation_{0};
  std::mutex mutex_;  // guards the texts below
  std::string progress_;
  std::string notice_;
};

}  // namespace reader
