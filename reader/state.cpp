/*
 * Keeps the snippets read, bookmarks, searches and seen keys, and carries them between runs as
 * lines of tab-parted fields. A line's first field names its kind, by which LoadState() sorts it
 * back into its list; SaveState() writes the whole state anew. Order in the file is order in
 * memory, which keeps the recent lists newest first. Changes made through the ReaderState methods
 * reach the disk only when the caller saves.
 */
#include "reader/state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace reader {
namespace {

// Must match the first line exactly. Any other first line loads as an empty state, so changing
// this text drops what is stored.
constexpr const char* kHeader = "quibread state 1";

// Fields are parted by tabs; a tab or line end inside one becomes a blank.
std::string Clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

// The field order is the one PlaceOf() reads back. Key 0x1A2B is written as 00001A2B.
std::string PlaceLine(const char* kind, const SnippetPlace& p) {
  char key[16];
  std::snprintf(key, sizeof key, "%08X", p.key);
  return std::string(kind) + "\t" + Clean(p.dir) + "\t" + Clean(p.topic) + "\t" + key + "\t" +
         Clean(p.name) + "\t" + Clean(p.subject) + "\n";
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');)
    out.push_back(field);
  return out;
}

bool PlaceOf(const std::vector<std::string>& f, SnippetPlace& p) {
  // Tested before anything is assigned, so a short line leaves `p` alone and LoadState() passes
  // over it.
  if (f.size() < 6) return false;
  p.dir = f[1];
  p.topic = f[2];
  p.key = static_cast<uint32_t>(std::strtoul(f[3].c_str(), nullptr, 16));
  p.name = f[4];
  p.subject = f[5];
  return true;
}

template <typename T>
void PushFront(std::vector<T>& list, const T& item) {
  // Removing an equal entry first moves a repeated item to the front instead of listing it twice.
  // Places compare without their subject, so the newer subject wins.
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
  list.insert(list.begin(), item);
  if (list.size() > ReaderState::kKept) list.resize(ReaderState::kKept);
}

}  // namespace

void ReaderState::Viewed(const SnippetPlace& place) {
  PushFront(viewed, place);
}

void ReaderState::Searched(const std::string& query) {
  // Cleaned here because SaveState() writes searches as they are; a tab inside one would split its
  // line.
  if (!query.empty()) PushFront(searches, Clean(query));
}

bool ReaderState::ToggleBookmark(const SnippetPlace& place) {
  const auto at = std::find(bookmarks.begin(), bookmarks.end(), place);
  if (at != bookmarks.end()) {
    bookmarks.erase(at);
    return false;
  }
  bookmarks.push_back(place);
  return true;
}

bool ReaderState::Bookmarked(const SnippetPlace& place) const {
  return std::find(bookmarks.begin(), bookmarks.end(), place) != bookmarks.end();
}

std::string SeenKey(const std::string& dir, const std::string& topic) {
  return dir + "|" + topic;
}

std::string StateFilePath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  // An unset, empty or relative value falls back to HOME.
  if (state != nullptr && *state == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "/") / ".local" / "state";
  }
  return (base / "quib" / "reader.state").string();
}

ReaderState LoadState() {
  ReaderState state;
  std::ifstream in(StateFilePath(), std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return state;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.empty()) continue;
    SnippetPlace p;
    if (f[0] == "viewed" && PlaceOf(f, p)) {
      state.viewed.push_back(p);
    } else if (f[0] == "bookmark" && PlaceOf(f, p)) {
      state.bookmarks.push_back(p);
    } else if (f[0] == "search" && f.size() >= 2) {
      state.searches.push_back(f[1]);
    } else if (f[0] == "seen" && f.size() >= 3) {
      std::set<uint32_t>& keys = state.seenKeys[f[1]];
      std::istringstream list(f[2]);
      // The comma after the last key yields no empty piece: "0000000A,0000000B," gives two keys.
      for (std::string key; std::getline(list, key, ',');)
        keys.insert(static_cast<uint32_t>(std::strtoul(key.c_str(), nullptr, 16)));
    }
  }
  return state;
}

bool SaveState(const ReaderState& state) {
  const std::filesystem::path file = StateFilePath();
  std::error_code ec;
  // A failure shows up at open() below, which then fails too.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::string text = std::string(kHeader) + "\n";
  for (const SnippetPlace& p : state.viewed)
    text += PlaceLine("viewed", p);
  for (const SnippetPlace& p : state.bookmarks)
    text += PlaceLine("bookmark", p);
  for (const std::string& q : state.searches)
    text += "search\t" + q + "\n";
  for (const auto& [topic, keys] : state.seenKeys) {
    text += "seen\t" + Clean(topic) + "\t";
    char key[16];
    for (uint32_t k : keys) {
      std::snprintf(key, sizeof key, "%08X,", k);
      text += key;
    }
    text += "\n";
  }
  // Stands beside the target so that rename() can replace the old file in one step.
  const std::string temporary = file.string() + ".new";
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as failed; the old state file then stays as it was.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    return false;
  }
  return ::rename(temporary.c_str(), file.c_str()) == 0;
}

}  // namespace reader
