#include "installer/engine.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/holder.h"
#include "archive/names.h"
#include "installer/categories.h"
#include "installer/tempdir.h"
#include "platform/dosfs.h"
#include "settings/paths.h"
#include "support/file_queries.h"
#include "support/strings.h"
#include "support/textbuf.h"

namespace installer {

namespace {

const std::array<ObsoleteRow, 10> kObsoleteRows{{
    {"EGAVGA.QIB", 0xB18CA8C3u},
    {"DOS.QIB", 0x37FD6EB2u},
    {"EGAVGA.QIB", 0xA46D027Cu},
    {"MOUSE.QIB", 0x6ECE083Fu},
    {"NUMBERS.QIB", 0x72F5554Fu},
    {"MENU.QIB", 0xF2DC2248u},
    {"SORTING.QIB", 0x65882E33u},
    {"MISC.QIB", 0xEAC4C320u},
    {"CMDLINE.QIB", 0x11844F9Eu},
    {"CMDLINE.QIB", 0xDE4433E7u},
}};

// A member larger than this cannot be held in memory for the transfer (status 8).
constexpr size_t kMaxMemberBytes = size_t{256} << 20;
// The buffer is reserved for the size the header claims up to this much; a larger member grows
// it as its data arrives, so that a header claiming gigabytes costs nothing before the data.
constexpr size_t kReserveBytes = size_t{1} << 20;

// The installer run's module-wide state.
struct RunState {
  PassReporter* reporter = nullptr;
  std::unique_ptr<archive::DirHolder> holder;  // the topic file under examination
  PassCounts counts;
  uint16_t memberCounter = 0;
  const archive::DirEntry* current = nullptr;  // the packet entry being installed
  archive::MemberHeader saved;                 // its header, copied before each add
  std::vector<uint8_t> text;                   // the unpacked member, ended by a byte 26
  size_t textLength = 0;                       // up to and including the first byte 26
  bool tooLarge = false;                       // the sink refused a member beyond the limit
};

RunState& State() {
  static RunState state;
  return state;
}

uint16_t Fail(uint16_t status) {
  RunState& s = State();
  if (status != 0 && s.reporter != nullptr) s.reporter->Fatal(status);
  return status;
}

archive::DirHolder& Holder() {
  RunState& s = State();
  if (!s.holder) s.holder = archive::NewHolder(archive::kSortNumber);
  return *s.holder;
}

void TimeLine() {
  if (State().reporter != nullptr) State().reporter->TimeLine();
}

std::string Upper(std::string_view name) {
  std::string out;
  if (!archive::NormaliseName(name, out)) out = support::UpperCase(name);
  return out;
}

// The member names of the open archive (its directory is walked without disturbing the status).
std::vector<std::string> MemberNames() {
  std::vector<std::string> names;
  const uint16_t status = archive::ArchiveStatus();
  archive::SetArchiveStatus(0);
  archive::DirList list;
  archive::NameList all;
  archive::InitDirectory(list);
  archive::ReadDirectory(list, all);
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next)
    names.emplace_back(e->header.Name());
  archive::FreeDirectory(list);
  archive::SetArchiveStatus(status);
  return names;
}

// Writes the buffered text as the file `name` in a new private directory, created new.
uint16_t SaveSnippetFile(const std::string& dir, const std::string& name) {
  platform::File f;
  const std::string path = dir + "\\" + name;
  if (uint16_t err = f.CreateNew(path)) return err;
  uint16_t err = f.Write(State().text.data(), static_cast<uint32_t>(State().textLength));
  uint16_t closed = f.Close();
  return err != 0 ? err : closed;
}

// Removes a topic file that this add created when the add failed: it is still empty, and an
// empty file, being no archive, would keep every later run from adding to it.
void DropCreatedTopic(std::string_view targetPath) {
  archive::CloseArchive();
  platform::File f;
  int64_t size = -1;
  if (f.Open(targetPath, platform::OpenMode::Read) == 0 && f.Size(size) != 0) size = -1;
  f.Close();
  if (size == 0) platform::DeleteFile(targetPath);
}

}  // namespace

const std::array<ObsoleteRow, 10>& ObsoleteRows() {
  return kObsoleteRows;
}

