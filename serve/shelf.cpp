// The topic cache: a topic's headers are kept with the identity its file had when they were
// read, and read again when the directory shows another.
#include "serve/shelf.h"

#include "catalog/categories.h"

namespace serve {
namespace {

// Archive handles are one per thread.
catalog::TopicReader& ThreadReader() {
  // Made on a thread's first use and kept until that thread ends, so no lock is needed around
  // reading.
  thread_local catalog::TopicReader reader;
  return reader;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace

// The lock is held for the look-up and the store but not for the reading, so a slow file does not
// hold up other threads. Two threads may then read the same file at once; the later store wins and
// both results are usable. Topics are const once shared, and holders of a replaced one keep it
// alive through their pointer.
TopicPtr Shelf::Current(const catalog::TopicFile& file) {
  {
    std::lock_guard lock(mutex_);
    auto found = cache_.find(file.name);
    if (found != cache_.end() && found->second->file.identity == file.identity)
      return found->second;
  }
  auto topic = std::make_shared<catalog::Topic>();
  ThreadReader().ReadTopic(file, *topic);
  topic->file = file;
  std::lock_guard lock(mutex_);
  cache_[file.name] = topic;
  return topic;
}

support::Status Shelf::Topics(std::vector<TopicPtr>& topics) {
  topics.clear();
  std::vector<catalog::TopicFile> files;
  if (const support::Status status = collection_.ListTopicFiles(files); status.Failed()) {
    return status;
  }
  std::set<std::string> names;
  for (const catalog::TopicFile& file : files) {
    topics.push_back(Current(file));
    names.insert(file.name);
  }
  std::lock_guard lock(mutex_);
  // Drops topics whose files are gone. An entry another thread added since the listing may go too,
  // which costs only another read.
  std::erase_if(cache_, [&](const auto& entry) { return !names.count(entry.first); });
  return support::Status::kOk;
}

support::Status Shelf::FindTopic(std::string_view name, TopicPtr& topic) {
  catalog::TopicFile file;
  if (const support::Status status = collection_.FindTopicFile(name, file); status.Failed()) {
    return status;
  }
  topic = Current(file);
  return support::Status::kOk;
}

support::Status Shelf::Text(const catalog::Topic& topic, const catalog::Snippet& snippet,
                            std::string& text) {
  return ThreadReader().ReadText(topic, snippet, text);
}

std::string Shelf::TitleOf(const catalog::Topic& topic) {
  if (!topic.title.empty()) return topic.title;
  std::string title = catalog::CategoryTitle(topic.file.name);
  return title == catalog::kUnknownTitle ? topic.file.name : title;
}

const catalog::Snippet* Shelf::FindSnippet(const catalog::Topic& topic, uint32_t key,
                                           std::string_view member) {
  // The first match wins, so a shared key without a member name gives the earliest snippet. The
  // pointer is into `topic` and lives no longer than it.
  for (const catalog::Snippet& snippet : topic.snippets)
    if (snippet.key == key && (member.empty() || SameNoCase(snippet.name, member))) return &snippet;
  return nullptr;
}

std::set<uint32_t> Shelf::SharedKeys(const catalog::Topic& topic) {
  std::set<uint32_t> seen, shared;
  // insert reports false for a key already seen: keys 5, 7, 5 give the set {5}.
  for (const catalog::Snippet& snippet : topic.snippets)
    if (!seen.insert(snippet.key).second) shared.insert(snippet.key);
  return shared;
}

}  // namespace serve
