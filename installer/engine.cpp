#include "installer/engine.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "archive/handle.h"
#include "archive/methods.h"
#include "archive/names.h"
#include "archive/pack_pool.h"
#include "catalog/categories.h"
#include "codec/codec.h"
#include "installer/tempdir.h"
#include "platform/dosfs.h"
#include "platform/locks.h"
#include "support/file_queries.h"
#include "support/paths.h"
#include "support/strings.h"
#include "support/textbuf.h"

namespace installer {

using support::Status;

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

// A member whose data turns out larger than this cannot be held in memory for the transfer
// (status 8); one whose header says so is skipped before.
constexpr size_t kMaxMemberBytes = kMaxSnippetBytes;

// A name in the form the archive library compares names in: upper case, backslash separators.
std::string ArchiveNameForm(std::string_view name) {
  std::string out;
  if (!archive::NormaliseName(name, out)) out = support::UpperCase(name);
  return out;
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
  const bool read = f.Read(head, sizeof head, got) == 0;
  f.Close();
  return read && archive::StartsLikeMemberHeader(std::span<const uint8_t>(head, got));
}

std::string NumberedName(uint32_t number) {
  return support::NumToText(static_cast<int32_t>(number), 4, true) + ".PAS";
}

uint32_t FreeMemberNumber(uint32_t count, const std::vector<std::string>& names) {
  std::vector<std::string> taken;
  taken.reserve(names.size());
  for (const std::string& n : names)
    taken.push_back(ArchiveNameForm(n));
  std::sort(taken.begin(), taken.end());
  uint32_t number = count;
  while (std::binary_search(taken.begin(), taken.end(), NumberedName(number)))
    ++number;
  return number;
}

std::string TopicFileInDirectory(std::string_view topicFile) {
  // The DOS view reads '/' as '\', so the name is split at either.
  const size_t first = topicFile.find_first_not_of(' ');
  const size_t last = topicFile.find_last_not_of(' ');
  std::string n(first == std::string_view::npos ? std::string_view()
                                                : topicFile.substr(first, last - first + 1));
  std::replace(n.begin(), n.end(), '/', '\\');
  if (n.find_first_of(".:") != std::string::npos) n = support::NameAndExtension(n);
  if (!n.empty() && n.front() == '\\') n.erase(0, 1);
  return n;
}

bool PlainTopicName(std::string_view name) {
  const std::string file = TopicFileInDirectory(name);
  // A topic file named like a rewrite's temporary file would be lost to the next rewrite of
  // the topic file of the same name.
  if (file.empty() || archive::IsRewriteTemporaryName(support::NameAndExtension(file))) {
    return false;
  }
  bool allDots = true;
  for (char c : file) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || c == '*' || c == '?') return false;
    if (c != '.' && c != ' ') allDots = false;
  }
  return !allDots && file.back() != '\\';
}

std::string TargetPath(std::string_view archiveDir, std::string_view topicFile) {
  if (!PlainTopicName(topicFile)) return {};
  const std::string file = TopicFileInDirectory(topicFile);
  std::string joined = support::JoinPath(archiveDir, file);
  if (joined.empty()) return {};
  // The archive library creates a name without extension as NAME.LZH: the presence test and
  // every later add must look at that file, or the next run would try to create it again.
  joined = archive::WithDefaultExtension(joined);
  if (joined.size() > archive::kPathCapacity) return {};
  return support::UpperCase(joined);
}

std::string TargetTitle(std::string_view topicFile) {
  // The title comes from the path the topic name joins to, before any extension is added.
  return catalog::CategoryTitle(support::NameAndExtension(TopicFileInDirectory(topicFile)))
      .substr(0, archive::trl::kTitleCapacity);
}

