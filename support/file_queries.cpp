#include "support/file_queries.h"

#include "platform/dosfs.h"
#include "support/paths.h"

namespace support {

namespace {

// A name that a path of 79 characters cannot hold is not cut into another, shorter name
// (which could be some other file): it names no file at all.
bool FitsPath(std::string_view name) {
  return !name.empty() && name.size() <= kPathCapacity;
}

}  // namespace

bool FilePresent(std::string_view name) {
  if (!FitsPath(name)) return false;
  uint16_t attributes = 0;
  if (platform::GetAttributes(name, attributes) != 0) return false;
  return (attributes & (platform::kAttrDirectory | platform::kAttrVolume)) == 0;
}

bool FileErase(std::string_view name) {
  platform::File file;
  if (!FitsPath(name) || file.Open(name, platform::OpenMode::Read) != 0) return false;
  file.Close();
  return platform::DeleteFile(name) == 0;
}

int64_t FileLength(std::string_view name) {
  if (!FitsPath(name)) return 0;
  platform::DirSearch search;
  platform::FoundEntry entry;
  if (search.First(name, 0x3F, entry) != 0) return 0;
  return entry.size;
}

}  // namespace support
