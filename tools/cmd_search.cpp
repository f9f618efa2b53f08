// quib search [-d DIR] [-l] [-n N] [--json] QUERY...
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/tool.h"
#include "tools/tool_words.h"

namespace tools {

namespace {

// Looks a query up in the words table of a collection and prints the snippets found as text lines,
// bare names or JSON objects. CmdSearch joins the operands, parses them, has OpenWords prepare the
// collection and index, and gives each result to one printer. The line and JSON printers share
// LineAround, which works on byte offsets in the stored text, so they cut a line out first and
// convert it to UTF-8 afterwards.
constexpr const char* kHelp =
    "Usage: quib search [-d DIR] [-l] [-n N] [--json] QUERY...\n"
    "Searches the snippets of the collection in DIR (default: the current\n"
    "directory) and prints the best first, one line per line of a snippet that\n"
    "holds a hit:\n"
    "  TOPIC.QIB:NNNN.PAS: subject: line\n"
    "The words table (see quib index) is brought in step first.  The words of\n"
    "QUERY (several are joined by blanks):\n"
    "  word  pre*  \"a phrase\"   any case; Get_Char, $3F8, TForm1.Click as written\n"
    "  a b  a AND b  a OR b  a NOT b  ( )        written in capitals\n"
    "  NEAR(a b, N)  a NEAR b  a NEAR/N b        within N words (10)\n"
    "  subject:X  from:X  keywords:X  text:X     in that field only\n"
    "  topic:DOS  topic:D*  key:0060  key:1A2B3C4D   only those snippets\n"
    "Subjects and keywords rank above the text.  Exit status: 0 when something\n"
    "was found, 1 when nothing was, 2 for an error.\n"
    "\n"
    "  -d, --dir=DIR    the collection directory\n"
    "  -l, --files      only TOPIC.QIB:NNNN.PAS of each snippet found, which\n"
    "                   quib extract takes as ARCHIVE\n"
    "  -n, --max=N      at most N snippets\n"
    "  --json           one JSON object per snippet: its fields and hits\n"
    "  -q, --quiet      no progress line and no notices\n";

constexpr ExitCode kExitFound{0};
constexpr ExitCode kExitNone{1};
// Errors have a code apart from kExitNone, so a script can tell an empty result from a failed
// search.
constexpr ExitCode kExitError{2};

// --- output ---

// The line of `text` around `offset`: its start and length, without the line end.
void LineAround(const std::string& text, size_t offset, size_t& start, size_t& length) {
  // Offset 0 is handled apart because offset - 1 would wrap round and rfind would search the whole
  // text. In "ab\r\ncd\r\n", offset 5 finds the line end at 3, so start is 4 and, without the
  // "\r", length is 2.
  const size_t before = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
  start = before == std::string::npos ? 0 : before + 1;
  size_t end = text.find('\n', offset);
  if (end == std::string::npos) end = text.size();
  // The test against start keeps an empty line from looking at the character before it.
  if (end > start && text[end - 1] == '\r') --end;
  length = end - start;
}

std::string Utf8(std::string_view cp437) {
  return catalog::ToUtf8(cp437);
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character; unsigned, it is copied unchanged.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string KeyText(uint32_t key) {
  char text[16];
  // Zeros fill the key up to eight digits, so 0x60 prints as 00000060.
  std::snprintf(text, sizeof text, "%08X", key);
  return text;
}

// What names a snippet for quib extract: the topic file (below DIR when one was given) and the
// member.
std::string Coordinate(const std::string& prefix, const search::Result& r) {
  return prefix + ToTerminal(r.topic) + ":" + ToTerminal(r.snippet.name);
}

void PrintLines(const std::string& prefix, const search::Result& r) {
  const std::string head = Coordinate(prefix, r) + ": " + Utf8(r.snippet.subject) + ": ";
  // npos is no possible line start, so it stands for "nothing printed yet".
  size_t lastLine = std::string::npos;
  for (const search::Hit& h : r.hits) {
    size_t start = 0, length = 0;
    LineAround(r.text, h.offset, start, length);
    // Hits in one line share its start, so the line is printed once. Only the previous line is
    // remembered, which is enough while hits of a line follow each other.
    if (start == lastLine) continue;
    lastLine = start;
    std::printf("%s%s\n", head.c_str(),
                Utf8(std::string_view(r.text).substr(start, length)).c_str());
  }
  if (lastLine == std::string::npos) {
    // Found in a field, not in the text: the text's first line.
    size_t start = 0, length = 0;
    LineAround(r.text, 0, start, length);
    std::printf("%s%s\n", head.c_str(),
                Utf8(std::string_view(r.text).substr(start, length)).c_str());
  }
}

void PrintJson(const std::string& prefix, const search::Result& r) {
  const catalog::Snippet& s = r.snippet;
  std::string out = "{\"topic\":" + JsonString(prefix + ToTerminal(r.topic)) +
                    ",\"title\":" + JsonString(Utf8(r.title)) +
                    ",\"name\":" + JsonString(Utf8(s.name)) + ",\"key\":\"" + KeyText(s.key) +
                    "\"" + ",\"subject\":" + JsonString(Utf8(s.subject)) +
                    ",\"author\":" + JsonString(Utf8(s.author)) +
                    ",\"keywords\":" + JsonString(Utf8(s.keywords)) + ",\"date\":\"" +
                    FormatDateTime(s.date, s.time) + "\",\"size\":" + std::to_string(s.size) +
                    ",\"score\":" + std::to_string(r.score) + ",\"hits\":[";
  size_t line = 1, counted = 0;
  for (size_t i = 0; i < r.hits.size(); ++i) {
    const search::Hit& h = r.hits[i];
    for (; counted < h.offset; ++counted)
      line += r.text[counted] == '\n';
    size_t start = 0, length = 0;
    LineAround(r.text, h.offset, start, length);
    // Offset, length and column count bytes of the stored text, not characters of the UTF-8 "text"
    // field, where one byte may have become several.
    out += std::string(i > 0 ? "," : "") + "{\"offset\":" + std::to_string(h.offset) +
           ",\"length\":" + std::to_string(h.length) + ",\"line\":" + std::to_string(line) +
           ",\"column\":" + std::to_string(h.offset - start + 1) +
           ",\"text\":" + JsonString(Utf8(std::string_view(r.text).substr(start, length))) + "}";
  }
  std::printf("%s]}\n", out.c_str());
}

// "quib search: the query is not valid at column N: message", the query and a mark under
// the place.
ExitCode QueryError(const std::string& query, const search::QueryError& e) {
  // The width of the empty string places the mark: column 4 gives three blanks after the same
  // two-blank indent as the query.
  std::fprintf(stderr, "quib search: the query is not valid at column %zu: %s\n  %s\n  %*s^\n",
               e.column, e.message.c_str(), query.c_str(), static_cast<int>(e.column - 1), "");
  return kExitError;
}

}  // namespace

ExitCode CmdSearch(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("search", kHelp, argc, argv,
                                {{"-d,--dir", true},
                                 {"-l,--files", false},
                                 {"-n,--max", true},
                                 {"--json", false},
                                 {"-q,--quiet", false}},
                                args))
    return *end;
  if (args.positional.empty()) return UsageError("search", "expects a QUERY");
  std::string query;
  // The shell has already removed its own quotes, so a phrase needs quotes that reach the program.
  // The operands a, OR, b become "a OR b".
  for (const std::string& word : args.positional)
    query += (query.empty() ? "" : " ") + word;
  search::SearchOptions options;
  // 0 means that no -n was given; -n 0 is refused below, so the two cannot be confused.
  options.limit = 0;
  if (args.Has("-n")) {
    const std::string& n = args.values["-n"];
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), options.limit);
    // from_chars stops at the first character that is no digit, so "12x" is caught by end, while
    // empty or too large input is caught by ec.
    if (ec != std::errc() || end != n.data() + n.size() || options.limit == 0) {
      return UsageError("search", "-n takes a number of snippets above 0");
    }
  }
  const bool names = args.Has("-l");
  const bool json = args.Has("--json");
  if (names && json) return UsageError("search", "-l and --json exclude each other");
  // With -l only topic and name are printed; the other two printers read the result's text.
  options.withText = !names;
  search::Query parsed;
  search::QueryError error;
  // Parsing comes before the collection is opened, so a mistyped query is reported without waiting
  // for the words table.
  if (!search::ParseQuery(query, parsed, error)) return QueryError(query, error);

  const std::string dir = args.Has("-d") ? args.values["-d"] : ".";
  std::string prefix;
  // "lib" and "lib/" both give the prefix "lib/". Without -d it stays empty and topics print bare.
  if (args.Has("-d")) prefix = dir.back() == '/' ? dir : dir + "/";
  catalog::Collection collection;
  search::Index index;
  search::RefreshSummary summary;
  if (Ending end =
          OpenWords("search", dir, args.Has("-q"), kExitError, collection, index, summary)) {
    return *end;
  }
  std::vector<search::Result> results;
  // The query has already parsed, so a failure here is reported against the directory, without a
  // column mark.
  if (!index.Search(parsed, options, results, error)) {
    ReportFileError(dir, "the words table: " + error.message);
    return kExitError;
  }
  for (const search::Result& r : results) {
    if (names) {
      std::printf("%s\n", Coordinate(prefix, r).c_str());
    } else if (json) {
      PrintJson(prefix, r);
    } else {
      PrintLines(prefix, r);
    }
  }
  const ExitCode code = FinishOutput(results.empty() ? kExitNone : kExitFound);
  // An error code from FinishOutput becomes kExitError when there were results; with none, the
  // code is passed on as it is.
  return code == kExitArchiveError && !results.empty() ? kExitError : code;
}

}  // namespace tools
