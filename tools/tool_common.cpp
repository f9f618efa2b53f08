#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "archive/archive.h"
#include "archive/methods.h"
#include "installer/image.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/locks.h"
#include "platform/runtime.h"
#include "tools/tool.h"

namespace tools {

namespace {

constexpr uint16_t kErrTooManyOpenFiles = 4;
constexpr uint16_t kErrWriteProtected = 150;

}  // namespace

// The private directory that holds standard input's copy and output files, and what it holds.
struct Spool {
  std::string dir;
  std::vector<std::string> files;
  std::string input;
  bool inputRead = false;
};

struct Session::State {
  Spool spool;
  // The installers that reading commands were given, by the name given, with their sizes.
  std::map<std::string, CarriedPacket> carriedPackets;
  // The directory of the archive the command changes, held until the command ends.
  platform::DirectoryLock updateLock;
  // The errno of the first failed write to standard output; 0 while every write went well.
  int outputError = 0;
};

namespace {

Session::State* current = nullptr;

// Removes the spool's files and directory; runs at every ending, more than once harmlessly.
void RemoveSpool() {
  if (current == nullptr) return;
  Spool& s = current->spool;
  for (const std::string& f : s.files)
    ::unlink(f.c_str());
  s.files.clear();
  if (!s.dir.empty()) ::rmdir(s.dir.c_str());
  s.dir.clear();
}

int& OutputError() {
  return Session::Current().outputError;
}

}  // namespace

Session::Session() : state_(std::make_unique<State>()) {
  current = state_.get();
}

Session::~Session() {
  RemoveSpool();
  current = nullptr;
}

Session::State& Session::Current() {
  return *current;
}

void FlushOutput() {
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && OutputError() == 0) {
    OutputError() = errno != 0 ? errno : EIO;
  }
}

ExitCode FinishOutput(ExitCode code) {
  FlushOutput();
  if (OutputError() == 0) return code;
  ReportFileError("standard output", std::strerror(OutputError()));
  return code != kExitOk ? code : kExitArchiveError;
}

ExitCode UsageError(std::string_view command, std::string_view message) {
  std::fprintf(stderr, "quib %.*s: %.*s\nTry 'quib %.*s --help'.\n",
               static_cast<int>(command.size()), command.data(), static_cast<int>(message.size()),
               message.data(), static_cast<int>(command.size()), command.data());
  return kExitUsage;
}

void ReportFileError(std::string_view file, std::string_view message) {
  std::fprintf(stderr, "quib: %.*s: %.*s\n", static_cast<int>(file.size()), file.data(),
               static_cast<int>(message.size()), message.data());
}

ExitCode FileError(std::string_view file, std::string_view message) {
  ReportFileError(file, message);
  return kExitArchiveError;
}

std::string StatusText(support::Status status) {
  // The archive library's messages are the DOS system's; quib speaks as Unix tools do where
  // the condition is one they name.
  switch (status.Code() % 10000) {
    case support::Status::kNotArchive:
      return "not an archive";
    case platform::kErrAccessDenied:
      return "Permission denied";
    case platform::kErrDiskFull:
      return "No space left on device";
    case kErrWriteProtected:
      return "Read-only file system";
    case kErrTooManyOpenFiles:
      return "Too many open files";
    case platform::kErrDeviceWrite:
    case platform::kErrDeviceRead:
      return "Input/output error";
    case support::Status::kFileRenamed:
      return "replaced by another file while it was being rewritten; nothing written";
    default:
      return archive::StatusMessage(status);
  }
}

std::string TrailerStatusText(support::Status status) {
  if (status == support::Status::kNotArchive) return "none at the end of the file";
  return StatusText(status);
}

void ReportStatusError(std::string_view file, support::Status status) {
  ReportFileError(file, StatusText(status));
}

ExitCode StatusError(std::string_view file, support::Status status) {
  return FileError(file, StatusText(status));
}

Ending CheckInputFile(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) {
    return StatusError(hostPath, errno == ENOENT
                                     ? support::Status::kFileNotFound
                                     : archive::Status(platform::DosErrorFromErrno(errno, true)));
  }
  if (S_ISDIR(st.st_mode)) return FileError(hostPath, "is a directory");
  if (access(hostPath.c_str(), R_OK) != 0) {
    return StatusError(hostPath, archive::Status::kAccessDenied);
  }
  return kGoOn;
}

