// The whole-drive directory walk over a generated tree of 10,000 directories.
//
// C: is mapped to a temporary directory holding the tree (host names in lower case, so every
// lookup of the upper-case DOS paths is case-blind).  Measured: collecting the sorted list of
// every directory, and a FindFile that searches all of them without finding anything.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dosfs.h"
#include "settings/discovery.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDirectories = 10000;

// A tree with `fanOut` subdirectories per directory, filled breadth-first up to `count`
// directories; each directory holds two small files.
fs::path MakeTree(int count, int fanOut) {
  std::string tmpl = (fs::temp_directory_path() / "quib-walk-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  fs::path root = tmpl;
  std::vector<fs::path> dirs = {root};
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "dir%05d", i);
    fs::path d = dirs[static_cast<size_t>(i / fanOut)] / name;
    fs::create_directory(d);
    std::ofstream(d / "readme.txt") << "x";
    std::ofstream(d / "notes.pas") << "y";
    dirs.push_back(d);
  }
  return root;
}

class Tree {
 public:
  explicit Tree(int fanOut) : root_(MakeTree(kDirectories, fanOut)) {
    old_cwd_ = fs::current_path();
    setenv("QUIB_DRIVES", ("C=" + root_.string()).c_str(), 1);
    if (chdir(root_.c_str()) != 0) std::abort();
    setenv("PATH", "", 1);
    platform::ResetDosView();
  }
  ~Tree() {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }

 private:
  fs::path root_;
  fs::path old_cwd_;
};

void Collect(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  size_t listed = 0;
  for (auto _ : state) {
    settings::DirectoryWalk walk;
    int count = 0;
    settings::CollectDirectories("C:\\", walk, count);
    listed = walk.paths.size();
    benchmark::DoNotOptimize(walk.paths.data());
  }
  state.counters["dirs"] = static_cast<double>(listed);
}

void FindNothing(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string found = settings::FindFile("*.QIB");
    if (!found.empty()) state.SkipWithError("found a file in a tree without one");
  }
}

// Fan-out 20 (four levels) and one flat directory of 10,000 subdirectories.
BENCHMARK(Collect)->Arg(20)->Arg(kDirectories)->Unit(benchmark::kMillisecond);
BENCHMARK(FindNothing)->Arg(20)->Arg(kDirectories)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
