#include "tools/tool_edition.h"

#include <cstdio>

#include "archive/format.h"
#include "installer/image.h"
#include "tools/tool.h"

namespace tools {

int ReadEditionOf(const std::string& hostPath, int64_t offset, installer::EditionReading& reading) {
  // Through the DOS view, which finds names case-blind, as the archive commands do.
  const std::string dos = DosPathOf(hostPath);
  std::vector<uint8_t> head;
  if (installer::ReadBytesAt(dos.empty() ? hostPath : dos, dos.empty(), offset,
                             archive::kFirstHeaderWindow, head) != 0) {
    return FileError(hostPath, "cannot read");
  }
  reading = installer::ReadEditionBlock(head);
  if (reading.Refused()) {
    // The message may quote the block's bytes: shown as their code-page-437 glyphs, so that
    // a control byte among them can neither break the line nor reach the terminal.
    return FileError(hostPath, ToTerminal(installer::EditionBlockMessage(reading)));
  }
  return 0;
}

void PrintEdition(const installer::Edition& edition, std::string_view note) {
  std::printf("Edition: %s (%s)%.*s\n", edition.tag.c_str(), ToTerminal(edition.month).c_str(),
              static_cast<int>(note.size()), note.data());
  if (edition.obsolete.empty()) std::printf("Obsolete: none\n");
  for (const installer::ObsoleteRow& row : edition.obsolete) {
    std::printf("Obsolete: %-12s %s\n", ToTerminal(row.topicFile).c_str(),
                installer::KeyText(row.key).c_str());
  }
}

}  // namespace tools