namespace {

// A member of a topic file as the run leaves it: one that is on disk, or one the run adds.
struct Item {
  const archive::DirEntry* old = nullptr;  // on disk: its entry
  size_t added = 0;                        // otherwise: its place in TopicFile::added
  std::string name;
  uint32_t key = 0;
};

// A member the run adds: its name and the packet header whose fields it carries.
struct Added {
  std::string name;
  archive::MemberHeader fields;
  size_t job = 0;  // its packing job
};

enum class TopicState {
  Missing,    // no file: the first add creates it
  Archive,    // a topic file to add to
  NotTarget,  // not an archive, or unusable: never written into
};

// One topic file as the run sees it: loaded once, changed in memory as member after member is
// decided exactly as single adds and removals would change the file, written once at the end.
// The members of a topic file in file order, with what the run asks of them kept at hand: the
// snippet keys, the upper-case names taken, and the members that are larger in name order than
// every member before them (the first member not below a new name is always one of these, so
// finding a new member's place takes a look-up, not a walk).
class MemberSequence {
 public:
  using List = std::list<Item>;
  List::const_iterator begin() const { return items_.begin(); }
  List::const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  void Append(Item item) {
    keys_.insert(item.key);
    taken_.insert(ArchiveNameForm(item.name));
    items_.push_back(std::move(item));
    NoteRecord(std::prev(items_.end()));
  }
  bool HasKey(uint32_t key) const { return keys_.count(key) != 0; }

  // Removes the first member with the key; false when there is none.
  bool EraseFirstWithKey(uint32_t key) {
    auto hit = std::find_if(items_.begin(), items_.end(),
                            [key](const Item& item) { return item.key == key; });
    if (hit == items_.end()) return false;
    keys_.erase(keys_.find(key));
    taken_.erase(ArchiveNameForm(hit->name));
    items_.erase(hit);
    records_.clear();
    for (auto it = items_.begin(); it != items_.end(); ++it)
      NoteRecord(it);
    return true;
  }

  // The first of count, count + 1, ... whose numbered name no member carries.
  uint32_t FreeNumber(uint32_t count) const {
    uint32_t number = count;
    while (taken_.count(NumberedName(number)) != 0)
      ++number;
    return number;
  }

  // Puts a new member where the merge of an add puts it: before the first member not below it
  // in name order, replacing a member of exactly its name.
  void Insert(Item item) {
    keys_.insert(item.key);
    taken_.insert(ArchiveNameForm(item.name));
    auto record = records_.lower_bound(item.name);
    if (record == records_.end()) {
      items_.push_back(std::move(item));
      NoteRecord(std::prev(items_.end()));
      return;
    }
    List::iterator at = record->second;
    records_.erase(record);  // the new member is below it in name order or its equal
    if (at->name == item.name) {
      keys_.erase(keys_.find(at->key));
      at = items_.erase(at);
    } else if (archive::CompareMemberOrder(item.name, at->name) < 0) {
      records_.emplace(at->name, at);
    }
    records_.emplace(item.name, items_.insert(at, std::move(item)));
  }

 private:
  struct OrderLess {
    bool operator()(const std::string& a, const std::string& b) const {
      return archive::CompareMemberOrder(a, b) < 0;
    }
  };
  void NoteRecord(List::iterator it) {
    // A record is larger than every one before it: its place is the end.
    if (records_.empty() || archive::CompareMemberOrder(it->name, records_.rbegin()->first) > 0)
      records_.emplace_hint(records_.end(), it->name, it);
  }

