// The words table over real files: found means found against a plain scan of the texts, ranks,
// hits, refreshes after topic files change, tables that are damaged or of another kind, a
// cache that cannot be written, and a refresh killed at random instants.
#include "search/index.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "search/tokens.h"
#include "tests/common/dos_drives.h"
#include "tests/search/corpus.h"

namespace {

using searchtest::CorpusSnippet;
namespace fs = std::filesystem;

// --- the plain scan the table is checked against ---

bool IsWordChar(char c) {
  // The cast keeps bytes from 0x80 up positive; where char is signed they would be negative and
  // fail the b >= 0x80 test.
  const auto b = static_cast<unsigned char>(c);
  // Underscore and dollar belong to words, so Get_Char and $3F8 are one word each, while the dot
  // in TForm1.Click separates two. These rules have to agree with search::kTokenizer, or the scan
  // and the table would differ on what a word is.
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || c == '_' ||
         c == '$' || b >= 0x80;
}

// Cuts a text into its runs of word characters, lowercased and in order: "Port[$3F8] := 0;" gives
// port, $3f8 and 0. Order and repeats are kept because Holds looks for neighbouring words.
std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if (IsWordChar(c)) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      // Several separators in a row end only one word; without the empty check above they would
      // add empty words and break up phrases.
      words.push_back(w);
      w.clear();
    }
  }
  // A text that ends in a word character has no separator to push its last word.
  if (!w.empty()) words.push_back(w);
  return words;
}

// Does a text hold the words in a row (the last one a prefix when `prefix`)?
bool Holds(const std::vector<std::string>& words, const std::vector<std::string>& phrase,
           bool prefix) {
  // Adding on the left avoids the unsigned wraparound that words.size() - phrase.size() would give
  // for a text shorter than the phrase.
  for (size_t i = 0; i + phrase.size() <= words.size(); ++i) {
    bool all = true;
    for (size_t k = 0; k < phrase.size() && all; ++k) {
      const std::string& w = words[i + k];
      // The condition groups as (last word && prefix) ? starts-with : equal, so only the last word
      // may be incomplete. With prefix set, {unsigned, in} matches "unsigned int" but {unsig, int}
      // does not.
      all = k + 1 == phrase.size() && prefix ? w.rfind(phrase[k], 0) == 0 : w == phrase[k];
    }
    if (all) return true;
  }
  return false;
}

using SnippetIds = std::set<std::pair<std::string, std::string>>;  // topic, member name

// Gives each test a collection directory and a cache directory, plus two independent ways to
// answer a query: Found asks the index, Scanned reads the corpus directly. Both return sets of
// topic and member name, so they can be compared whole.
class IndexTest : public quibtest::DosDrives {
 protected:
  void SetUp() override {
    // Must come first, since Dir() and Cache() are built on the C() and Base() paths of the base
    // class.
    DosDrives::SetUp();
    fs::create_directories(Dir());
    fs::create_directories(Cache());
  }

  // The host's view of the directory that DosDir() names: topic files are written through the DOS
  // name, then opened, damaged or removed through this path.
  fs::path Dir() const { return C() / "quib"; }
  fs::path Cache() const { return Base() / "cache"; }
  static std::string DosDir() { return "C:\\QUIB\\"; }

  static const std::vector<CorpusSnippet>& Corpus() {
    // Cut once per process and shared, so indexes into the corpus stay valid between calls.
    // Snippets are dealt out in turn: numbers 0, 6 and 12 go to the first of the six topics.
    static const std::vector<CorpusSnippet> corpus = searchtest::CutCorpus("/usr/include", 400, 6);
    return corpus;
  }

  void WriteCorpus() {
    if (Corpus().size() < 200) GTEST_SKIP() << "too few plain headers in /usr/include";
    ASSERT_EQ(searchtest::WriteTopics(Corpus(), DosDir()), 0);
  }

  // Opens the table (of cache directory `cache`) and refreshes it.
  void OpenAndRefresh(search::Index& index, const fs::path& cache = {}) {
    ASSERT_EQ(collection_.Open(Dir().string()), 0);
    std::string notice, error;
    ASSERT_TRUE(index.Open(collection_, notice, error, (cache.empty() ? Cache() : cache).string()))
        << error;
    // A fallback to searching without a table on disk also returns true from Open but leaves a
    // notice, so an empty one is checked as well.
    EXPECT_EQ(notice, "");
    Refresh(index);
  }

