// The DOS view of the host file system.
//
// Programs of this system speak of DOS paths: drive letters, backslashes, upper-case names,
// attributes and wildcard searches.  This layer keeps those rules and maps them onto the host:
//
// - Drives: a letter maps to a host directory.  By default C: is the host root "/"; the
//   environment variable QUIB_DRIVES ("C=/srv/quib;D=/mnt/usb") replaces the map.  The current
//   drive and directory at start-up come from the host's current directory (the drive whose
//   root is its longest prefix).
// - Paths: '/' is read as '\'; a path that starts with a separator is on the current drive.
//   Paths are reported in DOS form, upper case.
// - Names: DOS names are code-page-437 text; a host name (UTF-8) is shown in code page 437
//   when all its characters exist there, otherwise (and when a case-blind match would take
//   it for another entry) under an alias that leads back to it: its letters as far as code
//   page 437 has them, '~' and four hex digits from the name (SAO~9771).  Each
//   component is looked up case- and accent-blind among the host directory's entries (an
//   exact match wins; among the others the one shown in that form, else the first in byte
//   order; then the aliases).  New files and directories are created with the name as given,
//   read as UTF-8.  Long host names are seen whole.
// - Attributes: directory; read-only when the file cannot be written (or has no write
//   permission bits at all); hidden for names starting with '.'; no system or volume entries.
// - Errors: errno is mapped to DOS codes (2, 3, 4, 5, 6, 15, 17, 18, 80, 100, 101).
//
// Texts are std::string holding code-page-437 bytes.  Status words are uint16_t: 0 = success,
// otherwise the DOS error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class HostFile;
struct HostOpen;
struct HostStat;

// DOS error codes used by this layer.
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrPathNotFound = 3;
constexpr uint16_t kErrTooManyOpenFiles = 4;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrInvalidHandle = 6;
constexpr uint16_t kErrInvalidDrive = 15;
constexpr uint16_t kErrNotSameDevice = 17;
constexpr uint16_t kErrNoMoreFiles = 18;
constexpr uint16_t kErrFileExists = 80;
constexpr uint16_t kErrReadPastEnd = 100;
constexpr uint16_t kErrDiskFull = 101;
// An I/O error of the device (EIO) while writing, and while reading.
constexpr uint16_t kErrDeviceWrite = 160;
constexpr uint16_t kErrDeviceRead = 161;

// The DOS view's upper-casing rule: 'a'..'z' become 'A'..'Z', every other byte stays.
char UpperAsciiLetter(char c);
std::string UpperAsciiLetters(std::string_view s);

// Do two DOS names name the same entry case- and accent-blind, as the view compares them?
bool SameDosName(std::string_view a, std::string_view b);

// Maps a host errno value to a DOS code.  `missingIsPath` selects 3 instead of 2 for ENOENT.
uint16_t DosErrorFromErrno(int err, bool missingIsPath = false);

// --- drives, current directory, paths ---

// (Re)reads QUIB_DRIVES (default "C=/") and the host's current directory; sets the current
// drive and directory.  Called at start-up and by tests after changing QUIB_DRIVES or chdir.
void ResetDosView();
char CurrentDrive();                // 'A'..'Z'
uint16_t SelectDrive(char letter);  // like DOS select-disk; fails (15) for an unmapped drive
int LogicalDriveCount();            // what DOS's select-disk reports as number of logical drives
bool DriveValid(char letter);       // mapped and its host root exists
std::string DriveHostRoot(char letter);  // host directory of a drive ("" when unmapped)
// "C:\QUIB" (no trailing '\' except "C:\"); 0 = current drive.  "" for an unmapped drive.
std::string CurrentDirectory(char drive = 0);
uint16_t ChangeDirectory(std::string_view dosPath);  // DOS chdir (does not switch drives)
// Maps a free drive letter (the highest, from Z: down) to an existing host directory and
// returns it; a drive whose root already is that directory is returned as it is.  0 when the
// directory does not exist or no letter is free.  A program reaches through it a directory
// whose DOS path would be too long, or that lies on no drive, under a short path.
char MapPrivateDrive(std::string_view hostDir);
// MapPrivateDrive for the highest directory above host path `hostPath` (a file or directory
// whose directory exists) under which its DOS path, with `room` characters to spare, fits in
// 79: its neighbours then share the drive.  0 when there is none or no letter is free.
char MapPrivateDriveFor(std::string_view hostPath, size_t room = 0);
// The private drives mapped while a scope lives are given back when it ends (the current drive
// stays), so that a command working on one file after another never runs out of letters.
// DOS paths on those drives must not be kept past the scope.
class PrivateDriveScope {
 public:
  PrivateDriveScope();
  ~PrivateDriveScope();
  PrivateDriveScope(const PrivateDriveScope&) = delete;
  PrivateDriveScope& operator=(const PrivateDriveScope&) = delete;

