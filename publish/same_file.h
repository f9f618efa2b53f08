// Whether two host paths lead to one file, so that the packer and the installer maker never
// write over one of their inputs.
#pragma once

#include <string>

namespace publish {

// True when two host paths name the same file: the same device and inode, or the same
// resolved path.  Each path is also looked up as the DOS view finds it (names compared
// case-blind), so that an output the DOS view would write over an existing input counts too.
// Lets the packer and the installer maker refuse to write over one of their inputs.
bool SameHostFile(const std::string& a, const std::string& b);

}  // namespace publish
