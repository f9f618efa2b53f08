// quib list [-l] ARCHIVE...
#include <algorithm>
#include <cstdio>
#include <string>

#include "archive/archive.h"
#include "tools/commands.h"
#include "tools/tool.h"
#include "tools/tool_edition.h"
#include "tools/tool_scan.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib list [-l] ARCHIVE...\n"
    "Lists the members of each ARCHIVE ('-': standard input), one line each within\n"
    "80 columns: name, original size, date, target topic file and subject (a subject\n"
    "too long for the line is cut short and ends in \"...\"); then the archive's\n"
    "title and the number of members.  A damaged member header ends the listing: the\n"
    "members before it are listed, then the damage is reported, as is a trailer that\n"
    "counts the members wrongly (exit status 1).  A packet's edition block is shown\n"
    "as its edition: tag, month and obsolete snippets (topic file and key).  With\n"
    "several ARCHIVEs each listing follows its name, then one line counts archives\n"
    "and members; the exit status is the worst of them.\n"
    "\n"
    "  -l, --long   every field of every member in full: method, packed size, CRC,\n"
    "               time, attributes, snippet key, author and keywords as well\n";

constexpr size_t kScreenWidth = 80;

// A code-page-437 text padded with blanks to `width` characters (one column each), on the
// right or, for numbers, on the left.
std::string Pad(std::string_view text, size_t width, bool left = false) {
  const std::string fill(text.size() < width ? width - text.size() : 0, ' ');
  return left ? fill + std::string(text) : std::string(text) + fill;
}

std::string TrimRight(std::string line) {
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

// One line of the short listing, in code page 437, cut to the screen width in its subject.  A
// stored name longer than an 8.3 name (the format allows 68 characters) is cut to the column.
std::string ShortLine(std::string_view name, std::string_view size, std::string_view date,
                      std::string_view topic, std::string_view subject) {
  std::string line = Pad(CutToWidth(name, 12), 12) + ' ' + Pad(size, 7, true) + ' ' +
                     Pad(date, 10) + ' ' + Pad(topic, 12) + ' ';
  const size_t room = line.size() < kScreenWidth ? kScreenWidth - line.size() : 0;
  line += CutToWidth(subject, room);
  return TrimRight(line);
}

void PrintShort(const archive::DirList& list) {
  std::printf("%s\n", ShortLine("Name", "Size", "Date", "Topic", "Subject").c_str());
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    const archive::MemberHeader& h = e->header;
    const std::string date = FormatDateTime(h.Date(), h.Time()).substr(0, 10);
    std::printf("%s\n", ToTerminal(ShortLine(h.Name(), std::to_string(h.OriginalSize()), date,
                                             h.Topic(), h.Subject()))
                            .c_str());
  }
}

// "Label:   text", without trailing blanks when the text is empty.
void PrintField(const char* label, std::string_view cp437) {
  std::printf(
      "%s\n",
      ToTerminal(TrimRight(Pad(std::string(label) + ":", 10) + std::string(cp437))).c_str());
}

void PrintLong(const archive::DirList& list) {
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    const archive::MemberHeader& h = e->header;
    char text[96];
    PrintField("Name", h.Name());
    std::snprintf(text, sizeof text, "%.5s, %u bytes, packed %u, CRC %04X",
                  std::string(h.Method()).c_str(), h.OriginalSize(), h.PackedSize(), h.DataCrc());
    PrintField("Method", text);
    std::snprintf(text, sizeof text, "%s, attributes %04X",
                  FormatDateTime(h.Date(), h.Time()).c_str(), h.Attributes());
    PrintField("Date", text);
    std::snprintf(text, sizeof text, "%08X", h.SnippetKey());
    PrintField("Key", text);
    PrintField("Topic", h.Topic());
    PrintField("Subject", h.Subject());
    PrintField("Author", h.Author());
    PrintField("Keywords", h.Keywords());
    std::printf("\n");
  }
}

}  // namespace

namespace {

// Lists one archive; `members` receives the number of members found.  Returns its exit code.
int ListArchive(const std::string& file, bool longForm, uint32_t& members) {
  archive::DirList list;
  ArchiveScan scan;
  members = 0;
  if (int code = ScanArchive(file, list, scan)) return code;
  archive::CloseArchive();

  if (longForm) {
    PrintLong(list);
  } else {
    PrintShort(list);
  }
  // The count is of the members found: the trailer's 16-bit field can disagree or wrap, which
  // the report says.
  std::printf("Title: %s\nMembers: %u\n", ToTerminal(scan.trailer.Title()).c_str(),
              static_cast<unsigned>(list.count));
  CarriedPacket carried;
  const bool isInstaller = CarriedPacketOf(file, carried);
  if (isInstaller) {
    std::printf("Installer: program of %lld bytes carrying this packet of %lld bytes\n",
                static_cast<long long>(carried.imageSize),
                static_cast<long long>(carried.fileSize - carried.imageSize));
  }
  if (scan.edition.state == installer::BlockState::Sound) {
    PrintEdition(scan.edition.edition);
  } else if (isInstaller) {
    PrintEdition(installer::DefaultEdition(), ", the installer's own (no edition block)");
  }
  FlushOutput();
  members = list.count;
  return ReportScan(file, list, scan, ScanProblems(list, scan));
}

}  // namespace

int RunList(int argc, char** argv) {
  ParsedArgs args;
  if (int code = StartCommand("list", kHelp, argc, argv, {{"-l,--long", false}}, args); code >= 0)
    return code;
  if (args.positional.empty()) return UsageError("list", "expects an ARCHIVE");
  const bool longForm = args.Has("-l") || args.Has("--long");
  const bool several = args.positional.size() > 1;
  int worst = kExitOk;
  uint64_t total = 0;
  for (size_t i = 0; i < args.positional.size(); ++i) {
    const std::string& file = args.positional[i];
    if (several) std::printf("%s%s:\n", i > 0 ? "\n" : "", file.c_str());
    uint32_t members = 0;
    worst = std::max(worst, ListArchive(file, longForm, members));
    total += members;
  }
  if (several) {
    std::printf("\n%s, %s\n", CountOf(args.positional.size(), "archive").c_str(),
                CountOf(total, "member").c_str());
  }
  return worst;
}

}  // namespace tools
