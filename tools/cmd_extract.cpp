// quib extract [-k] [-F] [--text] [-q | -v] [-d DIR | -p] [-s SUBJECT] [--key KEY] ARCHIVE
// [NAME...]
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "archive/archive.h"
#include "platform/dosfs.h"
#include "tools/commands.h"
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

// Writes everything or reports errno.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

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

// Unpacks the member into `out`; its archive status.
uint16_t UnpackMember(const archive::DirEntry& e, MemberOutput& out) {
  archive::SetOutputSink([&out](const uint8_t* bytes, uint16_t count) { out.Put(bytes, count); });
  archive::SetArchiveStatus(0);
  const uint16_t status = archive::ExtractMember(e);
  out.Finish();
  return status;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Gives the finished temporary file the target's name: renamed over it, or with -k linked to
// it only when no file of that name exists.  False with errno set; `kept` when -k found one.
bool PlaceFile(const std::string& temp, const std::string& target, bool keep, bool& kept) {
  kept = false;
  if (!keep) return rename(temp.c_str(), target.c_str()) == 0;
  if (link(temp.c_str(), target.c_str()) == 0) return unlink(temp.c_str()), true;
  if (errno == EEXIST) {
    kept = true;
    unlink(temp.c_str());
    return true;
  }
  // A file system without hard links: the name is checked, then taken.
  if (Exists(target)) {
    kept = true;
    unlink(temp.c_str());
    return true;
  }
  return rename(temp.c_str(), target.c_str()) == 0;
}

void ReportKept(const std::string& target, const ExtractOptions& options) {
  if (!options.verbosity.quiet) std::fprintf(stderr, "quib: %s: exists, kept\n", target.c_str());
}

// Extracts one member into DIR through a temporary file that takes the name only when the
// member is sound.  Prints its own errors; returns false after one.
bool ExtractToFile(const std::string& file, const archive::DirEntry& e, const std::string& dir,
                   const ExtractOptions& options) {
  const std::string display = ToTerminal(e.header.Name());
  // Member names are code page 437; the file is named in the host's UTF-8.
  const std::string base = OutputName(ToTerminal(e.header.Name()));
  if (base.empty()) {
    ReportFileError(file, display + ": not a safe file name");
    return false;
  }
  const std::string target = dir + "/" + base;
  if (options.keep && Exists(target)) return ReportKept(target, options), true;
  // Only a regular file is replaced: a link, a device or a FIFO of that name stays as it is.
  if (CheckNamedOutput(target)) return false;
  std::string temp = options.dir + "/." + base + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    ReportFileError(target, std::strerror(errno));
    return false;
  }
  MemberOutput out(fd, options.unixText);
  const uint16_t status = UnpackMember(e, out);
  int writeErrno = out.Error();
  bool ok = status == 0 && writeErrno == 0;
  if (ok) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const int64_t unixTime = platform::UnixFromDosDateTime(e.header.DateTime());
    timespec times[2] = {{static_cast<time_t>(unixTime), 0}, {static_cast<time_t>(unixTime), 0}};
    futimens(fd, times);
  }
  if (close(fd) != 0 && ok) {
    writeErrno = errno;
    ok = false;
  }
  bool kept = false;
  if (ok && !PlaceFile(temp, target, options.keep, kept)) {
    writeErrno = errno;
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    if (status != 0) {
      ReportFileError(file, display + ": " + StatusText(status));
    } else {
      ReportFileError(target, std::strerror(writeErrno));
    }
    return false;
  }
  if (kept) {
    ReportKept(target, options);
  } else if (options.verbosity.verbose) {
    std::printf("%s\n", ToTerminal(target).c_str());
  }
  return true;
}

// False when the member could not be written; `outputLost` then tells whether standard output
// itself failed (a full device, a closed pipe), which every later member would meet too.
bool ExtractToStdout(const std::string& file, const archive::DirEntry& e,
                     const ExtractOptions& options, bool& outputLost) {
  FlushOutput();
  MemberOutput out(STDOUT_FILENO, options.unixText);
  const uint16_t status = UnpackMember(e, out);
  if (status != 0) {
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
      ReportStatusError(file + ": " + selection.names[i], archive::kStatusFileNotFound);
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
// reporting a failure.
std::string TopicFolder(const std::string& file, const archive::DirEntry& e,
                        const ExtractOptions& options) {
  std::string topic = OutputName(ToTerminal(e.header.Topic()));
  if (topic.empty()) topic = OutputName(file == kStandardStream ? "STDIN" : file);
  for (char& c : topic)
    c = static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  const size_t dot = topic.find('.');
  if (dot != std::string::npos && dot > 0) topic.resize(dot);
  const std::string folder = options.dir + "/" + topic;
  struct stat st;
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    ReportFileError(folder, std::strerror(errno));
    return {};
  }
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    ReportFileError(folder, "not a directory");
    return {};
  }
  return folder;
}

// Extracts what the selection chooses from one archive; its exit code.  Standard output that
// fails is said once and ends the extraction.
ExitCode ExtractArchive(const std::string& file, Selection& selection,
                        const ExtractOptions& options, std::set<std::string>& written) {
  archive::DirList list;
  ArchiveScan scan;
  if (Ending end = ScanArchive(file, list, scan)) return *end;

  bool ok = true;
  ProgressLine progress(!options.verbosity.quiet && !options.verbosity.verbose);
  uint32_t visited = 0;
  bool outputLost = false;  // standard output failed: said once, and the extraction stops
  for (const archive::DirEntry* e = list.head; e != nullptr && !outputLost; e = e->next) {
    ++visited;
    if (!selection.Chooses(e->header)) continue;
    progress.Show(std::to_string(visited) + "/" + std::to_string(list.count) + " " +
                  ToTerminal(e->header.Name()));
    if (options.toStdout) {
      ok = ExtractToStdout(file, *e, options, outputLost) && ok;
      continue;
    }
    const std::string dir = options.folders ? TopicFolder(file, *e, options) : options.dir;
    const std::string target = dir + "/" + OutputName(ToTerminal(e->header.Name()));
    if (dir.empty()) {
      ok = false;
    } else if (!written.insert(target).second) {
      ReportFileError(target, "written already from another member; -F keeps topic files apart");
      ok = false;
    } else {
      ok = ExtractToFile(file, *e, dir, options) && ok;
    }
  }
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