Ending CheckDirectory(const std::string& hostDir) {
  struct stat st;
  if (stat(hostDir.c_str(), &st) != 0) return FileError(hostDir, "no such directory");
  if (!S_ISDIR(st.st_mode)) return FileError(hostDir, "not a directory");
  return kGoOn;
}

std::string OutputKindOf(uint32_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string OutputKind(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return {};
  return OutputKindOf(st.st_mode);
}

std::string NotRegularOutput(std::string_view kind) {
  return "is " + std::string(kind) + ", not a regular file; nothing written";
}

Ending CheckNamedOutput(const std::string& hostPath) {
  const std::string kind = OutputKind(hostPath);
  if (kind.empty()) return kGoOn;
  return FileError(hostPath, NotRegularOutput(kind));
}

std::string WorkParentFor(const std::string& hostOutput) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path parent = fs::absolute(fs::path(hostOutput), ec).parent_path();
  const fs::path real = fs::canonical(parent, ec);
  struct stat st;
  const bool devices = !ec && (real == "/dev" || real.string().rfind("/dev/", 0) == 0);
  if (!ec && !devices && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      access(real.c_str(), W_OK) == 0) {
    return {};
  }
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return DosDirectoryOf(temp.string(), kWorkRoom);
}

namespace {

// The host path made absolute, "." and ".." resolved as the DOS view resolves them.
std::filesystem::path NormalHostPath(std::string_view hostPath) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(hostPath), ec);
  return p.lexically_normal();
}

bool DosPathFits(const std::string& dos, size_t room) {
  return !dos.empty() && dos.size() + room <= archive::kPathCapacity;
}

}  // namespace

std::string DosPathOf(std::string_view hostPath) {
  std::string dos = platform::FromHostPath(hostPath);
  if (!DosPathFits(dos, 0)) {
    // Too long as a DOS path, or on no drive: a directory above the file gets a drive of its
    // own, the highest under which it fits.
    if (platform::MapPrivateDriveFor(NormalHostPath(hostPath).string()) != 0) {
      dos = platform::FromHostPath(hostPath);
    }
  }
  // Keep the case the user gave the last name in, so that a file created under it (a new
  // archive) is named as typed; DOS names compare case-blind, so nothing else changes.
  const size_t slash = hostPath.find_last_of('/');
  const std::string_view base =
      slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
  const size_t cut = dos.find_last_of("\\:");
  std::string typed;
  if (base.empty() || cut == std::string::npos || !platform::Utf8ToCp437(base, typed)) return dos;
  // As typed when it names the same file (an alias shown for it among look-alikes included).
  const std::string asTyped = dos.substr(0, cut + 1) + typed;
  std::string host;
  if (platform::SameDosName(std::string_view(dos).substr(cut + 1), typed) ||
      (platform::ToHostPath(asTyped, host) == 0 && host == NormalHostPath(hostPath).string())) {
    dos = asTyped;
  }
  return dos;
}

std::string DosDirectoryOf(std::string_view hostDir, size_t room) {
  std::string dos = platform::FromHostPath(hostDir);
  if (DosPathFits(dos, room)) return dos;
  if (platform::MapPrivateDriveFor(NormalHostPath(hostDir).string(), room) == 0) return dos;
  return platform::FromHostPath(hostDir);
}

void EnterCurrentDirectory(const std::string& hostCwd) {
  if (hostCwd.empty() || DosPathFits(platform::FromHostPath(hostCwd), kWorkRoom)) return;
  if (const char drive = platform::MapPrivateDrive(hostCwd)) platform::SelectDrive(drive);
}

Ending ResolveDosPath(const std::string& hostPath, std::string& dosPath) {
  dosPath = DosPathOf(hostPath);
  if (DosPathFits(dosPath, 0)) return kGoOn;
  std::error_code ec;
  if (!std::filesystem::is_directory(NormalHostPath(hostPath).parent_path(), ec)) {
    return StatusError(hostPath, support::Status::kPathNotFound);
  }
  if (dosPath.empty()) return FileError(hostPath, "not on any drive of the DOS view");
  return FileError(hostPath, "path longer than 79 characters as a DOS path");
}