  search::RefreshSummary Refresh(search::Index& index) {
    search::RefreshSummary summary;
    std::string notice, error;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(index.Refresh(nullptr, nullptr, summary, notice, error)) << error;
    return summary;
  }

  static SnippetIds Found(search::Index& index, const std::string& query) {
    std::vector<search::Result> results;
    search::QueryError error;
    search::SearchOptions all;
    // Zero means no limit here; the comparisons with the whole corpus depend on getting every
    // match.
    all.limit = 0;
    all.withText = false;
    EXPECT_TRUE(index.Search(query, all, results, error)) << query << ": " << error.message;
    // The set drops the rank order, which the plain scan has no counterpart for.
    SnippetIds ids;
    for (const search::Result& r : results)
      ids.insert({r.topic, r.snippet.name});
    return ids;
  }

  // The words of each field of each snippet of the corpus.
  static const std::vector<std::vector<std::vector<std::string>>>& CorpusWords() {
    // Split only once, since Scanned goes through the whole corpus for every probe.
    static const auto words = [] {
      std::vector<std::vector<std::vector<std::string>>> all;
      for (const CorpusSnippet& s : Corpus()) {
        // The topic field is the file name followed by the category title, so words of either one
        // count as found.
        const std::string topicText = s.topic + " " + catalog::CategoryTitle(s.topic);
        // Fields stay separate so that a phrase cannot run from the end of one into the start of
        // the next, just as an FTS5 phrase has to lie within one column.
        all.push_back({WordsOf(s.text), WordsOf(s.subject), WordsOf(s.author), WordsOf(s.keywords),
                       WordsOf(topicText)});
      }
      return all;
    }();
    return words;
  }

  // The snippets of the corpus with a field that holds the phrase.
  static SnippetIds Scanned(const std::vector<std::string>& phrase, bool prefix) {
    SnippetIds ids;
    for (size_t i = 0; i < Corpus().size(); ++i) {
      for (const std::vector<std::string>& field : CorpusWords()[i]) {
        if (Holds(field, phrase, prefix)) {
          ids.insert({Corpus()[i].topic, Corpus()[i].name});
          break;
        }
      }
    }
    return ids;
  }

  // Shared by the indexes of a test. OpenAndRefresh opens it again on each call; tests that call
  // index.Open themselves have to open it first.
  catalog::Collection collection_;
};

TEST_F(IndexTest, FoundMeansFoundForWordsPrefixesAndPhrases) {
  WriteCorpus();
  search::Index index;
  OpenAndRefresh(index);
  ASSERT_EQ(index.SnippetCount(), Corpus().size());
  // The fixed seed makes the probes repeatable for the same set of headers.
  std::mt19937 random(24);
  size_t checked = 0, nonEmpty = 0;
  for (int round = 0; round < 60; ++round) {
    const CorpusSnippet& s = Corpus()[random() % Corpus().size()];
    const std::vector<std::string> words = WordsOf(s.text);
    // The phrase probe needs three words, and the modulus below must not be zero or wrap around.
    // With exactly three words it is 1, so at is 0 and at + 2 is the last word.
    if (words.size() < 3) continue;
    const size_t at = random() % (words.size() - 2);
    struct Probe {
      std::string query;
      std::vector<std::string> phrase;
      bool prefix;
    };
    const std::string& w = words[at];
    std::vector<Probe> probes = {
        {w, {w}, false},
        {"\"" + words[at] + " " + words[at + 1] + " " + words[at + 2] + "\"",
         {words[at], words[at + 1], words[at + 2]},
         false},
    };
    // "unsigned" is probed as uns*. Cutting at three bytes cannot split a character, as the corpus
    // is plain ASCII.
    if (w.size() >= 3) probes.push_back({w.substr(0, 3) + "*", {w.substr(0, 3)}, true});
    for (const Probe& p : probes) {
      const SnippetIds expected = Scanned(p.phrase, p.prefix);
      EXPECT_EQ(Found(index, p.query), expected) << p.query;
      ++checked;
      nonEmpty += !expected.empty();
    }
  }
  // Each round that is not skipped adds two probes, or three when the word has at least three
  // characters, so 60 full rounds give 120 to 180.
  EXPECT_GT(checked, 120u);
  EXPECT_EQ(nonEmpty, checked);  // every probe comes from a text
}

