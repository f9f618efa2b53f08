/*
 * Does the work behind the reader's actions: naming and writing extracted files, filling the
 * clipboard and printing. Snippet bytes pass through LinesOf, which evens out their line ends,
 * before they are written, copied or laid out in pages. The clipboard is reached by a terminal
 * escape sequence or a desktop program, the printer by lp. Both kinds of program are looked up on
 * the PATH and fed through a pipe by RunWithInput.
 */
#include "reader/actions.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "catalog/collection.h"
#include "platform/dosfs.h"

extern char** environ;

namespace reader {
namespace {

constexpr size_t kNameLetters = 40;

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether `program` is an executable file in a directory of PATH.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // `<=` lets the loop see an empty last entry: in "/bin:" the second entry starts at 5, the size
  // of the string. An empty entry means the current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs argv[0] from the PATH with `input` on its standard input and its output thrown away;
// its exit status, or -1 when it could not be started.
int RunWithInput(const std::vector<std::string>& argv, const std::string& input) {
  int pipeFds[2];
  // Close-on-exec keeps the pipe's write end out of the child, which would otherwise hold its own
  // input open and never see the end. The copy made on descriptor 0 does not inherit the flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers lead into the strings of `argv`, which must stay unchanged until the spawn.
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The read end is the child's alone from here. If it stayed open in this process, a write to a
  // full pipe could block for ever after the child had quit.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (rc != 0) {
    ::close(pipeFds[1]);
    return -1;
  }
  size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(pipeFds[1], input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A child that stops reading early is no failure in itself; its exit status decides.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(pipeFds[1]);
  // The write end has to be closed before this wait, since a child that reads to the end of its
  // input would not exit otherwise.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// CR LF, a lone CR and a lone LF each end one line. Blank lines are kept, and an end at the very
// end adds no extra line: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> LinesOf(std::string_view bytes) {
  std::vector<std::string> lines;
  const std::string_view text = ShownText(bytes);
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string PageHeader(const SnippetText& s, int page, int pages) {
  std::string first =
      s.topic + "  #" + std::to_string(s.snippet.number) + "  " + s.snippet.Subject();
  std::string second = "From: " + s.snippet.Author() + "   Date: " + DateText(s.snippet.DateTime());
  std::string number = "Page " + std::to_string(page) + " of " + std::to_string(pages);
  constexpr size_t kWidth = 78;
  // The page number is pushed to the right edge: 40 characters of text and the 11 of "Page 1 of 2"
  // leave 27 blanks. A long author's name gets three blanks instead, and the line may then pass
  // the width.
  if (second.size() + number.size() + 1 < kWidth) {
    second += std::string(kWidth - second.size() - number.size(), ' ') + number;
  } else {
    second += "   " + number;
  }
  return first + "\r\n" + second + "\r\n" + std::string(kWidth, '-') + "\r\n\r\n";
}

}  // namespace

// Each run of other characters becomes one hyphen, with none at either end, so "Hello, World!"
// gives "Hello-World". A subject without ASCII letters or digits falls back to the member name up
// to its dot, then to the snippet's number.
std::string ExtractName(const Snippet& snippet, std::string_view textExt) {
  std::string name;
  for (char c : snippet.Subject()) {
    if (IsAsciiAlnum(c)) {
      name += c;
    } else if (!name.empty() && name.back() != '-') {
      name += '-';
    }
    if (name.size() >= kNameLetters) break;
  }
  while (!name.empty() && name.back() == '-')
    name.pop_back();
  if (name.empty()) {
    name = snippet.fields.name.substr(0, snippet.fields.name.find('.'));
    if (name.empty()) name = std::to_string(snippet.number);
  }
  return textExt.empty() ? name : name + "." + std::string(textExt);
}

// The last line gets an end too, even if the source had none; empty input stays empty.
std::string WithLineEnds(std::string_view bytes, bool crlf) {
  std::string out;
  for (const std::string& line : LinesOf(bytes))
    out += line + (crlf ? "\r\n" : "\n");
  return out;
}

support::Status WriteFileBytes(const std::string& dosPath, const std::string& bytes) {
  platform::File file;
  if (uint16_t rc = file.Create(dosPath, platform::Links::Refuse); rc != 0) {
    return support::Status(rc);
  }
  // The file is closed even after a failed write, and the write's error takes precedence over that
  // of the close.
  const uint16_t rc = file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const uint16_t closed = file.Close();
  return support::Status(rc != 0 ? rc : closed);
}

std::string Osc52(std::string_view text) {
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "\x1b]52;c;";
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    // Going through uint8_t stops bytes above 127 from being sign-extended into the other bits.
    const uint32_t v = uint32_t(uint8_t(text[i])) << 16 | uint32_t(uint8_t(text[i + 1])) << 8 |
                       uint8_t(text[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out += kBase64[(v >> shift) & 63];
  }
  // One or two bytes are left over, padded with "==" or "=": "Hi" becomes "SGk=".
  if (i < text.size()) {
    uint32_t v = uint32_t(uint8_t(text[i])) << 16;
    if (i + 1 < text.size()) v |= uint32_t(uint8_t(text[i + 1])) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < text.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out + "\x07";
}

// tmux passes the wrapped sequence on to the outer terminal; each escape inside must be doubled so
// that it does not end the wrapper.
std::string TmuxPassthrough(std::string_view sequence) {
  std::string out = "\x1bPtmux;";
  for (char c : sequence) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  return out + "\x1b\\";
}

std::string CopyWithDesktopTool(const std::string& text) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != 0 && OnPath("wl-copy") &&
      RunWithInput({"wl-copy"}, text) == 0) {
    return "wl-copy";
  }
  // Also reached when wl-copy is missing or fails. xclip has to be told to use the clipboard, as
  // its default is the primary selection.
  const char* x = std::getenv("DISPLAY");
  if (x != nullptr && *x != 0 && OnPath("xclip") &&
      RunWithInput({"xclip", "-selection", "clipboard"}, text) == 0) {
    return "xclip";
  }
  return "";
}

std::string ClipboardText(std::string_view bytes) {
  return catalog::ToUtf8(WithLineEnds(bytes, false));
}

std::string PrintPages(const std::vector<SnippetText>& snippets, int pageLines) {
  // Must match the lines PageHeader writes: two of text, the rule and a blank one.
  constexpr int kHeaderLines = 4;
  const int body = std::max(pageLines - kHeaderLines, 1);
  std::string out;
  for (const SnippetText& s : snippets) {
    const std::vector<std::string> lines = LinesOf(s.bytes);
    // Rounds up: with 60 lines a page the body holds 56, so 57 lines take (57 + 55) / 56 = 2
    // pages. An empty snippet still gets one page with its header.
    const int pages = std::max(1, (static_cast<int>(lines.size()) + body - 1) / body);
    for (int page = 1; page <= pages; ++page) {
      if (!out.empty()) out += '\f';
      out += PageHeader(s, page, pages);
      for (int i = (page - 1) * body; i < page * body && i < static_cast<int>(lines.size()); ++i)
        out += lines[static_cast<size_t>(i)] + "\r\n";
    }
  }
  return out;
}

// LPT1 is looked up as QUIB_LPT1. An empty result makes SendToPrinter leave out -d, so lp uses its
// default destination.
std::string QueueOf(std::string_view printer) {
  if (printer.size() == 4 && printer.substr(0, 3) == "LPT" && printer[3] >= '1' &&
      printer[3] <= '3') {
    const std::string variable = "QUIB_" + std::string(printer);
    const char* queue = std::getenv(variable.c_str());
    if (queue != nullptr) return queue;
  }
  return "";
}

bool HavePrintService() {
  return OnPath("lp");
}

std::string SendToPrinter(const std::string& pages, const std::string& queue,
                          const std::string& title) {
  if (!HavePrintService()) return "There is no print service here (lp is not installed)";
  std::vector<std::string> argv = {"lp", "-t", title};
  // The option goes in right after the program name, giving lp -d QUEUE -t TITLE. No file is
  // named, so lp prints its standard input.
  if (!queue.empty()) argv.insert(argv.begin() + 1, {"-d", queue});
  const int rc = RunWithInput(argv, pages);
  if (rc == 0) return "";
  return rc < 0 ? "lp could not be started"
                : "lp refused the job (exit status " + std::to_string(rc) + ")";
}

}  // namespace reader
