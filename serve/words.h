// The words table behind the search box: brought in step with the collection on a thread of
// its own (at the start, then every little while) while request threads search it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalog/collection.h"
#include "search/index.h"

namespace serve {

class Words {
 public:
  // Opens the table in `cacheDir` ("" for the user's cache directory) and starts keeping it in
  // step.
  Words(const catalog::Collection& collection, std::string cacheDir);
  ~Words();
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;

  // The best `limit` results of the query, with their texts and hits.  False with `error`:
  // error.column > 0 for a query that is not valid.
  bool Search(std::string_view query, size_t limit, std::vector<search::Result>& results,
              search::QueryError& error);
  // Whether the first refresh is still under way (results may be missing then).
  bool Filling() const { return !filled_; }
  // What the table's keeper has to say (a table kept in memory, a failure), "" mostly.
  std::string Notice() const;

 private:
  void Keep();

  const catalog::Collection& collection_;
  std::string cacheDir_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> filled_{false};
  std::string notice_;
  std::shared_ptr<search::Index> index_;  // null until open
  std::thread thread_;
};

}  // namespace serve
