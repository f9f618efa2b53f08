// The words table: a full-text index of a collection (SQLite FTS5) in the user's cache
// directory, one directory per collection directory, and the ranked queries over it.
//
// The table holds, for every snippet, its topic file (name and title), subject, author,
// keywords and decoded text, ranked by bm25 with the subject and the keywords above the text;
// date, key, member name and where its data lies sit beside it, so that a hit's text is
// unpacked from its topic file again (the table never stores the texts).  Each topic file has
// a table file of its own, made anew when the topic file's identity, size or modification time
// changes and put in place by one rename: an index cut off at any instant is consistent, the
// next refresh goes on from there, and the topic files of a refresh are indexed side by side,
// one per core.
//
// One Index may serve several threads at once: one refreshing while others search (they see
// each topic file as it was before its new table took its place, then as it is after).  When the
// cache directory cannot be written (or fills up), the tables are kept in memory instead and
// made in full: a scan, said in the notice.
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

namespace search {

// $XDG_CACHE_HOME/quib, or ~/.cache/quib; "" when neither can be told.
std::string CacheDirectory();
// The directory of a collection directory's tables in `cacheDir`.
std::string IndexDirectoryFor(const std::string& cacheDir, const std::string& hostDir);

struct Progress {
  size_t topicsDone = 0;   // topic files indexed so far in this refresh
  size_t topicsTotal = 0;  // topic files this refresh indexes
  uint64_t bytesDone = 0;  // their sizes on disk
  uint64_t bytesTotal = 0;
  std::string topic;  // the topic file last indexed
};
// Called after each topic file indexed, on the refreshing threads, one call at a time.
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
  double score = 0;            // bm25: the smaller, the better
  std::string text;            // the snippet's bytes (code page 437), with withText
  std::vector<Hit> hits;       // in `text`, with withText
  support::Status textStatus;  // why the text could not be had (kOk: it was)
};

class Index {
 public:
  Index();
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Opens the tables of the collection in the cache directory (CacheDirectory() when
  // `cacheDir` is ""); a table file that is damaged, of another version or of another
  // directory is dropped, for the next refresh to make anew.  When that directory cannot be
  // written the tables are kept in memory and `notice` says why.  `collection` must outlive
  // the Index.  False with `error` only when nothing at all can be used.
  bool Open(const catalog::Collection& collection, std::string& notice, std::string& error,
            const std::string& cacheDir = "");
  bool InMemory() const;
  std::string Directory() const;  // where the tables lie; "" in memory

  // Brings the table in step with the directory: topic files added, changed, removed, each
  // decoded and indexed on a core of its own.  `stop`, when it turns true, ends the work after
  // the topic files under way.  A cache that fills up or turns read-only on the way moves the
  // tables into memory (`notice` says so).  A reader refreshes in the background by calling
  // this on a thread of its own while it searches on others.
  bool Refresh(const ProgressFn& progress, const std::atomic<bool>* stop, RefreshSummary& summary,
               std::string& notice, std::string& error);

  // The results of a query, best first.  False with `error` for a query that is not valid
  // (error.column > 0) or a table that cannot be read (error.column 0).
  bool Search(std::string_view query, const SearchOptions& options, std::vector<Result>& out,
              QueryError& error);
  bool Search(const Query& query, const SearchOptions& options, std::vector<Result>& out,
              QueryError& error);

  size_t SnippetCount();  // in the tables now

 private:
  struct State;
  // One refresh: SQLITE_OK (with `error` set for a directory that cannot be listed) or the
  // failure of the cache that ended it.
  int RefreshPass(const ProgressFn& progress, const std::atomic<bool>* stop,
                  RefreshSummary& summary, std::string& error);
  std::unique_ptr<State> state_;
};

}  // namespace search
