// The reader's own state, kept across runs in a file of its own under the user's state
// directory ($XDG_STATE_HOME/quib/reader.state, ~/.local/state/quib/reader.state without it),
// never in READER.INI: the snippets read last, past searches, bookmarks, and the snippet keys
// each topic file held when it was last shown (what tells the snippets an update added).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace reader {

// A snippet as the state names it: its collection, topic file, key and member name.
struct SnippetPlace {
  std::string dir;    // the collection's DOS directory
  std::string topic;  // the topic file's name
  uint32_t key = 0;
  std::string name;     // member name
  std::string subject;  // as shown in the lists
  bool operator==(const SnippetPlace& o) const {
    return dir == o.dir && topic == o.topic && key == o.key && name == o.name;
  }
};

struct ReaderState {
  static constexpr size_t kKept = 50;   // entries of each list at most
  std::vector<SnippetPlace> viewed;     // most recent first
  std::vector<SnippetPlace> bookmarks;  // in the order they were set
  std::vector<std::string> searches;    // most recent first
  // "DIR|TOPIC" -> the snippet keys the topic file held when it was last shown.
  std::map<std::string, std::set<uint32_t>> seenKeys;

  void Viewed(const SnippetPlace& place);
  void Searched(const std::string& query);
  // Sets the bookmark, or takes it away; true when it is set now.
  bool ToggleBookmark(const SnippetPlace& place);
  bool Bookmarked(const SnippetPlace& place) const;
};

// The key of seenKeys for a topic file of a collection.
std::string SeenKey(const std::string& dir, const std::string& topic);

// The host path of the state file.
std::string StateFilePath();
// Reads the state file (a missing or unreadable file gives an empty state).
ReaderState LoadState();
// Writes it through a new file renamed over the old one; false when it could not be written.
bool SaveState(const ReaderState& state);

}  // namespace reader
