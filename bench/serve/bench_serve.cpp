// Server time of every kind of page on a big collection: the one bench/search/bench_words
// makes (100,000 snippets of up to 4 KB in 60 topic files, about 1,700 in each) in
// $TMPDIR/quib-bench-words, or the work directory given as QUIB_BENCH_WORDS.  The goal: every
// page within 10 ms.  A page is answered in the process, as the HTTP layer hands a request over
// (Site::Respond), so the times leave out only the socket.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "catalog/collection.h"
#include "serve/server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "127.0.0.1:8437";

fs::path WorkDirectory() {
  if (const char* work = std::getenv("QUIB_BENCH_WORDS")) return work;
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp != nullptr ? tmp : "/tmp") / "quib-bench-words";
}

struct Bench {
  catalog::Collection collection;
  std::unique_ptr<serve::Site> site;
  std::string snippet;  // the address of a snippet of the biggest topic file
};

Bench* TheBench() {
  static Bench* bench = [] {
    auto* b = new Bench;
    fs::path work = WorkDirectory();
    if (!fs::exists(work / "made") || b->collection.Open((work / "coll").string()) != 0)
      return static_cast<Bench*>(nullptr);
    serve::Options options;
    options.port = 8437;
    options.cacheDir = (work / "cache").string();
    b->site = std::make_unique<serve::Site>(b->collection, options);
    // The words table is brought in step on the site's own thread first.
    while (b->site->Respond("GET", "/search?q=buffer", kHost).body.find("being brought") !=
           std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string topic = b->site->Respond("GET", "/t/DOS.QIB", kHost).body;
    size_t link = topic.find("href=\"/t/DOS.QIB/", topic.find("<tbody>"));
    b->snippet = topic.substr(link + 6, topic.find('"', link + 6) - link - 6);
    return b;
  }();
  return bench;
}

void Page(benchmark::State& state, const std::string& target) {
  Bench* bench = TheBench();
  if (bench == nullptr) {
    state.SkipWithError("no collection: run bench_words first");
    return;
  }
  std::string path = target == "SNIPPET" ? bench->snippet : target;
  size_t bytes = 0;
  for (auto _ : state) {
    serve::Reply reply = bench->site->Respond("GET", path, kHost);
    if (reply.status != 200)
      state.SkipWithError(("status " + std::to_string(reply.status)).c_str());
    bytes = reply.body.size();
    benchmark::DoNotOptimize(reply.body.data());
  }
  state.counters["page_KB"] = double(bytes) / 1024;
}

void BM_Topics(benchmark::State& s) {
  Page(s, "/");
}
void BM_TopicByNumber(benchmark::State& s) {
  Page(s, "/t/DOS.QIB");
}
void BM_TopicBySubject(benchmark::State& s) {
  Page(s, "/t/DOS.QIB?sort=subject");
}
void BM_Snippet(benchmark::State& s) {
  Page(s, "SNIPPET");
}
void BM_SnippetRaw(benchmark::State& s) {
  Page(s, TheBench() ? TheBench()->snippet + "/raw" : "/");
}
void BM_SearchWord(benchmark::State& s) {
  Page(s, "/search?q=buffer");
}
void BM_SearchPhrase(benchmark::State& s) {
  Page(s, "/search?q=%22return+value%22+OR+struct*");
}
void BM_StyleSheet(benchmark::State& s) {
  Page(s, "/a/quib.css");
}

BENCHMARK(BM_Topics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopicByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopicBySubject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snippet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPhrase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleSheet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
