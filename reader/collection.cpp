#include "reader/collection.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "archive/status.h"
#include "catalog/categories.h"
#include "platform/dosfs.h"

namespace reader {
namespace {

std::vector<Snippet> Numbered(const catalog::Topic& read) {
  std::vector<Snippet> snippets;
  snippets.reserve(read.snippets.size());
  for (const catalog::Snippet& s : read.snippets)
    snippets.push_back(Snippet{s.ordinal + 1, s});
  return snippets;
}

Topic TopicOf(const catalog::TopicFile& file, catalog::TopicReader& reader) {
  Topic t;
  t.file = file;
  t.name = file.name;
  catalog::Topic read;
  t.status = reader.ReadTopic(file, read);
  t.size = read.identity.size != 0 ? read.identity.size : file.identity.size;
  t.count = static_cast<uint32_t>(read.snippets.size());
  for (const catalog::Snippet& s : read.snippets) {
    t.newest = std::max(t.newest, uint32_t(s.date) << 16 | s.time);
    t.textBytes += s.size;
    t.keys.push_back(s.key);
  }
  t.title = read.title;
  if (t.title.empty() || t.title == "UNTITLED") {
    t.title = file.known ? catalog::CategoryTitle(file.name) : file.name;
  }
  return t;
}

// Keys of the sort orders, compared as the bytes stand.
bool Before(const Snippet& a, const Snippet& b, int mode) {
  switch (mode) {
    case 1:
      return a.fields.author < b.fields.author;
    case 2:
      return a.fields.subject < b.fields.subject;
    case 3:
      return a.fields.date < b.fields.date;
    default:
      return a.number < b.number;
  }
}

catalog::Collection OpenDirectory(std::string_view dir, support::Status& status) {
  catalog::Collection collection;
  std::string host;
  status = support::Status(platform::ToHostPath(dir, host));
  if (status.Ok()) status = collection.Open(host);
  return collection;
}

}  // namespace

std::vector<Topic> ListTopics(std::string_view dir, support::Status& status) {
  std::vector<Topic> topics;
  const catalog::Collection collection = OpenDirectory(dir, status);
  std::vector<catalog::TopicFile> files;
  if (status.Ok()) status = collection.ListTopicFiles(files);
  // The topic files are read on several threads, each with a reader of its own: the first
  // screen waits for the slowest file, not for all of them one after the other.
  topics.resize(files.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    catalog::TopicReader reader;
    for (size_t i = next++; i < files.size(); i = next++)
      topics[i] = TopicOf(files[i], reader);
  };
  const size_t threads =
      std::min<size_t>({files.size(), std::max(1u, std::thread::hardware_concurrency()), 8});
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread& t : pool)
    t.join();
  return topics;
}

support::Status ReadSnippets(const Topic& topic, catalog::Topic& read,
                             std::vector<Snippet>& snippets) {
  catalog::TopicReader reader;
  const support::Status status = reader.ReadTopic(topic.file, read);
  snippets = Numbered(read);
  return status;
}

support::Status ReadSnippetText(const catalog::Topic& read, const Snippet& snippet,
                                std::string& bytes) {
  catalog::TopicReader reader;
  return reader.ReadText(read, snippet.fields, bytes);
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

std::string StatusText(support::Status status) {
  return archive::StatusMessage(status);
}

}  // namespace reader
