/*
 * Gives access to a host directory of topic files through DOS paths, and reads their snippets.
 * Opening the collection fixes the DOS directory that listing and lookup then build on. A reader
 * walks a listed file's archive into a topic, whose snippets keep enough of their headers to be
 * unpacked later without another walk. The reader has a single archive handle, so each public read
 * opens it and closes it again before returning. Texts stay in code page 437 until converted to
 * UTF-8 at the end.
 */
#include "catalog/collection.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "archive/handle.h"
#include "archive/names.h"
#include "archive/status.h"
#include "catalog/categories.h"
#include "platform/cp437.h"

namespace catalog {

using support::Status;

namespace {

// Room below the collection's DOS directory for a topic file's name: a directory whose DOS
// path leaves less is reached through a private drive.
constexpr size_t kNameRoom = 40;

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    c = static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  return upper;
}

// Only the argument is folded, as the table is in upper case. The whole name must match, unlike in
// the title lookup, where a part is enough.
bool IsKnownTopicName(std::string_view name) {
  const std::string upper = UpperName(name);
  const auto& names = TopicFileNames();
  return std::find(names.begin(), names.end(), upper) != names.end();
}

// The name needs at least one character before the extension, so A.QIB passes and a bare .QIB does
// not.
bool HasQibExtension(std::string_view name) {
  return name.size() > 4 && UpperName(name.substr(name.size() - 4)) == ".QIB";
}

platform::FileIdentity IdentityOf(const platform::FoundEntry& e) {
  return {e.device, e.inode, e.size, e.modifiedNanoseconds};
}

// Opens a topic file for one read.  An archive without members (the end byte alone, or with its
// trailer) opens as one with nothing to walk.
Status OpenForOneRead(archive::Archive& a, const std::string& dosPath, int64_t size) {
  const Status status = a.OpenForReading(dosPath);
  // Only a refusal with the first header at position 0 is looked at again; any other result
  // stands.
  if (status != Status::kNotArchive || a.FirstHeaderPosition() != 0) return status;
  if (size != 1 && size != static_cast<int64_t>(1 + archive::kTrailerSize)) return status;
  a.SetStatus(Status::kOk);
  return Status::kOk;
}

// Does a file of another name than *.QIB hold an archive?
bool HoldsArchive(const TopicFile& file) {
  archive::Archive a;
  const bool holds = OpenForOneRead(a, file.dosPath, file.identity.size).Ok();
  a.Close();
  return holds;
}

// Copies the strings out, since the directory list they come from ends with the walk. The header
// and data position are kept so that Unpack can rebuild the directory entry.
Snippet SnippetOf(const archive::DirEntry& e, uint32_t ordinal) {
  const archive::MemberHeader& h = e.header;
  Snippet s;
  s.key = h.SnippetKey();
  s.name = std::string(h.Name());
  s.subject = std::string(h.Subject());
  s.author = std::string(h.Author());
  s.keywords = std::string(h.Keywords());
  s.date = h.Date();
  s.time = h.Time();
  s.size = h.OriginalSize();
  s.ordinal = ordinal;
  s.position = e.dataPosition;
  s.header = h;
  return s;
}

// Reads the directory and the trailer of the open archive into `out`.
void ReadOpenTopic(archive::Archive& a, Topic& out) {
  archive::DirList list;
  archive::NameList all;
  const archive::Status walk =
      a.FirstHeaderPosition() >= 0 ? a.ReadDirectory(list, all) : a.LastStatus();
  uint32_t ordinal = 0;
  // Entries listed before a walk failed are kept, so a topic can have both snippets and a failed
  // status.
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next)
    out.snippets.push_back(SnippetOf(*e, ordinal++));
  out.status = walk == Status::kNoMembers ? Status::kOk : walk;
  // The walk's result is already saved in out.status, so the handle can be cleared for the
  // trailer. A trailer that can't be read just leaves the title empty.
  a.SetStatus(Status::kOk);
  archive::Trailer trailer;
  if (a.ReadTrailer(trailer) == Status::kOk) out.title = std::string(trailer.Title());
}

