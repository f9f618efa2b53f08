#include "installer/tempdir.h"

#include <unistd.h>

#include <vector>

#include "platform/dosfs.h"
#include "support/strings.h"

namespace installer {

namespace {

void DeleteFilesIn(const std::string& dir, bool descend) {
  platform::DirSearch search;
  platform::FoundEntry entry;
  std::vector<platform::FoundEntry> entries;
  const uint8_t mask = platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem;
  for (uint16_t err = search.First(dir + "\\*.*", mask, entry); err == 0; err = search.Next(entry))
    entries.push_back(entry);
  for (const platform::FoundEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    const std::string path = dir + "\\" + e.name;
    if ((e.attr & platform::kAttrDirectory) != 0) {
      if (descend && !e.isLink) {
        DeleteFilesIn(path, false);
        platform::RemoveDirectory(path);
      }
    } else {
      platform::DeleteFile(path);
    }
  }
}

}  // namespace

uint16_t MakePrivateDirectory(std::string_view parent, std::string& dir) {
  static uint32_t serial = 0;
  const auto base = static_cast<uint32_t>(::getpid());
  std::string prefix(parent);
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != ':') prefix += '\\';
  uint16_t err = platform::kErrAccessDenied;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t n = (base + serial++) % 100000;
    const std::string name =
        prefix + "QIB" + support::NumToText(static_cast<int32_t>(n), 5, true) + ".TMP";
    std::string full;
    if (!platform::ExpandPath(name, full)) return platform::kErrPathNotFound;
    err = platform::MakeDirectory(full);
    if (err == 0) {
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
  DeleteFilesIn(dir, true);
  platform::RemoveDirectory(dir);
}

}  // namespace installer
