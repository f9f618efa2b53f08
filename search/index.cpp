#include "search/index.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/names.h"
#include "archive/status.h"

namespace search {

namespace {

// What the table's own records say about it: a table of another format is made anew.
constexpr int kFormatVersion = 1;
constexpr std::string_view kFormatText = "quib words table 1";

// A table whose rows of snippets that are gone outnumber this share of the live ones (and a
// floor) is made anew: the words of a contentless table cannot be taken out one by one.
constexpr size_t kDeadShare = 4;
constexpr size_t kDeadFloor = 2000;

// How many topic files' texts wait, decoded, for the writer.
constexpr size_t kQueuedTopics = 8;

// --- SQLite in small pieces ---

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return rc_ == SQLITE_OK; }
  int Code() const { return rc_; }

  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void BindReal(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void BindText(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int i, std::string_view v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }

  // SQLITE_ROW, SQLITE_DONE or the failure.
  int Step() { return rc_ = sqlite3_step(stmt_); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Steps a statement that yields no rows, then resets it: true when it ran.
  bool Run() {
    const int rc = Step();
    Reset();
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

// Where the failure of an SQLite call lies: in the cache (full, read-only, unreadable), in a
// damaged table, or elsewhere.
bool IsCacheTrouble(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR ||
         primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}
bool IsDamage(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

int Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) error = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return rc;
}

constexpr const char* kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID;
CREATE TABLE topics(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE, upper BLOB NOT NULL,
  title BLOB, device INTEGER, inode INTEGER, size INTEGER, mtime INTEGER, status INTEGER);
CREATE TABLE snippets(id INTEGER PRIMARY KEY AUTOINCREMENT, topic INTEGER NOT NULL,
  ordinal INTEGER, key INTEGER, name BLOB, subject BLOB, author BLOB, keywords BLOB,
  date INTEGER, time INTEGER, size INTEGER, position INTEGER, header BLOB);
CREATE INDEX snippets_by_topic ON snippets(topic);
CREATE VIRTUAL TABLE words USING fts5(topic, subject, author, keywords, text, content='',
  tokenize="unicode61 tokenchars '_$'");
-- the columns' weights: topic, subject, author, keywords, text
INSERT INTO words(words, rank) VALUES('rank', 'bm25(2.0, 10.0, 3.0, 8.0, 1.0)');
INSERT INTO meta VALUES('rows', 0);
)";

constexpr const char* kDropAll = R"(
DROP TABLE IF EXISTS words;
DROP TABLE IF EXISTS snippets;
DROP TABLE IF EXISTS topics;
DROP TABLE IF EXISTS meta;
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

void RemoveTableFiles(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    ::unlink((file + suffix).c_str());
}

// --- the topic files as the table knows them ---

struct KnownTopic {
  int64_t id = 0;
  platform::FileIdentity identity;
};

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    c = static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  return upper;
}

// A topic file's texts, decoded and turned into UTF-8, on their way to the writer.
struct Batch {
  catalog::Topic topic;
  std::vector<std::string> texts;
  uint64_t textBytes = 0;
};

// Reads the topic files of `todo` on every core and hands them over one at a time.
class Decoder {
 public:
  Decoder(const std::vector<catalog::TopicFile>& todo, const std::atomic<bool>* stop)
      : todo_(todo), stop_(stop) {
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    const size_t workers = std::min(cores, todo.size());
    running_ = workers;
    for (size_t i = 0; i < workers; ++i)
      threads_.emplace_back([this] { Work(); });
  }
  ~Decoder() {
    Abandon();
    for (std::thread& t : threads_)
      t.join();
  }

  // The next decoded topic file; false when there are no more.
  bool Next(Batch& out) {
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [this] { return !queue_.empty() || running_ == 0; });
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_one();
    return true;
  }

  void Abandon() {
    std::lock_guard<std::mutex> hold(lock_);
    abandoned_ = true;
    room_.notify_all();
  }

 private:
  bool Stopped() const { return abandoned_ || (stop_ != nullptr && stop_->load()); }

