// `quib install` against the least a member-by-member install could cost: copying each member's
// topic file once, flushed, and renaming the copy over it.  Both run side by side on the same
// collection:
//   - 600 stored members of 800 to 6,000 bytes into 60 topic files of 100 stored 5,000-byte
//     members (30 MB);
//   - 6,000 such members into 60 topic files holding 300 MB, also against one flushed copy of
//     the whole collection, and 6,000 into a single one of those topic files.  A baseline over
//     6,000 members would copy some 30 GB, so it is measured over the packet's first 600
//     members and scaled to the 6,000 (reported as such).
// Reported: seconds per run and the bytes each run wrote (write_bytes of /proc/PID/io: what
// reached the page cache for the disk, kernel copies included; wchar: what went through
// write calls).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "catalog/categories.h"
#include "codec/codec.h"
#include "run_quib.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTopics = 60;

using bench_quib::IoCounts;
using bench_quib::ReadIo;

struct Snippet {
  std::string name, topic;
  std::vector<uint8_t> data;
};

// An archive of stored members written directly: headers as the library builds them.
void WriteArchive(const fs::path& path, const std::vector<Snippet>& members,
                  std::string_view title) {
  std::vector<uint8_t> out;
  for (const Snippet& s : members) {
    archive::PackedData d;
    d.bytes = s.data;
    d.originalSize = static_cast<uint32_t>(s.data.size());
    d.crc = codec::Crc16Update(0, s.data.data(), s.data.size());
    d.stored = true;
    const uint32_t key = codec::Crc32Update(codec::kCrc32Init, s.data.data(), s.data.size());
    auto bytes = archive::MemberBytes(d, s.name, [&](archive::MemberHeader& h) {
      h.SetSnippetKey(key);
      h.SetTopic(s.topic);
      h.SetSubject("Snippet " + s.name);
      h.SetDate(0x2B81);
      h.SetTime(0x6000);
    });
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  out.push_back(archive::kEndByte);
  archive::Trailer t;
  t.SetSignature();
  t.SetTitle(title.substr(0, archive::trl::kTitleCapacity));
  t.SetMemberCount(static_cast<uint16_t>(members.size()));
  out.insert(out.end(), t.bytes.begin(), t.bytes.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// Bytes that do not pack, without the byte 26 that would end a snippet's text early.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    b = static_cast<uint8_t>(rng());
    if (b == 26) b = 27;
  }
  return v;
}

struct Setup {
  fs::path root, collection, packet;
  std::vector<std::string> memberTopics;  // the topic file of each packet member, in order
  bool ok = false;

  // The packet's members go to the first `packetTopics` topic files in turn.
  Setup(int membersPerTopic, int packetMembers, int packetTopics = kTopics) {
    std::string tmpl = (fs::temp_directory_path() / "quib-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    collection = root / "COLL";
    fs::create_directories(collection);
    std::mt19937 rng(1997);
    const auto& topics = catalog::TopicFileNames();
    for (int t = 0; t < kTopics; ++t) {
      const std::string topic(topics[static_cast<size_t>(t)]);
      std::vector<Snippet> members;
      for (int i = 1; i <= membersPerTopic; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.PAS", i);
        members.push_back({name, topic, RandomBytes(rng, 5000)});
      }
      WriteArchive(collection / topic, members, catalog::CategoryTitle(topic));
    }
    std::uniform_int_distribution<size_t> size(800, 6000);
    std::vector<Snippet> news;
    for (int i = 1; i <= packetMembers; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%04d.PAS", i);
      const std::string topic(topics[static_cast<size_t>(i % packetTopics)]);
      news.push_back({name, topic, RandomBytes(rng, size(rng))});
      memberTopics.push_back(topic);
    }
    packet = root / "PACKET.QIB";
    WriteArchive(packet, news, "QUIB FILES AFTER : 11/30/97");
    ok = true;
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A fresh copy of the collection to work on.
  fs::path Fresh() {
    const fs::path target = root / "RUN";
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::copy(collection, target);
    ::sync();
    return target;
  }
};

// Runs `quib install PACKET DIR` with drive C: at the root; its I/O counts in `io`.
int QuibInstall(const Setup& s, const fs::path& dir, IoCounts& io) {
  const std::string drives = "C=" + s.root.string();
  setenv("QUIB_DRIVES", drives.c_str(), 1);
  return bench_quib::RunQuib({"install", s.packet.string(), dir.string()}, &io);
}

// Copies a file to `to` in 1 MB blocks and flushes the copy.
bool CopyFlushed(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  static std::vector<char> buf(1 << 20);
  while (ok) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = ::write(out, buf.data(), static_cast<size_t>(n)) == n;
  }
  ok = ok && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

// The baseline: for each of the first `members` packet members, its topic file copied, flushed
// and renamed over the old one.
bool Baseline(const Setup& s, const fs::path& dir, size_t members) {
  for (size_t i = 0; i < members && i < s.memberTopics.size(); ++i) {
    const fs::path topic = dir / s.memberTopics[i];
    const fs::path copy = dir / (s.memberTopics[i] + ".NEW");
    if (!CopyFlushed(topic, copy)) return false;
    fs::rename(copy, topic);
  }
  return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One comparison: quib install, the baseline (over `baselineMembers`, scaled to the packet) and,
// when asked, one flushed copy of the collection.
void Compare(benchmark::State& state, Setup& s, size_t baselineMembers, bool collectionCopy) {
  if (!s.ok) {
    state.SkipWithError("could not build the collection and packet");
    return;
  }
  double quib = 0, base = 0, whole = 0;
  IoCounts quibIo, baseIo;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = s.Fresh();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    if (QuibInstall(s, dir, quibIo) != 0) {
      state.SkipWithError("quib install failed");
      return;
    }
    quib += Seconds(t0);

    state.PauseTiming();
    dir = s.Fresh();
    const IoCounts before = ReadIo("/proc/self/io");
    t0 = std::chrono::steady_clock::now();
    if (!Baseline(s, dir, baselineMembers)) {
      state.SkipWithError("baseline copy failed");
      return;
    }
    base += Seconds(t0) * static_cast<double>(s.memberTopics.size()) /
            static_cast<double>(baselineMembers);
    const IoCounts after = ReadIo("/proc/self/io");
    baseIo = {after.writeBytes - before.writeBytes, after.wchar - before.wchar};
    if (collectionCopy) {
      t0 = std::chrono::steady_clock::now();
      for (const auto& e : fs::directory_iterator(s.collection))
        CopyFlushed(e.path(), s.root / "RUN" / (e.path().filename().string() + ".COPY"));
      whole += Seconds(t0);
    }
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["quib_s"] = quib / n;
  state.counters["baseline_s"] = base / n;
  state.counters["ratio"] = quib / base;
  state.counters["quib_MB_written"] = static_cast<double>(quibIo.writeBytes) / 1e6;
  state.counters["quib_MB_wchar"] = static_cast<double>(quibIo.wchar) / 1e6;
  state.counters["baseline_MB_written"] = static_cast<double>(baseIo.writeBytes) / 1e6 *
                                          static_cast<double>(s.memberTopics.size()) /
                                          static_cast<double>(baselineMembers);
  if (collectionCopy) {
    state.counters["collection_copy_s"] = whole / n;
    state.counters["ratio_to_collection_copy"] = quib / whole;
  }
  uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(s.collection))
    bytes += e.file_size();
  state.counters["collection_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Install600Into30MB(benchmark::State& state) {
  static Setup s(100, 600);
  Compare(state, s, 600, false);
}
BENCHMARK(BM_Install600Into30MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Install6000Into300MB(benchmark::State& state) {
  static Setup s(1000, 6000);
  Compare(state, s, 600, true);
}
BENCHMARK(BM_Install6000Into300MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Every member into one topic file: the cost still grows with packet plus topic file.
void BM_Install6000IntoOneTopicOf5MB(benchmark::State& state) {
  static Setup s(1000, 6000, 1);
  Compare(state, s, 600, false);
}
BENCHMARK(BM_Install6000IntoOneTopicOf5MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