bool IsArchive(std::string_view path) {
  uint8_t head[5] = {0, 0, 0, 0, 0};
  platform::File f;
  if (f.Open(path, platform::OpenMode::ReadWrite) != 0) return false;
  uint32_t got = 0;
  f.Read(head, sizeof head, got);
  f.Close();
  return head[2] == '-' && head[3] == 'q' && head[4] == 'b';
}

std::string NumberedName(uint32_t number) {
  return support::NumToText(static_cast<int32_t>(number), 4, true) + ".PAS";
}

uint32_t FreeMemberNumber(uint32_t count, const std::vector<std::string>& names) {
  std::vector<std::string> taken;
  taken.reserve(names.size());
  for (const std::string& n : names)
    taken.push_back(Upper(n));
  std::sort(taken.begin(), taken.end());
  uint32_t number = count;
  while (std::binary_search(taken.begin(), taken.end(), NumberedName(number)))
    ++number;
  return number;
}

bool PlainTopicName(std::string_view name) {
  if (name.empty()) return false;
  bool allDots = true;
  for (char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
    if (c != '.' && c != ' ') allDots = false;
  }
  return !allDots;
}

std::string TargetPath(std::string_view archiveDir, std::string_view topicFile) {
  if (!PlainTopicName(topicFile)) return {};
  std::string joined = settings::JoinPath(archiveDir, topicFile);
  if (joined.empty()) return {};
  return support::UpperCase(joined);
}

std::string ProgressLine(uint16_t counter, std::string_view topicFile, std::string_view subject) {
  std::string rest(topicFile);
  rest += ' ';
  rest += subject;
  return support::PadRight(support::NumToText(counter, 3, false), 4) + support::PadRight(rest, 58);
}

std::string TimeLineText(const support::Timer& timer) {
  return "Time : " + support::ElapsedText(timer);
}

