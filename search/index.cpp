#include "search/index.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/format.h"
#include "archive/names.h"
#include "archive/status.h"
#include "platform/env.h"

namespace search {

namespace {

// What every table file records about itself: one of another format is made anew.
constexpr std::string_view kFormatText = "quib words table 2";

// The most threads that unpack the texts of a query's results.
constexpr size_t kTextReaders = 8;

// --- SQLite in small pieces ---

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return rc_ == SQLITE_OK; }
  int Code() const { return rc_; }

  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void BindReal(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  sqlite3_stmt* Handle() const { return stmt_; }
  void BindText(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int i, std::string_view v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }

  // SQLITE_ROW, SQLITE_DONE or the failure.
  int Step() { return rc_ = sqlite3_step(stmt_); }
  // Steps a statement that yields no rows and resets it: true when it ran.
  bool Run() {
    const int rc = Step();
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    rc_ = rc == SQLITE_DONE ? SQLITE_OK : rc;
    return rc == SQLITE_DONE;
  }

  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string Bytes(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
  }
  std::string Message() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

int Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A failure of the cache itself (full, read-only, unreadable) rather than of this program.
bool IsCacheTrouble(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR ||
         primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

constexpr const char* kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID;
CREATE TABLE snippets(id INTEGER PRIMARY KEY, key INTEGER, name BLOB, subject BLOB,
  author BLOB, keywords BLOB, date INTEGER, time INTEGER, size INTEGER, position INTEGER,
  method INTEGER, packed INTEGER, crc INTEGER);
CREATE VIRTUAL TABLE words USING fts5(topic, subject, author, keywords, text, content='',
  tokenize="unicode61 tokenchars '_$'");
-- the words of a whole topic file kept in memory until it is complete, then written as one
-- segment: nothing to merge, no page left free
INSERT INTO words(words, rank) VALUES('hashsize', 268435456);
INSERT INTO words(words, rank) VALUES('automerge', 0);
)";

uint64_t Fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string Hex16(uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4)
    out[static_cast<size_t>(i)] = kDigits[v & 0xF];
  return out;
}

// A file name as an SQLite URI path.
std::string UriPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::string_view("/._-~").find(c) != std::string_view::npos) {
      out += c;
    } else {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", b);
      out += esc;
    }
  }
  return out;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// --- ranking over the whole collection ---

// The weights of the columns topic, subject, author, keywords, text.
constexpr double kWeights[] = {2.0, 10.0, 3.0, 8.0, 1.0};

// bm25 as the words table computes it (k1 1.2, b 0.75, the column weights applied to the
// frequencies), but over the numbers of the whole collection, which a table of one topic file
// does not know: quib_rank(words, ROWS, AVERAGE, N1, N2, ...) with the rows of every table,
// their average length in words, and for each phrase the rows that hold it.
void CollectionRank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* out, int count,
                    sqlite3_value** values) {
  const int phrases = api->xPhraseCount(fts);
  if (count != 2 + phrases) {
    sqlite3_result_error(out, "quib_rank: one count for each phrase", -1);
    return;
  }
  const double rows = sqlite3_value_double(values[0]);
  const double average = std::max(1.0, sqlite3_value_double(values[1]));
  std::vector<double> frequency(static_cast<size_t>(phrases), 0.0);
  int instances = 0;
  if (int rc = api->xInstCount(fts, &instances)) {
    sqlite3_result_error_code(out, rc);
    return;
  }
  for (int i = 0; i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    if (api->xInst(fts, i, &phrase, &column, &offset) == SQLITE_OK && phrase >= 0 &&
        phrase < phrases && column >= 0 && column < 5) {
      frequency[static_cast<size_t>(phrase)] += kWeights[column];
    }
  }
  int length = 0;
  api->xColumnSize(fts, -1, &length);
  double score = 0;
  for (int p = 0; p < phrases; ++p) {
    const double holding = sqlite3_value_double(values[2 + p]);
    const double idf = std::max(1e-6, std::log((rows - holding + 0.5) / (holding + 0.5)));
    const double f = frequency[static_cast<size_t>(p)];
    score += idf * (f * 2.2) / (f + 1.2 * (0.25 + 0.75 * length / average));
  }
  sqlite3_result_double(out, -score);
}

