// quib extract [-k] [-F] [--text] [-q | -v] [-d DIR | -p] [-s SUBJECT] [--key KEY] ARCHIVE
// [NAME...]
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "archive/archive.h"
#include "codec/codec.h"
#include "platform/dosfs.h"
#include "tools/commands.h"
#include "tools/in_turn.h"
#include "tools/tool.h"
#include "tools/tool_scan.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib extract [-kF] [--text] [-q|-v] [-d DIR] [SELECT] ARCHIVE [NAME...]\n"
    "       quib extract -p [--text] [SELECT] ARCHIVE [NAME...]\n"
    "Unpacks the members of ARCHIVE that the NAMEs (wildcards * and ? allowed) or\n"
    "the SELECT options (-s, --key) choose, all of them when nothing chooses, and\n"
    "writes each as a file in DIR (default: the current directory) with the\n"
    "member's date and time.  An installed collection names its members 0001.PAS,\n"
    "0002.PAS, ... in every topic file: choose them by subject or key.  ARCHIVE in\n"
    "quotes with wildcards ('~/quib/*.QIB' as unzip reads '*.zip') is every archive\n"
    "it matches; -F keeps their members apart, and without it a second member of\n"
    "one name in a run is refused, never written over the first.  Only the\n"
    "file-name part of a stored name is used, so nothing is ever written outside\n"
    "DIR.  A member that fails its CRC check leaves no file.  With -p the unpacked\n"
    "bytes go to standard output instead.  A damaged member header ends the walk:\n"
    "the members before it are written, then the damage is reported (exit status 1).\n"
    "ARCHIVE '-' is standard input; ARCHIVE:NAME, as quib search -l prints it, is\n"
    "the member NAME of ARCHIVE.\n"
    "\n"
    "  -s, --subject=GLOB  the members whose subject matches GLOB (* ? [...],\n"
    "                 any case)\n"
    "  --key=KEY      the member with snippet key KEY (hexadecimal)\n"
    "  -F, --folders  each file in a folder of DIR named after its topic file\n"
    "                 (STRINGS.QIB's members in DIR/STRINGS/, made when needed)\n"
    "  -d, --dir=DIR  write the files in DIR\n"
    "  -p, --to-stdout  write the bytes to standard output\n"
    "  -k, --keep     keep a file that exists: not replaced, and said on standard\n"
    "                 error (not an error)\n"
    "  --text         write Unix text: CR LF as LF, and nothing from the end-of-text\n"
    "                 byte (26) on\n"
    "  -q, --quiet    only errors\n"
    "  -v, --verbose  name each file written (on standard error with -p)\n";

// The end-of-text byte of DOS text files: it and whatever follows it are no part of the text.
constexpr uint8_t kEndOfText = 26;

// Where one member's bytes go: a descriptor, as they are or as Unix text (CR LF as LF, the
// text ending before its end-of-text byte).  The first write error's errno is kept.
class MemberOutput {
 public:
  MemberOutput(int fd, bool unixText) : fd_(fd), unixText_(unixText) {}
  void Put(const uint8_t* bytes, size_t count) {
    if (!unixText_) return Write(bytes, count);
    std::vector<uint8_t> text;
    text.reserve(count + 1);
    for (size_t i = 0; i < count && !ended_; ++i) {
      const uint8_t b = bytes[i];
      if (pendingCr_ && b != '\n') text.push_back('\r');
      pendingCr_ = b == '\r';
      if (b == kEndOfText) {
        ended_ = true;
      } else if (!pendingCr_) {
        text.push_back(b);
      }
    }
    Write(text.data(), text.size());
  }
  // A CR that ended the member's bytes is text of its own.
  void Finish() {
    if (pendingCr_) {
      const uint8_t cr = '\r';
      Write(&cr, 1);
    }
    pendingCr_ = false;
  }
  int Error() const { return error_; }

 private:
  void Write(const uint8_t* bytes, size_t count) {
    if (error_ == 0 && !WriteAll(fd_, bytes, count)) error_ = errno;
  }
  int fd_;
  bool unixText_;
  bool pendingCr_ = false;
  bool ended_ = false;
  int error_ = 0;
};

// What extract was asked for besides the members.
struct ExtractOptions {
  std::string dir = ".";
  bool toStdout = false;
  bool keep = false;      // -k: an existing file is kept, not replaced
  bool unixText = false;  // --text
  bool folders = false;   // -F: a folder per topic file
  Verbosity verbosity;
};