  void Work() {
    catalog::TopicReader reader;
    for (;;) {
      const size_t i = next_++;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (i >= todo_.size() || Stopped()) break;
      }
      Batch batch;
      reader.ReadTopicTexts(todo_[i], batch.topic,
                            [&batch](const catalog::Snippet&, std::string_view text, uint16_t) {
                              batch.textBytes += text.size();
                              batch.texts.push_back(catalog::ToUtf8(text));
                            });
      std::unique_lock<std::mutex> hold(lock_);
      room_.wait(hold, [this] { return queue_.size() < kQueuedTopics || Stopped(); });
      if (Stopped()) break;
      queue_.push_back(std::move(batch));
      ready_.notify_one();
    }
    std::lock_guard<std::mutex> hold(lock_);
    --running_;
    ready_.notify_all();
  }

  const std::vector<catalog::TopicFile>& todo_;
  const std::atomic<bool>* stop_;
  std::atomic<size_t> next_{0};
  std::mutex lock_;
  std::condition_variable ready_, room_;
  std::deque<Batch> queue_;
  size_t running_ = 0;
  bool abandoned_ = false;
  std::vector<std::thread> threads_;
};

// The statements of one refresh, prepared once.
struct Writer {
  explicit Writer(sqlite3* db)
      : begin(db, "BEGIN IMMEDIATE"),
        commit(db, "COMMIT"),
        rollback(db, "ROLLBACK"),
        findTopic(db, "SELECT id FROM topics WHERE name = ?"),
        dropSnippets(db, "DELETE FROM snippets WHERE topic = ?"),
        updateTopic(db,
                    "UPDATE topics SET title = ?2, device = ?3, inode = ?4, size = ?5, "
                    "mtime = ?6, status = ?7 WHERE id = ?1"),
        addTopic(db,
                 "INSERT INTO topics(name, upper, title, device, inode, size, mtime, status) "
                 "VALUES(?, ?, ?, ?, ?, ?, ?, ?)"),
        dropTopic(db, "DELETE FROM topics WHERE id = ?"),
        addSnippet(
            db,
            "INSERT INTO snippets(topic, ordinal, key, name, subject, author, keywords, "
            "date, time, size, position, header) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        addWords(db,
                 "INSERT INTO words(rowid, topic, subject, author, keywords, text) "
                 "VALUES(?, ?, ?, ?, ?, ?)"),
        countRows(db, "UPDATE meta SET value = value + ? WHERE key = 'rows'"),
        db_(db) {}

  bool Ok() const {
    for (const Statement* s : {&begin, &commit, &rollback, &findTopic, &dropSnippets, &updateTopic,
                               &addTopic, &dropTopic, &addSnippet, &addWords, &countRows}) {
      if (!s->Ok()) return false;
    }
    return true;
  }

  // One topic file in one transaction.  0 or the SQLite failure.
  int Write(const Batch& b) {
    if (!begin.Run()) return begin.Code();
    const int rc = WriteRows(b);
    if (rc != SQLITE_OK) {
      rollback.Run();
      return rc;
    }
    return commit.Run() ? SQLITE_OK : commit.Code();
  }

  // Forgets a topic file that has gone, in one transaction.
  int Remove(int64_t id) {
    if (!begin.Run()) return begin.Code();
    dropSnippets.Bind(1, id);
    dropTopic.Bind(1, id);
    if (!dropSnippets.Run() || !dropTopic.Run()) {
      const int rc = dropSnippets.Code() != SQLITE_OK ? dropSnippets.Code() : dropTopic.Code();
      rollback.Run();
      return rc;
    }
    return commit.Run() ? SQLITE_OK : commit.Code();
  }

  Statement begin, commit, rollback, findTopic, dropSnippets, updateTopic, addTopic, dropTopic,
      addSnippet, addWords, countRows;

 private:
  int WriteRows(const Batch& b) {
    const catalog::Topic& t = b.topic;
    findTopic.BindBlob(1, t.file.name);
    int64_t id = 0;
    if (findTopic.Step() == SQLITE_ROW) id = findTopic.Int(0);
    findTopic.Reset();
    if (id != 0) {
      dropSnippets.Bind(1, id);
      if (!dropSnippets.Run()) return dropSnippets.Code();
      BindTopic(updateTopic, 2, t);
      updateTopic.Bind(1, id);
      if (!updateTopic.Run()) return updateTopic.Code();
    } else {
      addTopic.BindBlob(1, t.file.name);
      addTopic.BindBlob(2, UpperName(t.file.name));
      BindTopic(addTopic, 3, t);
      if (!addTopic.Run()) return addTopic.Code();
      id = sqlite3_last_insert_rowid(db_);
    }
    const std::string topicWords = catalog::ToUtf8(t.file.name + " " + t.title);
    for (size_t i = 0; i < t.snippets.size(); ++i) {
      if (int rc = WriteSnippet(id, topicWords, t.snippets[i], b.texts[i])) return rc;
    }
    countRows.Bind(1, static_cast<int64_t>(t.snippets.size()));
    return countRows.Run() ? SQLITE_OK : countRows.Code();
  }