bool RegisterRank(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_pointer(s, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(s);
  sqlite3_finalize(s);
  return api != nullptr &&
         api->xCreateFunction(api, "quib_rank", nullptr, CollectionRank, nullptr) == SQLITE_OK;
}

// An SQLite variable-length integer at `at`, which moves behind it.
bool GetVarint(std::string_view b, size_t& at, uint64_t& v) {
  v = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= b.size()) return false;
    const auto c = static_cast<uint8_t>(b[at++]);
    if (i == 8) {
      v = (v << 8) | c;
      return true;
    }
    v = (v << 7) | (c & 0x7F);
    if ((c & 0x80) == 0) return true;
  }
  return true;
}

// The words table's record of its rows and the words of each column (the row the table keeps
// for its averages).
bool ReadTotals(sqlite3* db, int64_t& rows, int64_t& words) {
  Statement s(db, "SELECT block FROM words_data WHERE id = 1");
  if (s.Step() != SQLITE_ROW) return false;
  const std::string block = s.Bytes(0);
  size_t at = 0;
  uint64_t v = 0;
  if (!GetVarint(block, at, v)) return false;
  rows = static_cast<int64_t>(v);
  words = 0;
  for (int c = 0; c < 5; ++c) {
    if (!GetVarint(block, at, v)) return false;
    words += static_cast<int64_t>(v);
  }
  return true;
}

// --- one topic file's table ---

struct TopicMeta {
  std::string name;
  std::string title;
  platform::FileIdentity identity;
  support::Status status;
  size_t snippets = 0;
};

// The table of one topic file: written once, then only read, through its own connection.
struct Shard {
  TopicMeta meta;
  uint64_t inode = 0;  // of its file; 0 in memory
  int64_t rows = 0;    // the words table's own counts: rows, and words in all their columns
  int64_t words = 0;
  sqlite3* db = nullptr;
  std::mutex lock;  // one statement at a time on the connection
  ~Shard() { sqlite3_close_v2(db); }
};
using ShardPtr = std::shared_ptr<Shard>;

// Makes a table's connection ready for queries: the rank function, the counts.
bool ReadyForQueries(Shard& shard) {
  return RegisterRank(shard.db) && ReadTotals(shard.db, shard.rows, shard.words);
}

std::string ShardFile(const std::string& dir, std::string_view topic) {
  return dir + "/t-" + Hex16(Fnv1a(topic)) + ".db";
}

// Reads what a table file records; false when it is damaged, of another format or of
// another collection directory.
bool ReadMeta(sqlite3* db, const std::string& hostDir, TopicMeta& meta) {
  Statement s(db, "SELECT key, value FROM meta");
  std::map<std::string, std::string> values;
  while (s.Step() == SQLITE_ROW)
    values[s.Bytes(0)] = s.Bytes(1);
  if (s.Code() != SQLITE_DONE) return false;
  if (values["format"] != kFormatText || values["directory"] != hostDir) return false;
  const auto number = [&values](const char* key) {
    int64_t n = 0;
    const std::string& v = values[key];
    std::from_chars(v.data(), v.data() + v.size(), n);
    return n;
  };
  meta.name = values["topic"];
  meta.title = values["title"];
  meta.identity = {static_cast<uint64_t>(number("device")), static_cast<uint64_t>(number("inode")),
                   number("size"), number("mtime")};
  meta.status = support::Status(static_cast<uint16_t>(number("status")));
  meta.snippets = static_cast<size_t>(number("snippets"));
  return !meta.name.empty();
}

