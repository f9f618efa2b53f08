// Fuzz target: any bytes as the update packet of `quib install`, run in process over a small
// fixed collection on a private drive, with the command's own progress reporter.  After every
// input:
//   - the command printed its summary and ended with 0 or 1;
//   - nothing outside the collection changed, and no private directory or snippet file is
//     left in the current directory;
//   - every topic file of the collection is unchanged or passes `quib test`;
//   - a second run over the same packet changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_kit.h"
#include "publish/manifest.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace {

namespace fs = std::filesystem;
using fuzzkit::Require;

struct Paths {
  fs::path drive;       // C:\ (the drive root)
  fs::path collection;  // C:\QUIB
  fs::path work;        // C:\WORK, the current directory of every run; the packet lies here
};
Paths g;
fuzzkit::Tree g_collection;  // the collection as every input finds it
fuzzkit::Tree g_outside;     // everything else on the drive

publish::ManifestRecord Snippet(const char* name, const char* topic, const std::string& text,
                                uint32_t key = 0) {
  publish::ManifestRecord r;
  r.memberName = name;
  r.topic = topic;
  r.subject = std::string("Subject of ") + name;
  r.author = "Ann Example";
  r.keywords = "FUZZ,SAMPLE";
  r.data.assign(text.begin(), text.end());
  r.key = key != 0 ? key : publish::SnippetKeyOf(r.data);
  r.dosDate = 0x2F1F;
  r.dosTime = 0x6000;
  return r;
}

void MakeTopicFile(const char* dosPath, const char* title,
                   std::vector<publish::ManifestRecord> records) {
  publish::Manifest m;
  m.title = title;
  m.records = std::move(records);
  if (publish::BuildPacket(m, dosPath) != 0) fuzzkit::Fail(std::string("cannot make ") + dosPath);
}

// The collection: sound topic files, one holding obsolete snippets, one whose trailer lacks
// the maker word, a file that is no archive and a directory named like a topic file.
void MakeCollection() {
  fs::create_directories(g.collection / "SUB.QIB");
  MakeTopicFile(
      "C:\\QUIB\\DOS.QIB", "DOS ROUTINES",
      {Snippet("0001.PAS", "DOS.QIB", "program one;\r\nbegin end.\r\n"),
       Snippet("0002.PAS", "DOS.QIB", "program two;\r\nbegin writeln end.\r\n", 0x37FD6EB2u),
       Snippet("0003.PAS", "DOS.QIB", std::string(3000, 'x') + "\r\n")});
  MakeTopicFile("C:\\QUIB\\EGAVGA.QIB", "EGA & VGA",
                {Snippet("0001.PAS", "EGAVGA.QIB", "{ obsolete }\r\n", 0xB18CA8C3u)});
  MakeTopicFile("C:\\QUIB\\CRT.QIB", "UNTITLED",
                {Snippet("0001.PAS", "CRT.QIB", "uses crt;\r\n"),
                 Snippet("0002.PAS", "CRT.QIB", "uses crt; begin clrscr end.\r\n")});
  std::string crt = fuzzkit::ReadFile(g.collection / "CRT.QIB");
  crt[crt.size() - 129 + 1 + crt.substr(crt.size() - 128).find("TARVIN")] = 'x';
  fuzzkit::WriteFile(g.collection / "CRT.QIB", crt);
  fuzzkit::WriteFile(g.collection / "NOTES.QIB", "not an archive\r\n");
  fuzzkit::WriteFile(g.drive / "KEEP.TXT", "outside the collection\r\n");
}

// Puts the collection back as every input finds it.
void RestoreCollection() {
  std::error_code ec;
  fs::remove_all(g.collection, ec);
  fs::create_directories(g.collection);
  for (const auto& [rel, what] : g_collection) {
    if (what == "dir") {
      fs::create_directories(g.collection / rel);
    } else {
      fuzzkit::WriteFile(g.collection / rel, std::string_view(what).substr(5));
    }
  }
}

