#include "tools/tool_edition.h"

#include <cstdio>

#include "installer/packet.h"
#include "tools/tool.h"

namespace tools {

Ending ReadEditionOf(const std::string& hostPath, int64_t offset,
                     installer::EditionReading& reading) {
  // Through the DOS view, which finds names case-blind, as the archive commands do.
  const std::string dos = DosPathOf(hostPath);
  if (installer::ReadEditionAt(dos.empty() ? hostPath : dos, dos.empty(), offset, reading)
          .Failed()) {
    return FileError(hostPath, "cannot read");
  }
  if (reading.Refused()) return EditionRefused(hostPath, reading);
  return kGoOn;
}

ExitCode EditionRefused(const std::string& hostPath, const installer::EditionReading& reading) {
  // The message may quote the block's bytes: shown as their code-page-437 glyphs, so that a
  // control byte among them can neither break the line nor reach the terminal.
  return FileError(hostPath, ToTerminal(installer::EditionBlockMessage(reading)));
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