// The file name a member is written as: the part after the last '\\', '/' or ':'; "" when that
// is not a safe name.
std::string OutputName(std::string_view member) {
  size_t cut = member.find_last_of("\\/:");
  std::string_view base = cut == std::string_view::npos ? member : member.substr(cut + 1);
  if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string_view::npos) {
    return {};
  }
  return std::string(base);
}

// Unpacks the member into `out` through the current archive's state; its archive status.
archive::Status UnpackMember(const archive::DirEntry& e, MemberOutput& out) {
  archive::SetOutputSink([&out](const uint8_t* bytes, uint16_t count) { out.Put(bytes, count); });
  archive::SetArchiveStatus(support::Status::kOk);
  const archive::Status status = archive::ExtractMember(e);
  out.Finish();
  return status;
}

// One member to write as a file, and what came of it, said in archive order.
struct FileJob {
  const archive::DirEntry* entry = nullptr;
  uint32_t visited = 0;   // its place in the archive, for the progress line
  int dirFd = -1;         // the directory the file goes in
  std::string base;       // the file's name there
  std::string target;     // DIR/NAME, as messages give it
  int64_t unixTime = 0;   // the member's date and time
  bool finished = false;  // nothing (more) to do: failed or kept before any work
  bool ok = true;
  bool kept = false;      // -k found a file of that name
  std::string errorFile;  // said as "quib: FILE: ERROR" when ERROR is not empty
  std::string error;

  void Fail(std::string file, std::string message) {
    ok = false;
    finished = true;
    errorFile = std::move(file);
    error = std::move(message);
  }
};

// How a finished unnamed file is given its name.  Linking a descriptor by itself needs a
// privilege, /proc may be missing: the first way that works is kept for the run, and when none
// does the member is written again through a named temporary file.
enum LinkWay : int { kLinkDescriptor, kLinkProcPath, kLinkNone };
std::atomic<int> linkWay{kLinkDescriptor};

// Gives the unnamed file `fd` the name `name` in the directory: 0, the errno of a failure, or
// ENOTSUP when this system links no unnamed file.
int LinkUnnamed(int fd, int dirFd, const char* name) {
  for (int way = linkWay.load(); way < kLinkNone; way = linkWay.load()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const int linked = way == kLinkDescriptor
                           ? ::linkat(fd, "", dirFd, name, AT_EMPTY_PATH)
                           : ::linkat(AT_FDCWD, proc.c_str(), dirFd, name, AT_SYMLINK_FOLLOW);
    if (linked == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    linkWay.compare_exchange_strong(way, way + 1);
  }
  return ENOTSUP;
}

// A name for a temporary file beside `base` (".NAME.XXXXXX"), never the same twice in a run.
std::string TemporaryName(const std::string& base) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = "." + base + ".";
  for (int i = 0; i < 6; ++i)
    name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Unpacks the member into the descriptor and gives it the member's date and time; the archive
// status, or with `writeErrno` the write's failure.
archive::Status WriteMember(int fd, const FileJob& job, codec::Decompressor& decoder, bool unixText,
                            int& writeErrno) {
  MemberOutput out(fd, unixText);
  const archive::Status status = archive::UnpackMember(
      decoder, archive::CurrentArchiveFile(), job.entry->header, job.entry->dataPosition,
      [&out](const uint8_t* bytes, uint16_t count) { out.Put(bytes, count); });
  out.Finish();
  writeErrno = out.Error();
  if (status.Ok() && writeErrno == 0) {
    const timespec times[2] = {{static_cast<time_t>(job.unixTime), 0},
                               {static_cast<time_t>(job.unixTime), 0}};
    ::futimens(fd, times);
  }
  return status;
}

// Where a finished file went: its name taken, kept out by -k, or not placed (errno).
struct Placing {
  int error = 0;
  bool kept = false;
};

// Replaces the regular file of the job's name with the unnamed file: linked under a temporary
// name, then renamed over it, so that the name always leads to a whole file.
Placing ReplaceWithUnnamed(int fd, const FileJob& job) {
  for (;;) {
    const std::string temp = TemporaryName(job.base);
    const int linked = LinkUnnamed(fd, job.dirFd, temp.c_str());
    if (linked == EEXIST) continue;
    if (linked != 0) return {linked};
    if (::renameat(job.dirFd, temp.c_str(), job.dirFd, job.base.c_str()) == 0) return {};
    const int error = errno;
    ::unlinkat(job.dirFd, temp.c_str(), 0);
    return {error};
  }
}

// Gives the finished unnamed file the job's name: linked to it when no file has it, renamed
// over a regular file that has it, or with -k kept out.
Placing PlaceUnnamed(int fd, const FileJob& job, bool exists, bool keep) {
  if (exists && !keep) return ReplaceWithUnnamed(fd, job);
  const int linked = LinkUnnamed(fd, job.dirFd, job.base.c_str());
  if (linked == EEXIST) return keep ? Placing{0, true} : ReplaceWithUnnamed(fd, job);
  return {linked};
}

// Gives the finished temporary file the job's name: renamed over it, or with -k linked to it
// only when no file of that name exists.
Placing PlaceNamed(const std::string& temp, const FileJob& job, bool keep) {
  const int dir = job.dirFd;
  const char* name = job.base.c_str();
  if (!keep) return {::renameat(dir, temp.c_str(), dir, name) == 0 ? 0 : errno};
  Placing placing;
  if (::linkat(dir, temp.c_str(), dir, name, 0) != 0) {
    struct stat st;
    // A file system without hard links: the name is checked, then taken.
    placing.kept = errno == EEXIST || ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!placing.kept) return {::renameat(dir, temp.c_str(), dir, name) == 0 ? 0 : errno};
  }
  ::unlinkat(dir, temp.c_str(), 0);
  return placing;
}