// The tables of the topic files rank as one table of the whole collection would.
TEST_F(IndexTest, RanksAreThoseOfOneTableOfTheWholeCollection) {
  // bm25 weighs a word by how many rows hold it and by the average row length of its table. Scores
  // taken from each topic's own figures would therefore differ from these, and the test passes
  // only if the index ranks with figures of the whole collection.
  WriteCorpus();
  search::Index index;
  OpenAndRefresh(index);
  sqlite3* whole = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &whole), SQLITE_OK);
  const std::string schema =
      std::string(
          "CREATE VIRTUAL TABLE words USING fts5(topic, subject, author, keywords, text, "
          "tokenize=\"") +
      search::kTokenizer + "\")";
  ASSERT_EQ(sqlite3_exec(whole, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* add = nullptr;
  sqlite3_prepare_v2(whole, "INSERT INTO words VALUES(?, ?, ?, ?, ?)", -1, &add, nullptr);
  for (const CorpusSnippet& s : Corpus()) {
    const std::string topic = s.topic + " " + catalog::CategoryTitle(s.topic);
    // The order must be that of the columns in the schema, which is also the order of the bm25
    // weights below: topic 2, subject 10, author 3, keywords 8, text 1.
    const std::string* fields[] = {&topic, &s.subject, &s.author, &s.keywords, &s.text};
    for (int i = 0; i < 5; ++i)
      sqlite3_bind_text(add, i + 1, fields[i]->data(), static_cast<int>(fields[i]->size()),
                        SQLITE_STATIC);
    // SQLITE_STATIC makes no copy, so the row has to be inserted while this round's topic string
    // is still alive.
    ASSERT_EQ(sqlite3_step(add), SQLITE_DONE);
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(add);
  }
  sqlite3_finalize(add);
  for (const char* query :
       {"mutex", "\"unsigned int\"", "size_t OR errno", "str*", "subject:part"}) {
    // Parsed once and given to both sides, so that a difference in scores cannot come from a
    // different reading of the query.
    search::Query q;
    search::QueryError qe;
    ASSERT_TRUE(search::ParseQuery(query, q, qe));
    sqlite3_stmt* rank = nullptr;
    // FTS5 gives better matches lower, negative scores, so ascending order puts the best first.
    sqlite3_prepare_v2(whole,
                       "SELECT bm25(words, 2.0, 10.0, 3.0, 8.0, 1.0) AS r FROM words "
                       "WHERE words MATCH ? ORDER BY r LIMIT 20",
                       -1, &rank, nullptr);
    sqlite3_bind_text(rank, 1, q.match.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<double> expected;
    while (sqlite3_step(rank) == SQLITE_ROW)
      expected.push_back(sqlite3_column_double(rank, 0));
    sqlite3_finalize(rank);
    std::vector<search::Result> results;
    search::SearchOptions first20;
    // Has to equal the LIMIT of the reference query.
    first20.limit = 20;
    first20.withText = false;
    ASSERT_TRUE(index.Search(q, first20, results, qe)) << qe.message;
    // Fatal, because the loop below reads expected at every index of results.
    ASSERT_EQ(results.size(), expected.size()) << query;
    // Scores are compared instead of names, since snippets of equal score may come in either
    // order. The tolerance is relative: a score of -8 may be off by 8e-9.
    for (size_t i = 0; i < results.size(); ++i)
      EXPECT_NEAR(results[i].score, expected[i], 1e-9 * std::fabs(expected[i]))
          << query << " " << i;
  }
  sqlite3_close(whole);
}

TEST_F(IndexTest, SubjectAndKeywordsRankAboveTheText) {
  std::vector<CorpusSnippet> corpus;
  for (int i = 0; i < 30; ++i) {
    CorpusSnippet s;
    s.topic = "MISC.QIB";
    s.name = "00" + std::to_string(10 + i) + ".PAS";
    // Number 17 becomes 0027.PAS and has the word only in its subject; number 23 becomes 0033.PAS
    // and has it only in its keywords.
    s.subject = i == 17 ? "Blinking cursor" : "Snippet " + std::to_string(i);
    s.author = "Someone";
    s.keywords = i == 23 ? "CURSOR" : "";
    // The word is in the text of numbers 0, 3, 6 up to 27, ten in all. Neither 17 nor 23 is a
    // multiple of 3, so the three kinds of match do not overlap.
    s.text = "program p" + std::to_string(i) + ";\r\n" + (i % 3 == 0 ? "{ cursor }\r\n" : "") +
             "begin end.\r\n";
    corpus.push_back(s);
  }
  ASSERT_EQ(searchtest::WriteTopics(corpus, DosDir()), 0);
  search::Index index;
  OpenAndRefresh(index);
  std::vector<search::Result> results;
  search::QueryError error;
  ASSERT_TRUE(index.Search("cursor", {}, results, error)) << error.message;
  ASSERT_EQ(results.size(), 12u);  // 10 texts, one subject, one keyword
  // The subject match comes before the keyword match, in line with the weights 10 and 8, and both
  // come before the text matches.
  EXPECT_EQ(results[0].snippet.name, "0027.PAS");
  EXPECT_EQ(results[1].snippet.name, "0033.PAS");
  // Hit offsets count from the start of the returned text; at() throws if there is no hit instead
  // of reading past the end.
  EXPECT_EQ(results[2].text.substr(results[2].hits.at(0).offset, 6), "cursor");
  EXPECT_EQ(results[2].title, "MISCELLANEOUS ROUTINES");
  // key:0013 picks 0013.PAS, which is number 3; as a multiple of 3 it has the cursor line in its
  // text.
  ASSERT_TRUE(index.Search("topic:misc key:0013", {}, results, error));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].text, "program p3;\r\n{ cursor }\r\nbegin end.\r\n");
  ASSERT_TRUE(index.Search("cursor topic:DOS", {}, results, error));
  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(index.Search("cursor OR", {}, results, error));
  // Columns count from 1: "cursor" takes 1 to 6, the space 7, and the OR that lacks its right side
  // starts at 8.
  EXPECT_EQ(error.column, 8u);
}