  static void BindTopic(Statement& s, int first, const catalog::Topic& t) {
    s.BindBlob(first, t.title);
    s.Bind(first + 1, static_cast<int64_t>(t.identity.device));
    s.Bind(first + 2, static_cast<int64_t>(t.identity.inode));
    s.Bind(first + 3, t.identity.size);
    s.Bind(first + 4, t.identity.modifiedNanoseconds);
    s.Bind(first + 5, t.status);
  }

  int WriteSnippet(int64_t topic, const std::string& topicWords, const catalog::Snippet& s,
                   const std::string& text) {
    addSnippet.Bind(1, topic);
    addSnippet.Bind(2, s.ordinal);
    addSnippet.Bind(3, s.key);
    addSnippet.BindBlob(4, s.name);
    addSnippet.BindBlob(5, s.subject);
    addSnippet.BindBlob(6, s.author);
    addSnippet.BindBlob(7, s.keywords);
    addSnippet.Bind(8, s.date);
    addSnippet.Bind(9, s.time);
    addSnippet.Bind(10, s.size);
    addSnippet.Bind(11, s.position);
    addSnippet.BindBlob(12, std::string_view(reinterpret_cast<const char*>(s.header.bytes.data()),
                                             s.header.bytes.size()));
    if (!addSnippet.Run()) return addSnippet.Code();
    addWords.Bind(1, sqlite3_last_insert_rowid(db_));
    addWords.BindText(2, topicWords);
    addWords.BindText(3, catalog::ToUtf8(s.subject));
    addWords.BindText(4, catalog::ToUtf8(s.author));
    addWords.BindText(5, catalog::ToUtf8(s.keywords));
    addWords.BindText(6, text);
    return addWords.Run() ? SQLITE_OK : addWords.Code();
  }

  sqlite3* db_;
};

int64_t MetaNumber(sqlite3* db, const char* key) {
  Statement s(db, "SELECT value FROM meta WHERE key = ?");
  s.BindText(1, key);
  return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

std::string Failure(int rc, sqlite3* db) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return message != nullptr ? message : sqlite3_errstr(rc);
}

}  // namespace

// --- where the table lives ---

std::string CacheDirectory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/quib";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/quib";
  return "";
}

std::string IndexFileFor(const std::string& cacheDir, const std::string& hostDir) {
  return cacheDir + "/words-" + Hex16(Fnv1a(hostDir)) + ".db";
}

// --- opening ---

Index::Index() = default;

Index::~Index() {
  Close();
}

void Index::Close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool Index::Open(const catalog::Collection& collection, std::string& notice, std::string& error,
                 const std::string& cacheDir) {
  Close();
  collection_ = &collection;
  notice.clear();
  const std::string dir = cacheDir.empty() ? CacheDirectory() : cacheDir;
  const auto fallBack = [&](const std::string& why) {
    notice = why + ": searching without an index, by reading every topic file";
    return OpenMemory(error);
  };
  if (dir.empty()) return fallBack("no cache directory (HOME is not set)");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fallBack("cannot make the cache directory " + dir + ": " + ec.message());
  if (::access(dir.c_str(), W_OK) != 0) {
    return fallBack("the cache directory " + dir + " cannot be written");
  }
  const std::string file = IndexFileFor(dir, collection.HostDirectory());
  if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0) {
    return fallBack("the index " + file + " cannot be written");
  }
  std::string why;
  if (OpenFile(file, why)) return true;
  return fallBack("cannot use the index " + file + " (" + why + ")");
}

bool Index::OpenFile(const std::string& file, std::string& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Close();
    inMemory_ = false;
    file_ = file;
    int rc =
        sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db_, 10000);
      rc = Exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", error);
    }
    if (rc == SQLITE_OK && Prepare(error)) return true;
    if (rc == SQLITE_OK) rc = sqlite3_errcode(db_);
    if (error.empty()) error = Failure(rc, db_);
    if (!IsDamage(rc)) break;
    Close();
    RemoveTableFiles(file);  // damaged: made anew
    error.clear();
  }
  Close();
  file_.clear();
  return false;
}