 private:
  uint32_t before_ = 0;  // bit d: drive d was mapped when the scope began
};

// Full-path expansion: absolute on its drive, "." and ".." resolved, '/' read as '\',
// upper-cased; a trailing separator stays.  The current directory of an unmapped drive is its
// root.  Returns false (and leaves `out` unchanged) when the result would exceed `capacity`
// characters or the drive is no letter.
bool ExpandPath(std::string_view path, std::string& out, size_t capacity = 79);

// DOS path -> host path: each existing component is looked up case-insensitively (exact match
// wins, else first in byte order); missing trailing components are kept as given.
// Returns 3 when a directory component is missing, 15 for an unmapped drive.  The empty path
// is the current directory here; the file operations below refuse it (2) like DOS.
uint16_t ToHostPath(std::string_view dosPath, std::string& hostPath);
// Host path (absolute or relative to the host cwd) -> DOS path via the drive map ("" when no
// drive holds it).
std::string FromHostPath(std::string_view hostPath);

// --- attributes, dates ---
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolume = 0x08,
                  kAttrDirectory = 0x10, kAttrArchive = 0x20;
uint16_t GetAttributes(std::string_view dosPath, uint16_t& attr);
// DOS packed date-time: time in the low word, date in the high word.
uint16_t GetFileDateTime(std::string_view dosPath, uint32_t& dosDateTime);
uint16_t SetFileDateTime(std::string_view dosPath, uint32_t dosDateTime);
uint32_t DosDateTimeFromUnix(int64_t unixSeconds);  // local time
int64_t UnixFromDosDateTime(uint32_t dosDateTime);  // local time

// Is the entry at `dosPath` a symbolic link (whether or not what it names exists)?
bool IsSymbolicLink(std::string_view dosPath);
// The DOS path of the file `dosPath` leads to when every symbolic link on the way is followed;
// 3 when that file lies outside every drive.
uint16_t LinkTarget(std::string_view dosPath, std::string& target);

// --- whole-file operations ---
uint16_t DeleteFile(std::string_view dosPath);
uint16_t RenameFile(std::string_view from, std::string_view to);   // DOS rename: 5 if `to` exists
uint16_t ReplaceFile(std::string_view from, std::string_view to);  // one atomic rename over `to`
uint16_t MakeDirectory(std::string_view dosPath);
uint16_t RemoveDirectory(std::string_view dosPath);
int64_t FreeSpace(char drive = 0);  // bytes available, 64-bit; -1 for an invalid drive
uint16_t SyncDirectoryOf(std::string_view dosPath);  // fsync the containing directory
// Deletes a directory with everything it holds, walking by directory descriptors: no symbolic
// link is followed (each is deleted itself) and no other file system entered.
uint16_t RemoveTree(std::string_view dosPath);

// --- file handles (byte-granular, like DOS handles) ---
enum class OpenMode { Read, Write, ReadWrite };
// Whether opening a name whose last component is a symbolic link opens what it leads to.
enum class Links { Follow, Refuse };

// The owner, group and permission bits (07777) of a host file.
struct FileOwner {
  uint32_t user = 0;
  uint32_t group = 0;
  uint32_t permissions = 0;
};

// What tells one state of a file from another: which host file it is (device and inode), its
// size and its modification time to the nanosecond.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNanoseconds = 0;  // since the Unix epoch
  bool operator==(const FileIdentity&) const = default;
};