TEST_F(IndexTest, AnIndexSeesWhatAnotherOneRefreshed) {
  std::vector<CorpusSnippet> one = {{"DOS.QIB", "0001.PAS", "s", "a", "", "Wombat;"}};
  ASSERT_EQ(searchtest::WriteTopics(one, DosDir()), 0);
  ASSERT_EQ(collection_.Open(Dir().string()), 0);
  search::Index searching;
  std::string notice, error;
  ASSERT_TRUE(searching.Open(collection_, notice, error, Cache().string()));
  // Opening alone indexes nothing, and searching a table that was never refreshed finds nothing
  // instead of failing.
  EXPECT_TRUE(Found(searching, "wombat").empty());
  search::Index refreshing;
  OpenAndRefresh(refreshing);
  // The first index is neither reopened nor refreshed, so it has to pick up what the second one
  // wrote to the shared cache directory.
  EXPECT_EQ(Found(searching, "wombat").size(), 1u);
  fs::remove(Dir() / "DOS.QIB");
  Refresh(refreshing);
  EXPECT_TRUE(Found(searching, "wombat").empty());
}

TEST_F(IndexTest, IdentifiersAreFoundAsWritten) {
  std::vector<CorpusSnippet> corpus(4);
  const char* texts[] = {"c := Get_Char;\r\n", "Port[$3F8] := 0;\r\n",
                         "procedure TForm1.Click(Sender: TObject);\r\n", "Get Char and 3F8\r\n"};
  for (size_t i = 0; i < corpus.size(); ++i)
    corpus[i] = {"CHARS.QIB", "000" + std::to_string(i + 1) + ".PAS", "s", "a", "", texts[i]};
  ASSERT_EQ(searchtest::WriteTopics(corpus, DosDir()), 0);
  search::Index index;
  OpenAndRefresh(index);
  // Snippet 4 has Get and Char as two words, so it must not match here, and the quoted phrase at
  // the end must find it alone.
  EXPECT_EQ(Found(index, "Get_Char"), (SnippetIds{{"CHARS.QIB", "0001.PAS"}}));
  EXPECT_EQ(Found(index, "get_char"), (SnippetIds{{"CHARS.QIB", "0001.PAS"}}));
  // The dollar sign is part of the word, which keeps the bare 3F8 of snippet 4 out.
  EXPECT_EQ(Found(index, "$3F8"), (SnippetIds{{"CHARS.QIB", "0002.PAS"}}));
  EXPECT_EQ(Found(index, "TForm1.Click"), (SnippetIds{{"CHARS.QIB", "0003.PAS"}}));
  EXPECT_EQ(Found(index, "\"get char\""), (SnippetIds{{"CHARS.QIB", "0004.PAS"}}));
}

