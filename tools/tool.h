// Shared pieces of the `quib` command-line tool: argument parsing, messages and exit codes,
// host-to-DOS path resolution and code-page-437 texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"
#include "tools/exit_code.h"

namespace tools {

// One run of quib: made by the program's entry before its command runs, it holds what the
// command's steps keep until the program ends, which the helpers below reach through it: the
// spool (a private temporary directory for standard input's copy, output files and the packets
// copied out of installers), the installers read as archives, the lock on the directory of an
// archive being changed, and the first failure of a write to standard output.  A command runs
// inside one session; its spool goes when the session ends and at every ending through the
// exit chain.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  struct State;
  // The session the command runs in.
  static State& Current();

 private:
  std::unique_ptr<State> state_;
};

// One option a subcommand takes: its names, comma-separated ("-k,--keep", "--topic"), and
// `value` when it takes an argument ("-d DIR", "-dDIR", "--dir DIR", "--dir=DIR").  A given
// option is recorded under each of its names.
struct OptionSpec {
  const char* name;
  bool value;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options with a value, by name
  std::map<std::string, bool> flags;          // options without a value that were given
  bool help = false;                          // -h / --help

  bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

// Parses the arguments after the subcommand's name (tool_args.cpp: short options bundle,
// options and operands mix, "--" ends the options).  False with a message in `error` for an
// unknown option (with the nearest known one, when one is near), a missing value or a value
// given to an option that takes none.
bool ParseArgs(int argc, char** argv, std::initializer_list<OptionSpec> options, ParsedArgs& out,
               std::string& error);

// The common start of a subcommand: parses its arguments, prints `help` for -h / --help.
// kGoOn when the command goes on, otherwise the exit code to end with (kExitOk after help,
// kExitUsage after a parse error, which has been reported).
Ending StartCommand(const char* command, const char* help, int argc, char** argv,
                    std::initializer_list<OptionSpec> options, ParsedArgs& args);

// The candidate a mistyped word most likely meant (a letter or two off, or its start); "" when
// none is near.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);

// The end of every command: what is left in standard output's buffer is written out, and a
// write that failed (a full disk, a closed pipe reader) is an error, reported as
// "quib: standard output: message".  Returns `code`, or kExitArchiveError when the writing
// failed and the command had not failed already.
ExitCode FinishOutput(ExitCode code);
// Writes out standard output's buffer now (before a message on standard error that follows
// it), remembering a failure for FinishOutput.
void FlushOutput();

// Prints "quib CMD: message" and a hint to standard error; returns kExitUsage.
ExitCode UsageError(std::string_view command, std::string_view message);
// Prints "quib: FILE: message" to standard error; returns kExitArchiveError.
ExitCode FileError(std::string_view file, std::string_view message);
// The same message for a failure the command goes on after (one file of several).
void ReportFileError(std::string_view file, std::string_view message);
// The text quib gives an archive status: the archive library's message, in one wording for
// one condition across commands ("not an archive" for a file that holds no archive).
std::string StatusText(support::Status status);
// StatusText for the trailer's read: "none at the end of the file" for a file without one.
std::string TrailerStatusText(support::Status status);
// FileError with StatusText(status), and the message alone.
ExitCode StatusError(std::string_view file, support::Status status);
void ReportStatusError(std::string_view file, support::Status status);

// The DOS path of a host path given on the command line.  When it would be longer than a DOS
// path (79 characters), or no drive holds it, the file's directory is reached through a private
// drive of its own (platform::MapPrivateDrive), so that any host path works; "" or a path
// still too long when that is impossible (a missing directory, no free drive letter).
std::string DosPathOf(std::string_view hostPath);
// The DOS path of a host directory below which a command makes paths `room` characters
// longer; a private drive whose root is the directory when the plain path leaves too little
// room.
std::string DosDirectoryOf(std::string_view hostDir, size_t room);
// Room below the current directory for what a command makes there: a private directory and a
// snippet file in it (QIBppppp.TMP\NNNN.PAS).
inline constexpr size_t kWorkRoom = 26;
// Makes the host's current directory `hostCwd` (read before the DOS view was set up) the
// view's current directory under a path with kWorkRoom to spare: a private drive when the
// directory lies on no drive or deep below one.
void EnterCurrentDirectory(const std::string& hostCwd);
// DosPathOf for a file the command works on: kGoOn, or kExitArchiveError after printing
// "quib: FILE: message" when its directory does not exist or no DOS path can name it; a path
// is never cut into another name.
Ending ResolveDosPath(const std::string& hostPath, std::string& dosPath);

// Code-page-437 text for the terminal (UTF-8), and back: false when the UTF-8 text is malformed
// or holds a character that code page 437 does not have.
std::string ToTerminal(std::string_view cp437);
bool FromTerminal(std::string_view utf8, std::string& cp437);

// Opens an archive for the subcommands that only read it (a read-only file will do).  Accepts
// an archive without members (the end byte alone, or followed by its trailer), which
// OpenArchive reports as "not an archive".  Returns kOk or the status (the archive may be open
// after a failure too).
[[nodiscard]] support::Status OpenForReading(const std::string& dosPath);
// OpenForReading for the subcommands that change the archive: opened for reading and writing,
// so that a file the user may not write to is refused before anything is done.  First the
// archive's directory is locked for the rest of the command (waiting, with a note on standard
// error, while another writer of this system holds it).
[[nodiscard]] support::Status OpenForUpdate(const std::string& dosPath);

// kGoOn when the host path names a file that can be read; otherwise kExitArchiveError after
// printing "quib: FILE: " and the one wording of its condition: "File not found",
// "Path not found", "is a directory", "Permission denied".
Ending CheckInputFile(const std::string& hostPath);

// kGoOn when the host path names a directory; otherwise kExitArchiveError after printing
// "quib: DIR: no such directory" or "quib: DIR: not a directory".
Ending CheckDirectory(const std::string& hostDir);
// What a named output is when it is neither a regular file nor absent ("a symbolic link", "a
// character device", "a FIFO", ...); "" when writing it may go ahead.
std::string OutputKind(const std::string& hostPath);
// OutputKind of a file of this mode (st_mode, as lstat gives it).
std::string OutputKindOf(uint32_t mode);
// "is a FIFO, not a regular file; nothing written": what is said of an output of that kind.
std::string NotRegularOutput(std::string_view kind);
// kGoOn when the host path is a regular file or absent; otherwise kExitArchiveError after
// printing "quib: OUT: is a FIFO, not a regular file; nothing written".
Ending CheckNamedOutput(const std::string& hostPath);
// Where a command's work directory for the output goes: "" for beside it, when its directory
// is an ordinary directory this process may write; otherwise the DOS path of the directory for
// temporary files (TMPDIR, else /tmp).  Never a device directory.
std::string WorkParentFor(const std::string& hostOutput);
// Writes all `size` bytes to the descriptor; false with errno set on a failure.
bool WriteAll(int fd, const void* data, size_t size);

// The name that stands for standard input or output on the command line.
inline constexpr const char* kStandardStream = "-";
// The host file that holds what standard input brings, read once to its end into a private
// temporary file (an archive is read by seeking), which is removed when the program ends.
// "" after reporting "quib: -: message" when it cannot be made.
const std::string& StandardInputFile();
// A private temporary file that a command writes and then copies to standard output; removed
// when the program ends.  "" after reporting a failure.
std::string StandardOutputFile();
// Copies the host file to standard output; false after reporting a failure.
bool CopyToStandardOutput(const std::string& hostPath);

// kExitArchiveError after reporting that an archive to be changed is '-'; otherwise kGoOn.
Ending RefuseStandardInput(const std::string& hostPath);

// The host file a command reads for the ARCHIVE it was given: standard input's copy for '-',
// for an installer program a private copy of the packet behind its image, otherwise the path
// itself.  kGoOn, or kExitArchiveError after printing "quib: FILE: message" for a directory, a file
// that is not regular, or with `forUpdate` an installer (it cannot be changed).
Ending ArchiveFileOf(const std::string& hostPath, std::string& file, bool forUpdate = false);

// ResolveDosPath for the ARCHIVE of a subcommand, of the file ArchiveFileOf gives.
Ending ResolveArchivePath(const std::string& hostPath, std::string& dosPath,
                          bool forUpdate = false);

// Where the packet of an installer read as an archive lies in its file.
struct CarriedPacket {
  int64_t imageSize = 0;  // the program image before it
  int64_t fileSize = 0;
};
// True, with its sizes, when the ARCHIVE given as `hostPath` was read as an installer's packet.
bool CarriedPacketOf(const std::string& hostPath, CarriedPacket& carried);

// How much a command says: -q / --quiet only errors, -v / --verbose a line per item.
struct Verbosity {
  bool quiet = false;
  bool verbose = false;
};
// The options that choose it, for the commands that take them.
#define QUIB_VERBOSITY_OPTIONS \
  {"-q,--quiet", false}, {     \
    "-v,--verbose", false      \
  }
// The verbosity the parsed options ask for; kExitUsage after reporting both at once, else
// kGoOn.
Ending ReadVerbosity(const char* command, const ParsedArgs& args, Verbosity& verbosity);

// A progress line on standard error for long work: drawn only when standard error is a
// terminal and the work has run for about a second, rewritten in place, and erased when the
// work ends (or a message is to be printed).
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // The line's new text (UTF-8); cut to the terminal's 79 columns.
  void Show(std::string_view text);
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  int64_t startMs_;
  int64_t delayMs_;
};