std::string ToTerminal(std::string_view cp437) {
  return platform::Cp437ToUtf8(cp437);
}

bool FromTerminal(std::string_view utf8, std::string& cp437) {
  return platform::Utf8ToCp437(utf8, cp437);
}

namespace {

archive::Status OpenExisting(const std::string& dosPath, bool forUpdate) {
  const archive::Status status =
      forUpdate ? archive::OpenArchive(dosPath) : archive::OpenArchiveForReading(dosPath);
  // The size is the open file's: the name may lead to another file by now.
  int64_t size = -1;
  if (!archive::ArchiveIsOpen() || archive::ArchiveFileSize(size) != 0) size = -1;
  // A 0-byte file holds nothing to lose (an archive whose making was cut off): a command that
  // changes it takes it for absent and makes the archive anew.
  if (forUpdate && status == support::Status::kNotArchive && size == 0) {
    archive::CloseArchive();
    return support::Status::kFileNotFound;
  }
  if (status != support::Status::kNotArchive || archive::FirstHeaderPosition() != 0) return status;
  // The file starts with the end byte.  It is an archive without members when that byte is
  // all it holds, or is followed by one trailer and nothing else; any other file starting
  // with a zero byte is not an archive, and nothing may write to it as one.
  if (size < 0) return status;
  archive::SetArchiveStatus(support::Status::kOk);
  if (size == static_cast<int64_t>(1 + archive::kTrailerSize)) {
    archive::Trailer trailer;
    archive::ReadTrailer(trailer);
  } else if (size != 1) {
    archive::SetArchiveStatus(status);
  }
  return archive::ArchiveStatus();
}

}  // namespace

support::Status OpenForReading(const std::string& dosPath) {
  return OpenExisting(dosPath, false);
}

support::Status OpenForUpdate(const std::string& dosPath) {
  // The command changes the archive: no other writer of this system may work in its directory
  // until the command ends.  One that does is waited for, which is said once.
  platform::DirectoryLock& lock = Session::Current().updateLock;
  const std::string dir = platform::DirectoryOf(dosPath);
  uint32_t holder = 0;
  if (!lock.Held() && lock.Lock(dir, false, &holder) == platform::kErrLocked) {
    std::fprintf(stderr, "quib: waiting for %s, which is changing %s\n",
                 holder != 0 ? ("process " + std::to_string(holder)).c_str() : "another process",
                 dir.c_str());
    lock.Lock(dir, true);
  }
  return OpenExisting(dosPath, true);
}

namespace {

Spool& TheSpool() {
  return Session::Current().spool;
}

// A new file in the spool directory, made on first use; "" after reporting a failure.
std::string NewSpoolFile(const char* name) {
  Spool& s = TheSpool();
  if (s.dir.empty()) {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "quib-XXXXXX").string();
    if (ec || ::mkdtemp(tmpl.data()) == nullptr) {
      ReportFileError(kStandardStream,
                      std::string("cannot make a temporary directory: ") + std::strerror(errno));
      return {};
    }
    s.dir = tmpl;
    std::atexit(RemoveSpool);
    platform::AddExitStep(RemoveSpool);
  }
  std::string file = s.dir + "/" + name + std::to_string(s.files.size());
  s.files.push_back(file);
  return file;
}

// Copies everything from one descriptor to another; false with errno set on a failure.
bool CopyDescriptor(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno != EINTR) return false;
      platform::PollBreak();  // a Ctrl-C while standard input waits ends here
      continue;
    }
    if (!WriteAll(to, buffer, static_cast<size_t>(got))) return false;
  }
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t put = ::write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

const std::string& StandardInputFile() {
  Spool& s = TheSpool();
  if (s.inputRead) return s.input;
  s.inputRead = true;
  const std::string file = NewSpoolFile("STDIN");
  if (file.empty()) return s.input;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const bool copied = fd >= 0 && CopyDescriptor(STDIN_FILENO, fd);
  const int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && copied) {
    ReportFileError(kStandardStream, std::strerror(errno));
  } else if (!copied) {
    ReportFileError(kStandardStream, std::strerror(error));
  } else {
    s.input = file;
  }
  return s.input;
}

