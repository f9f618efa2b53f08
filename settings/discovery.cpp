// Archive-directory discovery and the file searches behind it.
#include "settings/discovery.h"

#include <algorithm>
#include <cstdlib>

#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/runtime.h"
#include "settings/settings.h"
#include "support/file_queries.h"
#include "support/paths.h"
#include "support/strings.h"

namespace settings {
namespace {

// Module-wide state of the environment module.
struct EnvironmentState {
  std::string comSpec;
};

// Created on first use, so it does not depend on the start-up order of other modules' globals.
// ComSpec gives an empty text until StartEnvironment has run.
EnvironmentState& Environment() {
  static EnvironmentState state;
  return state;
}

void CollectBelow(const std::string& start, DirectoryWalk& walk, int& count) {
  platform::PollBreak();  // Ctrl-C during a long walk ends the program through the exit chain
  platform::DirSearch search;
  platform::FoundEntry e;
  for (uint16_t rc = search.First(start + "*.*", platform::kAttrDirectory, e); rc == 0;
       rc = search.Next(e)) {
    // The leading dot covers "." and "..", which would otherwise send the walk round in circles,
    // as well as hidden directories.
    if ((e.attr & platform::kAttrDirectory) == 0 || e.name.empty() || e.name[0] == '.') continue;
    if (support::UpperCase(e.name).find(kWalkMarker) != std::string::npos) continue;
    // Never through a symbolic link, onto another file system, or twice into one directory.
    if (e.isLink || e.device != walk.device) continue;
    // emplace reports false for a directory already entered, which ends loops that are not made of
    // links, such as a directory mounted again below itself.
    if (!walk.visited.emplace(e.device, e.inode).second) continue;
    std::string sub;
    if (!support::ExpandFullPath(start + e.name + '\\', sub)) continue;  // the path would not fit
    ++count;
    CollectBelow(sub, walk, count);
    // Added after its own subdirectories, so the list is out of order until CollectDirectories
    // sorts it.
    walk.paths.push_back(std::move(sub));
  }
}

}  // namespace

void StartEnvironment() {
  Environment().comSpec = GetEnvValue("COMSPEC");
}

const std::string& ComSpec() {
  return Environment().comSpec;
}

std::string GetEnvValue(std::string_view name) {
  return platform::GetEnv(name);
}

std::string QuibVariableNote() {
  const std::string given = platform::GetEnv("QUIB");
  if (support::IsBlank(given) || support::DirExists(given)) return {};
  // The message quotes the host's own value where there is one, so that users see what they typed.
  const char* host = std::getenv("QUIB");
  return std::string("QUIB=") + (host != nullptr ? host : given.c_str()) +
         " names no directory; looking for the collection elsewhere";
}

void CollectDirectories(std::string_view start, DirectoryWalk& walk, int& count) {
  std::string from;
  if (!support::ExpandFullPath(support::EnsureTrailingBackslash(start), from)) return;
  // Only the first call sets the device and the root; a later call with the same walk and count
  // goes on with the same visited set. If the start cannot be looked up, count stays 0.
  if (count == 0) {
    platform::FoundEntry root;
    if (platform::GetEntryInfo(from, root) != 0) return;
    walk.device = root.device;
    walk.visited.emplace(root.device, root.inode);
    walk.paths.push_back(from);
    count = 1;
  }
  CollectBelow(from, walk, count);
  // Byte order of the whole path text; a proper prefix first, so the start comes first.
  std::stable_sort(walk.paths.begin(), walk.paths.end());
}

std::string SearchPath(std::string_view name) {
  std::string full;
  if (support::FilePresent(name) && support::ExpandFullPath(name, full)) return full;
  std::string rest = GetEnvValue("PATH");
  while (!rest.empty()) {
    std::string entry;
    support::SplitAt(entry, rest, ';');
    // Skips the gap in a PATH such as "C:\A;;C:\B", which would otherwise be joined as a directory
    // with no name.
    if (entry.empty()) continue;
    std::string candidate = support::EnsureTrailingBackslash(entry) + std::string(name);
    if (support::FilePresent(candidate) && support::ExpandFullPath(candidate, full)) return full;
  }
  return {};
}

std::string FindFile(std::string_view name) {
  if (name.empty()) return {};
  std::string full;
  if (support::FileFound(name) && support::ExpandFullPath(name, full)) return full;
  if (support::ExpandFullPath(".\\" + std::string(name), full) && support::FileFound(full))
    return full;
  std::string onPath = SearchPath(name);
  if (!onPath.empty()) return onPath;

  // The last resort, and the slow one: the whole drive is walked and sorted before the first
  // candidate is tried, so the match is the first in sorted order and not the first met.
  DirectoryWalk walk;
  std::string root;
  if (!support::ExpandFullPath("\\.", root)) return {};
  int count = 0;
  CollectDirectories(root, walk, count);
  walk.current = walk.paths.empty() ? root : walk.paths.front();
  for (const std::string& dir : walk.paths) {
    std::string candidate = dir + std::string(name);
    if (support::FileFound(candidate)) return candidate;
  }
  return {};
}

// Unlike FindFile it never walks the drive, so a miss is cheap. A name that is not empty comes
// back in `path` even on failure, for use in a message.
bool LocateFile(std::string_view name, std::string& path) {
  if (name.empty()) {
    path.clear();
    return false;
  }
  if (support::FilePresent(name) && support::ExpandFullPath(name, path)) return true;
  std::string beside = support::JoinPath(support::ProgramDirectory(), name);
  if (support::FilePresent(beside)) {
    path = beside;
    return true;
  }
  std::string onPath = SearchPath(name);
  if (!onPath.empty()) {
    path = onPath;
    return true;
  }
  path = name;
  return false;
}

void ProbeArchiveDirectory(std::string& result) {
  const std::string& quibDir = Values().quibDir;
  // QUIBDIR counts only when it holds CRT.QIB; otherwise the QUIB variable takes its place, and is
  // used only if it names an existing directory.
  std::string candidate =
      support::FilePresent(support::JoinPath(quibDir, "CRT.QIB")) ? quibDir : GetEnvValue("QUIB");
  std::string full;
  if (support::DirExists(candidate) && support::ExpandFullPath(candidate, full)) {
    result = support::EnsureTrailingBackslash(full);
  }
  for (const char* name : {"*.QIB", "CRT.QIB", "DOS.QIB"}) {
    // A result already there, from above or from the caller, skips the searches. When nothing
    // matches, each of the three names costs its own walk of the drive.
    if (!result.empty()) break;
    result = FindFile(name);
  }
  // A found file gives its directory; a directory with its trailing '\' stays as it is.
  result = result.empty() ? platform::CurrentDirectory() : support::DirectoryOf(result);
}

}  // namespace settings