ShardPtr OpenShardFile(const std::string& file, const std::string& hostDir) {
  auto shard = std::make_shared<Shard>();
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return nullptr;
  shard->inode = st.st_ino;
  const std::string uri = "file:" + UriPath(file) + "?immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &shard->db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK ||
      !ReadMeta(shard->db, hostDir, shard->meta)) {
    return nullptr;
  }
  // Both tables there and readable, the words table's own records sound.
  Statement words(shard->db, "SELECT count(*) FROM words WHERE words MATCH 'a'");
  Statement snippets(shard->db, "SELECT max(id) FROM snippets");
  if (!words.Ok() || !snippets.Ok() || words.Step() != SQLITE_ROW ||
      snippets.Step() != SQLITE_ROW || !ReadyForQueries(*shard)) {
    return nullptr;
  }
  return shard;
}

// Writes the rows of one topic file into the new table `db`.  SQLITE_OK or the failure.
int FillShard(sqlite3* db, const std::string& hostDir, const catalog::Topic& t,
              const std::vector<std::string>& texts) {
  if (int rc = Exec(db, kSchema)) return rc;
  if (int rc = Exec(db, "BEGIN")) return rc;
  Statement meta(db, "INSERT INTO meta VALUES(?, ?)");
  Statement snippet(db,
                    "INSERT INTO snippets(id, key, name, subject, author, keywords, date, time, "
                    "size, position, method, packed, crc) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?)");
  Statement words(db,
                  "INSERT INTO words(rowid, topic, subject, author, keywords, text) "
                  "VALUES(?, ?, ?, ?, ?, ?)");
  if (!meta.Ok() || !snippet.Ok() || !words.Ok()) return sqlite3_errcode(db);
  const std::pair<const char*, std::string> values[] = {
      {"format", std::string(kFormatText)},
      {"directory", hostDir},
      {"topic", t.file.name},
      {"title", t.title},
      {"device", std::to_string(t.identity.device)},
      {"inode", std::to_string(t.identity.inode)},
      {"size", std::to_string(t.identity.size)},
      {"mtime", std::to_string(t.identity.modifiedNanoseconds)},
      {"status", std::to_string(t.status.Code())},
      {"snippets", std::to_string(t.snippets.size())},
  };
  for (const auto& [key, value] : values) {
    meta.BindText(1, key);
    meta.BindBlob(2, value);
    if (!meta.Run()) return meta.Code();
  }
  const std::string topicWords = catalog::ToUtf8(t.file.name + " " + t.title);
  for (size_t i = 0; i < t.snippets.size(); ++i) {
    const catalog::Snippet& s = t.snippets[i];
    snippet.Bind(1, static_cast<int64_t>(i) + 1);
    snippet.Bind(2, s.key);
    snippet.BindBlob(3, s.name);
    snippet.BindBlob(4, s.subject);
    snippet.BindBlob(5, s.author);
    snippet.BindBlob(6, s.keywords);
    snippet.Bind(7, s.date);
    snippet.Bind(8, s.time);
    snippet.Bind(9, s.size);
    snippet.Bind(10, s.position);
    snippet.Bind(11, s.header.MethodDigit());
    snippet.Bind(12, s.header.PackedSize());
    snippet.Bind(13, s.header.DataCrc());
    if (!snippet.Run()) return snippet.Code();
    words.Bind(1, static_cast<int64_t>(i) + 1);
    words.BindText(2, topicWords);
    words.BindText(3, catalog::ToUtf8(s.subject));
    words.BindText(4, catalog::ToUtf8(s.author));
    words.BindText(5, catalog::ToUtf8(s.keywords));
    words.BindText(6, texts[i]);
    if (!words.Run()) return words.Code();
  }
  return Exec(db, "COMMIT");
}

