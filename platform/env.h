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

// The DOS path of a collection directory, named as QUIB names it: a DOS path (a drive letter
// and colon, or a backslash in it) stays as it is; any other value is a host path, absolute or
// from the host's current directory, seen through the drive map, under a private drive when it
// lies on no drive or is too long for a DOS path with room for a topic file's name.  A host
// path that cannot be reached so comes back unchanged.
std::string CollectionDirectoryPath(std::string_view value);

// The programs' own directory below one of the user's base directories, as a host path:
// $VARIABLE/quib when the variable holds an absolute path, else $HOME/BELOW_HOME/quib; "" when
// neither is absolute.  UserDirectory("XDG_CACHE_HOME", ".cache") is ~/.cache/quib.
std::string UserDirectory(const char* variable, const char* belowHome);

void SetProgramPath(const char* argv0);  // main() calls it; resolves /proc/self/exe
std::string ProgramPath();               // full DOS path of the running program
std::string ProgramHostPath();           // host path of the running program

}  // namespace platform