// Sets the job's outcome from the unpacking and the placing of its file.
void Conclude(FileJob& job, const std::string& file, archive::Status status, int writeErrno,
              const Placing& placing) {
  if (status.Failed()) {
    job.Fail(file, ToTerminal(job.entry->header.Name()) + ": " + StatusText(status));
  } else if (writeErrno != 0 || placing.error != 0) {
    job.Fail(job.target, std::strerror(writeErrno != 0 ? writeErrno : placing.error));
  } else {
    job.kept = placing.kept;
  }
}

// Writes the member as a file of no name, named only when it is whole; false when unnamed
// files cannot be made or named here, before anything was placed.
bool ExtractUnnamed(FileJob& job, const std::string& file, codec::Decompressor& decoder,
                    bool exists, const ExtractOptions& options) {
  const int fd = ::openat(job.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  int writeErrno = 0;
  const archive::Status status = WriteMember(fd, job, decoder, options.unixText, writeErrno);
  Placing placing;
  if (status.Ok() && writeErrno == 0) placing = PlaceUnnamed(fd, job, exists, options.keep);
  ::close(fd);
  if (placing.error == ENOTSUP) return false;
  Conclude(job, file, status, writeErrno, placing);
  return true;
}

// Writes the member through a temporary file beside the target that takes the name only when
// the member is sound.
void ExtractNamed(FileJob& job, const std::string& file, codec::Decompressor& decoder,
                  const ExtractOptions& options) {
  std::string temp;
  int fd = -1;
  do {
    temp = TemporaryName(job.base);
    fd = ::openat(job.dirFd, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                  0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return job.Fail(job.target, std::strerror(errno));
  int writeErrno = 0;
  const archive::Status status = WriteMember(fd, job, decoder, options.unixText, writeErrno);
  if (::close(fd) != 0 && writeErrno == 0) writeErrno = errno;
  Placing placing;
  if (status.Ok() && writeErrno == 0) placing = PlaceNamed(temp, job, options.keep);
  if (status.Failed() || writeErrno != 0 || placing.error != 0)
    ::unlinkat(job.dirFd, temp.c_str(), 0);
  Conclude(job, file, status, writeErrno, placing);
}

// Extracts one member into its directory so that a file of its name is never partial: an
// existing one is kept with -k; only a regular file is replaced (a link, a device or a FIFO of
// that name stays as it is).  Runs on any thread.
void ExtractToFile(FileJob& job, const std::string& file, codec::Decompressor& decoder,
                   const ExtractOptions& options) {
  struct stat st;
  const bool exists = ::fstatat(job.dirFd, job.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && options.keep) {
    job.kept = true;
    return;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    return job.Fail(job.target, NotRegularOutput(OutputKindOf(st.st_mode)));
  }
  if (!ExtractUnnamed(job, file, decoder, exists, options))
    ExtractNamed(job, file, decoder, options);
}

// False when the member could not be written; `outputLost` then tells whether standard output
// itself failed (a full device, a closed pipe), which every later member would meet too.
bool ExtractMemberToStdout(const std::string& file, const archive::DirEntry& e,
                           const ExtractOptions& options, bool& outputLost) {
  FlushOutput();
  MemberOutput out(STDOUT_FILENO, options.unixText);
  const archive::Status status = UnpackMember(e, out);
  if (status.Failed()) {
    ReportFileError(file, ToTerminal(e.header.Name()) + ": " + StatusText(status));
    return false;
  }
  if (out.Error() != 0) {
    ReportFileError("standard output", std::strerror(out.Error()));
    outputLost = true;
    return false;
  }
  if (options.verbosity.verbose) std::fprintf(stderr, "%s\n", ToTerminal(e.header.Name()).c_str());
  return true;
}

// What chooses members besides their names: a subject pattern, a snippet key.
struct Selection {
  archive::NameList masks;
  std::vector<std::string> names;  // the NAMEs, as given
  std::vector<bool> used;          // a NAME that chose a member
  std::string subject;             // --subject, UTF-8; "" for none
  bool haveKey = false;
  uint32_t key = 0;
  bool subjectUsed = false, keyUsed = false;

  bool Empty() const { return names.empty() && subject.empty() && !haveKey; }
  // Whether the member is chosen; records which selector chose it.
  bool Chooses(const archive::MemberHeader& h) {
    bool chosen = Empty();
    size_t i = 0;
    for (const archive::NameNode* m = masks.head; m != nullptr; m = m->next, ++i) {
      if (archive::NodeMatches(*m, h.Name())) chosen = used[i] = true;
    }
    if (!subject.empty() &&
        ::fnmatch(subject.c_str(), ToTerminal(h.Subject()).c_str(), FNM_CASEFOLD) == 0) {
      chosen = subjectUsed = true;
    }
    if (haveKey && h.SnippetKey() == key) chosen = keyUsed = true;
    return chosen;
  }
};

Ending ReadSelection(ParsedArgs& args, Selection& selection) {
  selection.names.assign(args.positional.begin() + 1, args.positional.end());
  selection.used.assign(selection.names.size(), false);
  if (Ending end = AddMasks("extract", selection.names, selection.masks)) return *end;
  if (args.Has("-s")) selection.subject = args.values["-s"];
  if (args.Has("--key")) {
    const std::string& text = args.values["--key"];
    char* end = nullptr;
    const unsigned long key = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || text.size() > 8 || *end != '\0') {
      return UsageError("extract", "--key: expects 1 to 8 hex digits");
    }
    selection.haveKey = true;
    selection.key = static_cast<uint32_t>(key);
  }
  return kGoOn;
}

// The selectors that chose nothing, reported as missing members; false when there is one.
bool ReportUnused(const std::string& file, const Selection& selection) {
  bool ok = true;
  for (size_t i = 0; i < selection.names.size(); ++i) {
    if (!selection.used[i]) {
      ReportStatusError(file + ": " + selection.names[i], support::Status::kFileNotFound);
      ok = false;
    }
  }
  if (!selection.subject.empty() && !selection.subjectUsed) {
    ReportFileError(file, "no member's subject matches '" + selection.subject + "'");
    ok = false;
  }
  if (selection.haveKey && !selection.keyUsed) {
    char key[16];
    std::snprintf(key, sizeof key, "%08X", selection.key);
    ReportFileError(file, std::string("no member has the key ") + key);
    ok = false;
  }
  return ok;
}

// The folder of DIR that -F writes a member in: its topic file's name without extension (the
// archive's own name for a member without topic), made when it does not exist.  "" after
// failing the job.
std::string TopicFolder(const std::string& file, FileJob& job, const ExtractOptions& options) {
  std::string topic = OutputName(ToTerminal(job.entry->header.Topic()));
  if (topic.empty()) topic = OutputName(file == kStandardStream ? "STDIN" : file);
  for (char& c : topic)
    c = static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  const size_t dot = topic.find('.');
  if (dot != std::string::npos && dot > 0) topic.resize(dot);
  const std::string folder = options.dir + "/" + topic;
  struct stat st;
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    job.Fail(folder, std::strerror(errno));
    return {};
  }
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    job.Fail(folder, "not a directory");
    return {};
  }
  return folder;
}