TEST_F(IndexTest, RefreshFollowsTopicFilesReplacedRemovedAddedAndDamaged) {
  WriteCorpus();
  search::Index index;
  OpenAndRefresh(index);
  // Every snippet has words in its topic field, so this query lists the whole table.
  const SnippetIds before = Found(index, "topic:*");
  ASSERT_EQ(before.size(), Corpus().size());
  EXPECT_EQ(Refresh(index).topicsUnchanged, 6u);

  // Replaced: ANSI.QIB now holds one snippet of a new word.
  std::vector<CorpusSnippet> changed = {{"ANSI.QIB", "0001.PAS", "new", "me", "", "Zyzzyva;"}};
  ASSERT_EQ(searchtest::WriteTopics(changed, DosDir()), 0);
  // Removed: CHARS.QIB.  Added: EXTRA.QIB.  Damaged: the second member header of ARCHIVES.QIB.
  fs::remove(Dir() / "CHARS.QIB");
  std::vector<CorpusSnippet> added = {{"EXTRA.QIB", "0001.PAS", "added", "me", "", "Quokka;"}};
  ASSERT_EQ(searchtest::WriteTopics(added, DosDir()), 0);
  std::string bytes = searchtest::ReadWhole(Dir() / "ARCHIVES.QIB");
  const size_t second = bytes.find("-qb", bytes.find("-qb") + 1);
  // Spoils the marker of the second header only, so the first member stays readable.
  bytes[second + 1] = 'x';
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the refresh looks at it.
  std::ofstream(Dir() / "ARCHIVES.QIB", std::ios::binary | std::ios::trunc) << bytes;

  const search::RefreshSummary s = Refresh(index);
  // Indexed are the replaced, the added and the damaged file. Of the six first topics one is
  // removed and two are indexed again, which leaves three unchanged.
  EXPECT_EQ(s.topicsIndexed, 3u);
  EXPECT_EQ(s.topicsRemoved, 1u);
  EXPECT_EQ(s.topicsUnchanged, 3u);
  EXPECT_EQ(Found(index, "zyzzyva"), (SnippetIds{{"ANSI.QIB", "0001.PAS"}}));
  EXPECT_EQ(Found(index, "quokka"), (SnippetIds{{"EXTRA.QIB", "0001.PAS"}}));
  EXPECT_TRUE(Found(index, "topic:CHARS").empty());
  EXPECT_EQ(Found(index, "topic:ANSI").size(), 1u);
  EXPECT_EQ(Found(index, "topic:ARCHIVES").size(), 1u);  // the member before the damage
  // A fresh table holds the same.
  search::Index fresh;
  // An empty cache directory forces a full build, to which the table updated step by step must be
  // equal.
  OpenAndRefresh(fresh, Base() / "cache2");
  EXPECT_EQ(Found(fresh, "topic:*"), Found(index, "topic:*"));
}

TEST_F(IndexTest, TablesDamagedOfAnotherVersionOrDirectoryAreMadeAnew) {
  std::vector<CorpusSnippet> one = {{"DOS.QIB", "0001.PAS", "s", "a", "", "Wombat;"}};
  ASSERT_EQ(searchtest::WriteTopics(one, DosDir()), 0);
  ASSERT_EQ(collection_.Open(Dir().string()), 0);
  const fs::path tables = search::IndexDirectoryFor(Cache().string(), collection_.HostDirectory());
  const std::vector<std::string> spoilers = {
      "", "UPDATE meta SET value = 'quib words table 0' WHERE key = 'format';",
      "UPDATE meta SET value = '/elsewhere' WHERE key = 'directory';", "DROP TABLE words;",
      "damage"};
  // The empty spoiler is the control: its table is left alone and must be reused. The others
  // change the format mark, the directory mark, the schema or the raw bytes, and each must lead to
  // a rebuild.
  for (const std::string& spoil : spoilers) {
    {
      // The inner block ends this index's life before its files are altered.
      search::Index index;
      OpenAndRefresh(index);
      EXPECT_EQ(Found(index, "wombat").size(), 1u) << spoil;
    }
    for (const auto& e : fs::directory_iterator(tables)) {
      const std::string file = e.path().string();
      if (spoil == "damage") {
        // Overwrites the whole file, including the header by which SQLite knows a database.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
      } else if (!spoil.empty()) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, spoil.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
      }
    }
    search::Index again;
    std::string notice, error;
    ASSERT_TRUE(again.Open(collection_, notice, error, Cache().string())) << error;
    // The rebuilt table must be on disk again; an in-memory fallback would find the word too and
    // hide a failed rebuild.
    EXPECT_FALSE(again.InMemory()) << spoil;
    const search::RefreshSummary s = Refresh(again);
    // Zero topics indexed shows that the untouched table was kept, one that a spoiled table was
    // filled again.
    EXPECT_EQ(s.topicsIndexed, spoil.empty() ? 0u : 1u) << spoil;
    EXPECT_EQ(Found(again, "wombat").size(), 1u) << spoil;
  }
}

