// Fuzz target: any bytes as a query.  A query that parses gives an expression the table itself
// accepts (run against a small table in memory, so no user text can make it fail), phrases
// with words, and hits inside the text they are sought in; one that does not parse says where,
// within the query.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "search/query.h"
#include "search/tokens.h"

namespace {

sqlite3* Table() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) __builtin_trap();
    const std::string sql = std::string(
                                "CREATE VIRTUAL TABLE words USING fts5(topic, subject, "
                                "author, keywords, text, content='', tokenize=\"") +
                            search::kTokenizer +
                            "\");"
                            "INSERT INTO words(rowid, topic, subject, author, keywords, text) "
                            "VALUES(1, 'DOS.QIB', 'Get_Char', 'Ann', 'KEYS', 'port[$3F8] := 1;');";
    if (sqlite3_exec(d, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) __builtin_trap();
    return d;
  }();
  return db;
}

size_t Characters(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  search::Query q;
  search::QueryError error;
  if (!search::ParseQuery(text, q, error)) {
    if (error.message.empty() || error.column < 1 || error.column > Characters(text) + 1)
      __builtin_trap();
    return 0;
  }
  if (q.match.empty() && q.topics.empty() && q.names.empty() && q.keys.empty()) __builtin_trap();
  if (!q.match.empty()) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(Table(), "SELECT count(*) FROM words WHERE words MATCH ?", -1, &s,
                           nullptr) != SQLITE_OK)
      __builtin_trap();
    sqlite3_bind_text(s, 1, q.match.data(), static_cast<int>(q.match.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_ROW) {  // the table refused the expression: say which
      std::fprintf(stderr, "%s: %s\n", q.match.c_str(), sqlite3_errmsg(Table()));
      __builtin_trap();
    }
    sqlite3_finalize(s);
  }
  for (const search::Phrase& p : q.highlights) {
    if (p.words.empty()) __builtin_trap();
    for (const std::string& w : p.words) {
      if (w.empty()) __builtin_trap();
    }
  }
  for (const search::Hit& h : search::FindHits(text, q.highlights)) {
    if (h.length == 0 || h.offset + h.length > text.size()) __builtin_trap();
  }
  return 0;
}
