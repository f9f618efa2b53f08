// The collection as the pages read it: the topic files of the directory now, each topic's
// headers read once and read again only when its file changes, and snippets' texts, from any
// number of threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/collection.h"

namespace serve {

using TopicPtr = std::shared_ptr<const catalog::Topic>;

class Shelf {
 public:
  explicit Shelf(const catalog::Collection& collection) : collection_(collection) {}

  // Every topic file with its snippets' headers, sorted by name.  0, or the system's code when
  // the directory cannot be listed.
  support::Status Topics(std::vector<TopicPtr>& topics);
  // The topic file of that name (case-blind) with its headers.  0; 2 when there is none.
  support::Status FindTopic(std::string_view name, TopicPtr& topic);
  // A snippet's bytes.  0; 2 when it has gone; otherwise the archive status.
  support::Status Text(const catalog::Topic& topic, const catalog::Snippet& snippet,
                       std::string& text);

  // The topic's title to show: its trailer's, else the category table's, else its name.
  static std::string TitleOf(const catalog::Topic& topic);
  // The snippet of that key (and member name, when one is given, case-blind), or null.
  static const catalog::Snippet* FindSnippet(const catalog::Topic& topic, uint32_t key,
                                             std::string_view member);
  // The keys that more than one snippet of the topic has (their addresses name the member
  // too).
  static std::set<uint32_t> SharedKeys(const catalog::Topic& topic);

 private:
  // The topic as cached when its file is unchanged, else read now.
  TopicPtr Current(const catalog::TopicFile& file);

  const catalog::Collection& collection_;
  std::mutex mutex_;
  std::map<std::string, TopicPtr> cache_;  // by file name
};

}  // namespace serve
