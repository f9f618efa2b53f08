#include "reader/collection.h"

#include <algorithm>
#include <cstdio>

#include "archive/archive.h"
#include "archive/handle.h"
#include "archive/status.h"
#include "platform/dosfs.h"

namespace reader {
namespace {

std::string JoinDir(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
  return path + std::string(name);
}

// The directory list of an open archive as snippets; the walk's status.
uint16_t TakeDirectory(archive::Archive& file, std::vector<Snippet>& snippets) {
  archive::DirList list;
  file.ReadDirectory(list, archive::NameList{});
  uint32_t number = 0;
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    Snippet s;
    s.number = ++number;
    s.header = e->header;
    s.dataPosition = e->dataPosition;
    snippets.push_back(s);
  }
  const uint16_t status = file.Status();
  return status == archive::kStatusNoMembers ? 0 : status;
}

void ReadTopic(Topic& topic) {
  archive::Archive file;
  topic.status = file.OpenForReading(topic.path);
  if (topic.status != 0) return;
  archive::Trailer trailer;
  file.ReadTrailer(trailer);
  file.SetStatus(0);
  std::vector<Snippet> snippets;
  topic.status = TakeDirectory(file, snippets);
  file.Close();
  const std::string_view title = trailer.Title();
  topic.title = title.empty() || title == "UNTITLED" ? topic.name : std::string(title);
  topic.count = static_cast<uint32_t>(snippets.size());
  for (const Snippet& s : snippets)
    topic.newest = std::max(topic.newest, s.header.DateTime());
}

// Keys of the sort orders, compared as the bytes stand.
bool Before(const Snippet& a, const Snippet& b, int mode) {
  switch (mode) {
    case 1:
      return a.header.Author() < b.header.Author();
    case 2:
      return a.header.Subject() < b.header.Subject();
    case 3:
      return a.header.Date() < b.header.Date();
    default:
      return a.number < b.number;
  }
}

}  // namespace

std::vector<Topic> ListTopics(std::string_view dir, uint16_t& status) {
  std::vector<Topic> topics;
  platform::DirSearch search;
  platform::FoundEntry found;
  status = search.First(JoinDir(dir, "*.QIB"), 0, found);
  if (status == 2 || status == 18) status = 0;  // no topic file: an empty list
  for (uint16_t rc = status == 0 && !found.name.empty() ? 0 : 18; rc == 0;
       rc = search.Next(found)) {
    if (!found.isRegular) continue;
    Topic t;
    t.name = found.name;
    t.path = JoinDir(dir, found.name);
    t.size = found.size;
    t.fileDateTime = found.dosDateTime;
    topics.push_back(std::move(t));
  }
  for (Topic& t : topics)
    ReadTopic(t);
  return topics;
}

uint16_t ReadSnippets(const std::string& path, std::vector<Snippet>& snippets) {
  snippets.clear();
  archive::Archive file;
  if (uint16_t rc = file.OpenForReading(path); rc != 0) return rc;
  const uint16_t status = TakeDirectory(file, snippets);
  file.Close();
  return status;
}

uint16_t ReadSnippetText(const std::string& path, const Snippet& snippet, std::string& bytes) {
  bytes.clear();
  bytes.reserve(snippet.Size());
  archive::Archive file;
  if (uint16_t rc = file.OpenForReading(path); rc != 0) return rc;
  file.SetOutputSink([&bytes](const uint8_t* data, uint16_t count) {
    bytes.append(reinterpret_cast<const char*>(data), count);
  });
  archive::DirEntry entry;
  entry.header = snippet.header;
  entry.dataPosition = snippet.dataPosition;
  const uint16_t status = file.ExtractMember(entry);
  file.Close();
  return status;
}

std::string_view ShownText(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1A'));
}

void SortSnippets(std::vector<const Snippet*>& order, int mode) {
  std::stable_sort(order.begin(), order.end(),
                   [mode](const Snippet* a, const Snippet* b) { return Before(*a, *b, mode); });
}

std::string DateText(uint32_t dosDateTime) {
  if (dosDateTime == 0) return "";
  const unsigned date = dosDateTime >> 16;
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31);
  return text;
}

std::string StatusText(uint16_t status) {
  return archive::StatusMessage(status);
}

}  // namespace reader
