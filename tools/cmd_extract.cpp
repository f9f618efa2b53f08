// quib extract [-d DIR] [-p] ARCHIVE [NAME...]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "platform/dosfs.h"
#include "tools/commands.h"
#include "tools/tool.h"
#include "tools/tool_scan.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib extract [-d DIR] ARCHIVE [NAME...]\n"
    "       quib extract -p ARCHIVE [NAME...]\n"
    "Unpacks the members of ARCHIVE that the NAMEs (wildcards * and ? allowed)\n"
    "select, all of them when no NAME is given, and writes each as a file in DIR\n"
    "(default: the current directory) with the member's date and time.  Only the\n"
    "file-name part of a stored name is used, so nothing is ever written outside\n"
    "DIR.  A member that fails its CRC check leaves no file.  With -p the unpacked\n"
    "bytes go to standard output instead.  A damaged member header ends the walk:\n"
    "the members before it are written, then the damage is reported (exit status 1).\n";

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

// The file name a member is written as: the part after the last '\', '/' or ':'; "" when that
// is not a safe name.
std::string OutputName(std::string_view member) {
  size_t cut = member.find_last_of("\\/:");
  std::string_view base = cut == std::string_view::npos ? member : member.substr(cut + 1);
  if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string_view::npos) {
    return {};
  }
  return std::string(base);
}

// Extracts one member into DIR through a temporary file that takes the name only when the
// member is sound.  Prints its own errors; returns false after one.
bool ExtractToFile(const std::string& file, const archive::DirEntry& e, const std::string& dir) {
  const std::string display = ToTerminal(e.header.Name());
  const std::string base = OutputName(e.header.Name());
  if (base.empty()) {
    FileError(file, display + ": not a safe file name");
    return false;
  }
  const std::string target = dir + "/" + base;
  std::string temp = dir + "/." + base + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    FileError(target, std::strerror(errno));
    return false;
  }
  int writeErrno = 0;
  archive::SetOutputSink([fd, &writeErrno](const uint8_t* bytes, uint16_t count) {
    if (writeErrno == 0 && !WriteAll(fd, bytes, count)) writeErrno = errno;
  });
  archive::SetArchiveStatus(0);
  const uint16_t status = archive::ExtractMember(e);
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
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    writeErrno = errno;
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    if (status != 0) {
      FileError(file, display + ": " + StatusText(status));
    } else {
      FileError(target, std::strerror(writeErrno));
    }
    return false;
  }
  return true;
}

bool ExtractToStdout(const std::string& file, const archive::DirEntry& e) {
  int writeErrno = 0;
  archive::SetOutputSink([&writeErrno](const uint8_t* bytes, uint16_t count) {
    if (writeErrno == 0 && !WriteAll(STDOUT_FILENO, bytes, count)) writeErrno = errno;
  });
  archive::SetArchiveStatus(0);
  const uint16_t status = archive::ExtractMember(e);
  if (status != 0) {
    FileError(file, ToTerminal(e.header.Name()) + ": " + StatusText(status));
    return false;
  }
  if (writeErrno != 0) {
    FileError("standard output", std::strerror(writeErrno));
    return false;
  }
  return true;
}

}  // namespace

int RunExtract(int argc, char** argv) {
  ParsedArgs args;
  if (int code = StartCommand("extract", kHelp, argc, argv, {{"-d", true}, {"-p", false}}, args);
      code >= 0)
    return code;
  if (args.positional.empty()) return UsageError("extract", "expects an ARCHIVE");
  const bool toStdout = args.Has("-p");
  if (toStdout && args.Has("-d")) return UsageError("extract", "-p and -d exclude each other");
  std::string dir = args.Has("-d") ? args.values["-d"] : ".";
  if (!toStdout) {
    if (int code = CheckDirectory(dir)) return code;
  }

  archive::NameList masks;
  std::vector<std::string> names(args.positional.begin() + 1, args.positional.end());
  if (int code = AddMasks("extract", names, masks)) return code;
  const std::string& file = args.positional[0];
  archive::DirList list;
  ArchiveScan scan;
  if (int code = ScanArchive(file, list, scan)) return code;

  bool ok = true;
  std::vector<bool> used(names.size(), false);
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    bool selected = masks.head == nullptr;
    size_t i = 0;
    for (const archive::NameNode* m = masks.head; m != nullptr; m = m->next, ++i) {
      if (archive::NodeMatches(*m, e->header.Name())) selected = used[i] = true;
    }
    if (!selected) continue;
    ok = (toStdout ? ExtractToStdout(file, *e) : ExtractToFile(file, *e, dir)) && ok;
  }
  archive::CloseArchive();
  for (size_t i = 0; i < names.size(); ++i) {
    if (!used[i]) {
      StatusError(file + ": " + names[i], archive::kStatusFileNotFound);
      ok = false;
    }
  }
  // After the members that could be read: what hid the others.
  const int scanCode = ReportScan(file, list, scan, ScanProblems(list, scan));
  return ok && scanCode == kExitOk ? kExitOk : kExitArchiveError;
}

}  // namespace tools