// The directories files are written in, each opened once for the run (for the calls that
// work relative to it, not to read it).
class Directories {
 public:
  Directories() = default;
  Directories(const Directories&) = delete;
  Directories& operator=(const Directories&) = delete;
  ~Directories() {
    for (const auto& [name, opened] : opened_)
      if (opened.fd >= 0) ::close(opened.fd);
  }
  // The directory's descriptor, a link followed only with `followLink`; -1 with errno set.
  int Open(const std::string& dir, bool followLink) {
    auto [at, added] = opened_.try_emplace(dir);
    if (added) {
      const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
      at->second.fd = ::open(dir.c_str(), flags);
      at->second.error = errno;
    }
    errno = at->second.error;
    return at->second.fd;
  }

 private:
  struct Opened {
    int fd = -1;
    int error = 0;
  };
  std::map<std::string, Opened> opened_;
};

// Works out where the member goes, or fails the job: its folder (-F), a name this run has not
// written yet, a safe file name, the directory opened.
void PrepareJob(FileJob& job, const std::string& file, const ExtractOptions& options,
                std::set<std::string>& written, Directories& directories) {
  const archive::MemberHeader& h = job.entry->header;
  const std::string dir = options.folders ? TopicFolder(file, job, options) : options.dir;
  if (dir.empty()) return;
  job.base = OutputName(ToTerminal(h.Name()));
  job.target = dir + "/" + job.base;
  if (!written.insert(job.target).second) {
    return job.Fail(job.target, "written already from another member; -F keeps topic files apart");
  }
  if (job.base.empty()) return job.Fail(file, ToTerminal(h.Name()) + ": not a safe file name");
  job.dirFd = directories.Open(dir, !options.folders);
  if (job.dirFd < 0) return job.Fail(job.target, std::strerror(errno));
  job.unixTime = platform::UnixFromDosDateTime(h.DateTime());
}