class File {  // move-only; the destructor closes
 public:
  File();
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // An existing file only (2 if missing); with Links::Refuse a link is not opened (3), nor
  // anything but a regular file (5).
  [[nodiscard]] uint16_t Open(std::string_view dosPath, OpenMode mode, Links links = Links::Follow);
  // Create or truncate, read/write; with Links::Refuse a link is not opened (3) and only a
  // regular file is truncated and written (5 for anything else).
  [[nodiscard]] uint16_t Create(std::string_view dosPath, Links links = Links::Follow);
  [[nodiscard]] uint16_t CreateNew(std::string_view dosPath);  // fails with 80 when the name exists
  bool IsOpen() const { return file_ != nullptr; }
  [[nodiscard]] uint16_t Read(void* buf, uint32_t count,
                              uint32_t& got);  // short read at end is not an error
  // Reads at `position` without moving the file position, so that several threads may read one
  // file at once; short at the end as Read.  Never refreshes the screen (Read may).
  [[nodiscard]] uint16_t ReadAt(void* buf, uint32_t count, int64_t position, uint32_t& got);
  [[nodiscard]] uint16_t Write(const void* buf, uint32_t count);  // all bytes, or 101 / error
  // Writes at `position` without moving the file position, for any thread as ReadAt.
  [[nodiscard]] uint16_t WriteAt(const void* buf, uint32_t count, int64_t position);
  // Opens an unnamed scratch file for reading and writing in the host's temporary directory
  // (TMPDIR, else /tmp): nobody else can open it, and it goes when it is closed.
  [[nodiscard]] uint16_t CreateScratch();
  [[nodiscard]] uint16_t Seek(int64_t position);
  [[nodiscard]] uint16_t Tell(int64_t& position);
  [[nodiscard]] uint16_t Size(int64_t& size);
  [[nodiscard]] uint16_t Truncate();  // cut the file at the current position
  [[nodiscard]] uint16_t Sync();      // flush to disk
  uint16_t Close();                   // no-op when not open
  [[nodiscard]] uint16_t GetDateTime(uint32_t& dosDateTime);
  [[nodiscard]] uint16_t GetIdentity(FileIdentity& identity);
  // Who owns the open file and its permission bits; SetOwner gives them to it (the owner as
  // far as this process may give it: root always, others keep at least a group they are in).
  [[nodiscard]] uint16_t GetOwner(FileOwner& owner);
  [[nodiscard]] uint16_t SetOwner(const FileOwner& owner);
  // Appends `count` bytes of `source` from `position` at this file's position: inside the
  // host's kernel where it can, else through `buffer` in blocks of its size; the source's own
  // position does not move.  100 when the source ends first.
  [[nodiscard]] uint16_t AppendFrom(File& source, int64_t position, uint64_t count,
                                    std::vector<uint8_t>& buffer);
  // Does `dosPath` itself (a link there is not followed) still name this open file: the same
  // device and inode?  `same` is false when the name is missing or names another entry.
  [[nodiscard]] uint16_t IsNamedBy(std::string_view dosPath, bool& same);
  // The open file's device and inode: what tells it from every other file.
  [[nodiscard]] uint16_t Identity(uint64_t& device, uint64_t& inode);

 private:
  [[nodiscard]] uint16_t OpenHost(std::string_view dosPath, const HostOpen& how);
  [[nodiscard]] uint16_t StatOpen(HostStat& st);  // fstat of the open file, as a DOS code
  std::unique_ptr<HostFile> file_;
};

// Raises this process's limit of open files as far as the host allows: a run that holds many
// files open from their examination to their rewrite needs more than the usual 1,024.
void AllowManyOpenFiles();

// --- directory search (DOS find first / find next) ---
struct FoundEntry {
  std::string name;  // the name as the view shows it: the host name in code page 437, or its alias
  uint8_t attr = 0;
  uint32_t dosDateTime = 0;
  int64_t size = 0;
  bool isLink = false;     // a symbolic link (to a directory when attr has kAttrDirectory)
  bool isRegular = false;  // what it leads to is a plain file: no directory, FIFO, device, socket
  uint64_t device = 0;     // host device id of the entry's file system
  uint64_t inode = 0;      // host inode number (with `device`, tells entries apart)
  int64_t modifiedNanoseconds = 0;  // the modification time to the nanosecond, since 1970
};

// Everything a directory search would report for one path (the name is the host name of its
// last component; "" for a drive root).  Fails like GetAttributes.
uint16_t GetEntryInfo(std::string_view dosPath, FoundEntry& out);

// Pattern = optional directory part + DOS wildcard name ("*.QIB", "????????.???", "CRT.QIB").
// Attribute mask as DOS: ordinary (and read-only/archive) entries always; hidden, system and
// directories only when their bit is in the mask; a mask of the volume bit alone asks for the
// volume label only, which the host never has (18).  Names are matched case-insensitively; "."
// and ".." are reported for directory searches below a root, like DOS.  Entries come in byte
// order of their host names.  A symbolic link to a directory is reported as a directory with
// isLink = true, so that walks can skip it.
class DirSearch {
 public:
  uint16_t First(std::string_view pattern, uint8_t attrMask, FoundEntry& out);  // 2/18 if none
  uint16_t Next(FoundEntry& out);                                               // 18 at the end

 private:
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

// DOS wildcard rules ('?' one character or none at the end of a part, '*' the rest of the
// name or extension part), case-blind.
bool WildcardMatches(std::string_view pattern, std::string_view name);

}  // namespace platform
