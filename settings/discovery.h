// Archive-directory discovery: the probe for the user's topic files and the file searches
// behind it (current directory, PATH, a walk over every directory of the current drive), and
// the environment look-up.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace settings {

// Directory-name marker: a directory whose name contains it is neither listed nor entered.
inline constexpr std::string_view kWalkMarker = "$$FM$$";

// State of one walk over a directory tree.
struct DirectoryWalk {
  // Full directory paths ending in '\', in ascending byte order once CollectDirectories ends.
  std::vector<std::string> paths;
  std::string current;  // the walk's current directory
  // Host identity of the tree: the walk stays on the start's file system and enters every
  // host directory once.
  uint64_t device = 0;
  std::set<std::pair<uint64_t, uint64_t>> visited;
};

// The environment module's start-up: records COMSPEC.
void StartEnvironment();
const std::string& ComSpec();

// The value of the named environment variable, or empty (PATH as DOS paths joined by ';').
std::string GetEnvValue(std::string_view name);
// What to tell the user when the QUIB variable is set but names no directory, so that the
// search for the collection that follows is no surprise: "QUIB=VALUE names no directory; ...".
// Empty when QUIB is unset, blank or an existing directory.
std::string QuibVariableNote();

// First guess at the archive directory, into `result` (which is not cleared first): QUIBDIR
// when it holds CRT.QIB, else the QUIB variable, when that is an existing directory; then the
// directory of the first *.QIB, CRT.QIB or DOS.QIB found by FindFile; else the current
// directory.
void ProbeArchiveDirectory(std::string& result);

// Full path of the first match of `name` (wildcards allowed): current directory, then the
// PATH (no wildcards there), then every directory of the current drive in sorted order.
// Empty when nothing is found.
std::string FindFile(std::string_view name);

// Looks for a file outside the current directory: as given, in the program's own directory,
// then along the PATH.  Found: true and the full path; otherwise false and the name unchanged.
bool LocateFile(std::string_view name, std::string& path);

// Collects every directory below `start` (depth-first; symbolic links, other file systems,
// names beginning with '.' or holding kWalkMarker are not entered).  On the first call
// (count 0) the start directory itself is added and count becomes 1; every directory found
// adds 1.  Directories whose full path would not fit in a path text are left out.
void CollectDirectories(std::string_view start, DirectoryWalk& walk, int& count);

// The PATH search of FindFile: the name as given, then each PATH entry joined with it; the
// first that is an existing file gives its expanded path.  Empty when none.
std::string SearchPath(std::string_view name);

}  // namespace settings