void ShowProgress(ProgressLine& progress, uint32_t visited, const archive::DirList& list,
                  const archive::DirEntry& e) {
  progress.Show(std::to_string(visited) + "/" + std::to_string(list.count) + " " +
                ToTerminal(e.header.Name()));
}

void ReportKept(const std::string& target, const ExtractOptions& options) {
  if (!options.verbosity.quiet) std::fprintf(stderr, "quib: %s: exists, kept\n", target.c_str());
}

// Writes the chosen members as files, unpacked on every core and reported in archive order;
// false when one could not be written.
bool ExtractToFiles(const std::string& file, const archive::DirList& list, Selection& selection,
                    const ExtractOptions& options, std::set<std::string>& written,
                    ProgressLine& progress) {
  std::vector<FileJob> jobs;
  Directories directories;
  uint32_t visited = 0;
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    ++visited;
    if (!selection.Chooses(e->header)) continue;
    FileJob& job = jobs.emplace_back();
    job.entry = e;
    job.visited = visited;
    PrepareJob(job, file, options, written, directories);
  }
  auto makeWork = [&] {
    return [&, decoder = std::make_shared<codec::Decompressor>()](size_t i) {
      if (!jobs[i].finished) ExtractToFile(jobs[i], file, *decoder, options);
    };
  };
  bool ok = true;
  RunInTurn(jobs.size(), makeWork, [&](size_t i) {
    const FileJob& job = jobs[i];
    ShowProgress(progress, job.visited, list, *job.entry);
    if (!job.error.empty()) ReportFileError(job.errorFile, job.error);
    if (job.kept) {
      ReportKept(job.target, options);
    } else if (job.ok && options.verbosity.verbose) {
      std::printf("%s\n", job.target.c_str());  // in UTF-8 already, as the file was named
    }
    ok = ok && job.ok;
  });
  return ok;
}

// Writes the chosen members to standard output one after another; false when one could not be
// written.  Standard output that fails is said once and ends the extraction (`outputLost`).
bool ExtractToStdout(const std::string& file, const archive::DirList& list, Selection& selection,
                     const ExtractOptions& options, ProgressLine& progress, bool& outputLost) {
  bool ok = true;
  uint32_t visited = 0;
  for (const archive::DirEntry* e = list.head; e != nullptr && !outputLost; e = e->next) {
    ++visited;
    if (!selection.Chooses(e->header)) continue;
    ShowProgress(progress, visited, list, *e);
    ok = ExtractMemberToStdout(file, *e, options, outputLost) && ok;
  }
  return ok;
}

// Extracts what the selection chooses from one archive; its exit code.
ExitCode ExtractArchive(const std::string& file, Selection& selection,
                        const ExtractOptions& options, std::set<std::string>& written) {
  archive::DirList list;
  ArchiveScan scan;
  if (Ending end = ScanArchive(file, list, scan)) return *end;

  ProgressLine progress(!options.verbosity.quiet && !options.verbosity.verbose);
  bool outputLost = false;
  const bool ok = options.toStdout
                      ? ExtractToStdout(file, list, selection, options, progress, outputLost)
                      : ExtractToFiles(file, list, selection, options, written, progress);
  progress.Clear();
  archive::CloseArchive();
  if (outputLost) return kExitArchiveError;
  // After the members that could be read: what hid the others.
  const ExitCode scanCode = ReportScan(file, list, scan, ScanProblems(list, scan));
  return ok && scanCode == kExitOk ? kExitOk : kExitArchiveError;
}