// Makes the table of one topic file: in memory when `dir` is "", otherwise as a file of `dir`
// that takes its place by one rename once it is complete.  SQLITE_OK or the failure.
int BuildShard(const std::string& dir, const std::string& hostDir, const catalog::Topic& topic,
               const std::vector<std::string>& texts, ShardPtr& out) {
  out = std::make_shared<Shard>();
  out->meta = {topic.file.name, topic.title, topic.identity, topic.status, topic.snippets.size()};
  if (dir.empty()) {
    int rc =
        sqlite3_open_v2(":memory:", &out->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = FillShard(out->db, hostDir, topic, texts);
    if (rc == SQLITE_OK && !ReadyForQueries(*out)) rc = SQLITE_ERROR;
    return rc;
  }
  static std::atomic<unsigned> serial{0};
  const std::string file = ShardFile(dir, topic.file.name);
  const std::string temp =
      file + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
  ::unlink(temp.c_str());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
  if (rc == SQLITE_OK) rc = FillShard(db, hostDir, topic, texts);
  if (rc != SQLITE_OK && db != nullptr) rc = sqlite3_extended_errcode(db);
  sqlite3_close_v2(db);
  // On disk whole before it takes the name, and the name on disk before it is trusted.
  if (rc == SQLITE_OK && !SyncPath(temp, O_RDONLY)) rc = SQLITE_IOERR;
  if (rc == SQLITE_OK && ::rename(temp.c_str(), file.c_str()) != 0) rc = SQLITE_IOERR;
  if (rc != SQLITE_OK) {
    ::unlink(temp.c_str());
    return rc;
  }
  SyncPath(dir, O_RDONLY | O_DIRECTORY);
  out = OpenShardFile(file, hostDir);
  return out != nullptr ? SQLITE_OK : SQLITE_CANTOPEN;
}

// Removes what refreshes of processes that have ended left unfinished.
void RemoveUnfinished(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
    const size_t dot = name.rfind(".db.");
    if (dot == std::string::npos) continue;
    const int pid = std::atoi(name.c_str() + dot + 4);
    if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
      std::filesystem::remove(e.path(), ec);
    }
  }
}

// A topic file's texts, decoded and turned into UTF-8.
void DecodeTopic(catalog::TopicReader& reader, const catalog::TopicFile& file,
                 catalog::Topic& topic, std::vector<std::string>& texts, uint64_t& textBytes) {
  texts.clear();
  reader.ReadTopicTexts(file, topic,
                        [&](const catalog::Snippet&, std::string_view text, support::Status) {
                          textBytes += text.size();
                          texts.push_back(catalog::ToUtf8(text));
                        });
}

bool TopicMatches(std::string_view name, const std::vector<std::string>& topics) {
  if (topics.empty()) return true;
  std::string upper(name);
  for (char& c : upper)
    c = static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  for (const std::string& t : topics) {
    if (!t.empty() && t.back() == '*') {
      if (upper.compare(0, t.size() - 1, t, 0, t.size() - 1) == 0) return true;
    } else if (upper == t || upper == t + ".QIB") {
      return true;
    }
  }
  return false;
}

// Topic readers kept between searches: each holds the decoder's window and tables.
class ReaderPool {
 public:
  std::unique_ptr<catalog::TopicReader> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (idle_.empty()) return std::make_unique<catalog::TopicReader>();
    auto reader = std::move(idle_.back());
    idle_.pop_back();
    return reader;
  }
  void Give(std::unique_ptr<catalog::TopicReader> reader) {
    std::lock_guard<std::mutex> hold(lock_);
    idle_.push_back(std::move(reader));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<catalog::TopicReader>> idle_;
};

// Runs `work` on the calling thread and on up to `threads` - 1 more, and waits for all.
void RunOnThreads(size_t threads, const std::function<void()>& work) {
  std::vector<std::thread> workers;
  for (size_t i = 1; i < threads; ++i)
    workers.emplace_back(work);
  work();
  for (std::thread& w : workers)
    w.join();
}

// A topic file decoded and its table built; no table for a file that has gone.
struct IndexedTopic {
  catalog::Topic topic;
  uint64_t textBytes = 0;
  bool gone = false;
  ShardPtr shard;
};

// SQLITE_OK, or the failure of the cache that kept the table from being built.
int IndexTopicFile(catalog::TopicReader& reader, const catalog::TopicFile& file,
                   const std::string& dir, const std::string& hostDir, IndexedTopic& done) {
  std::vector<std::string> texts;
  DecodeTopic(reader, file, done.topic, texts, done.textBytes);
  done.gone = done.topic.status == support::Status::kFileNotFound ||
              done.topic.status == support::Status::kPathNotFound;
  if (done.gone) return SQLITE_OK;
  return BuildShard(dir, hostDir, done.topic, texts, done.shard);
}

