// Environment and program path.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The value of an environment variable, or "".  PATH comes back as DOS paths joined with ';'
// (the host ':'-list translated through the drive map; entries no drive holds are dropped);
// QUIB, when it holds a host path rather than a DOS one, comes back as the DOS path of that
// directory (under a private drive when it lies on no drive or deep below one); other
// variables are passed through unchanged.
std::string GetEnv(std::string_view name);

void SetProgramPath(const char* argv0);  // main() calls it; resolves /proc/self/exe
std::string ProgramPath();               // full DOS path of the running program
std::string ProgramHostPath();           // host path of the running program

}  // namespace platform