bool Index::OpenMemory(std::string& error) {
  Close();
  inMemory_ = true;
  file_.clear();
  // Named and shared, so that an Index of another thread (a refresh) works on the same table.
  const std::string uri =
      "file:quib-words-" + Hex16(Fnv1a(collection_->HostDirectory())) + "?mode=memory&cache=shared";
  int rc = sqlite3_open_v2(
      uri.c_str(), &db_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = Exec(db_, "PRAGMA read_uncommitted = 1;", error);
  if (rc == SQLITE_OK && Prepare(error)) return true;
  if (error.empty()) error = Failure(rc, db_);
  Close();
  return false;
}

// Makes the tables when the file is new, or anew when they are of another format or
// directory.
bool Index::Prepare(std::string& error) {
  bool fits = false;
  {
    Statement format(db_, "SELECT value FROM meta WHERE key = 'format'");
    Statement dir(db_, "SELECT value FROM meta WHERE key = 'directory'");
    if (format.Ok() && dir.Ok() && format.Step() == SQLITE_ROW && dir.Step() == SQLITE_ROW) {
      fits = format.Bytes(0) == kFormatText && dir.Bytes(0) == collection_->HostDirectory();
    } else if (IsDamage(sqlite3_errcode(db_))) {
      return false;
    }
  }
  {
    Statement version(db_, "PRAGMA user_version");
    if (version.Step() != SQLITE_ROW) return false;
    fits = fits && version.Int(0) == kFormatVersion;
  }
  if (fits) return true;
  std::string sql = std::string("BEGIN IMMEDIATE;") + kDropAll + kSchema +
                    "PRAGMA user_version = " + std::to_string(kFormatVersion) + ";";
  if (Exec(db_, sql.c_str(), error) != SQLITE_OK) {
    Exec(db_, "ROLLBACK", error);
    return false;
  }
  Statement put(db_, "INSERT INTO meta VALUES(?, ?)");
  put.BindText(1, "format");
  put.BindBlob(2, kFormatText);
  bool ok = put.Run();
  put.BindText(1, "directory");
  put.BindBlob(2, collection_->HostDirectory());
  ok = ok && put.Run();
  if (!ok || Exec(db_, "COMMIT", error) != SQLITE_OK) {
    if (error.empty()) error = put.Message();
    Exec(db_, "ROLLBACK", error);
    return false;
  }
  return true;
}

// --- refreshing ---

bool Index::Refresh(const ProgressFn& progress, const std::atomic<bool>* stop,
                    RefreshSummary& summary, std::string& notice, std::string& error) {
  restarts_ = 0;
  return RefreshPass(progress, stop, summary, notice, error);
}

bool Index::RefreshPass(const ProgressFn& progress, const std::atomic<bool>* stop,
                        RefreshSummary& summary, std::string& notice, std::string& error) {
  summary = RefreshSummary{};
  error.clear();
  if (db_ == nullptr) {
    error = "the index is not open";
    return false;
  }
  std::vector<catalog::TopicFile> listed;
  if (uint16_t err = collection_->ListTopicFiles(listed)) {
    error = collection_->HostDirectory() + ": " + archive::StatusMessage(err);
    return false;
  }
  std::map<std::string, KnownTopic> known;
  {
    Statement all(db_, "SELECT id, name, device, inode, size, mtime FROM topics");
    while (all.Step() == SQLITE_ROW) {
      known[all.Bytes(1)] = {all.Int(0),
                             {static_cast<uint64_t>(all.Int(2)), static_cast<uint64_t>(all.Int(3)),
                              all.Int(4), all.Int(5)}};
    }
    if (all.Code() != SQLITE_DONE)
      return RefreshFailed(all.Code(), notice, error, progress, stop, summary);
  }
  Writer writer(db_);
  if (!writer.Ok())
    return RefreshFailed(sqlite3_errcode(db_), notice, error, progress, stop, summary);

  // Topic files that have gone.
  for (auto it = known.begin(); it != known.end();) {
    const bool there = std::any_of(listed.begin(), listed.end(), [&](const catalog::TopicFile& f) {
      return f.name == it->first;
    });
    if (there) {
      ++it;
      continue;
    }
    if (int rc = writer.Remove(it->second.id))
      return RefreshFailed(rc, notice, error, progress, stop, summary);
    ++summary.topicsRemoved;
    it = known.erase(it);
  }

  // Too many words of snippets that have gone: the table is made anew.
  const int64_t rows = MetaNumber(db_, "rows");
  const int64_t live = static_cast<int64_t>(SnippetCount());
  if (rows - live > std::max<int64_t>(live / kDeadShare, kDeadFloor)) {
    std::string why;
    if (Exec(db_,
             "BEGIN IMMEDIATE; INSERT INTO words(words) VALUES('delete-all'); "
             "DELETE FROM snippets; DELETE FROM topics; UPDATE meta SET value = 0 WHERE key = "
             "'rows';"
             "COMMIT;",
             why) != SQLITE_OK) {
      const int rc = sqlite3_errcode(db_);
      Exec(db_, "ROLLBACK", why);
      return RefreshFailed(rc, notice, error, progress, stop, summary);
    }
    known.clear();
  }
  summary.rebuilt = known.empty() && !listed.empty();

  std::vector<catalog::TopicFile> todo;
  Progress p;
  for (const catalog::TopicFile& f : listed) {
    auto it = known.find(f.name);
    if (it != known.end() && it->second.identity == f.identity) {
      ++summary.topicsUnchanged;
      continue;
    }
    todo.push_back(f);
    p.bytesTotal += static_cast<uint64_t>(f.identity.size);
  }
  p.topicsTotal = todo.size();
  if (todo.empty()) return true;

  Decoder decoder(todo, stop);
  Batch batch;
  while (decoder.Next(batch)) {
    const uint16_t status = batch.topic.status;
    const bool gone =
        status == archive::kStatusFileNotFound || status == archive::kStatusPathNotFound;
    if (!gone) {
      if (int rc = writer.Write(batch)) {
        decoder.Abandon();
        return RefreshFailed(rc, notice, error, progress, stop, summary);
      }
      ++summary.topicsIndexed;
      summary.snippetsIndexed += batch.topic.snippets.size();
      summary.textBytes += batch.textBytes;
    }
    ++p.topicsDone;
    p.bytesDone += static_cast<uint64_t>(batch.topic.file.identity.size);
    p.topic = batch.topic.file.name;
    if (progress) progress(p);
    if (stop != nullptr && stop->load()) {
      decoder.Abandon();
      break;
    }
  }
  return true;
}

bool Index::RefreshFailed(int rc, std::string& notice, std::string& error,
                          const ProgressFn& progress, const std::atomic<bool>* stop,
                          RefreshSummary& summary) {
  if (++restarts_ > 2) {
    error = "the index " + (inMemory_ ? std::string("in memory") : file_) + ": " + Failure(rc, db_);
    return false;
  }
  if (IsDamage(rc) && !inMemory_) {
    // Damaged under our hands: made anew, and filled from the start.
    const std::string file = file_;
    Close();
    RemoveTableFiles(file);
    if (OpenFile(file, error)) return RefreshPass(progress, stop, summary, notice, error);
    notice = "the index " + file + " was damaged: searching without an index";
    if (!OpenMemory(error)) return false;
    return RefreshPass(progress, stop, summary, notice, error);
  }
  if (IsCacheTrouble(rc) && !inMemory_) {
    notice = "the index " + file_ + " cannot be written (" + Failure(rc, db_) +
             "): searching without an index, by reading every topic file";
    if (!OpenMemory(error)) return false;
    std::string ignored;
    return RefreshPass(progress, stop, summary, ignored, error);
  }
  error = "the index " + (inMemory_ ? std::string("in memory") : file_) + ": " + Failure(rc, db_);
  return false;
}

// --- searching ---

size_t Index::SnippetCount() {
  if (db_ == nullptr) return 0;
  Statement count(db_, "SELECT count(*) FROM snippets");
  return count.Step() == SQLITE_ROW ? static_cast<size_t>(count.Int(0)) : 0;
}

bool Index::Search(std::string_view query, const SearchOptions& options, std::vector<Result>& out,
                   QueryError& error) {
  Query parsed;
  if (!ParseQuery(query, parsed, error)) return false;
  return Search(parsed, options, out, error);
}

namespace {

constexpr const char* kColumns =
    "SELECT t.name, t.title, t.device, t.inode, t.size, t.mtime, s.ordinal, s.key, s.name, "
    "s.subject, s.author, s.keywords, s.date, s.time, s.size, s.position, s.header, ";

// The WHERE conditions of the query's filters, with a '?' for each value in `values`.
std::string FilterSql(const Query& q, std::vector<std::string>& texts, std::vector<int64_t>& keys) {
  std::vector<std::string> all;
  if (!q.topics.empty()) {
    std::string any;
    for (const std::string& topic : q.topics) {
      if (!any.empty()) any += " OR ";
      if (!topic.empty() && topic.back() == '*') {
        std::string like;
        for (char c : std::string_view(topic).substr(0, topic.size() - 1)) {
          if (c == '%' || c == '_' || c == '\\') like += '\\';
          like += c;
        }
        texts.push_back(like + "%");
        any += "CAST(t.upper AS TEXT) LIKE ? ESCAPE '\\'";
      } else {
        texts.push_back(topic);
        texts.push_back(topic + ".QIB");
        any += "t.upper = CAST(? AS BLOB) OR t.upper = CAST(? AS BLOB)";
      }
    }
    all.push_back("(" + any + ")");
  }
  if (!q.names.empty() || !q.keys.empty()) {
    std::string any;
    for (const std::string& name : q.names) {
      if (!any.empty()) any += " OR ";
      texts.push_back(name);
      any += "upper(CAST(s.name AS TEXT)) = ?";
    }
    for (uint32_t key : q.keys) {
      if (!any.empty()) any += " OR ";
      keys.push_back(key);
      any += "s.key = ?";
    }
    all.push_back("(" + any + ")");
  }
  std::string sql;
  for (const std::string& part : all)
    sql += (sql.empty() ? " WHERE " : " AND ") + part;
  return sql;
}

}  // namespace

bool Index::Search(const Query& query, const SearchOptions& options, std::vector<Result>& out,
                   QueryError& error) {
  out.clear();
  error = QueryError{};
  if (db_ == nullptr) {
    error.message = "the index is not open";
    return false;
  }
  std::vector<std::string> texts;
  std::vector<int64_t> keys;
  const std::string filters = FilterSql(query, texts, keys);
  std::string sql = kColumns;
  if (!query.match.empty()) {
    sql +=
        "w.rank FROM (SELECT rowid AS id, rank FROM words WHERE words MATCH ?) AS w "
        "JOIN snippets AS s ON s.id = w.id JOIN topics AS t ON t.id = s.topic" +
        filters + " ORDER BY w.rank, t.name, s.ordinal LIMIT ?";
  } else {
    sql += "0 FROM snippets AS s JOIN topics AS t ON t.id = s.topic" + filters +
           " ORDER BY t.name, s.ordinal LIMIT ?";
  }
  Statement s(db_, sql.c_str());
  if (!s.Ok()) {
    error.message = s.Message();
    return false;
  }
  int i = 1;
  if (!query.match.empty()) s.BindText(i++, query.match);
  for (const std::string& t : texts)
    s.BindText(i++, t);
  for (int64_t k : keys)
    s.Bind(i++, k);
  s.Bind(i, options.limit == 0 ? -1 : static_cast<int64_t>(options.limit));
  while (s.Step() == SQLITE_ROW) {
    Result r;
    r.topic = s.Bytes(0);
    r.title = s.Bytes(1);
    catalog::Topic topic;
    topic.file.name = r.topic;
    topic.file.dosPath = collection_->DosDirectory() + r.topic;
    topic.identity = {static_cast<uint64_t>(s.Int(2)), static_cast<uint64_t>(s.Int(3)), s.Int(4),
                      s.Int(5)};
    topic.file.identity = topic.identity;
    catalog::Snippet& n = r.snippet;
    n.ordinal = static_cast<uint32_t>(s.Int(6));
    n.key = static_cast<uint32_t>(s.Int(7));
    n.name = s.Bytes(8);
    n.subject = s.Bytes(9);
    n.author = s.Bytes(10);
    n.keywords = s.Bytes(11);
    n.date = static_cast<uint16_t>(s.Int(12));
    n.time = static_cast<uint16_t>(s.Int(13));
    n.size = static_cast<uint32_t>(s.Int(14));
    n.position = s.Int(15);
    const std::string header = s.Bytes(16);
    std::memcpy(n.header.bytes.data(), header.data(),
                std::min(header.size(), n.header.bytes.size()));
    r.score = s.Real(17);
    if (options.withText) {
      r.textStatus = reader_.ReadText(topic, n, r.text);
      r.hits = FindHits(r.text, query.highlights);
    }
    out.push_back(std::move(r));
  }
  if (s.Code() != SQLITE_DONE) {
    error.message = s.Message();
    return false;
  }
  return true;
}

}  // namespace search