TEST_F(IndexTest, ACacheThatCannotBeWrittenFallsBackToAScan) {
  std::vector<CorpusSnippet> one = {{"DOS.QIB", "0001.PAS", "s", "a", "", "Wombat;"}};
  ASSERT_EQ(searchtest::WriteTopics(one, DosDir()), 0);
  ASSERT_EQ(collection_.Open(Dir().string()), 0);
  // A plain file where the path needs a directory makes creating "plain/quib" fail even for root.
  std::ofstream(Base() / "plain") << "a file";
  search::Index index;
  std::string notice, error;
  ASSERT_TRUE(index.Open(collection_, notice, error, (Base() / "plain" / "quib").string()));
  EXPECT_TRUE(index.InMemory());
  EXPECT_NE(notice.find("cannot make the cache directory"), std::string::npos) << notice;
  EXPECT_NE(notice.find("searching without an index"), std::string::npos) << notice;
  // The in-memory table has to be filled by a refresh too before it can be searched.
  Refresh(index);
  EXPECT_EQ(Found(index, "wombat").size(), 1u);
  // Root is not held back by permission bits, so this part would prove nothing there.
  if (geteuid() != 0) {
    // The collection's own directory in the cache is there but read-only.
    const fs::path tables =
        search::IndexDirectoryFor(Cache().string(), collection_.HostDirectory());
    fs::create_directories(tables);
    fs::permissions(tables, fs::perms::owner_read | fs::perms::owner_exec);
    search::Index readOnly;
    ASSERT_TRUE(readOnly.Open(collection_, notice, error, Cache().string()));
    EXPECT_TRUE(readOnly.InMemory());
    EXPECT_NE(notice.find("cannot be written"), std::string::npos) << notice;
    Refresh(readOnly);
    EXPECT_EQ(Found(readOnly, "wombat").size(), 1u);
    // Entries of a directory without write permission cannot be removed, so the permission is
    // given back.
    fs::permissions(tables, fs::perms::owner_all);
  }
}

TEST_F(IndexTest, ARefreshKilledAtAnyInstantLeavesATableTheNextRefreshCompletes) {
  WriteCorpus();
  search::Index reference;
  const auto start = std::chrono::steady_clock::now();
  // Uses its own cache directory, since the rounds below wipe Cache(). It supplies both the
  // expected results and the time scale for the kills.
  OpenAndRefresh(reference, Base() / "reference");
  // Bounds the wait before each kill: 500000 microseconds would give waits from 0 to 450000.
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  const SnippetIds all = Found(reference, "topic:*");
  const SnippetIds some = Found(reference, "int OR char");
  std::mt19937 random(7);
  int killed = 0;
  for (int round = 0; round < 8; ++round) {
    // Each round starts without tables, so the child always has the whole work to do.
    fs::remove_all(Cache());
    fs::create_directories(Cache());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child opens its own collection and index, because SQLite connections must not be
      // carried across a fork.
      search::Index index;
      catalog::Collection c;
      std::string notice, error;
      search::RefreshSummary summary;
      const bool ok = c.Open(Dir().string()) == 0 &&
                      index.Open(c, notice, error, Cache().string()) &&
                      index.Refresh(nullptr, nullptr, summary, notice, error);
      // _exit skips destructors, exit handlers and buffered output inherited from the parent, and
      // keeps the child from running on into the rest of the test.
      _exit(ok ? 0 : 1);
    }
    // Instants spread over most of the time a whole refresh takes.
    usleep(static_cast<useconds_t>(random() % (took * 9 / 10 + 1)));
    // Harmless if the child has already finished: its process id stays reserved until waitpid
    // collects it.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure the child is gone and its file locks are released before the table is
    // opened here.
    waitpid(child, &status, 0);
    // Adds 1 only if the signal ended the child; one that finished first exits normally and adds
    // 0.
    killed += WIFSIGNALED(status);
    search::Index index;
    std::string notice, error;
    ASSERT_TRUE(index.Open(collection_, notice, error, Cache().string())) << error;
    EXPECT_FALSE(index.InMemory());
    Refresh(index);
    // Equality with the uninterrupted build shows that nothing is missing and nothing half-written
    // remains.
    EXPECT_EQ(Found(index, "topic:*"), all) << "round " << round;
    EXPECT_EQ(Found(index, "int OR char"), some) << "round " << round;
  }
  EXPECT_GE(killed, 2);  // most are cut off, unless the machine is much faster than before
}

}  // namespace