void CountIndexed(const IndexedTopic& done, const catalog::TopicFile& file, RefreshSummary& summary,
                  Progress& p) {
  if (!done.gone) {
    ++summary.topicsIndexed;
    summary.snippetsIndexed += done.topic.snippets.size();
    summary.textBytes += done.textBytes;
  }
  ++p.topicsDone;
  p.bytesDone += static_cast<uint64_t>(file.identity.size);
  p.topic = file.name;
}

}  // namespace

// --- where the tables live ---

std::string CacheDirectory() {
  return platform::UserDirectory("XDG_CACHE_HOME", ".cache");
}

std::string IndexDirectoryFor(const std::string& cacheDir, const std::string& hostDir) {
  return cacheDir + "/words-" + Hex16(Fnv1a(hostDir));
}

struct Index::State {
  const catalog::Collection* collection = nullptr;
  std::string dir;  // of the table files; "" in memory
  mutable std::mutex lock;
  std::map<std::string, ShardPtr> shards;  // by topic file name; under `lock`
  int64_t dirStamp = -1;                   // the directory's time when its files were read
  std::mutex refreshing;                   // one refresh at a time
  ReaderPool readers;                      // for the texts of results

  // Takes up the table files that another Index (of this process or another) has put in
  // place, and lets go of those it has removed, when the directory has changed.
  void Sync() {
    if (dir.empty()) return;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return;
    const int64_t stamp = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    std::lock_guard<std::mutex> hold(lock);
    if (stamp == dirStamp) return;
    dirStamp = stamp;
    std::map<std::string, uint64_t> present;  // table file: inode
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      struct stat fst;
      const std::string name = e.path().filename().string();
      if (name.rfind("t-", 0) == 0 && e.path().extension() == ".db" &&
          ::stat(e.path().c_str(), &fst) == 0) {
        present[e.path().string()] = fst.st_ino;
      }
    }
    for (auto it = shards.begin(); it != shards.end();) {
      auto file = present.find(ShardFile(dir, it->first));
      it = file == present.end() ? shards.erase(it) : std::next(it);
    }
    for (const auto& [file, inode] : present) {
      bool known = false;
      for (const auto& [name, shard] : shards)
        known = known || (shard->inode == inode && ShardFile(dir, name) == file);
      if (known) continue;
      ShardPtr shard = OpenShardFile(file, collection->HostDirectory());
      // One being made, or damaged, or of another name: a refresh makes it anew.
      if (shard && ShardFile(dir, shard->meta.name) == file) shards[shard->meta.name] = shard;
    }
  }

  std::vector<ShardPtr> Shards() const {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<ShardPtr> all;
    for (const auto& [name, shard] : shards)
      all.push_back(shard);
    return all;
  }
  void Put(const std::string& name, ShardPtr shard) {
    std::lock_guard<std::mutex> hold(lock);
    if (shard) {
      shards[name] = std::move(shard);
    } else {
      shards.erase(name);
    }
  }
  // Forgets the tables of topic files no longer listed and removes their files.
  void DropGone(const std::vector<catalog::TopicFile>& listed, RefreshSummary& summary) {
    for (const ShardPtr& shard : Shards()) {
      const bool there =
          std::any_of(listed.begin(), listed.end(),
                      [&](const catalog::TopicFile& f) { return f.name == shard->meta.name; });
      if (there) continue;
      Put(shard->meta.name, nullptr);
      if (!dir.empty()) ::unlink(ShardFile(dir, shard->meta.name).c_str());
      ++summary.topicsRemoved;
    }
  }
  // The listed topic files that have no table or a table of another version of the file,
  // with their bytes counted into `p`.
  std::vector<catalog::TopicFile> Stale(const std::vector<catalog::TopicFile>& listed,
                                        RefreshSummary& summary, Progress& p) {
    std::vector<catalog::TopicFile> todo;
    std::lock_guard<std::mutex> hold(lock);
    summary.rebuilt = shards.empty() && !listed.empty();
    for (const catalog::TopicFile& f : listed) {
      auto it = shards.find(f.name);
      if (it != shards.end() && it->second->meta.identity == f.identity) {
        ++summary.topicsUnchanged;
        continue;
      }
      todo.push_back(f);
      p.bytesTotal += static_cast<uint64_t>(f.identity.size);
    }
    return todo;
  }
  void GoIntoMemory() {
    std::lock_guard<std::mutex> hold(lock);
    dir.clear();
    shards.clear();
  }
};