  List items_;
  std::unordered_multiset<uint32_t> keys_;
  std::set<std::string> taken_;
  std::map<std::string, List::iterator, OrderLess> records_;
};

struct TopicFile {
  std::string path;
  // Held open from its examination to its rewrite: what is written is made from this file, and
  // only while the path still leads to it.
  archive::Archive file;
  TopicState state = TopicState::Missing;
  std::string why;       // for NotTarget: what it is
  bool created = false;  // the run creates it
  archive::DirList old;  // the members on disk
  MemberSequence members;
  archive::Trailer trailer;  // what a trailer read would give now
  bool trailerRead = false;  // ... and whether that read succeeds
  std::vector<Added> added;
  uint32_t removed = 0;  // obsolete members dropped
  bool changed = false;
};

// Removes a topic file that this run created when its write failed: an empty file, being no
// archive, would keep every later run from adding to it.
void DropCreatedTopic(std::string_view path) {
  platform::File f;
  int64_t size = -1;
  if (f.Open(path, platform::OpenMode::Read) == 0 && f.Size(size) != 0) size = -1;
  f.Close();
  if (size == 0) platform::DeleteFile(path);
}

// The numbered name for a new member: from the new count on to the next number no member
// carries, so that an add never replaces a member.
uint32_t NextNumber(const TopicFile& t, uint16_t count, bool creating) {
  return creating ? count : t.members.FreeNumber(count);
}

// The fields a new member carries from its packet member: date, time, attributes, snippet key,
// target topic file, subject, author and keywords, each text field with the bytes behind it.
void CarryPacketFields(const archive::MemberHeader& from, archive::MemberHeader& to) {
  auto copy = [&](size_t offset, size_t width) {
    std::memcpy(&to.bytes[offset], &from.bytes[offset], width);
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

// Adds a kept member (header and data, as they stand on disk) to the pieces of a rewrite,
// joining it to the piece before when that one ends where it starts.
void AppendKept(std::vector<archive::RewritePiece>& pieces, const archive::DirEntry& kept) {
  const archive::MemberHeader& h = kept.header;
  const int64_t start = kept.dataPosition - h.HeaderSize() - 2;
  const uint64_t length = static_cast<uint64_t>(h.HeaderSize()) + 2 + h.PackedSize();
  archive::RewritePiece* last = pieces.empty() ? nullptr : &pieces.back();
  if (last != nullptr && last->data.empty() && last->source == nullptr &&
      last->position + static_cast<int64_t>(last->length) == start) {
    last->length += length;
    ++last->members;
    return;
  }
  pieces.push_back({start, length, {}, 1});
}

// Unpacks a packet member into `text` as the transfer takes it, on any thread: at most
// kMaxMemberBytes (status 8 beyond), up to and including its first byte 26, with one added
// when it has none.
[[nodiscard]] Status MemberText(const archive::Archive& packet, const archive::DirEntry& entry,
                                archive::TextOut& text) {
  // About 9 KB of decoder state, one for each thread, reused for every member it unpacks.
  thread_local std::unique_ptr<codec::Decompressor> decoder(new (std::nothrow) codec::Decompressor);
  if (!decoder) return support::Status::kNoMemory;
  size_t total = 0;
  bool ended = false;  // the first byte 26 has been passed on
  Status status = packet.UnpackMember(
      *decoder, entry, [&text, &total, &ended](const uint8_t* bytes, uint16_t count) {
        total += count;
        if (ended || total > kMaxMemberBytes) return;
        const void* end = std::memchr(bytes, support::kEndOfText, count);
        const size_t take = end == nullptr
                                ? count
                                : static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) + 1;
        text.Append(bytes, take);
        ended = end != nullptr;
      });
  if (status.Ok() && total > kMaxMemberBytes) status = support::Status::kNoMemory;
  if (status.Failed()) return status;
  if (!ended) text.Append(&support::kEndOfText, 1);
  return Status::kOk;
}

// Stands in for the run's reporter while the pass is decided again up to a member that failed:
// everything up to there has been shown already.
class SilentReporter final : public PassReporter {
 public:
  void Fatal(support::Status) override {}
  void Refused(std::string_view) override {}
};

// Is the open file the one `directory` was read from (or is that not known)?
bool IsFileTheDirectoryCameFrom(archive::Archive& file, const archive::DirList& directory) {
  if (directory.sourceInode == 0 && directory.sourceDevice == 0) return true;
  uint64_t device = 0, inode = 0;
  return file.FileIdentity(device, inode) == 0 && device == directory.sourceDevice &&
         inode == directory.sourceInode;
}

class Run {
 public:
  Run(const PacketSource& packet, std::string_view archiveDir, PassReporter& reporter,
      unsigned packWorkers, archive::PackBudget budget)
      : packet_(packet),
        dir_(archiveDir),
        reporter_(&reporter),
        shown_(&reporter),
        pool_(packWorkers, budget) {}

  [[nodiscard]] Status CheckPaths(ObsoleteTable obsolete);
  [[nodiscard]] Status RemoveObsolete(ObsoleteTable obsolete);
  [[nodiscard]] Status InstallPass();
  const PassCounts& Counts() const { return counts_; }

 private:
  [[nodiscard]] Status Fail(Status status) {
    if (status.Failed()) shown_->Fatal(status);
    return status;
  }
  void Skip(const archive::DirEntry& entry, std::string_view why) {
    ++counts_.skipped;
    reporter_->MemberSkipped(entry, why);
  }
  // TargetPath in the archive directory, worked out once for each topic name: the names of a
  // packet are few, its members many.
  const std::string& Target(std::string_view topicFile) {
    auto it = targets_.find(topicFile);
    if (it == targets_.end())
      it = targets_.emplace(std::string(topicFile), TargetPath(dir_, topicFile)).first;
    return it->second;
  }
  // Writes what was decided, then reports the status that ends the run (when one does).
  [[nodiscard]] Status Finish(Status status);
  TopicFile* Topic(const std::string& path, Status& status);
  [[nodiscard]] Status Load(TopicFile& t);
  [[nodiscard]] Status ReadTopic(TopicFile& t, Status opened);
  void RemoveKey(TopicFile& t, uint32_t key);
  [[nodiscard]] Status PassOver(const archive::DirEntry* failed);
  [[nodiscard]] Status QueueMember(const archive::DirEntry& entry, size_t& job);
  void Add(TopicFile& t, const archive::DirEntry& entry, size_t job);
  void DecideAgainUpTo(const archive::DirEntry& failed);
  [[nodiscard]] Status Commit(TopicFile& t);
  [[nodiscard]] Status EraseEmptied(TopicFile& t);
  [[nodiscard]] Status CommitAll();

  const PacketSource& packet_;
  std::string dir_;
  PassReporter* reporter_;  // the run's reporter, or a silent one while deciding again
  PassReporter* shown_;     // the run's reporter
  PassCounts counts_;
  uint32_t memberCounter_ = 0;  // counts on past 65,535 (the trailer's field does not)
  PassCounts countsBeforePass_;
  uint32_t counterBeforePass_ = 0;
  std::vector<const archive::DirEntry*> queued_;  // the member of each packing job
  size_t replayedJobs_ = 0;  // while deciding again: the jobs handed out again so far
  bool replaying_ = false;
  std::map<std::string, std::unique_ptr<TopicFile>> topics_;
  std::map<std::string, std::string, std::less<>> targets_;
  std::vector<TopicFile*> touched_;  // in the order of their first change
  archive::Archive packetFile_;      // opened once, for the first member to extract
  archive::PackPool pool_;
};

Status Run::Finish(Status status) {
  if (replaying_) return status;  // deciding again ends where the first pass went on
  // A member is decided before it is unpacked: when one of them fails, the run ends as it would
  // have ended at that member, with what was decided before it.
  Status failure;
  const size_t job = pool_.FirstFailure(failure);
  if (failure.Failed()) {
    DecideAgainUpTo(*queued_[job]);
    status = failure;
  }
  const Status written = CommitAll();
  return Fail(written.Failed() ? written : status);
}

void Run::DecideAgainUpTo(const archive::DirEntry& failed) {
  SilentReporter silent;
  reporter_ = &silent;
  topics_.clear();
  touched_.clear();
  counts_ = countsBeforePass_;
  memberCounter_ = counterBeforePass_;
  replaying_ = true;
  replayedJobs_ = 0;
  // This pass ends at the member that failed, and the run with the first pass's status.
  (void)PassOver(&failed);
  replaying_ = false;
  reporter_ = shown_;
}

TopicFile* Run::Topic(const std::string& path, Status& status) {
  status = Status::kOk;
  auto [it, fresh] = topics_.try_emplace(path);
  if (fresh) {
    it->second = std::make_unique<TopicFile>();
    it->second->path = path;
    status = Load(*it->second);
  }
  return it->second.get();
}

// Is a topic file no target for what it is, before it is opened?  A link is never written
// through (the file it leads to belongs elsewhere), a FIFO, device or socket never opened.
bool NoTargetAsIs(TopicFile& t) {
  platform::FoundEntry entry;
  if (platform::IsSymbolicLink(t.path)) {
    t.why = "a symbolic link";
  } else if (platform::GetEntryInfo(t.path, entry) != 0) {
    return false;
  } else if ((entry.attr & platform::kAttrDirectory) != 0) {
    t.why = "a directory";
  } else if (!entry.isRegular) {
    t.why = "not a regular file";
  } else {
    return false;
  }
  t.state = TopicState::NotTarget;
  return true;
}

// A 0-byte file holds nothing to lose (a topic file whose making was cut off): it counts as
// absent, and the first add puts the new topic file in its place.
bool HoldsNothing(const std::string& path) {
  platform::FoundEntry entry;
  return platform::GetEntryInfo(path, entry) == 0 && entry.isRegular && entry.size == 0;
}

// Why a topic file that is there could not be opened to be written.  The archive test counts
// such a file as no archive; the run names it for what it is.
std::string WhyNotOpened(const std::string& path, Status status) {
  platform::FoundEntry entry;
  if (status == Status::kAccessDenied) {
    const bool noWriteBits =
        platform::GetEntryInfo(path, entry) == 0 && (entry.attr & platform::kAttrReadOnly) != 0;
    return noWriteBits ? "read-only" : "not writable (" + archive::StatusMessage(status) + ")";
  }
  return "not readable (" + archive::StatusMessage(status) + ")";
}

Status Run::Load(TopicFile& t) {
  if (NoTargetAsIs(t)) return Status::kOk;
  if (!support::FilePresent(t.path) || HoldsNothing(t.path)) {
    t.state = TopicState::Missing;
    return Status::kOk;
  }
  // Opened once, as the file it is (a link put there since is not opened), for reading and
  // writing as the archive test asks: every later question is asked of this file.
  const Status opened = t.file.OpenWithoutLinks(t.path);
  if (!t.file.IsOpen()) {
    if (NoTargetAsIs(t)) return Status::kOk;
    t.state = TopicState::NotTarget;
    t.why = WhyNotOpened(t.path, opened);
    ++counts_.unwritable;
    return Status::kOk;
  }
  std::vector<uint8_t> head;
  if (t.file.ReadBytes(0, 5, head) != 0 || !archive::StartsLikeMemberHeader(head)) {
    t.file.Close();
    t.state = TopicState::NotTarget;
    t.why = "not an archive";
    return Status::kOk;
  }
  return ReadTopic(t, opened);
}

// The directory and trailer of a topic file, through the file held open (`opened` the status
// of its opening).
Status Run::ReadTopic(TopicFile& t, Status opened) {
  archive::Archive& file = t.file;
  archive::NameList all;
  const archive::Status walked = opened == 0 ? file.ReadDirectory(t.old, all) : file.LastStatus();
  if (walked.Failed()) {
    file.Close();
    t.state = TopicState::NotTarget;
    return walked;
  }
  t.trailerRead = file.ReadTrailer(t.trailer) == support::Status::kOk;
  file.SetStatus(support::Status::kOk);
  if (!t.trailerRead) t.trailer = archive::DefaultTrailer();
  for (const archive::DirEntry* e = t.old.head; e != nullptr; e = e->next)
    t.members.Append({e, 0, std::string(e->header.Name()), e->header.SnippetKey()});
  t.state = TopicState::Archive;
  return Status::kOk;
}

// --- obsolete removal ---

// Drops the first member with the key, as one removal rewrite would: the trailer keeps its
// title, its count goes down by one (a count of 0 has the members counted), and a topic file
// left without members goes.
void Run::RemoveKey(TopicFile& t, uint32_t key) {
  if (!t.members.EraseFirstWithKey(key)) return;
  ++t.removed;
  if (!t.changed) touched_.push_back(&t);
  t.changed = true;
  if (t.members.empty()) {
    t.state = TopicState::Missing;
    return;
  }
  archive::Trailer& trailer = t.trailer;
  const uint16_t left =
      trailer.MemberCount() == 0 ? uint16_t{0} : static_cast<uint16_t>(trailer.MemberCount() - 1);
  trailer.SetSignature();
  trailer.SetMemberCount(left != 0 ? left : static_cast<uint16_t>(t.members.size()));
  t.trailerRead = true;
}

// Every path the run would work on fits a DOS path: one that does not is never cut into
// another, and is found before obsolete removal changes any file.
Status Run::CheckPaths(ObsoleteTable obsolete) {
  for (const ObsoleteRow& row : obsolete.first(std::min(obsolete.size(), kObsoleteSlots))) {
    if (!support::IsBlank(row.topicFile) && Target(row.topicFile).empty()) {
      return Fail(support::Status::kPathNotFound);
    }
  }
  for (const archive::DirEntry* e = packet_.directory.head; e != nullptr; e = e->next) {
    if (PlainTopicName(e->header.Topic()) && Target(e->header.Topic()).empty()) {
      return Fail(support::Status::kPathNotFound);
    }
  }
  return Status::kOk;
}

Status Run::RemoveObsolete(ObsoleteTable obsolete) {
  reporter_->ObsoleteNotice();
  for (const ObsoleteRow& row : obsolete.first(std::min(obsolete.size(), kObsoleteSlots))) {
    if (support::IsBlank(row.topicFile)) continue;
    const std::string path = Target(row.topicFile);
    if (path.empty()) return Finish(support::Status::kPathNotFound);  // longer than a path
    Status status;
    TopicFile* t = Topic(path, status);
    if (status.Failed()) return Finish(status);
    if (t->state == TopicState::Archive) RemoveKey(*t, row.key);
  }
  const Status status = Finish(Status::kOk);
  topics_.clear();  // the pass reads the files as the removal left them
  touched_.clear();
  return status;
}

// --- the install pass ---

// Gives the packing job of a member to transfer: a new one that unpacks and packs it on the
// pool's workers, or, while deciding again, the one it had.
Status Run::QueueMember(const archive::DirEntry& entry, size_t& job) {
  if (replaying_) {
    job = replayedJobs_++;
    return Status::kOk;
  }
  if (!packetFile_.IsOpen()) {
    // The pass only reads the data file: opened for reading, so that a packet the user may
    // only read (quib install on a read-only file) installs too.
    if (const Status st = packetFile_.OpenForReading(packet_.dataFilePath); st.Failed()) {
      packetFile_.Close();
      return st;
    }
    // The members are read at the positions of the directory read before: only from the file
    // it was read from.
    if (!IsFileTheDirectoryCameFrom(packetFile_, packet_.directory)) {
      packetFile_.Close();
      return support::Status::kFileRenamed;
    }
  }
  const archive::Archive& packet = packetFile_;
  const archive::DirEntry* member = &entry;
  // The decoder gives the original size, and a damaged stream at most a match more.
  const uint64_t size = uint64_t{entry.header.OriginalSize()} + 60;
  job = pool_.Add(size, [&packet, member](archive::TextOut& text) {
    return MemberText(packet, *member, text);
  });
  queued_.push_back(member);
  return Status::kOk;
}

// Decides one add exactly as a single add into the file as it stands would make it: the
// creation or the retitling, the trailer count, the numbered name and the member's place.
// The trailer an add starts from: 129 zero bytes with the category title for a topic file it
// creates; otherwise the file's own, retitled when it is UNTITLED (and then, when it could be
// read, with the members counted).  `read` tells whether its count means anything.
archive::Trailer StartingTrailer(const TopicFile& t, const std::string& title, bool creating,
                                 bool& read) {
  archive::Trailer trailer;
  read = true;
  if (creating) {
    trailer.SetTitle(title);
    return trailer;
  }
  trailer = t.trailer;
  read = t.trailerRead;
  if (trailer.Title() == archive::kUntitled) {
    trailer.SetTitle(title);
    trailer.SetSignature();
    if (read) trailer.SetMemberCount(static_cast<uint16_t>(t.members.size()));
  }
  return trailer;
}

void Run::Add(TopicFile& t, const archive::DirEntry& entry, size_t job) {
  reporter_->TimeLine();
  const bool creating = t.state == TopicState::Missing;
  bool read = true;
  archive::Trailer trailer = StartingTrailer(t, TargetTitle(entry.header.Topic()), creating, read);
  t.state = TopicState::Archive;
  t.created = t.created || creating;
  const auto count = static_cast<uint16_t>(trailer.MemberCount() + 1);
  const std::string name = NumberedName(NextNumber(t, count, creating));
  t.members.Insert(Item{nullptr, t.added.size(), name, entry.header.SnippetKey()});
  t.added.push_back({name, entry.header, job});

  // The count of a trailer that could not be read says nothing: the members are counted.
  trailer.SetSignature();
  trailer.SetMemberCount(read && count != 0 ? count : static_cast<uint16_t>(t.members.size()));
  t.trailer = trailer;
  t.trailerRead = true;
  if (!t.changed) touched_.push_back(&t);
  t.changed = true;
  reporter_->TimeLine();
}

Status Run::InstallPass() {
  countsBeforePass_ = counts_;
  counterBeforePass_ = memberCounter_;
  return PassOver(nullptr);
}

// The pass over the packet's members; when deciding again, up to the member `failed`, which
// is visited and ends the pass.
Status Run::PassOver(const archive::DirEntry* failed) {
  for (const archive::DirEntry* e = packet_.directory.head; e != nullptr; e = e->next) {
    if (!replaying_ && reporter_->StopRequested()) {
      counts_.stopped = true;
      break;
    }
    ++memberCounter_;
    ++counts_.visited;
    if (e == failed) return Status::kOk;
    reporter_->MemberVisited(memberCounter_, packet_.directory.count, *e);

    if (!PlainTopicName(e->header.Topic())) {
      Skip(*e, "its topic file name is no plain file name");
      continue;
    }
    // A path that does not fit is never cut into another one: the run stops with the status.
    const std::string target = Target(e->header.Topic());
    if (target.empty()) return Finish(support::Status::kPathNotFound);
    Status status;
    TopicFile* t = Topic(target, status);
    if (status.Failed()) return Finish(status);
    if (t->state == TopicState::NotTarget) {
      Skip(*e, t->path + " is " + t->why);
      continue;
    }
    const uint32_t key = e->header.SnippetKey();
    if (t->members.HasKey(key)) {
      ++counts_.present;
      continue;
    }
    if (e->header.OriginalSize() > kMaxSnippetBytes) {
      Skip(*e, std::to_string(e->header.OriginalSize()) + " bytes, more than the " +
                   std::to_string(kMaxSnippetBytes) + " a snippet may have");
      continue;
    }
    size_t job = 0;
    if (const Status st = QueueMember(*e, job); st.Failed()) return Finish(st);
    Add(*t, *e, job);
  }
  return replaying_ ? Status::kOk : Finish(Status::kOk);
}

// --- writing ---

// Writes one topic file as the run leaves it, in one rewrite (or deletes it when no member is
// left): the members kept are copied as they stand, in runs of neighbours; the new ones are
// made from their packed data.
Status Run::Commit(TopicFile& t) {
  if (t.members.empty()) return EraseEmptied(t);
  // New members that follow one another are written as one piece, their headers and the
  // packed data held in memory joined in a run (packed data in a scratch file ends a run).
  std::list<std::vector<uint8_t>> runs;
  std::vector<uint8_t>* run = nullptr;  // the run the next new member joins, when there is one
  std::vector<archive::RewritePiece> pieces;
  for (const Item& item : t.members) {
    if (item.old != nullptr) {
      AppendKept(pieces, *item.old);
      run = nullptr;
      continue;
    }
    const Added& a = t.added[item.added];
    Status packing;
    const archive::PackedMember& packed = pool_.Wait(a.job, packing);
    if (packing.Failed()) return packing;
    if (run == nullptr) {
      run = &runs.emplace_back();
      pieces.push_back({0, 0, {}, 0});
    }
    const std::vector<uint8_t> header = archive::MemberHeaderBytes(
        packed.data, packed.PackedSize(), a.name,
        [&a](archive::MemberHeader& h) { CarryPacketFields(a.fields, h); });
    run->insert(run->end(), header.begin(), header.end());
    run->insert(run->end(), packed.data.bytes.begin(), packed.data.bytes.end());
    pieces.back().data = *run;
    ++pieces.back().members;
    if (packed.file != nullptr) {
      pieces.push_back({packed.at, packed.length, {}, 0, packed.file});
      run = nullptr;
    }
  }
  // A topic file is rewritten from the file examined at its loading, held open since.
  archive::Archive& file = t.file;
  Status status = t.created ? file.Create(t.path) : Status::kOk;
  if (status.Ok()) {
    file.SetRewriteTrailer(t.trailer, t.trailer.MemberCount());
    status = file.RewriteWith(pieces);
  }
  // The counts are what is on disk: a new file in place holds its members even when the flush
  // of the directory after the rename failed.
  const bool inPlace = status.Ok() || file.RewriteInPlace();
  file.Close();
  if (!inPlace && t.created) DropCreatedTopic(t.path);
  if (inPlace) {
    counts_.added += static_cast<uint32_t>(t.added.size());
    counts_.removed += t.removed;
  }
  return status;
}

// A topic file left without members goes, when its name still leads to the file examined.
Status Run::EraseEmptied(TopicFile& t) {
  bool same = false;
  if (const Status err = t.file.IsNamedBy(t.path, same); err.Failed()) return err;
  t.file.Close();
  if (!same) return support::Status::kFileRenamed;
  support::FileErase(t.path);
  counts_.removed += t.removed;
  return Status::kOk;
}

// Every touched topic file is written; one that cannot be keeps its old contents, is named to
// the reporter, and the first such status ends the run.
Status Run::CommitAll() {
  Status first;
  for (TopicFile* t : touched_) {
    const Status status = Commit(*t);
    if (status.Failed()) {
      reporter_->TopicNotWritten(t->path, status);
      if (first.Ok()) first = status;
    }
    t->changed = false;
  }
  touched_.clear();
  return first;
}

}  // namespace

InstallOutcome RunInstall(const PacketSource& packet, std::string_view archiveDir,
                          ObsoleteTable obsolete, PassReporter& reporter, unsigned packWorkers,
                          archive::PackBudget budget) {
  InstallOutcome outcome;
  // Earlier installers wrote their snippet files into private directories in the current
  // directory: what interrupted runs left there is cleared away first.
  RemoveStalePrivateDirectories();
  // One update at a time on a collection: the lock is taken before anything is read and held
  // to the end; a run that finds it held says so and leaves everything as it was.
  platform::DirectoryLock lock;
  uint32_t holder = 0;
  if (lock.Lock(archiveDir, false, &holder) == platform::kErrLocked) {
    std::string message = "another update is running on " + support::UpperCase(archiveDir);
    if (holder != 0) message += " (process " + std::to_string(holder) + ")";
    reporter.Refused(message);
    outcome.status = Status::kUpdateRunning;
    return outcome;
  }
  // Every topic file touched stays open from its loading to its rewrite.
  platform::AllowManyOpenFiles();
  Run run(packet, archiveDir, reporter,
          packWorkers == kMachinePackWorkers ? archive::PackPool::DefaultWorkers() : packWorkers,
          budget);
  outcome.status = run.CheckPaths(obsolete);
  if (outcome.status.Ok()) outcome.status = run.RemoveObsolete(obsolete);
  if (outcome.status.Ok()) outcome.status = run.InstallPass();
  outcome.counts = run.Counts();
  return outcome;
}

}  // namespace installer
