// Fuzz target: any bytes as the manifest of `quib packet`, run in process on a private drive
// that holds a few fixed snippet files.  After every input, either
//   - the command succeeded, printed one line, and the packet it wrote reads back through the
//     archive library with exactly the manifest's records (fields and data) and title, or
//   - it failed, every message it gave names the manifest and a line, and no packet exists;
// and nothing else on the drive changed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive.h"
#include "fuzz/common/fuzz_kit.h"
#include "publish/manifest.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace {

namespace fs = std::filesystem;
using fuzzkit::Require;

constexpr const char* kManifest = "MANIFEST.TXT";
constexpr const char* kOut = "OUT.QIB";

fs::path g_drive;
fuzzkit::Tree g_drive_tree;  // the drive as every input finds it (without manifest and packet)

// What a member must carry: name, topic, subject, author, keywords, key, date, time, data.
using Fields = std::tuple<std::string, std::string, std::string, std::string, std::string, uint32_t,
                          uint16_t, uint16_t, std::string>;

// A record's fields, its data read from the snippet file it names.
Fields FieldsOf(const publish::ManifestRecord& r) {
  const std::string data =
      r.source.empty() ? std::string(r.data.begin(), r.data.end()) : fuzzkit::ReadFile(r.source);
  return {r.memberName, r.topic,   r.subject, r.author, r.keywords,
          r.key,        r.dosDate, r.dosTime, data};
}

// The members of the packet, each with its unpacked data; the packet's title and count.
std::vector<Fields> ReadPacket(std::string& title, uint16_t& count) {
  std::vector<Fields> members;
  Require(archive::OpenArchive(std::string("C:\\") + kOut) == 0, "the packet does not open");
  archive::DirList list;
  archive::NameList all;
  archive::InitDirectory(list);
  archive::ReadDirectory(list, all);
  Require(archive::ArchiveStatus() == 0, "the packet's directory does not read");
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    const archive::MemberHeader& h = e->header;
    std::string data;
    archive::SetOutputSink([&data](const uint8_t* b, uint16_t n) {
      data.append(reinterpret_cast<const char*>(b), n);
    });
    Require(archive::ExtractMember(*e) == 0, "a packet member does not unpack");
    Require(h.Attributes() == 0, "a packet member has attributes");
    members.emplace_back(std::string(h.Name()), std::string(h.Topic()), std::string(h.Subject()),
                         std::string(h.Author()), std::string(h.Keywords()), h.SnippetKey(),
                         h.Date(), h.Time(), data);
  }
  archive::FreeDirectory(list);
  archive::SetArchiveStatus(support::Status::kOk);
  archive::Trailer trailer;
  archive::ReadTrailer(trailer);
  Require(archive::ArchiveStatus() == 0, "the packet's trailer does not read");
  title = std::string(trailer.Title());
  count = trailer.MemberCount();
  archive::CloseArchive();
  return members;
}

// "MANIFEST.TXT:LINE: ..." with a line number up to the manifest's last line (0 for what
// concerns the whole manifest).
bool NamesALine(const std::string& message, size_t lastLine) {
  const std::string prefix = std::string(kManifest) + ":";
  if (message.rfind(prefix, 0) != 0) return false;
  size_t i = prefix.size();
  size_t line = 0;
  while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line <= lastLine)
    line = line * 10 + static_cast<size_t>(message[i++] - '0');
  return i > prefix.size() && line <= lastLine && message.compare(i, 2, ": ") == 0;
}

// A message that is no warning: "MANIFEST.TXT:LINE: " not followed by "warning: ".
bool IsError(const std::string& message) {
  const size_t text = message.find(": ");
  return text == std::string::npos || message.compare(text + 2, 9, "warning: ") != 0;
}

void RequireThePacketOfTheManifest(const publish::Manifest& manifest, const std::string& out) {
  const std::vector<std::string> lines = fuzzkit::Lines(out);
  Require(lines.size() == 1 && lines[0].rfind(std::string(kOut) + ": ", 0) == 0,
          "success without its one line: " + out);
  std::string title;
  uint16_t count = 0;
  std::vector<Fields> members = ReadPacket(title, count);
  std::vector<Fields> records;
  for (const publish::ManifestRecord& r : manifest.records)
    records.push_back(FieldsOf(r));
  std::sort(members.begin(), members.end());
  std::sort(records.begin(), records.end());
  Require(members == records, "the packet's members are not the manifest's records");
  Require(title == manifest.title, "the packet's title is not the manifest's");
  Require(count == manifest.records.size(), "the trailer miscounts the members");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_drive = fuzzkit::MakePrivateDrive("packet");
  fs::create_directories(g_drive / "snippets" / "sub");
  fuzzkit::WriteFile(g_drive / "snippets" / "A.PAS", "program a;\r\nbegin end.\r\n");
  fuzzkit::WriteFile(g_drive / "snippets" / "b.pas", "{ b }\r\nuses dos;\r\n\x1A");
  fuzzkit::WriteFile(g_drive / "snippets" / "sub" / "c.pas", std::string(5000, 'c') + "\r\n");
  fuzzkit::WriteFile(g_drive / "snippets" / "EMPTY.PAS", "");
  fuzzkit::WriteFile(g_drive / "snippets" / "MID.PAS", "one\x1Atwo\r\n");
  fuzzkit::WriteFile(g_drive / "snippets" / "long-name.pas", "x\r\n");
  g_drive_tree = fuzzkit::Snapshot(g_drive);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tools::Session session;  // the commands' spool and locks, for this input alone
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzzkit::WriteFile(g_drive / kManifest, text);
  std::error_code ec;
  fs::remove(g_drive / kOut, ec);

  int code;
  std::string out, err;
  {
    fuzzkit::InDirectory in(g_drive);
    fuzzkit::CapturedOutput output;
    code = fuzzkit::RunCommand(tools::CmdPacket, {kManifest, kOut});
    out = output.Out();
    err = output.Err();
  }
  publish::Manifest manifest;
  std::vector<publish::ManifestMessage> messages;
  const bool ok = publish::ParseManifest(text, g_drive.string(), manifest, messages);
  const size_t lastLine = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;

  if (code == 0) {
    Require(ok, "success on a manifest with errors");
    RequireThePacketOfTheManifest(manifest, out);
  } else {
    Require(code == 1, "quib packet ended with " + std::to_string(code));
    Require(!fs::exists(g_drive / kOut), "a failed run left a packet");
    Require(out.empty(), "a failed run printed: " + out);
    const std::vector<std::string> lines = fuzzkit::Lines(err);
    Require(std::any_of(lines.begin(), lines.end(), IsError), "a failed run gave no error: " + err);
  }
  for (const std::string& line : fuzzkit::Lines(err))
    Require(NamesALine(line, lastLine), "a message without its line: " + line);

  fuzzkit::Tree after = fuzzkit::Snapshot(g_drive);
  after.erase(kManifest);
  after.erase(kOut);
  const std::string strayed = fuzzkit::TreeDifference(g_drive_tree, after);
  Require(strayed.empty(), "quib packet touched " + strayed);
  return 0;
}