// The archives an ARCHIVE operand names: itself, or, as unzip reads a quoted '*.zip', the
// files its wildcards match when no file has the name as given ('~/quib/*.QIB' in quotes, so
// that the NAMEs after it stay apart).  kGoOn, or kExitArchiveError after reporting no match.
Ending ArchivesOf(const std::string& operand, std::vector<std::string>& archives) {
  struct stat st;
  if (operand.find_first_of("*?[") == std::string::npos || ::lstat(operand.c_str(), &st) == 0) {
    archives.push_back(operand);
    return kGoOn;
  }
  glob_t found{};
  const int result = ::glob(operand.c_str(), GLOB_NOSORT, nullptr, &found);
  for (size_t i = 0; result == 0 && i < found.gl_pathc; ++i)
    archives.emplace_back(found.gl_pathv[i]);
  ::globfree(&found);
  std::sort(archives.begin(), archives.end());
  if (archives.empty()) return FileError(operand, "no archive matches");
  return kGoOn;
}

// Reads the options; kGoOn, or the exit code after a usage error.
Ending ReadExtractOptions(ParsedArgs& args, ExtractOptions& options) {
  if (Ending end = ReadVerbosity("extract", args, options.verbosity)) return *end;
  options.toStdout = args.Has("-p");
  options.keep = args.Has("-k") || args.Has("--keep");
  options.unixText = args.Has("--text");
  if (options.toStdout && args.Has("-d")) {
    return UsageError("extract", "-p and -d exclude each other");
  }
  if (options.toStdout && options.keep)
    return UsageError("extract", "-p and -k exclude each other");
  options.folders = args.Has("-F");
  if (options.toStdout && options.folders)
    return UsageError("extract", "-p and -F exclude each other");
  if (args.Has("-d")) options.dir = args.values["-d"];
  if (options.toStdout) return kGoOn;
  return CheckDirectory(options.dir);
}

// What quib search -l prints, ARCHIVE:NAME, names an archive and one member of it: taken apart
// when no file has the whole text as its name.
void SplitSearchCoordinate(std::vector<std::string>& positional) {
  const std::string& first = positional[0];
  const size_t colon = first.rfind(':');
  struct stat st;
  if (colon == std::string::npos || colon == 0 || ::stat(first.c_str(), &st) == 0) return;
  const std::string archivePath = first.substr(0, colon);
  if (::stat(archivePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string name = first.substr(colon + 1);
  positional[0] = archivePath;
  positional.insert(positional.begin() + 1, std::move(name));
}

}  // namespace

ExitCode CmdExtract(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("extract", kHelp, argc, argv,
                                {{"-d,--dir", true},
                                 {"-p,--to-stdout", false},
                                 {"-k,--keep", false},
                                 {"-F,--folders", false},
                                 {"-s,--subject", true},
                                 {"--key", true},
                                 {"--text", false},
                                 QUIB_VERBOSITY_OPTIONS},
                                args))
    return *end;
  if (args.positional.empty()) return UsageError("extract", "expects an ARCHIVE");
  SplitSearchCoordinate(args.positional);
  ExtractOptions options;
  if (Ending end = ReadExtractOptions(args, options)) return *end;

  Selection selection;
  if (Ending end = ReadSelection(args, selection)) return *end;
  std::vector<std::string> archives;
  if (Ending end = ArchivesOf(args.positional[0], archives)) return *end;
  // The files this run wrote, from every archive: a second member of one name is refused,
  // not written over the first.
  std::set<std::string> written;
  ExitCode worst = kExitOk;
  for (const std::string& file : archives) {
    if (archives.size() > 1 && options.verbosity.verbose) {
      std::fprintf(stderr, "%s:\n", file.c_str());
    }
    worst = std::max(worst, ExtractArchive(file, selection, options, written));
  }
  const std::string named = archives.size() == 1 ? archives[0] : args.positional[0];
  if (!ReportUnused(named, selection)) worst = std::max(worst, kExitArchiveError);
  return worst;
}

}  // namespace tools