std::string StandardOutputFile() {
  return NewSpoolFile("STDOUT");
}

bool CopyToStandardOutput(const std::string& hostPath) {
  FlushOutput();
  const int fd = ::open(hostPath.c_str(), O_RDONLY);
  if (fd < 0) return ReportFileError(hostPath, std::strerror(errno)), false;
  const bool copied = CopyDescriptor(fd, STDOUT_FILENO);
  const int error = errno;
  ::close(fd);
  if (!copied) ReportFileError("standard output", std::strerror(error));
  return copied;
}

namespace {

std::map<std::string, CarriedPacket>& CarriedPackets() {
  return Session::Current().carriedPackets;
}

// True when the host file is an installer program with a packet behind its image.  An archive
// whose first header happens to start with "MZ" is no program: its method id follows at byte 2.
bool IsInstaller(const std::string& hostPath, CarriedPacket& carried) {
  const installer::ImageSizes sizes = installer::ReadImageSizeHost(hostPath);
  if (sizes.imageSize <= 0 || sizes.fileSize <= sizes.imageSize) return false;
  std::vector<uint8_t> head;
  if (installer::ReadBytesAt(hostPath, true, 0, 4, head) != 0 || head.size() < 4) return false;
  const bool elf = head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  const bool mz = head[0] == 'M' && head[1] == 'Z' && head[2] != '-';
  if (!elf && !mz) return false;
  carried.imageSize = sizes.imageSize;
  carried.fileSize = sizes.fileSize;
  return true;
}

// A private copy of the packet behind an installer's image; "" after reporting a failure.
std::string CopyCarriedPacket(const std::string& hostPath, const CarriedPacket& carried) {
  const std::string copy = NewSpoolFile("PACKET");
  if (copy.empty()) return copy;
  const int in = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW);
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  bool copied = in >= 0 && out >= 0 && ::lseek(in, carried.imageSize, SEEK_SET) >= 0 &&
                CopyDescriptor(in, out);
  const int error = errno;
  if (in >= 0) ::close(in);
  if (out >= 0 && ::close(out) != 0) copied = false;
  if (copied) return copy;
  ReportFileError(hostPath,
                  std::string("cannot copy the installer's packet: ") + std::strerror(error));
  return {};
}

}  // namespace

bool CarriedPacketOf(const std::string& hostPath, CarriedPacket& carried) {
  const auto found = CarriedPackets().find(hostPath);
  if (found == CarriedPackets().end()) return false;
  carried = found->second;
  return true;
}

Ending ArchiveFileOf(const std::string& hostPath, std::string& file, bool forUpdate) {
  file = hostPath;
  if (hostPath == kStandardStream) {
    file = StandardInputFile();
    if (file.empty()) return kExitArchiveError;
  } else {
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return FileError(hostPath, "is a directory");
    }
    // A FIFO, device or socket is never an archive (and reading a FIFO could wait for ever).
    if (stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return FileError(hostPath, "not a regular file");
    }
  }
  CarriedPacket carried;
  if (!IsInstaller(file, carried)) return kGoOn;
  // An installer is read as the packet behind its program image.
  if (forUpdate) {
    return FileError(hostPath,
                     "an installer cannot be changed; change its packet and make the "
                     "installer again");
  }
  file = CopyCarriedPacket(file, carried);
  if (file.empty()) return kExitArchiveError;
  CarriedPackets()[hostPath] = carried;
  return kGoOn;
}

// An archive named without extension is made with ".LZH" (the archive library's rule): the
// name finds it again when no file has the name as given.
void AddDefaultExtension(std::string& dosPath) {
  const size_t cut = dosPath.find_last_of("\\:");
  if (dosPath.find('.', cut == std::string::npos ? 0 : cut) != std::string::npos) return;
  platform::FoundEntry entry;
  if (platform::GetEntryInfo(dosPath, entry) == 0) return;
  const std::string withExtension = dosPath + std::string(archive::kDefaultExtension);
  if (platform::GetEntryInfo(withExtension, entry) == 0 && entry.isRegular) dosPath = withExtension;
}