// An empty name matches on the key alone, and the first match wins. The pointer is into
// topic.snippets and lasts only as long as that vector is unchanged.
const Snippet* FindSnippet(const Topic& topic, uint32_t key, std::string_view name) {
  for (const Snippet& s : topic.snippets) {
    if (s.key == key && (name.empty() || s.name == name)) return &s;
  }
  return nullptr;
}

}  // namespace

// --- the collection ---

Status Collection::Open(std::string_view hostDir) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(std::filesystem::path(hostDir), ec);
  dir = dir.lexically_normal();
  // The error from absolute() must be tested first, because is_directory() overwrites ec.
  if (ec || !std::filesystem::is_directory(dir, ec)) return Status::kPathNotFound;
  std::string host = dir.string();
  // Normalising keeps a trailing slash, so /data/coll/ becomes /data/coll here, while the root
  // stays a single slash.
  if (host.size() > 1 && host.back() == '/') host.pop_back();
  // A drive of its own whose root is the directory: every read names the topic file below
  // it as the directory lists it, with no case-blind lookup of the directories above.  The
  // plain DOS path when no letter is free and the path leaves room for the names.
  std::string dos;
  if (const char drive = platform::MapPrivateDrive(host)) {
    dos = std::string(1, drive) + ":";
  } else {
    dos = platform::FromHostPath(host);
    // The 1 is for the backslash added below: a path of n characters needs n + 41 to fit the
    // capacity.
    if (dos.empty() || dos.size() + 1 + kNameRoom > archive::kPathCapacity) {
      return Status::kPathNotFound;
    }
  }
  if (dos.back() != '\\') dos += '\\';
  // The members are set only after every check, so a failed call leaves the earlier directory in
  // place.
  hostDir_ = host;
  dosDir_ = dos;
  return Status::kOk;
}

Status Collection::ListTopicFiles(std::vector<TopicFile>& out) const {
  out.clear();
  platform::DirSearch search;
  platform::FoundEntry e;
  uint16_t err = search.First(dosDir_ + "*.*", platform::kAttrReadOnly | platform::kAttrArchive, e);
  for (; err == 0; err = search.Next(e)) {
    if (!e.isRegular || archive::IsRewriteTemporaryName(e.name)) continue;
    if (dosDir_.size() + e.name.size() > archive::kPathCapacity) continue;  // no DOS name
    TopicFile file{e.name, dosDir_ + e.name, IsKnownTopicName(e.name), IdentityOf(e)};
    // The extension is tested first, so *.QIB files are listed without being opened, and a damaged
    // one shows up only when it is read.
    if (HasQibExtension(e.name) || HoldsArchive(file)) out.push_back(std::move(file));
  }
  // Running out of entries, or finding none at all, is the normal end; an empty directory gives an
  // empty list and kOk.
  if (err != platform::kErrNoMoreFiles && err != platform::kErrFileNotFound) return Status(err);
  return Status::kOk;
}

Status Collection::FindTopicFile(std::string_view name, TopicFile& out) const {
  // Lists the directory afresh on each call. If two host names differ only in case, the first one
  // listed is returned.
  std::vector<TopicFile> all;
  if (const Status err = ListTopicFiles(all); err.Failed()) return err;
  const std::string upper = UpperName(name);
  for (TopicFile& f : all) {
    if (UpperName(f.name) == upper) {
      out = std::move(f);
      return Status::kOk;
    }
  }
  return Status::kFileNotFound;
}

// --- reading topic files ---

TopicReader::TopicReader() : archive_(std::make_unique<archive::Archive>()) {}
TopicReader::~TopicReader() = default;

