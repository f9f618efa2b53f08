// Private working directories: made new (never an existing one), so that nothing written into
// them can meet a file that belongs to someone else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// Creates a new directory named QIBnnnnn.TMP inside `parent` (a DOS directory; "" = the current
// directory) and gives its full DOS path.  Returns 0 or the system's code.
uint16_t MakePrivateDirectory(std::string_view parent, std::string& dir);

// Deletes the files of a private directory (one level of subdirectories included) and the
// directory itself.  Errors are ignored.
void RemovePrivateDirectory(const std::string& dir);

}  // namespace installer
