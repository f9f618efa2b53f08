// Shared pieces of the fuzz targets that run whole programs in process: a private drive, a
// working directory entered for one input, captured standard output and error, snapshots of a
// file tree, the checks that end a run with a message, and the repair of archive checksums
// that lets mutated archives get past the header checksum.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "fuzz/codec/span_reader.h"
#include "platform/dosfs.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzzkit {

namespace fs = std::filesystem;

// Ends the run as a crash, after saying which property failed.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "\nPROPERTY FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  __builtin_trap();
}
inline void Require(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write " + path.string());
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    Fail("short write to " + path.string());
  }
  std::fclose(f);
}

inline std::string ReadFile(const fs::path& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  std::fclose(f);
  return out;
}

// Removes the private drives that crashed runs left behind: quib-fuzz-NAME-PID of a process
// that no longer exists.  (A crash ends the process without its exit steps.)
inline void RemoveLeftDrives(const fs::path& base) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t dash = name.rfind('-');
    if (name.rfind("quib-fuzz-", 0) != 0 || dash == std::string::npos) continue;
    const long pid = std::strtol(name.c_str() + dash + 1, nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      fs::remove_all(entry.path(), ec);
    }
  }
}

// A fresh directory that is drive C: for the rest of the process (in memory when /dev/shm is
// there), removed at exit.  D: maps the host root, so that the host's current directory, where
// libFuzzer keeps its corpus, stays inside the DOS view.
inline fs::path MakePrivateDrive(const char* name) {
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  RemoveLeftDrives(base);
  static fs::path drive;
  drive = base / ("quib-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(drive, ec);
  if (!fs::create_directory(drive, ec)) Fail("cannot make the private drive");
  setenv("QUIB_DRIVES", ("C=" + drive.string() + ";D=/").c_str(), 1);
  platform::ResetDosView();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(drive, ignored);
  });
  return drive;
}

// Makes a host directory the current directory (and the DOS view's) for one input, and goes
// back to the previous one afterwards, where libFuzzer's relative paths point.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : back_(::open(".", O_RDONLY | O_DIRECTORY)) {
    if (back_ < 0 || ::chdir(dir.c_str()) != 0) Fail("cannot enter " + dir.string());
    platform::ResetDosView();
  }
  ~InDirectory() {
    if (::fchdir(back_) != 0) Fail("cannot go back to the previous directory");
    ::close(back_);
    platform::ResetDosView();
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  int back_;
};

// Standard output and standard error of what runs while it lives, each in a file in memory.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = ::dup(fd);
      files_[fd - 1] = ::memfd_create("quib-fuzz-output", 0);
      if (saved_[fd - 1] < 0 || files_[fd - 1] < 0 || ::dup2(files_[fd - 1], fd) < 0) {
        Fail("cannot capture the output");
      }
    }
  }
  ~CapturedOutput() { Stop(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Ends the capture (once) and puts the streams back.
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      ::dup2(saved_[fd - 1], fd);
      ::close(saved_[fd - 1]);
      text_[fd - 1] = Slurp(files_[fd - 1]);
      ::close(files_[fd - 1]);
    }
  }
  const std::string& Out() {
    Stop();
    return text_[0];
  }
  const std::string& Err() {
    Stop();
    return text_[1];
  }

 private:
  static std::string Slurp(int fd) {
    std::string text;
    char buf[65536];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      text.append(buf, static_cast<size_t>(n));
    return text;
  }

  int saved_[2] = {-1, -1};
  int files_[2] = {-1, -1};
  std::string text_[2];
  bool stopped_ = false;
};

// Runs a `quib` subcommand function with its arguments (those after the command's name).
template <typename Command>
int RunCommand(Command command, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return command(static_cast<int>(args.size()), argv.data()).Code();
}

// Every file and directory under a root: relative path -> "dir", or "file:" and the bytes.
using Tree = std::map<std::string, std::string>;

inline Tree Snapshot(const fs::path& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root, ec).string();
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      tree[rel] = "dir";
    } else {
      tree[rel] = "file:" + ReadFile(it->path());
    }
  }
  return tree;
}

// The first difference between two trees ("" when they are the same).
inline std::string TreeDifference(const Tree& before, const Tree& after) {
  for (const auto& [path, what] : after) {
    auto it = before.find(path);
    if (it == before.end()) return path + " appeared";
    if (it->second != what) return path + " changed";
  }
  for (const auto& [path, what] : before) {
    if (after.find(path) == after.end()) return path + " disappeared";
  }
  return {};
}