// On success the archive is left open and the caller must close it; on failure it is already
// closed. Success means only that the file could be opened: a failed directory walk is reported in
// out.status.
Status TopicReader::OpenTopic(const TopicFile& file, Topic& out) {
  out = Topic{};
  out.file = file;
  if (const Status err = OpenForOneRead(*archive_, file.dosPath, file.identity.size);
      err.Failed()) {
    archive_->Close();
    return out.status = err;
  }
  // Taken from the opened archive and not from the listing, as the file may have changed in
  // between; ReadText compares against it later.
  if (const Status err = archive_->GetIdentity(out.identity); err.Failed()) {
    archive_->Close();
    return out.status = err;
  }
  ReadOpenTopic(*archive_, out);
  return Status::kOk;
}

Status TopicReader::ReadTopic(const TopicFile& file, Topic& out) {
  const Status err = OpenTopic(file, out);
  archive_->Close();
  return err.Failed() ? err : out.status;
}

Status TopicReader::ReadTopicTexts(const TopicFile& file, Topic& out, const TextVisitor& each) {
  if (const Status err = OpenTopic(file, out); err.Failed()) return err;
  std::string text;
  for (const Snippet& s : out.snippets) {
    const Status status = Unpack(s, text);
    // The view is valid only during the call, since the next snippet reuses the buffer. A snippet
    // that fails is passed on with its status and an empty text, and the loop goes on.
    each(s, status.Ok() ? std::string_view(text) : std::string_view(), status);
  }
  archive_->Close();
  return out.status;
}

// The archive must already be open on the file that the snippet's position was read from.
Status TopicReader::Unpack(const Snippet& snippet, std::string& text) {
  text.clear();
  text.reserve(snippet.size);
  archive::DirEntry entry;
  entry.header = snippet.header;
  entry.dataPosition = snippet.position;
  archive_->SetOutputSink([&text](const uint8_t* bytes, uint16_t count) {
    text.append(reinterpret_cast<const char*>(bytes), count);
  });
  // Clears what an earlier snippet's failure may have left, so that each extraction starts fresh.
  archive_->SetStatus(Status::kOk);
  const Status status = archive_->ExtractMember(entry);
  // The sink may have appended part of the text before the failure; callers get all of it or
  // nothing.
  if (status.Failed()) text.clear();
  return status;
}

Status TopicReader::ReadText(const Topic& topic, const Snippet& snippet, std::string& text) {
  text.clear();
  platform::FileIdentity now;
  Status err = OpenForOneRead(*archive_, topic.file.dosPath, topic.identity.size);
  if (err.Ok()) err = archive_->GetIdentity(now);
  // The saved position can be trusted only while the file is the one that was walked, so an equal
  // identity allows unpacking without a new walk.
  if (err.Ok() && now == topic.identity) {
    err = Unpack(snippet, text);
    archive_->Close();
    return err;
  }
  // Closed before the fallback, which opens the same handle again and finds the snippet by key and
  // name.
  archive_->Close();
  if (err.Failed()) return err;
  return ReadText(topic.file, snippet.key, snippet.name, text);  // the file has changed
}

Status TopicReader::ReadText(const TopicFile& file, uint32_t key, std::string_view name,
                             std::string& text) {
  text.clear();
  Topic topic;
  if (const Status err = OpenTopic(file, topic); err.Failed()) return err;
  const Snippet* s = FindSnippet(topic, key, name);
  // The topic's own status is not consulted, so a snippet listed before a walk failed can still be
  // read.
  const Status err = s != nullptr ? Unpack(*s, text) : Status::kFileNotFound;
  archive_->Close();
  return err;
}

// --- text ---

std::string ToUtf8(std::string_view cp437) {
  std::string out;
  // The extra eighth is only a guess at the room for characters that take several bytes; the
  // string grows if it is short.
  out.reserve(cp437.size() + cp437.size() / 8);
  for (char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    // Printable ASCII and four layout characters pass unchanged. The rest, 0x7F and other control
    // bytes included, goes through the code page table: 0x82 is é and becomes two bytes.
    if (byte < 0x7F && (byte >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
      out.push_back(c);
    } else {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(byte));
    }
  }
  return out;
}

}  // namespace catalog
