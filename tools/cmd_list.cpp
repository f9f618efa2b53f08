// quib list [-l | --full] ARCHIVE...
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/dosfs.h"
#include "tools/commands.h"
#include "tools/tool.h"
#include "tools/tool_edition.h"
#include "tools/tool_scan.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib list [-l | --full] ARCHIVE...\n"
    "Lists the members of each ARCHIVE ('-': standard input; an installer lists the\n"
    "packet it carries), one line each: name, original size, date, the target topic\n"
    "file where it is not ARCHIVE itself, and subject.  On a terminal the lines fit\n"
    "its width (a subject too long is cut short and ends in \"...\"); in a pipe\n"
    "every value is whole (COLUMNS sets a width).  Then the archive's title and the\n"
    "number of members.  A damaged member header ends the listing: the members\n"
    "before it are listed, then the damage is reported, as is a trailer that counts\n"
    "the members wrongly (exit status 1).  A packet's edition block is shown as its\n"
    "edition: tag, month and obsolete snippets (topic file and key).  With several\n"
    "ARCHIVEs each listing follows its name, then one line counts archives and\n"
    "members; the exit status is the worst of them.\n"
    "\n"
    "  -l, --long   also the time, packed size, ratio (packed to original), method\n"
    "               and snippet key, and a line of totals\n"
    "  --full       every field of every member in full, a block each: method,\n"
    "               sizes, CRC, time, attributes, key, topic, subject, author and\n"
    "               keywords\n";

// One column of a listing: its heading, its values (code page 437), numbers on the right.
struct Column {
  std::string heading;
  bool right = false;
  std::vector<std::string> values;
  size_t width = 0;    // at least the heading's; a date or time column its value's
  bool below = false;  // may go on a line of its own under the row (topic, subject)
};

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

// The width the listing may fill: the terminal's on a terminal, COLUMNS when it is set, and
// no limit otherwise (a pipe gets whole values).
size_t OutputWidth() {
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && *columns != '\0') {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0) return static_cast<size_t>(n);
  }
  winsize size{};
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0) {
    return size.ws_col;
  }
  return SIZE_MAX;
}

// The narrowest a name column gets when the line is short of room: an 8.3 name.
constexpr size_t kNarrowName = 12;

// The least room a subject is given on a member's line before the topic and subject go on a
// line of their own below it.
constexpr size_t kLeastSubject = 20;
// The indent of that second line.
constexpr size_t kBelowIndent = 4;

// One line of a row: the columns given, each padded to its width but the last, which is cut
// to `lastRoom` characters ("..." marks the cut).
std::string RenderLine(const std::vector<const Column*>& columns, size_t row, size_t lastRoom) {
  std::string line;
  for (const Column* c : columns) {
    const std::string& text = row == 0 ? c->heading : c->values[row - 1];
    const bool last = c == columns.back();
    line += Pad(CutToWidth(text, last ? std::min(lastRoom, text.size()) : c->width),
                last ? 0 : c->width, c->right) +
            ' ';
  }
  return TrimRight(line);
}

// The room left for the last of the columns within `width` (SIZE_MAX: no limit).
size_t RoomLeft(const std::vector<const Column*>& columns, size_t width, size_t indent = 0) {
  if (width == SIZE_MAX) return SIZE_MAX;
  size_t used = indent;
  for (const Column* c : columns)
    used += c == columns.back() ? 0 : c->width + 1;
  return width > used ? width - used : 0;
}

// Prints the columns as a table within `width`: the first column (the name) gives up its room
// down to an 8.3 name, then the last (the subject) is cut; a value cut short ends in "...".
// When even so the subject would get too little room, the columns marked `below` (topic and
// subject) go on an indented line of their own under each row.
void PrintTable(std::vector<Column>& columns, size_t width) {
  size_t total = 0;
  for (Column& c : columns) {
    c.width = std::max(c.width, c.heading.size());
    for (const std::string& v : c.values)
      c.width = std::max(c.width, v.size());
    total += c.width + 1;
  }
  Column& name = columns.front();
  const Column& last = columns.back();
  total -= last.width + 1;
  if (width != SIZE_MAX && total + last.width > width && name.width > kNarrowName) {
    const size_t over = total + last.width - width;
    name.width -= std::min(over, name.width - kNarrowName);
  }
  std::vector<const Column*> line, above, below;
  for (const Column& c : columns) {
    line.push_back(&c);
    (c.below ? below : above).push_back(&c);
  }
  const bool split = !below.empty() && RoomLeft(line, width) < std::min(last.width, kLeastSubject);
  const std::string indent(kBelowIndent, ' ');
  for (size_t row = 0; row <= name.values.size(); ++row) {
    if (!split) {
      std::printf("%s\n", ToTerminal(RenderLine(line, row, RoomLeft(line, width))).c_str());
      continue;
    }
    std::printf("%s\n", ToTerminal(RenderLine(above, row, RoomLeft(above, width))).c_str());
    const std::string under = RenderLine(below, row, RoomLeft(below, width, kBelowIndent));
    if (!under.empty()) std::printf("%s\n", ToTerminal(indent + under).c_str());
  }
}

