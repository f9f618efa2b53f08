// The DOS view's own state and the path helpers its source files share (not for other layers).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {
class HostFileSystem;
struct HostStat;
}  // namespace platform

namespace platform::dosview {

constexpr int kDriveCount = 26;

struct Drive {
  bool mapped = false;
  bool isPrivate = false;        // mapped by MapPrivateDrive, not by the drive map
  std::string root;              // real host path of the drive root ("/" or without a trailing '/')
  std::string givenRoot;         // the root as written in the map, made absolute and normalised
  std::vector<std::string> cur;  // components of the current directory, DOS form (upper case)
  std::string hostCur;           // host path of the current directory
  // The host components of `hostCur` below `root` when `cur` holds the names the view showed
  // for them (the start-up directory), which lead back to them: a path through the current
  // directory's names is then resolved from `hostCur`, as a relative one is, without a look at
  // the directories above it (a shared temporary directory may change all the time).
  std::optional<std::vector<std::string>> hostCurParts;
};

// The names of one host directory: by their folded DOS form (FoldDosName) the entry each form
// names, the aliases of the entries that are not shown as they are, and what identifies the
// directory's state when they were read.
struct DirNames {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;
  std::unordered_map<std::string, std::string> byFold;   // folded form -> host name
  std::unordered_map<std::string, std::string> byAlias;  // folded alias -> host name
  std::unordered_map<std::string, std::string> aliases;  // host name -> alias
};

// Module-wide state of the DOS view.
struct DosView {
  bool ready = false;
  HostFileSystem* fs = nullptr;  // where the host operations go
  Drive drives[kDriveCount];
  int current = 2;  // index of the current drive (0 = A)
  // Case-blind lookups read whole directories; their name tables are kept while the
  // directory's modification time shows no change.
  std::unordered_map<std::string, DirNames> names;
  DirNames unsettled;  // the table of a directory changed too recently to be kept
  std::string unsettledDir;
  // Aliases of names no entry has yet (files about to be made), by host directory and folded
  // alias: the host name each stands for.
  std::unordered_map<std::string, std::string> pendingAliases;
};

// The view, read from the environment on first use.
DosView& View();
// The view without that first reading, for ResetDosView itself.
DosView& RawView();
// The view's host file system.
HostFileSystem& Fs();

int DriveIndex(char letter);  // 0 for 'A'/'a' .. 25, else -1

// The text of `rest` before its first separator (one of `seps`); `rest` moves on behind that
// separator, or to its end when there is none.
std::string_view TakePart(std::string_view& rest, std::string_view seps);
std::string JoinHost(std::string_view dir, std::string_view name);

bool HasWriteBits(const HostStat& st);
uint8_t AttrOf(std::string_view name, const HostStat& st, bool writable);

// A DOS path taken apart: its drive, its components after "." and ".." are resolved (in the
// case they were given), whether it ended with a separator, and whether it was relative to the
// current directory of its drive without climbing out of it.
struct DosPath {
  int drive = 0;
  std::vector<std::string> comps;
  bool trailingSep = false;
  bool belowCurrent = false;  // comps starts with the drive's current directory
};

// `anyDrive` lets a drive letter that is not mapped through (its current directory is its
// root), for expansion as a text operation.
uint16_t ParseDosPath(std::string_view path, DosPath& out, bool anyDrive = false);
uint16_t ResolveHost(const DosPath& p, std::string& host);
// A DOS path for a file operation: the empty path names no file.
uint16_t ParseFilePath(std::string_view path, DosPath& out);
uint16_t HostOf(std::string_view dosPath, std::string& host);

// The form every case and accent of a letter folds to (code page 437), under which DOS names
// compare: both upper-case tables of this system leave it unchanged.
std::string FoldDosName(std::string_view name);
char FoldDosChar(char c);
// The host name a DOS name creates (code page 437 read as UTF-8; ASCII as it is).
std::string HostNameFor(std::string_view dosName);
// How the view shows the entry `host` of host directory `dir`: its name in code page 437, or
// its alias when it has characters code page 437 lacks or its form names another entry.
std::string DosNameOf(const std::string& dir, const std::string& host);
// DosNameOf for all the entries of one directory (its whole listing), in place.
void DosNamesOf(const std::string& dir, std::vector<std::string>& hostNames);

// Looks the DOS name `name` up among the entries of host directory `dir`: the exact name when
// it exists, else the entry its folded form names, else the entry of that alias.
bool LookupComponent(const std::string& dir, const std::string& name, std::string& found);

}  // namespace platform::dosview