// A text of at most `width` characters: a longer one is cut and ends in "...".
std::string CutToWidth(std::string_view text, size_t width);

// "1 member", "2 members": a count and its noun.
std::string CountOf(uint64_t count, std::string_view noun);
// "; 1 archive could not be read" for the summary of several archives; "" for none.
std::string UnreadNote(uint64_t unread);

}  // namespace tools

namespace archive {
struct DirList;
struct NameList;
}  // namespace archive

namespace tools {

// Resolves an archive named on the command line, opens it for reading (OpenForReading) and
// reads its directory in archive order; an archive without members gives an empty list.  On
// failure prints "quib: FILE: message" and returns kExitArchiveError; otherwise kGoOn.  The archive
// stays open.
// With `forUpdate` the archive is opened by OpenForUpdate.
Ending LoadArchive(const std::string& hostPath, archive::DirList& list, bool forUpdate = false);

// Adds the NAMEs given on the command line (UTF-8) to `masks` as code-page-437 masks.  kGoOn,
// or kExitUsage after reporting a NAME that cannot be one.
Ending AddMasks(const char* command, const std::vector<std::string>& names,
                archive::NameList& masks);

// "1997-08-31 12:34:56" from an MS-DOS date and time word.
std::string FormatDateTime(uint16_t date, uint16_t time);

}  // namespace tools