Index::Index() : state_(std::make_unique<State>()) {}
Index::~Index() = default;

bool Index::InMemory() const {
  return state_->dir.empty();
}

std::string Index::Directory() const {
  return state_->dir;
}

// --- opening ---

bool Index::Open(const catalog::Collection& collection, std::string& notice, std::string& error,
                 const std::string& cacheDir) {
  state_ = std::make_unique<State>();
  state_->collection = &collection;
  notice.clear();
  error.clear();
  const std::string cache = cacheDir.empty() ? CacheDirectory() : cacheDir;
  const auto fallBack = [&notice](const std::string& why) {
    notice = why + ": searching without an index, by reading every topic file";
    return true;
  };
  if (cache.empty()) return fallBack("no cache directory (HOME is not set)");
  const std::string dir = IndexDirectoryFor(cache, collection.HostDirectory());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fallBack("cannot make the cache directory " + dir + ": " + ec.message());
  if (::access(dir.c_str(), W_OK) != 0) {
    return fallBack("the cache directory " + dir + " cannot be written");
  }
  state_->dir = dir;
  RemoveUnfinished(dir);
  state_->Sync();
  return true;
}

// --- refreshing ---

bool Index::Refresh(const ProgressFn& progress, const std::atomic<bool>* stop,
                    RefreshSummary& summary, std::string& notice, std::string& error) {
  std::lock_guard<std::mutex> one(state_->refreshing);
  error.clear();
  State& st = *state_;
  if (st.collection == nullptr) {
    error = "the index is not open";
    return false;
  }
  for (;;) {
    const int rc = RefreshPass(progress, stop, summary, error);
    if (rc == SQLITE_OK) return error.empty();
    if (!IsCacheTrouble(rc) || st.dir.empty()) {
      error = std::string("the words table: ") + sqlite3_errstr(rc);
      return false;
    }
    notice = "the cache directory " + st.dir + " cannot be written (" + sqlite3_errstr(rc) +
             "): searching without an index, by reading every topic file";
    st.GoIntoMemory();
  }
}

int Index::RefreshPass(const ProgressFn& progress, const std::atomic<bool>* stop,
                       RefreshSummary& summary, std::string& error) {
  summary = RefreshSummary{};
  State& st = *state_;
  st.Sync();
  std::vector<catalog::TopicFile> listed;
  if (const support::Status err = st.collection->ListTopicFiles(listed); err.Failed()) {
    error = st.collection->HostDirectory() + ": " + archive::StatusMessage(err);
    return SQLITE_OK;
  }
  st.DropGone(listed, summary);
  Progress p;
  const std::vector<catalog::TopicFile> todo = st.Stale(listed, summary, p);
  p.topicsTotal = todo.size();

  // Every topic file decoded and indexed on a core of its own.
  std::mutex reporting;
  std::atomic<size_t> next{0};
  std::atomic<int> trouble{SQLITE_OK};
  const std::string hostDir = st.collection->HostDirectory();
  const std::string dir = st.dir;
  const auto work = [&] {
    catalog::TopicReader reader;
    for (size_t i = next++; i < todo.size(); i = next++) {
      if ((stop != nullptr && stop->load()) || trouble.load() != SQLITE_OK) return;
      IndexedTopic done;
      if (int rc = IndexTopicFile(reader, todo[i], dir, hostDir, done)) {
        trouble = rc;
        return;
      }
      if (!done.gone) st.Put(done.topic.file.name, std::move(done.shard));
      std::lock_guard<std::mutex> hold(reporting);
      CountIndexed(done, todo[i], summary, p);
      if (progress) progress(p);
    }
  };
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  RunOnThreads(std::min(cores, todo.size()), work);
  return trouble.load();
}