// What one run of the command printed, and whether it got to the pass.
struct Run {
  bool passed = false;
  bool addedNothing = false;
  std::string said;  // standard error and output
};

// Runs `quib install PACKET.QIB C:\QUIB` in C:\WORK; checks the exit code and the summary,
// which only a packet that cannot be read goes without.
Run Install() {
  fuzzkit::InDirectory in(g.work);
  fuzzkit::CapturedOutput output;
  const int code = fuzzkit::RunCommand(tools::CmdInstall, {"PACKET.QIB", g.collection.string()});
  const std::vector<std::string> lines = fuzzkit::Lines(output.Out());
  Run run;
  run.said = output.Err() + output.Out();
  Require(code == 0 || code == 1, "install ended with " + std::to_string(code));
  if (lines.empty() && code == 1) {
    const std::vector<std::string> errors = fuzzkit::Lines(output.Err());
    Require(errors.size() == 1 && errors[0].rfind("quib: PACKET.QIB: ", 0) == 0,
            "install refused the packet without saying why: " + output.Err());
    return run;
  }
  Require(lines.size() == 1 && lines[0].rfind("added ", 0) == 0,
          "install printed no summary: " + run.said);
  run.passed = true;
  run.addedNothing = lines[0].rfind("added 0,", 0) == 0;
  return run;
}

// A topic file the run changed or made must be a sound archive.
void RequireSoundTopics(const fuzzkit::Tree& collection) {
  for (const auto& [rel, what] : collection) {
    auto before = g_collection.find(rel);
    if (before != g_collection.end() && before->second == what) continue;
    Require(what != "dir", rel + ": a directory appeared in the collection");
    fuzzkit::CapturedOutput output;
    const int code = fuzzkit::RunCommand(tools::CmdTest, {(g.collection / rel).string()});
    Require(code == 0, rel + " changed and fails quib test:\n" + output.Out() + output.Err());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g.drive = fuzzkit::MakePrivateDrive("install");
  g.collection = g.drive / "QUIB";
  g.work = g.drive / "WORK";
  fs::create_directories(g.work);
  MakeCollection();
  g_collection = fuzzkit::Snapshot(g.collection);
  g_outside = fuzzkit::Snapshot(g.drive);
  for (auto it = g_outside.begin(); it != g_outside.end();) {
    it = it->first.rfind("QUIB", 0) == 0 ? g_outside.erase(it) : std::next(it);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tools::Session session;  // the commands' spool and locks, for this input alone
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  RestoreCollection();
  fuzzkit::WriteFile(g.work / "PACKET.QIB", packet);

  const Run first = Install();
  fuzzkit::Tree outside = fuzzkit::Snapshot(g.drive);
  const fuzzkit::Tree collection = fuzzkit::Snapshot(g.collection);
  for (auto it = outside.begin(); it != outside.end();) {
    it = it->first.rfind("QUIB", 0) == 0 ? outside.erase(it) : std::next(it);
  }
  Require(outside["WORK/PACKET.QIB"] == "file:" + std::string(packet), "the packet changed");
  outside.erase("WORK/PACKET.QIB");
  const std::string strayed = fuzzkit::TreeDifference(g_outside, outside);
  Require(strayed.empty(), "outside the collection: " + strayed);
  RequireSoundTopics(collection);
  Require(first.passed || collection == g_collection, "a refused packet changed the collection");

  // A run that added nothing leaves the collection as its own removal step left it, so a
  // second one would repeat it exactly: only a run that added something is run again.
  if (!first.passed || first.addedNothing) return 0;
  const Run second = Install();
  const std::string again = fuzzkit::TreeDifference(collection, fuzzkit::Snapshot(g.collection));
  Require(again.empty(), "the second run changed the collection: " + again + "\nfirst run:\n" +
                             first.said + "second run:\n" + second.said);
  return 0;
}