Ending ResolveArchivePath(const std::string& hostPath, std::string& dosPath, bool forUpdate) {
  if (hostPath != kStandardStream) {
    if (Ending end = ResolveDosPath(hostPath, dosPath)) return *end;
    AddDefaultExtension(dosPath);
  }
  std::string file;
  if (Ending end = ArchiveFileOf(hostPath, file, forUpdate)) return *end;
  if (file == hostPath) return kGoOn;
  return ResolveDosPath(file, dosPath);
}

Ending ReadVerbosity(const char* command, const ParsedArgs& args, Verbosity& verbosity) {
  verbosity.quiet = args.Has("-q") || args.Has("--quiet");
  verbosity.verbose = args.Has("-v") || args.Has("--verbose");
  if (verbosity.quiet && verbosity.verbose)
    return UsageError(command, "-q and -v exclude each other");
  return kGoOn;
}

namespace {

// Work shorter than this shows no progress line.
constexpr int64_t kProgressDelayMs = 1000;
constexpr size_t kProgressWidth = 79;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long work runs before its progress line appears: kProgressDelayMs, or for tests the
// milliseconds QUIB_TEST_PROGRESS_AFTER_MS gives.
int64_t ProgressDelayMs() {
  const char* text = std::getenv("QUIB_TEST_PROGRESS_AFTER_MS");
  if (text == nullptr || *text == '\0') return kProgressDelayMs;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  return *end == '\0' && ms >= 0 ? ms : kProgressDelayMs;
}

}  // namespace

ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled && ::isatty(STDERR_FILENO) == 1),
      startMs_(NowMs()),
      delayMs_(ProgressDelayMs()) {}

void ProgressLine::Show(std::string_view text) {
  if (!enabled_ || NowMs() - startMs_ < delayMs_) return;
  // Cut at a character boundary: a UTF-8 continuation byte never starts a character.
  size_t end = 0, columns = 0;
  while (end < text.size() && columns < kProgressWidth) {
    ++end;
    while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
      ++end;
    ++columns;
  }
  std::fprintf(stderr, "\r\033[K%.*s", static_cast<int>(end), text.data());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

std::string CutToWidth(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  if (width < 3) return std::string(text.substr(0, width));
  return std::string(text.substr(0, width - 3)) + "...";
}

std::string CountOf(uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string UnreadNote(uint64_t unread) {
  return unread == 0 ? "" : "; " + CountOf(unread, "archive") + " could not be read";
}

}  // namespace tools

namespace tools {

Ending RefuseStandardInput(const std::string& hostPath) {
  if (hostPath != kStandardStream) return kGoOn;
  return FileError(hostPath, "an archive on standard input cannot be changed; name its file");
}

Ending LoadArchive(const std::string& hostPath, archive::DirList& list, bool forUpdate) {
  if (forUpdate) {
    if (Ending end = RefuseStandardInput(hostPath)) return *end;
  }
  std::string dos;
  if (Ending end = ResolveArchivePath(hostPath, dos, forUpdate)) return *end;
  if (const archive::Status status = OpenExisting(dos, forUpdate); status.Failed()) {
    return StatusError(hostPath, status);
  }
  archive::NameList all;
  archive::ReadDirectory(list, all);
  const archive::Status status = archive::ArchiveStatus();
  if (status.Failed() && status != support::Status::kNoMembers)
    return StatusError(hostPath, status);
  archive::SetArchiveStatus(support::Status::kOk);
  return kGoOn;
}

Ending AddMasks(const char* command, const std::vector<std::string>& names,
                archive::NameList& masks) {
  for (const std::string& n : names) {
    std::string mask;
    if (!FromTerminal(n, mask)) return UsageError(command, "'" + n + "' is not code page 437");
    if (!archive::AddMask(masks, mask)) return UsageError(command, "'" + n + "' is too long");
  }
  return kGoOn;
}

std::string FormatDateTime(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9),
                (date >> 5) & 15u, date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
  return text;
}

}  // namespace tools