// Lines of a text, without their line ends.
inline std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The terminal columns a UTF-8 line takes: one per character.
inline size_t Columns(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// --- archive checksums ---

inline uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct NullSink : codec::BlockSink {
  void Block(const uint8_t*, uint16_t) override {}
};

// The data CRC a reader computes for a member: over the stored bytes, or over what the packed
// stream decodes to.  False when the member is too large to decode here.
inline bool MemberCrc(const uint8_t* data, size_t available, bool packed, uint32_t packedSize,
                      uint32_t originalSize, uint16_t& crc) {
  constexpr uint32_t kLargest = 64 * 1024;
  if (originalSize > kLargest) return false;
  if (!packed) {
    const size_t n = originalSize < packedSize ? originalSize : packedSize;
    crc = codec::Crc16Update(0, data, n < available ? n : available);
    return true;
  }
  static codec::Decompressor decoder;
  codec_fuzz::SpanReader in(data, packedSize < available ? packedSize : available);
  NullSink sink;
  uint32_t done = 0;
  return decoder.DecodeMember(in, originalSize, sink, crc, done) == 0;
}

// Sets the data CRC and the header checksum of every member header that the header walk
// reaches, in place, so that a mutation of a field or of the data does not simply make the
// archive damaged.  Headers whose size byte disagrees with their name length are left alone.
inline void RepairArchive(uint8_t* data, size_t size) {
  constexpr size_t kFixed = 187, kWindow = 2048;
  const size_t scan = size < kWindow ? size : kWindow;
  size_t first = 0;
  while (first + 5 < scan &&
         !(data[first] == '-' && data[first + 1] == 'q' && data[first + 4] == '-'))
    ++first;
  if (first + 5 >= scan || first < 2) return;
  uint64_t pos = first - 2;
  while (pos + kFixed <= size && data[pos] != 0) {
    uint8_t* h = data + pos;
    const size_t n = h[kFixed - 1];
    const uint64_t headerLength = kFixed + n + 2;
    if (pos + headerLength > size) return;
    if (h[0] != kFixed + n) return;
    const uint32_t packedSize = Le32(h + 7), originalSize = Le32(h + 11);
    uint16_t crc = 0;
    if (MemberCrc(h + headerLength, size - (pos + headerLength), h[5] == '1', packedSize,
                  originalSize, crc)) {
      h[kFixed + n] = static_cast<uint8_t>(crc);
      h[kFixed + n + 1] = static_cast<uint8_t>(crc >> 8);
    }
    uint8_t sum = 0;
    for (size_t i = 2; i < headerLength; ++i)
      sum = static_cast<uint8_t>(sum + h[i]);
    h[1] = sum;
    pos += headerLength + packedSize;
  }
}

// Sets the check value of an edition block at the start of a packet ("QUIB EDITION 1 SSSS
// CCCCCCCC" and CR LF, then SSSS hex bytes in all), so that a mutated block is still read.
inline void RepairEditionBlock(uint8_t* data, size_t size) {
  constexpr std::string_view kStart = "QUIB EDITION ";
  constexpr size_t kFirstLine = kStart.size() + 1 + 1 + 4 + 1 + 8 + 2;
  if (size < kFirstLine || std::string_view(reinterpret_cast<char*>(data), kStart.size()) != kStart)
    return;
  const std::string sizeHex(reinterpret_cast<char*>(data) + kStart.size() + 2, 4);
  char* end = nullptr;
  const unsigned long stated = std::strtoul(sizeHex.c_str(), &end, 16);
  if (end != sizeHex.c_str() + 4 || stated < kFirstLine || stated > size) return;
  const uint32_t crc =
      codec::Crc32Update(codec::kCrc32Init, data + kFirstLine, stated - kFirstLine);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", crc);
  for (size_t i = 0; i < 8; ++i)
    data[kStart.size() + 7 + i] = static_cast<uint8_t>(hex[i]);
}

// The custom mutation of the targets that take an archive: libFuzzer's own, then, for seven
// inputs in eight, the checksum repair.
inline size_t MutateArchive(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (seed % 8 != 0) {
    RepairEditionBlock(data, size);
    RepairArchive(data, size);
  }
  return size;
}

}  // namespace fuzzkit
