// The words table on a big real collection, beside ripgrep over the same texts unpacked, in one
// run.  The collection is the machine's own source files (C headers; Python, Perl, CMake and
// JavaScript modules) cut into snippets of up to 4 KB at line ends, 100,000 of them, filed into
// the 60 topic files of the category table; the unpacked tree holds every snippet as a file.
// Both are made once in the work directory (argument 1, default $TMPDIR/quib-bench-words) and
// kept.
//
// Reports:
//   - the first full index (a fresh cache), with its size beside the unpacked text's;
//   - warm ranked queries: the first 50 results with their texts and hits, beside
//     `rg -l -i -w WORD` over the unpacked tree;
//   - a refresh after 10 topic files changed, beside the time to decode those 10 files (on one
//     core, as a reader does, and on every core, as the refresh does).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "catalog/categories.h"
#include "catalog/collection.h"
#include "platform/dosfs.h"
#include "publish/manifest.h"
#include "search/index.h"
#include "tests/search/corpus.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kSnippets = 100'000;
constexpr size_t kSnippetBytes = 4000;
constexpr size_t kTopics = 60;
constexpr size_t kTouched = 10;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsSourceName(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".py" || ext == ".pm" || ext == ".c" ||
         ext == ".pl" || ext == ".inc" || ext == ".cmake" || ext == ".js";
}

using Snippet = searchtest::CorpusSnippet;

