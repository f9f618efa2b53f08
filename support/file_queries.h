// File queries through the DOS view, for every layer from the archive tools up to the screen.
// They never report an error: they answer false or 0, also for a name longer than the 79
// characters of a path (such a name is not cut into the name of some other file).
#pragma once

#include <cstdint>
#include <string_view>

namespace support {

bool FilePresent(std::string_view name);    // exists, not a directory or volume label
bool FileErase(std::string_view name);      // could be opened, then was deleted
int64_t FileLength(std::string_view name);  // size of the first match, 0 when none

}  // namespace support
