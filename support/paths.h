// Path and file helpers.
//
// Paths are DOS paths (drive letter and colon, backslash separators) held in texts of
// capacity 79 (kPathCapacity).  A helper whose result would not fit never cuts it into some
// other path: it gives the empty text or false instead, as documented per helper.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

constexpr size_t kPathCapacity = 79;

// Appends '\' unless the path is empty or ends with ':' or '\'.
std::string EnsureTrailingBackslash(std::string_view path);
// Removes a final '\' unless the path is exactly "\" or a drive root such as "C:\".
std::string StripTrailingBackslash(std::string_view path);
// Splits at the last ':' or '\': `dir` is the text up to and including it, then
// StripTrailingBackslash; `last` is the rest.  A single letter A-Z is taken as "X:".  Without
// ':' or '\' the whole path is `last` and `dir` is empty.
void SplitLastComponent(std::string_view path, std::string& dir, std::string& last);
// The directory a path stands for, with a trailing backslash: the whole path when it is an
// existing directory; otherwise the directory of its last component when that has '.', '?' or
// '*' in it (a file name or pattern), else the whole path.  A single letter becomes "X:\".
std::string DirectoryPart(std::string_view path);
// DirectoryPart(a) joined with the name (and extension) of b, expanded to a full upper-case
// path.  Empty when the result does not fit in kPathCapacity characters.
std::string JoinPath(std::string_view a, std::string_view b);
// Full-path expansion (absolute on its drive, "." and ".." resolved, upper case).  False, and
// `out` unchanged, when the result does not fit in `capacity` characters.
bool ExpandFullPath(std::string_view path, std::string& out, size_t capacity = kPathCapacity);
// Up to and including the last '\' or ':' ("" when there is none).
std::string DirectoryOf(std::string_view path);
// File name plus extension (with its dot), without the directory.
std::string NameAndExtension(std::string_view path);
// File name without directory and extension.
std::string NameOnly(std::string_view path);

// The directory of the running program, with its trailing backslash.  (Joining a name with
// this, rather than with the program path itself, also holds for host programs whose file
// names have no extension.)
std::string ProgramDirectory();

// The highest drive letter that can actually be made current.
char LastDriveLetter();
// True unless the free-space query for that drive reports an invalid drive.
bool DriveValid(char letter);
// The directory a path stands for (DirectoryPart) exists.  A drive root X:\ or a bare X:
// exists when X is not above LastDriveLetter.
bool DirExists(std::string_view path);
// The path itself is an existing directory, or the root of a valid drive.
bool IsDirectory(std::string_view path);
// A directory search for the pattern (wildcards allowed, any attributes) finds an entry.
// (The plain file test is support::FilePresent.)
bool FileFound(std::string_view pattern);

}  // namespace support
