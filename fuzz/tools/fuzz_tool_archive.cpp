// Fuzz target: any bytes as the archive of `quib list`, `quib list -l`, `quib test` and
// `quib extract -d OUT`, run in process on a private drive.  After every input: each command
// ended with 0 or 1; every line of its standard output fits 80 columns (COLUMNS=80, the width
// a listing fills as on an 80-column terminal: in a pipe it prints every value whole); no line it
// printed holds a control character; the archive is unchanged; and nothing was written but plain
// files directly inside OUT.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_kit.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace {

namespace fs = std::filesystem;
using fuzzkit::Require;

constexpr size_t kScreenColumns = 80;

fs::path g_drive;
fuzzkit::Tree g_drive_tree;  // the drive as every input finds it, the archive left out

// Every line of the output fits the screen; no line holds a control character.  (Messages on
// standard error are "quib: FILE: text", as long as the user's FILE makes them.)
void RequireNarrowLines(const std::string& command, const std::string& text, bool messages) {
  for (const std::string& line : fuzzkit::Lines(text)) {
    Require(messages || fuzzkit::Columns(line) <= kScreenColumns,
            command + " printed a line wider than 80 columns: " + line);
    for (char c : line)
      Require(static_cast<uint8_t>(c) >= 0x20 || c == '\t',
              command + " printed a control character: " + line);
  }
}

template <typename Command>
void Run(const char* name, Command command, std::vector<std::string> args) {
  fuzzkit::CapturedOutput output;
  const int code = fuzzkit::RunCommand(command, std::move(args));
  output.Stop();
  Require(code == 0 || code == 1, std::string(name) + " ended with " + std::to_string(code));
  RequireNarrowLines(name, output.Out(), false);
  RequireNarrowLines(name, output.Err(), true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("COLUMNS", "80", 1);
  g_drive = fuzzkit::MakePrivateDrive("tool");
  fs::create_directories(g_drive / "OUT");
  fuzzkit::WriteFile(g_drive / "KEEP.TXT", "beside the archive\r\n");
  g_drive_tree = fuzzkit::Snapshot(g_drive);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tools::Session session;  // the commands' spool and locks, for this input alone
  const std::string archive(reinterpret_cast<const char*>(data), size);
  fuzzkit::WriteFile(g_drive / "F.QIB", archive);
  {
    fuzzkit::InDirectory in(g_drive);
    Run("list", tools::CmdList, {"F.QIB"});
    Run("list -l", tools::CmdList, {"-l", "F.QIB"});
    Run("test", tools::CmdTest, {"F.QIB"});
    Run("extract", tools::CmdExtract, {"-d", "OUT", "F.QIB"});
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_drive / "OUT", ec)) {
    Require(entry.is_regular_file(ec) && !entry.is_symlink(ec),
            "extract made " + entry.path().filename().string() + ", no plain file");
  }
  fuzzkit::Tree after = fuzzkit::Snapshot(g_drive);
  Require(after["F.QIB"] == "file:" + archive, "the archive changed");
  after.erase("F.QIB");
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind("OUT/", 0) == 0 ? after.erase(it) : std::next(it);
  const std::string strayed = fuzzkit::TreeDifference(g_drive_tree, after);
  Require(strayed.empty(), "outside the extraction directory: " + strayed);
  fs::remove_all(g_drive / "OUT", ec);
  fs::create_directories(g_drive / "OUT");
  return 0;
}