// --- searching ---

size_t Index::SnippetCount() {
  size_t n = 0;
  for (const ShardPtr& shard : state_->Shards())
    n += shard->meta.snippets;
  return n;
}

bool Index::Search(std::string_view query, const SearchOptions& options, std::vector<Result>& out,
                   QueryError& error) {
  Query parsed;
  if (!ParseQuery(query, parsed, error)) return false;
  return Search(parsed, options, out, error);
}

namespace {

// The numbers of the whole collection that rank a query's results alike in every table.
struct Statistics {
  int64_t rows = 0;
  double average = 0;            // words in a row
  std::vector<int64_t> holding;  // rows that hold each phrase
};

// The rows of one table that hold each phrase of the query, added to `holding`.
bool CountPhrases(Shard& shard, const Query& q, std::vector<int64_t>& holding, std::string& error) {
  std::lock_guard<std::mutex> hold(shard.lock);
  Statement s(shard.db, "SELECT count(*) FROM words WHERE words MATCH ?");
  for (size_t i = 0; i < q.phrases.size(); ++i) {
    s.BindText(1, q.phrases[i]);
    if (s.Step() != SQLITE_ROW) {
      error = s.Message();
      return false;
    }
    holding[i] += s.Int(0);
    sqlite3_reset(s.Handle());
  }
  return true;
}

// The query of one table: its snippets that match, ranked, of the names and keys asked for.
std::string ShardQuery(const Query& q) {
  std::string where;
  for (size_t i = 0; i < q.names.size() + q.keys.size(); ++i)
    where += std::string(i == 0 ? " WHERE (" : " OR ") +
             (i < q.names.size() ? "upper(CAST(s.name AS TEXT)) = ?" : "s.key = ?");
  if (!where.empty()) where += ")";
  std::string sql =
      "SELECT s.id, s.key, s.name, s.subject, s.author, s.keywords, s.date, s.time, s.size, "
      "s.position, s.method, s.packed, s.crc, ";
  if (!q.match.empty()) {
    std::string counts;
    for (size_t i = 0; i < q.phrases.size(); ++i)
      counts += ", ?";
    sql += "w.score FROM (SELECT rowid AS id, quib_rank(words, ?, ?" + counts +
           ") AS score FROM words WHERE words MATCH ?) AS w JOIN snippets AS s ON s.id = w.id" +
           where + " ORDER BY w.score, s.id LIMIT ?";
  } else {
    sql += "0 FROM snippets AS s" + where + " ORDER BY s.id LIMIT ?";
  }
  return sql;
}

void BindShardQuery(Statement& s, const Query& q, const Statistics& stats, size_t limit) {
  int i = 1;
  if (!q.match.empty()) {
    s.Bind(i++, stats.rows);
    s.BindReal(i++, stats.average);
    for (int64_t n : stats.holding)
      s.Bind(i++, n);
    s.BindText(i++, q.match);
  }
  for (const std::string& name : q.names)
    s.BindText(i++, name);
  for (uint32_t key : q.keys)
    s.Bind(i++, key);
  s.Bind(i, limit == 0 ? -1 : static_cast<int64_t>(limit));
}

// A result from a row of the shard query.
Result ReadResultRow(Statement& s, const Shard& shard) {
  Result r;
  r.topic = shard.meta.name;
  r.title = shard.meta.title;
  catalog::Snippet& n = r.snippet;
  n.ordinal = static_cast<uint32_t>(s.Int(0) - 1);
  n.key = static_cast<uint32_t>(s.Int(1));
  n.name = s.Bytes(2);
  n.subject = s.Bytes(3);
  n.author = s.Bytes(4);
  n.keywords = s.Bytes(5);
  n.date = static_cast<uint16_t>(s.Int(6));
  n.time = static_cast<uint16_t>(s.Int(7));
  n.size = static_cast<uint32_t>(s.Int(8));
  n.position = s.Int(9);
  // What unpacking the text needs of the header, and the fields above.
  const auto digit = static_cast<uint8_t>(s.Int(10));
  n.header.SetMethod(digit == '0' ? archive::kMagicStored : archive::kMagicPacked);
  n.header.SetMethodDigit(digit);
  n.header.SetPackedSize(static_cast<uint32_t>(s.Int(11)));
  n.header.SetOriginalSize(n.size);
  n.header.SetDataCrc(static_cast<uint16_t>(s.Int(12)));
  n.header.SetSnippetKey(n.key);
  n.header.SetDate(n.date);
  n.header.SetTime(n.time);
  n.header.SetName(n.name);
  n.header.SetSubject(n.subject);
  n.header.SetAuthor(n.author);
  n.header.SetKeywords(n.keywords);
  r.score = s.Real(13);
  return r;
}

// The snippets of one table that the query finds, best first, at most `limit` (0: all).
bool SearchShard(Shard& shard, const Query& q, const Statistics& stats, size_t limit,
                 std::vector<Result>& out, std::string& error) {
  const std::string sql = ShardQuery(q);
  std::lock_guard<std::mutex> hold(shard.lock);
  Statement s(shard.db, sql);
  if (!s.Ok()) {
    error = s.Message();
    return false;
  }
  BindShardQuery(s, q, stats, limit);
  while (s.Step() == SQLITE_ROW)
    out.push_back(ReadResultRow(s, shard));
  if (s.Code() != SQLITE_DONE) {
    error = s.Message();
    return false;
  }
  return true;
}

// Unpacks the results' texts from their topic files, on a few threads, and finds the hits.
void ReadTexts(const catalog::Collection& collection, const std::vector<ShardPtr>& shards,
               const Query& q, ReaderPool& pool, std::vector<Result>& results) {
  std::map<std::string, const TopicMeta*> metas;
  for (const ShardPtr& s : shards)
    metas[s->meta.name] = &s->meta;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    std::unique_ptr<catalog::TopicReader> held = pool.Take();
    catalog::TopicReader& reader = *held;
    for (size_t i = next++; i < results.size(); i = next++) {
      Result& r = results[i];
      const TopicMeta& meta = *metas[r.topic];
      catalog::Topic topic;
      topic.file.name = meta.name;
      topic.file.dosPath = collection.DosDirectory() + meta.name;
      topic.file.identity = meta.identity;
      topic.identity = meta.identity;
      r.textStatus = reader.ReadText(topic, r.snippet, r.text);
      r.hits = FindHits(r.text, q.highlights);
    }
    pool.Give(std::move(held));
  };
  RunOnThreads(std::min(kTextReaders, results.size()), work);
}

}  // namespace

