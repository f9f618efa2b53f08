#include "installer/tempdir.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "platform/dosfs.h"
#include "platform/runtime.h"
#include "support/strings.h"

namespace installer {

namespace {

constexpr std::string_view kPrefix = "QIB";
constexpr std::string_view kSuffix = ".TMP";
constexpr int kOwnerDigits = 5;  // 36^5 is more than any process id
// The file every private directory holds from its making on.
constexpr std::string_view kTagName = "QIBWORK.TAG";

// The private directories made and not yet removed, for the exit step.
struct TempDirState {
  std::vector<std::string> live;
  bool exitStepAdded = false;
};

TempDirState& S() {
  static TempDirState s;
  return s;
}

void RemoveLeftAtExit() {
  // A copy: RemovePrivateDirectory takes each name off the list.
  const std::vector<std::string> dirs = S().live;
  for (const std::string& dir : dirs)
    RemovePrivateDirectory(dir);
}

std::vector<platform::FoundEntry> EntriesOf(const std::string& dir) {
  platform::DirSearch search;
  platform::FoundEntry entry;
  std::vector<platform::FoundEntry> entries;
  const uint8_t mask = platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem;
  for (uint16_t err = search.First(dir + "\\*.*", mask, entry); err == 0; err = search.Next(entry))
    if (entry.name != "." && entry.name != "..") entries.push_back(entry);
  return entries;
}

std::string OwnerName(uint32_t pid) {
  std::string digits(kOwnerDigits, '0');
  for (int i = kOwnerDigits - 1; i >= 0; --i, pid /= 36)
    digits[static_cast<size_t>(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[pid % 36];
  return std::string(kPrefix) + digits + std::string(kSuffix);
}

// A snippet file the installer writes into its private directory: NNNN.PAS.
bool IsSnippetFileName(std::string_view name) {
  if (name.size() != 8) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  std::string ext(name.substr(4));
  for (char& c : ext)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".PAS";
}

bool ProcessExists(uint32_t pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Marks a new private directory as this program's, so that once its process has ended a
// later run removes it with everything it holds.
void TagAsOurs(const std::string& dir) {
  platform::File tag;
  if (tag.CreateNew(dir + "\\" + std::string(kTagName)) == 0) tag.Close();
}

bool IsTagged(const std::vector<platform::FoundEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const platform::FoundEntry& e) {
    return (e.attr & platform::kAttrDirectory) == 0 && !e.isLink && e.name == kTagName;
  });
}

// What interrupted runs left: a directory this program tagged, or one that holds nothing but
// NNNN.PAS snippet files (as the installer's private directories did before they were tagged).
bool IsLeftover(const std::vector<platform::FoundEntry>& entries) {
  return IsTagged(entries) ||
         std::all_of(entries.begin(), entries.end(), [](const platform::FoundEntry& f) {
           return (f.attr & platform::kAttrDirectory) == 0 && !f.isLink &&
                  IsSnippetFileName(f.name);
         });
}

}  // namespace

uint32_t PrivateDirectoryOwner(std::string_view name) {
  if (name.size() != kPrefix.size() + kOwnerDigits + kSuffix.size()) return 0;
  std::string upper(name);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.compare(0, kPrefix.size(), kPrefix) != 0 ||
      upper.compare(upper.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return 0;
  }
  uint32_t pid = 0;
  for (size_t i = kPrefix.size(); i < kPrefix.size() + kOwnerDigits; ++i) {
    const char c = upper[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      digit = c - 'A' + 10;
    } else {
      return 0;
    }
    pid = pid * 36 + static_cast<uint32_t>(digit);
  }
  return pid;
}

uint16_t MakePrivateDirectory(std::string_view parent, std::string& dir) {
  static uint32_t serial = 0;
  std::string prefix(parent);
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != ':') prefix += '\\';
  uint16_t err = platform::kErrAccessDenied;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        attempt == 0 ? OwnerName(static_cast<uint32_t>(::getpid()))
                     : std::string(kPrefix) + "_" +
                           support::NumToText(static_cast<int32_t>(serial++ % 10000), 4, true) +
                           std::string(kSuffix);
    std::string full;
    if (!platform::ExpandPath(prefix + name, full)) return platform::kErrPathNotFound;
    err = platform::MakeDirectory(full);
    if (err == 0) {
      TempDirState& s = S();
      if (!s.exitStepAdded) {
        platform::AddExitStep(RemoveLeftAtExit);
        s.exitStepAdded = true;
      }
      s.live.push_back(full);
      TagAsOurs(full);
      dir = full;
      return 0;
    }
    // An existing name answers "access denied" (or "file exists"): try the next one.
    if (err != platform::kErrAccessDenied && err != platform::kErrFileExists) return err;
  }
  return err;
}

void RemovePrivateDirectory(const std::string& dir) {
  if (dir.empty()) return;
  platform::RemoveTree(dir);
  std::vector<std::string>& live = S().live;
  live.erase(std::remove(live.begin(), live.end(), dir), live.end());
}

int RemoveStalePrivateDirectories(std::string_view parent) {
  std::string prefix(parent);
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != ':') prefix += '\\';
  platform::DirSearch search;
  platform::FoundEntry entry;
  std::vector<std::string> stale;
  const std::string pattern = prefix + std::string(kPrefix) + "*" + std::string(kSuffix);
  for (uint16_t err = search.First(pattern, platform::kAttrDirectory, entry); err == 0;
       err = search.Next(entry)) {
    if ((entry.attr & platform::kAttrDirectory) == 0 || entry.isLink) continue;
    const uint32_t owner = PrivateDirectoryOwner(entry.name);
    if (owner == 0 || ProcessExists(owner)) continue;
    if (IsLeftover(EntriesOf(prefix + entry.name))) stale.push_back(prefix + entry.name);
  }
  int removed = 0;
  // Each is removed walking by directory descriptors: a subdirectory swapped for a link since
  // it was looked at is deleted as that link, and nothing outside the directory is reached.
  for (const std::string& dir : stale)
    if (platform::RemoveTree(dir) == 0) ++removed;
  return removed;
}

}  // namespace installer
