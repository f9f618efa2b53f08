// The reader on a big real collection: 60 topic files holding about 100,000 snippets cut from
// the machine's own C headers, one topic file of 10,000 snippets, and a snippet of 1 MB.  The
// collection is made once in the work directory ($QUIB_BENCH_READER_DIR, default
// $TMPDIR/quib-bench-reader) and kept.  The screen is the headless one: what is timed is the
// reader's own work from a key to the finished frame in video memory, which the terminal
// presenter then sends as the cells that changed.
//
// Goals: the first screen (topic list read and drawn) within 100 ms; a topic of 10,000 snippets
// opened within 50 ms; a 1 MB snippet opened, highlighted, within 50 ms; a key to its frame
// within 16 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "reader/collection.h"
#include "reader/page.h"
#include "tests/search/corpus.h"
#include "ui/screen_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBigTopicSnippets = 10'000;
constexpr size_t kBigSnippetBytes = 1 << 20;

fs::path WorkDir() {
  if (const char* dir = std::getenv("QUIB_BENCH_READER_DIR")) return dir;
  return fs::temp_directory_path() / "quib-bench-reader";
}

// The snippets: the first 10,000 into ANSI.QIB, the rest dealt over the other 59 topic files,
// and one snippet of 1 MB (headers one after the other) into ASM.QIB.
std::vector<searchtest::CorpusSnippet> Snippets() {
  std::vector<searchtest::CorpusSnippet> all =
      searchtest::CutCorpus("/usr/include", 200'000, 60, 1500);
  const auto& names = catalog::TopicFileNames();
  for (size_t i = 0; i < all.size(); ++i) {
    all[i].topic = std::string(i < kBigTopicSnippets ? names[0] : names[1 + i % 59]);
    char name[16];
    std::snprintf(name, sizeof name, "%04zu.PAS", i % 10000);
    all[i].name = name;
  }
  searchtest::CorpusSnippet big;
  big.topic = std::string(names[1]);
  big.name = "BIG.PAS";
  big.subject = "One megabyte of headers";
  big.author = "bench";
  for (size_t i = 0; big.text.size() < kBigSnippetBytes && i < all.size(); ++i)
    big.text += all[i].text;
  big.text.resize(kBigSnippetBytes);
  all.push_back(big);
  return all;
}

struct Collection {
  reader::Context context;
  const reader::Topic* bigTopic = nullptr;  // 10,000 snippets
  const reader::Topic* bigSnippetTopic = nullptr;
  reader::Snippet bigSnippet;
  catalog::Topic bigRead;
};

Collection& Shared() {
  static Collection c = [] {
    Collection out;
    const fs::path dir = WorkDir();
    fs::create_directories(dir / "QUIB");
    ::setenv("QUIB_DRIVES", ("C=" + dir.string()).c_str(), 1);
    platform::ResetDosView();
    if (!fs::exists(dir / "QUIB" / "DONE")) {
      std::fprintf(stderr, "making the collection in %s (once)\n", dir.c_str());
      if (searchtest::WriteTopics(Snippets(), "C:\\QUIB\\") != 0) std::abort();
      std::FILE* done = std::fopen((dir / "QUIB" / "DONE").c_str(), "w");
      if (done != nullptr) std::fclose(done);
    }
    platform::StartScreen(platform::PresenterKind::Headless, 25);
    platform::SetScreenSize(platform::Size{50, 160});
    ui::StartScreenWriter();
    ui::SelectScheme("BLUE");
    out.context.dir = "C:\\QUIB";
    support::Status status;
    out.context.topics = reader::ListTopics(out.context.dir, status);
    size_t snippets = 0;
    for (const reader::Topic& t : out.context.topics) {
      snippets += t.count;
      if (t.count == kBigTopicSnippets) out.bigTopic = &t;
      if (t.name == catalog::TopicFileNames()[1]) out.bigSnippetTopic = &t;
    }
    std::fprintf(stderr, "%zu topic files, %zu snippets\n", out.context.topics.size(), snippets);
    std::vector<reader::Snippet> list;
    reader::ReadSnippets(*out.bigSnippetTopic, out.bigRead, list);
    for (const reader::Snippet& s : list)
      if (s.fields.name == "BIG.PAS") out.bigSnippet = s;
    return out;
  }();
  return c;
}

ui::Rect Body() {
  return ui::Rect::Spanning(ui::Cell{2, 2},
                            ui::Cell{platform::ScreenRows() - 2, platform::ScreenCols() - 1});
}

// The topic list read from the directory and drawn: what the first screen takes.
void BM_FirstScreen(benchmark::State& state) {
  Collection& c = Shared();
  for (auto _ : state) {
    support::Status status;
    c.context.topics = reader::ListTopics(c.context.dir, status);
    std::unique_ptr<reader::Page> page = reader::MakeTopicPage(c.context);
    page->Draw(Body());
    benchmark::DoNotOptimize(platform::VideoMemory()[0]);
  }
  // The topics read here replace those the other benchmarks point into: find them again.
  for (const reader::Topic& t : c.context.topics) {
    if (t.count == kBigTopicSnippets) c.bigTopic = &t;
    if (t.name == catalog::TopicFileNames()[1]) c.bigSnippetTopic = &t;
  }
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond);

void BM_OpenTopicOf10000Snippets(benchmark::State& state) {
  Collection& c = Shared();
  for (auto _ : state) {
    std::unique_ptr<reader::Page> page = reader::MakeSnippetPage(c.context, *c.bigTopic);
    page->Draw(Body());
  }
}
BENCHMARK(BM_OpenTopicOf10000Snippets)->Unit(benchmark::kMillisecond);

void BM_OpenA1MbSnippetHighlighted(benchmark::State& state) {
  Collection& c = Shared();
  for (auto _ : state) {
    std::string bytes;
    reader::ReadSnippetText(c.bigRead, c.bigSnippet, bytes);
    std::unique_ptr<reader::Page> page =
        reader::MakeViewerPage(c.context, *c.bigSnippetTopic, c.bigSnippet, std::move(bytes));
    page->Draw(Body());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigSnippetBytes));
}
BENCHMARK(BM_OpenA1MbSnippetHighlighted)->Unit(benchmark::kMillisecond);

// From a key to its frame: a page down in the 1 MB snippet, a letter of the filter over the
// 10,000 snippets.
void BM_KeyToFramePageDownIn1Mb(benchmark::State& state) {
  Collection& c = Shared();
  std::string bytes;
  reader::ReadSnippetText(c.bigRead, c.bigSnippet, bytes);
  std::unique_ptr<reader::Page> page =
      reader::MakeViewerPage(c.context, *c.bigSnippetTopic, c.bigSnippet, std::move(bytes));
  page->Draw(Body());
  for (auto _ : state) {
    page->Key(platform::kKeyPgDn);
    page->Draw(Body());
  }
}
BENCHMARK(BM_KeyToFramePageDownIn1Mb)->Unit(benchmark::kMicrosecond);

void BM_KeyToFrameFilterOver10000(benchmark::State& state) {
  Collection& c = Shared();
  std::unique_ptr<reader::Page> page = reader::MakeSnippetPage(c.context, *c.bigTopic);
  page->Draw(Body());
  for (auto _ : state) {
    page->Key('s');  // the filter grows by a letter, then shrinks again
    page->Draw(Body());
    page->Key(platform::kKeyBackspace);
    page->Draw(Body());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_KeyToFrameFilterOver10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
