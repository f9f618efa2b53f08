#include "tools/tool_scan.h"

#include <cstdio>

#include "archive/format.h"
#include "tools/tool.h"

namespace tools {

namespace {

// The largest member count the trailer's 16-bit field holds.
constexpr uint32_t kTrailerCountLimit = 0xFFFF;

// Where the walk after the last entry of `list` went on: the end of that member's data, or the
// first header when the list is empty.
int64_t PositionAfter(const archive::DirList& list, int64_t firstHeader) {
  if (list.tail == nullptr) return firstHeader;
  return list.tail->dataPosition + static_cast<int64_t>(list.tail->header.PackedSize());
}

std::string WalkProblem(const archive::DirList& list, const ArchiveScan& scan) {
  const std::string where = "member header at byte " + std::to_string(scan.stopPosition) +
                            ", after " + CountOf(list.count, "member") + ": ";
  if (scan.stopPosition >= scan.fileSize) {
    return where + "beyond the end of the file (" + CountOf(scan.fileSize, "byte") + ")";
  }
  return where + StatusText(scan.walkStatus);
}

// The trailer is the last 129 bytes and follows the end byte directly.  Returns "" when it
// does, or when there is no trailer at all (reported from its read status).
std::string TrailerPlacementProblem(const ArchiveScan& scan) {
  const int64_t afterEndByte = scan.stopPosition + 1;
  if (scan.trailerStatus.Failed() || scan.fileSize <= afterEndByte) return {};
  const int64_t gap = scan.fileSize - afterEndByte - static_cast<int64_t>(archive::kTrailerSize);
  if (gap > 0) {
    return CountOf(static_cast<uint64_t>(gap), "byte") + (gap == 1 ? " stands" : " stand") +
           " between the end byte and the trailer";
  }
  if (gap < 0) return "the trailer overlaps the members";
  return {};
}

}  // namespace

Ending ScanArchive(const std::string& hostPath, archive::DirList& list, ArchiveScan& scan) {
  std::string dos;
  if (Ending end = ResolveArchivePath(hostPath, dos)) return *end;
  if (const archive::Status status = OpenForReading(dos); status.Failed()) {
    archive::CloseArchive();
    return StatusError(hostPath, status);
  }
  // Everything is asked of the file opened: its name may lead to a new file by now (a rewrite
  // renamed over it), whose size would not be this file's.
  int64_t size = 0;
  if (archive::ArchiveFileSize(size) == 0) scan.fileSize = size;
  scan.firstHeader = archive::FirstHeaderPosition();
  std::vector<uint8_t> head;
  if (scan.firstHeader > 0 &&
      archive::ReadArchiveBytes(0, archive::kFirstHeaderWindow, head) == 0) {
    scan.edition = installer::ReadEditionBlock(head);
  }
  archive::NameList all;
  archive::ReadDirectory(list, all);
  scan.walkStatus = archive::ArchiveStatus();
  if (scan.walkStatus == support::Status::kNoMembers) scan.walkStatus = support::Status::kOk;
  scan.stopPosition = PositionAfter(list, scan.firstHeader);
  archive::SetArchiveStatus(support::Status::kOk);
  archive::ReadTrailer(scan.trailer);
  scan.trailerStatus = archive::ArchiveStatus();
  archive::SetArchiveStatus(support::Status::kOk);
  return kGoOn;
}

std::vector<std::string> ScanProblems(const archive::DirList& list, const ArchiveScan& scan) {
  std::vector<std::string> problems;
  if (scan.walkStatus.Failed()) problems.push_back(WalkProblem(list, scan));
  const installer::EditionReading& edition = scan.edition;
  if (edition.Refused()) {
    problems.push_back(ToTerminal(installer::EditionBlockMessage(edition)));
  } else if (scan.firstHeader > 0 && edition.state != installer::BlockState::Sound) {
    // Bytes the reader skips: a prefix, or a first member whose header is damaged.  A packet's
    // sound edition block is the one prefix that belongs there.
    problems.push_back(CountOf(static_cast<uint64_t>(scan.firstHeader), "byte") +
                       (scan.firstHeader == 1 ? " stands" : " stand") + " before the first member");
  }
  if (scan.walkStatus.Ok()) {
    if (std::string placement = TrailerPlacementProblem(scan); !placement.empty()) {
      problems.push_back(placement);
    }
  }
  if (scan.trailerStatus.Failed()) {
    problems.push_back("trailer: " + TrailerStatusText(scan.trailerStatus));
  } else if (scan.walkStatus.Ok() &&
             scan.trailer.MemberCount() != static_cast<uint16_t>(list.count)) {
    problems.push_back("trailer records " + CountOf(scan.trailer.MemberCount(), "member") + ", " +
                       std::to_string(list.count) + " found");
  }
  return problems;
}

ExitCode ReportScan(const std::string& file, const archive::DirList& list, const ArchiveScan& scan,
                    const std::vector<std::string>& problems) {
  for (const std::string& p : problems)
    ReportFileError(file, p);
  if (list.count > kTrailerCountLimit && scan.trailerStatus.Ok()) {
    std::fprintf(stderr,
                 "quib: %s: note: %u members, more than the 65535 that the trailer's count "
                 "can record; it records %u\n",
                 file.c_str(), static_cast<unsigned>(list.count),
                 static_cast<unsigned>(scan.trailer.MemberCount()));
  }
  return problems.empty() ? kExitOk : kExitArchiveError;
}

}  // namespace tools