bool Index::Search(const Query& query, const SearchOptions& options, std::vector<Result>& out,
                   QueryError& error) {
  out.clear();
  error = QueryError{};
  if (state_->collection == nullptr) {
    error.message = "the index is not open";
    return false;
  }
  state_->Sync();
  std::vector<ShardPtr> shards = state_->Shards();
  Statistics stats;
  int64_t words = 0;
  stats.holding.assign(query.phrases.size(), 0);
  for (const ShardPtr& shard : shards) {
    stats.rows += shard->rows;
    words += shard->words;
    if (!query.match.empty() && !CountPhrases(*shard, query, stats.holding, error.message)) {
      return false;
    }
  }
  stats.average = stats.rows > 0 ? static_cast<double>(words) / static_cast<double>(stats.rows) : 1;
  for (const ShardPtr& shard : shards) {
    if (!TopicMatches(shard->meta.name, query.topics)) continue;
    if (!SearchShard(*shard, query, stats, options.limit, out, error.message)) return false;
  }
  std::stable_sort(out.begin(), out.end(), [](const Result& a, const Result& b) {
    if (a.score != b.score) return a.score < b.score;
    if (a.topic != b.topic) return a.topic < b.topic;
    return a.snippet.ordinal < b.snippet.ordinal;
  });
  if (options.limit != 0 && out.size() > options.limit) out.resize(options.limit);
  if (options.withText) ReadTexts(*state_->collection, shards, query, state_->readers, out);
  return true;
}

}  // namespace search
