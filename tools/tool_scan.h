// Reading an archive as far as it can be read.  quib list, test and extract show, check and
// write every member before a damaged header, and then report what keeps the archive from
// being sound, as tar readers do with a damaged tape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "installer/edition.h"
#include "tools/exit_code.h"

namespace tools {

// What a scan found besides the members themselves.
struct ArchiveScan {
  int64_t fileSize = 0;
  int64_t firstHeader = 0;  // bytes before the first member (a prefix, or a damaged first header)
  // Why the header walk stopped before the end byte; kOk when it got there.
  support::Status walkStatus;
  int64_t stopPosition =
      0;  // where the walk stopped: the end byte, or the header it could not read
  archive::Trailer trailer;  // the defaults when it cannot be read
  support::Status trailerStatus;
  installer::EditionReading edition;  // the edition block before the first member, if any
};

// Resolves ARCHIVE, opens it for reading and reads its directory in archive order as far as
// the header walk goes, then its trailer.  kGoOn with the archive open, or
// kExitArchiveError after reporting a file that cannot be opened or is no archive.
Ending ScanArchive(const std::string& hostPath, archive::DirList& list, ArchiveScan& scan);

// One text for each thing that keeps the scanned archive from being sound: a damaged or cut
// header and how far the walk got, a damaged edition block or other bytes before the first
// member (a sound edition block is no problem), bytes between the end byte
// and the trailer, a missing trailer, a member count the trailer records wrongly.
std::vector<std::string> ScanProblems(const archive::DirList& list, const ArchiveScan& scan);

// Prints the problems as "quib: FILE: problem", then, as a plain note, that more members than
// the trailer's 16-bit count can record were found.  Returns kExitArchiveError when there is a
// problem, otherwise kExitOk.
ExitCode ReportScan(const std::string& file, const archive::DirList& list, const ArchiveScan& scan,
                    const std::vector<std::string>& problems);

}  // namespace tools