// The snippets of every topic file, cut from the machine's source files.
std::vector<std::vector<Snippet>> CutSources() {
  std::vector<fs::path> files;
  for (const char* root :
       {"/usr/include", "/usr/lib/python3", "/usr/lib/python3.11", "/usr/share/perl",
        "/usr/lib/x86_64-linux-gnu/perl", "/usr/share/cmake-3.25", "/usr/lib/node_modules",
        "/usr/lib/google-cloud-sdk"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && IsSourceName(it->path()))
        files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<Snippet>> topics(kTopics);
  size_t count = 0;
  for (const fs::path& file : files) {
    const std::string text = ReadWhole(file);
    if (text.empty() || text.find('\0') != std::string::npos) continue;
    size_t start = 0;
    for (int part = 1; start < text.size() && count < kSnippets; ++part, ++count) {
      size_t end = std::min(text.size(), start + kSnippetBytes);
      if (end < text.size()) {
        const size_t nl = text.rfind('\n', end - 1);
        if (nl != std::string::npos && nl > start) end = nl + 1;
      }
      std::vector<Snippet>& topic = topics[count % kTopics];
      char name[16];
      std::snprintf(name, sizeof name, "%04zu.PAS", topic.size() % 10000 + 1);
      topic.push_back({"", name,
                       (file.filename().string() + " " + std::to_string(part)).substr(0, 40),
                       file.parent_path().filename().string().substr(0, 35), "",
                       text.substr(start, end - start)});
      start = end;
    }
    if (count == kSnippets) break;
  }
  return topics;
}

uint16_t WriteTopic(const std::string& dosDir, size_t t, const std::vector<Snippet>& snippets) {
  return searchtest::WriteTopic(dosDir, std::string(catalog::TopicFileNames()[t]), snippets);
}

// Makes the collection and the unpacked tree when the work directory lacks them.
bool MakeCollection(const fs::path& work, const std::string& dosDir, uint64_t& textBytes) {
  const fs::path done = work / "made";
  textBytes = 0;
  if (fs::exists(done)) {
    std::ifstream(done) >> textBytes;
    return true;
  }
  std::printf("making the collection in %s ...\n", work.c_str());
  const std::vector<std::vector<Snippet>> topics = CutSources();
  for (size_t t = 0; t < kTopics; ++t) {
    for (const Snippet& s : topics[t])
      textBytes += s.text.size();
    if (uint16_t err = WriteTopic(dosDir, t, topics[t])) {
      std::fprintf(stderr, "bench_words: %s: status %u\n",
                   std::string(catalog::TopicFileNames()[t]).c_str(), err);
      return false;
    }
    const fs::path dir = work / "unpacked" / std::string(catalog::TopicFileNames()[t]);
    fs::create_directories(dir);
    for (const Snippet& s : topics[t])
      std::ofstream(dir / s.name, std::ios::binary) << s.text;
  }
  std::ofstream(done) << textBytes;
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double TimeRipgrep(const fs::path& tree, const std::string& word) {
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    const std::string command = "rg -l -i -w -e '" + word + "' '" + tree.string() + "' >/dev/null";
    if (std::system(command.c_str()) == -1) return -1;
    runs.push_back(Seconds(start));
  }
  return Median(runs);
}

uint64_t DirectorySize(const std::string& dir) {
  std::error_code ec;
  uint64_t size = 0;
  for (const auto& e : fs::directory_iterator(dir, ec))
    size += e.file_size(ec);
  return size;
}

double DecodeTopics(const catalog::Collection& c, const std::vector<catalog::TopicFile>& files,
                    size_t threads) {
  const auto start = Clock::now();
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (size_t i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      catalog::TopicReader reader;
      for (size_t f = next++; f < files.size(); f = next++) {
        catalog::Topic topic;
        reader.ReadTopicTexts(files[f], topic,
                              [](const catalog::Snippet&, std::string_view, uint16_t) {});
      }
    });
  }
  for (std::thread& w : workers)
    w.join();
  (void)c;
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::path(tmp != nullptr ? tmp : "/tmp") / "quib-bench-words";
  fs::create_directories(work / "coll");
  const char drive = platform::MapPrivateDrive(fs::canonical(work / "coll").string());
  if (drive == 0) return 1;
  const std::string dosDir = std::string(1, drive) + ":\\";
  uint64_t textBytes = 0;
  if (!MakeCollection(work, dosDir, textBytes)) {
    std::fprintf(stderr, "bench_words: the collection could not be made\n");
    return 1;
  }
  catalog::Collection collection;
  if (collection.Open((work / "coll").string()) != 0) return 1;
  const fs::path cache = work / "cache";

  // The first full index.
  fs::remove_all(cache);
  search::RefreshSummary summary;
  std::string notice, error, file;
  double fullIndex = 0;
  {
    const auto start = Clock::now();
    search::Index index;
    if (!index.Open(collection, notice, error, cache.string()) ||
        !index.Refresh(nullptr, nullptr, summary, notice, error)) {
      std::fprintf(stderr, "bench_words: %s\n", error.c_str());
      return 1;
    }
    fullIndex = Seconds(start);
    file = index.Directory();
  }
  const uint64_t indexBytes = DirectorySize(file);
  std::printf("collection: %zu topic files, %zu snippets, %.1f MB of text\n", summary.topicsIndexed,
              summary.snippetsIndexed, textBytes / 1e6);
  std::printf("first full index: %.2f s on %u cores (goal 10 s)\n", fullIndex,
              std::thread::hardware_concurrency());
  std::printf("index size: %.1f MB, %.2f of the unpacked text (goal 0.50)\n", indexBytes / 1e6,
              static_cast<double>(indexBytes) / static_cast<double>(textBytes));

  // Warm ranked queries beside ripgrep.
  search::Index index;
  if (!index.Open(collection, notice, error, cache.string())) return 1;
  std::printf("\n%-16s %6s %10s %10s %10s %7s\n", "query", "found", "50 ranked", "no texts",
              "rg -l -w", "ratio");
  for (const char* word : {"mutex", "Py_DECREF", "EINVAL", "strncpy", "socket", "deprecated",
                           "sigaction", "__attribute__", "TypeError", "fcntl"}) {
    std::vector<search::Result> results;
    search::QueryError qe;
    search::SearchOptions first50;
    index.Search(word, first50, results, qe);  // warms the pages
    std::vector<double> runs;
    for (int i = 0; i < 10; ++i) {
      const auto start = Clock::now();
      index.Search(word, first50, results, qe);
      runs.push_back(Seconds(start));
    }
    search::SearchOptions all;
    all.limit = 0;
    all.withText = false;
    std::vector<search::Result> every;
    index.Search(word, all, every, qe);
    const double ours = Median(runs);
    search::SearchOptions noTexts;
    noTexts.withText = false;
    runs.clear();
    for (int i = 0; i < 10; ++i) {
      const auto start = Clock::now();
      index.Search(word, noTexts, results, qe);
      runs.push_back(Seconds(start));
    }
    const double ranked = Median(runs);
    const double rg = TimeRipgrep(work / "unpacked", word);
    std::printf("%-16s %6zu %8.1fms %8.1fms %8.1fms %6.0fx\n", word, every.size(), ours * 1e3,
                ranked * 1e3, rg * 1e3, rg / ours);
  }

  // A monthly update: 10 topic files get a new snippet each.
  std::vector<catalog::TopicFile> files, touched;
  collection.ListTopicFiles(files);
  const std::vector<std::vector<Snippet>> topics = CutSources();
  for (size_t t = 0; t < kTouched; ++t) {
    std::vector<Snippet> more = topics[t * 6];
    more.push_back(
        {"", "9999.PAS", "new this month", "bench", "", "procedure New; begin end;\r\n"});
    if (WriteTopic(dosDir, t * 6, more) != 0) return 1;
    catalog::TopicFile f;
    collection.FindTopicFile(catalog::TopicFileNames()[t * 6], f);
    touched.push_back(f);
  }
  const double decodeOne = DecodeTopics(collection, touched, 1);
  const double decodeAll = DecodeTopics(collection, touched, std::thread::hardware_concurrency());
  const auto start = Clock::now();
  if (!index.Refresh(nullptr, nullptr, summary, notice, error)) return 1;
  const double refresh = Seconds(start);
  std::printf("\nrefresh after %zu touched topic files: %.2f s (%zu snippets indexed again)\n",
              summary.topicsIndexed, refresh, summary.snippetsIndexed);
  std::printf("  decoding them: %.2f s on one core (%.2f of it), %.2f s on every core (%.2f)\n",
              decodeOne, refresh / decodeOne, decodeAll, refresh / decodeAll);
  // Put the collection back as it was made, for the next run.
  for (size_t t = 0; t < kTouched; ++t) {
    if (WriteTopic(dosDir, t * 6, topics[t * 6]) != 0) return 1;
  }
  return 0;
}