namespace {

// How a packet member relates to its target topic file.
enum class Presence {
  Absent,     // to be added
  KeyFound,   // a member with the same snippet key is there
  NotTarget,  // a file that is not an archive, or unusable: never written into
};

void BeginRun(PassReporter& reporter) {
  RunState& s = State();
  s.reporter = &reporter;
  s.counts = PassCounts{};
  s.memberCounter = 0;
  s.current = nullptr;
  if (!s.holder) s.holder = archive::NewHolder(archive::kSortNumber);
}

void EndRun() {
  RunState& s = State();
  if (s.holder) archive::DisposeHolder(s.holder);
  s.text.clear();
  s.text.shrink_to_fit();
  s.textLength = 0;
  s.current = nullptr;
  s.reporter = nullptr;
}

// The presence test of the current packet entry against a target path.  `fatal` receives a
// non-zero status that ended the test (already handed to the reporter).
Presence CheckPresence(std::string_view targetPath, uint16_t& fatal) {
  fatal = 0;
  if (!support::FilePresent(targetPath)) {
    // A directory of that name is no topic file and cannot become one.
    return settings::IsDirectory(targetPath) ? Presence::NotTarget : Presence::Absent;
  }
  if (!IsArchive(targetPath)) return Presence::NotTarget;
  archive::DirHolder& holder = Holder();
  archive::ReadHolderDirectory(targetPath, holder);
  if (uint16_t st = archive::ArchiveStatus()) {
    archive::FreeHolderDirectory(holder);
    fatal = Fail(st);
    return Presence::NotTarget;
  }
  Presence result = Presence::Absent;
  const uint32_t key = State().current != nullptr ? State().current->header.SnippetKey() : 0;
  for (const archive::DirEntry* e = holder.directory.head; e != nullptr; e = e->next) {
    if (e->header.SnippetKey() == key) {
      result = Presence::KeyFound;
      break;
    }
  }
  archive::FreeHolderDirectory(holder);
  return result;
}

uint16_t ExtractToBuffer(const archive::DirEntry& entry) {
  RunState& s = State();
  s.text.clear();
  s.tooLarge = false;
  // The buffer holds the whole member: it grows with the data the sink receives.
  s.text.reserve(std::min<size_t>(entry.header.OriginalSize() + size_t{1}, kReserveBytes));
  archive::SetOutputSink([](const uint8_t* bytes, uint16_t count) {
    RunState& st = State();
    if (st.text.size() + count > kMaxMemberBytes) {
      st.tooLarge = true;
      return;
    }
    st.text.insert(st.text.end(), bytes, bytes + count);
  });
  uint16_t status = archive::ExtractMember(entry);
  if (status == 0 && s.tooLarge) status = archive::kStatusNoMemory;
  if (status != 0) {
    s.text.clear();
    s.textLength = 0;
    return Fail(status);
  }
  if (s.text.empty() || s.text.back() != support::kEndOfText) s.text.push_back(support::kEndOfText);
  const void* end = std::memchr(s.text.data(), support::kEndOfText, s.text.size());
  s.textLength = static_cast<size_t>(static_cast<const uint8_t*>(end) - s.text.data()) + 1;
  return 0;
}

void FillMemberHeader(archive::MemberHeader& header) {
  const archive::MemberHeader& from = State().saved;
  auto copy = [&](size_t offset, size_t width) {
    std::memcpy(&header.bytes[offset], &from.bytes[offset], width);
  };
  copy(archive::hdr::kTime, 2);
  copy(archive::hdr::kDate, 2);
  copy(archive::hdr::kAttributes, 2);
  copy(archive::hdr::kSnippetKey, 4);
  copy(archive::hdr::kTopic, 1 + archive::hdr::kTopicCapacity);
  copy(archive::hdr::kSubject, 1 + archive::hdr::kSubjectCapacity);
  copy(archive::hdr::kAuthor, 1 + archive::hdr::kAuthorCapacity);
  copy(archive::hdr::kKeywords, 1 + archive::hdr::kKeywordsCapacity);
}

uint16_t AddSnippet(std::string_view targetPath) {
  RunState& s = State();
  TimeLine();
  if (support::FilePresent(targetPath) && !IsArchive(targetPath)) return 0;

  archive::Trailer trailer;  // 129 zero bytes
  bool created = false;
  uint16_t open = archive::OpenArchive(targetPath);
  bool trailerRead = true;
  if (open == 0) {
    archive::ReadTrailer(trailer);
    trailerRead = archive::ArchiveStatus() == 0;
  } else if (open == archive::kStatusFileNotFound) {
    std::string title = CategoryTitle(targetPath);
    trailer.SetTitle(std::string_view(title).substr(0, archive::trl::kTitleCapacity));
    if (uint16_t st = archive::CreateArchive(targetPath)) return Fail(st);
    created = true;
  } else {
    archive::CloseArchive();
    return Fail(open);
  }

  if (!created && trailer.Title() == archive::kUntitled) {
    std::string title = CategoryTitle(targetPath);
    trailer.SetTitle(std::string_view(title).substr(0, archive::trl::kTitleCapacity));
    archive::WriteTrailer(trailer, 0);
  }
  const auto count = static_cast<uint16_t>(trailer.MemberCount() + 1);
  trailer.SetMemberCount(count);

  // The temporary snippet file: numbered from the new count, on to the next number no member
  // carries, so that the add never replaces a member; written new in a private directory.
  const uint32_t number = created ? count : FreeMemberNumber(count, MemberNames());
  const std::string name = NumberedName(number);
  std::string dir;
  uint16_t err = MakePrivateDirectory("", dir);
  if (err == 0) err = SaveSnippetFile(dir, name);
  if (err != 0) {
    archive::CloseArchive();
    RemovePrivateDirectory(dir);
    if (created) DropCreatedTopic(targetPath);
    return Fail(err);
  }

  archive::SetHeaderFill(FillMemberHeader);
  archive::SetStoreNamesWithoutDirectory(true);
  s.saved = s.current != nullptr ? s.current->header : archive::MemberHeader{};

  // The file is added by its full path and stored under its bare name, so that it is merged in
  // name order among the members; the new trailer goes into the rewritten file, so members and
  // trailer change in one step.
  trailer.SetSignature();
  // The count of a trailer that could not be read says nothing: the rewrite then counts the
  // members it writes.
  archive::SetRewriteTrailer(trailer, trailerRead ? count : uint16_t{0});
  const uint16_t status = archive::AddFileByName(dir + "\\" + name);

  TimeLine();
  archive::CloseArchive();
  RemovePrivateDirectory(dir);
  if (status != 0) {
    if (created) DropCreatedTopic(targetPath);
    return Fail(status);
  }
  ++s.counts.added;
  return 0;
}

uint16_t RemoveSnippet(std::string_view path, uint32_t key) {
  RunState& s = State();
  if (!support::FilePresent(path) || !IsArchive(path)) return 0;
  archive::DirHolder& holder = Holder();
  archive::ReadHolderDirectory(path, holder);
  if (uint16_t st = archive::ArchiveStatus()) {
    archive::FreeHolderDirectory(holder);
    return Fail(st);
  }
  uint16_t result = 0;
  archive::DirList& list = holder.directory;
  if (list.count > 0) {
    archive::Trailer trailer;
    archive::ReadTrailer(trailer);
    archive::SetArchiveStatus(0);  // an unreadable trailer leaves its defaults, nothing more
    for (archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
      if (e->header.SnippetKey() != key) continue;
      // Exactly this member goes, chosen by its place in the file: another member of the same
      // name is a different snippet and stays.
      const bool othersLeft = list.count > 1;
      // A trailer count of 0 says nothing: the rewrite then counts the members it writes.
      const uint16_t left = trailer.MemberCount() == 0
                                ? uint16_t{0}
                                : static_cast<uint16_t>(trailer.MemberCount() - 1);
      trailer.SetSignature();
      if (othersLeft) archive::SetRewriteTrailer(trailer, left);
      uint16_t st = archive::DeleteMemberAt(*e);
      archive::CloseArchive();
      archive::RemoveEntry(list, e);
      if (st != 0) {
        result = Fail(st);
        break;
      }
      if (list.count == 0) support::FileErase(path);
      ++s.counts.removed;
      break;
    }
  }
  archive::FreeHolderDirectory(holder);
  return result;
}

// Removes every snippet of the table from the archive directory, in row order.
uint16_t RemoveObsolete(std::string_view archiveDir, ObsoleteTable obsolete) {
  RunState& s = State();
  if (s.reporter != nullptr) s.reporter->ObsoleteNotice();
  for (const ObsoleteRow& row : obsolete.first(std::min(obsolete.size(), kObsoleteSlots))) {
    if (support::IsBlank(row.topicFile)) continue;
    const std::string path = TargetPath(archiveDir, row.topicFile);
    if (path.empty()) return Fail(archive::kStatusPathNotFound);  // longer than a path
    if (uint16_t st = RemoveSnippet(path, row.key)) return st;
  }
  return 0;
}

// Walks the packet list and transfers every member whose key is not yet in its topic file.
uint16_t RunInstallPass(std::string_view archiveDir, const archive::DirList& packet,
                        std::string_view dataFilePath) {
  RunState& s = State();
  for (const archive::DirEntry* e = packet.head; e != nullptr; e = e->next) {
    if (s.reporter != nullptr && s.reporter->StopRequested()) {
      s.counts.stopped = true;
      break;
    }
    ++s.memberCounter;
    ++s.counts.visited;
    s.current = e;
    if (s.reporter != nullptr) s.reporter->MemberVisited(s.memberCounter, packet.count, *e);

    if (!PlainTopicName(e->header.Topic())) {
      ++s.counts.skipped;
      continue;
    }
    // A path that does not fit is never cut into another one: the run stops with the status.
    const std::string target = TargetPath(archiveDir, e->header.Topic());
    if (target.empty()) return Fail(archive::kStatusPathNotFound);
    uint16_t fatal = 0;
    Presence presence = CheckPresence(target, fatal);
    if (fatal != 0) return fatal;
    if (presence == Presence::KeyFound) {
      ++s.counts.present;
      continue;
    }
    if (presence == Presence::NotTarget) {
      ++s.counts.skipped;
      continue;
    }
    // The pass only reads the data file: opened for reading, so that a packet the user may
    // only read (quib install on a read-only file) installs too.
    if (uint16_t st = archive::OpenArchiveForReading(dataFilePath)) {
      archive::CloseArchive();
      return Fail(st);
    }
    uint16_t st = ExtractToBuffer(*e);
    archive::CloseArchive();
    if (st != 0) return st;
    if (uint16_t added = AddSnippet(TargetPath(archiveDir, e->header.Topic()))) return added;
  }
  s.current = nullptr;
  return 0;
}

}  // namespace

InstallOutcome RunInstall(const PacketSource& packet, std::string_view archiveDir,
                          ObsoleteTable obsolete, PassReporter& reporter) {
  BeginRun(reporter);
  InstallOutcome outcome;
  outcome.status = RemoveObsolete(archiveDir, obsolete);
  if (outcome.status == 0)
    outcome.status = RunInstallPass(archiveDir, packet.directory, packet.dataFilePath);
  outcome.counts = State().counts;
  EndRun();
  return outcome;
}

}  // namespace installer
