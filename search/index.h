// The words table: a full-text index of a collection (SQLite FTS5) in the user's cache
// directory, one file per collection directory, and the ranked queries over it.
//
// The table holds, for every snippet, its topic file (name and title), subject, author,
// keywords and decoded text, ranked by bm25 with the subject and the keywords above the text;
// date, key, member name and the header record sit beside it, so that a hit's text is unpacked
// from its topic file again (the table never stores the texts).  A topic file is indexed again
// when its identity, size or modification time changes, one transaction per topic file, so an
// index cut off at any instant is consistent and the next refresh goes on from there.
//
// An Index is for one thread.  Another thread may refresh through an Index of its own while
// this one searches: searches see each topic file as its last transaction left it.  When the
// cache directory cannot be written (or fills up), the table is kept in memory instead and
// built in full: a scan, said in the notice.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/collection.h"
#include "search/query.h"

struct sqlite3;

namespace search {

// $XDG_CACHE_HOME/quib, or ~/.cache/quib; "" when neither can be told.
std::string CacheDirectory();
// The file of a collection directory's table in `cacheDir`.
std::string IndexFileFor(const std::string& cacheDir, const std::string& hostDir);

struct Progress {
  size_t topicsDone = 0;   // topic files indexed so far in this refresh
  size_t topicsTotal = 0;  // topic files this refresh indexes
  uint64_t bytesDone = 0;  // their sizes on disk
  uint64_t bytesTotal = 0;
  std::string topic;  // the topic file last indexed
};
using ProgressFn = std::function<void(const Progress&)>;

struct RefreshSummary {
  size_t topicsIndexed = 0;
  size_t topicsRemoved = 0;
  size_t topicsUnchanged = 0;
  size_t snippetsIndexed = 0;
  uint64_t textBytes = 0;  // of the snippets indexed
  bool rebuilt = false;    // the whole table was made anew
};

struct SearchOptions {
  size_t limit = 50;     // results at most; 0 for all
  bool withText = true;  // unpack each result's text and find its hits
};

struct Result {
  std::string topic;  // the topic file's name as stored
  std::string title;  // its title (code page 437)
  catalog::Snippet snippet;
  double score = 0;         // bm25: the smaller, the better
  std::string text;         // the snippet's bytes (code page 437), with withText
  std::vector<Hit> hits;    // in `text`, with withText
  uint16_t textStatus = 0;  // why the text could not be had (0: it was)
};

class Index {
 public:
  Index();
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Opens the table of the collection in the cache directory (CacheDirectory() when
  // `cacheDir` is ""), making it, or making it anew when it is damaged, from another version
  // or of another directory.  When that directory cannot be written the table is kept in
  // memory and `notice` says why.  False with `error` only when not even that works.
  bool Open(const catalog::Collection& collection, std::string& notice, std::string& error,
            const std::string& cacheDir = "");
  bool InMemory() const { return inMemory_; }
  const std::string& File() const { return file_; }  // "" in memory

  // Brings the table in step with the directory: topic files added, changed, removed.
  // `stop`, when set, ends the work after the topic file being written.  A cache that fills up
  // or turns read-only on the way moves the table into memory (`notice` says so).
  bool Refresh(const ProgressFn& progress, const std::atomic<bool>* stop, RefreshSummary& summary,
               std::string& notice, std::string& error);

  // The results of a query, best first.  False with `error` for a query that is not valid
  // (error.column > 0) or a table that cannot be read (error.column 0).
  bool Search(std::string_view query, const SearchOptions& options, std::vector<Result>& out,
              QueryError& error);
  bool Search(const Query& query, const SearchOptions& options, std::vector<Result>& out,
              QueryError& error);

  size_t SnippetCount();

 private:
  bool OpenFile(const std::string& file, std::string& error);
  bool OpenMemory(std::string& error);
  bool Prepare(std::string& error);
  void Close();
  bool RefreshPass(const ProgressFn& progress, const std::atomic<bool>* stop,
                   RefreshSummary& summary, std::string& notice, std::string& error);
  // After a failed step of a refresh: a damaged table is made anew and a cache that cannot be
  // written is left for memory, and the refresh starts again; otherwise false with `error`.
  bool RefreshFailed(int rc, std::string& notice, std::string& error, const ProgressFn& progress,
                     const std::atomic<bool>* stop, RefreshSummary& summary);

  const catalog::Collection* collection_ = nullptr;
  sqlite3* db_ = nullptr;
  bool inMemory_ = false;
  std::string file_;
  catalog::TopicReader reader_;
  int restarts_ = 0;  // refreshes started again after a failure, in this refresh
};

}  // namespace search