// The last part of a host path, upper-cased as a DOS name: what a topic names the archive by.
std::string FileNameOf(const std::string& hostPath) {
  std::string base = hostPath.substr(hostPath.find_last_of('/') + 1);
  for (char& c : base)
    c = static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  return base;
}

// A topic shown where it differs from the archive the member lies in.
bool TopicDiffers(std::string_view topic, const std::string& fileName) {
  std::string upper(topic);
  for (char& c : upper)
    c = static_cast<char>(archive::UpperCase437(static_cast<uint8_t>(c)));
  return !upper.empty() && upper != fileName;
}

std::string Ratio(uint64_t packed, uint64_t original) {
  if (original == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(packed) / original);
  return text;
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

void PrintTableListing(const std::string& file, const archive::DirList& list, bool longForm) {
  const std::string fileName = FileNameOf(file);
  bool anyTopic = false;
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next)
    anyTopic = anyTopic || TopicDiffers(e->header.Topic(), fileName);
  std::vector<Column> columns;
  auto add = [&](const char* heading, bool right, size_t width = 0, bool below = false) {
    columns.push_back({heading, right, {}, width, below});
  };
  add("Name", false);
  add(longForm ? "Original" : "Size", true);
  if (longForm) {
    add("Packed", true);
    add("Ratio", true);
    add("Method", false);
  }
  add("Date", false, 10);
  if (longForm) {
    add("Time", false, 8);
    add("Key", false, 8);
  }
  if (anyTopic) add("Topic", false, 0, true);
  add("Subject", false, 0, true);
  uint64_t packed = 0, original = 0;
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    const archive::MemberHeader& h = e->header;
    const std::string stamp = FormatDateTime(h.Date(), h.Time());
    size_t c = 0;
    columns[c++].values.emplace_back(h.Name());
    columns[c++].values.push_back(std::to_string(h.OriginalSize()));
    if (longForm) {
      columns[c++].values.push_back(std::to_string(h.PackedSize()));
      columns[c++].values.push_back(Ratio(h.PackedSize(), h.OriginalSize()));
      columns[c++].values.emplace_back(h.Method());
    }
    columns[c++].values.push_back(stamp.substr(0, 10));
    if (longForm) {
      columns[c++].values.push_back(stamp.substr(11));
      columns[c++].values.push_back(Hex8(h.SnippetKey()));
    }
    if (anyTopic) {
      columns[c++].values.emplace_back(TopicDiffers(h.Topic(), fileName) ? h.Topic() : "");
    }
    columns[c++].values.emplace_back(h.Subject());
    packed += h.PackedSize();
    original += h.OriginalSize();
  }
  if (longForm) {
    // A line of totals: the sizes under their columns, and the member count as the subject.
    for (Column& c : columns)
      c.values.emplace_back();
    columns[0].values.back() = "Total";
    columns[1].values.back() = std::to_string(original);
    columns[2].values.back() = std::to_string(packed);
    columns[3].values.back() = Ratio(packed, original);
    columns.back().values.back() = CountOf(list.count, "member");
  }
  PrintTable(columns, OutputWidth());
}

// "Label:   text", without trailing blanks when the text is empty.
void PrintField(const char* label, std::string_view cp437) {
  std::printf(
      "%s\n",
      ToTerminal(TrimRight(Pad(std::string(label) + ":", 10) + std::string(cp437))).c_str());
}

void PrintFull(const archive::DirList& list) {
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
// The forms of a listing.
enum class Form { Short, Long, Full };

ExitCode ListArchive(const std::string& file, Form form, uint32_t& members, bool& read) {
  archive::DirList list;
  ArchiveScan scan;
  members = 0;
  read = false;
  if (Ending end = ScanArchive(file, list, scan)) return *end;
  read = true;
  archive::CloseArchive();

  if (form == Form::Full) {
    PrintFull(list);
  } else {
    PrintTableListing(file, list, form == Form::Long);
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

ExitCode CmdList(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end =
          StartCommand("list", kHelp, argc, argv, {{"-l,--long", false}, {"--full", false}}, args))
    return *end;
  if (args.positional.empty()) return UsageError("list", "expects an ARCHIVE");
  if (args.Has("-l") && args.Has("--full")) {
    return UsageError("list", "-l and --full exclude each other");
  }
  const Form form = args.Has("--full") ? Form::Full : args.Has("-l") ? Form::Long : Form::Short;
  const bool several = args.positional.size() > 1;
  ExitCode worst = kExitOk;
  uint64_t total = 0, listed = 0;
  for (size_t i = 0; i < args.positional.size(); ++i) {
    // Each archive's drive letter, when it needs one, is given back for the next.
    platform::PrivateDriveScope scope;
    const std::string& file = args.positional[i];
    if (several) std::printf("%s%s:\n", i > 0 ? "\n" : "", file.c_str());
    uint32_t members = 0;
    bool read = false;
    worst = std::max(worst, ListArchive(file, form, members, read));
    total += members;
    listed += read;
  }
  if (several) {
    std::printf("\n%s, %s%s\n", CountOf(listed, "archive").c_str(),
                CountOf(total, "member").c_str(),
                UnreadNote(args.positional.size() - listed).c_str());
  }
  return worst;
}

}  // namespace tools
