// What the reader does with snippets besides showing them: extracting them into files, copying
// one to the clipboard and printing them.  The parts that need no screen are here, so that
// they can be tested on their own; reader/action_dialogs.cpp asks the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"

#include "reader/collection.h"

namespace reader {

// A snippet with its text, as the actions take it.
struct SnippetText {
  std::string topic;  // the topic file's name
  Snippet snippet;
  std::string bytes;  // as stored (code page 437)
};

// --- extracting ---

// The file name an extracted snippet gets: its subject's letters and digits, the other
// characters as single '-' (at most 40 characters), then '.' and the extension; the member
// name's base when the subject has no letter or digit.
std::string ExtractName(const Snippet& snippet, std::string_view textExt);
// The text up to its end mark with every line ending in CR LF (crlf) or LF.
std::string WithLineEnds(std::string_view bytes, bool crlf);
// Writes `bytes` into the DOS path (never through a symbolic link); 0 or the system's code.
support::Status WriteFileBytes(const std::string& dosPath, const std::string& bytes);

// --- copying ---

// The OSC 52 sequence that sets the clipboard to `text` (base64 of its bytes).
std::string Osc52(std::string_view text);
// The same sequence wrapped for tmux's passthrough (DCS tmux; ... ST, every ESC doubled), which
// reaches the outer terminal where tmux's allow-passthrough is on; the plain one reaches it
// through tmux's set-clipboard.
std::string TmuxPassthrough(std::string_view sequence);
// Hands `text` (UTF-8) to the clipboard tools of the desktop, wl-copy under Wayland and xclip
// under X, where one is installed; the name of the tool that took it, or "".
std::string CopyWithDesktopTool(const std::string& text);
// A snippet's text for the clipboard: UTF-8, LF line ends, up to the end mark.
std::string ClipboardText(std::string_view bytes);

// --- printing ---

constexpr int kPageLines = 66;  // lines of a printed page
// The pages of the snippets: each page starts with a header of topic, subject, author and date
// and the page number ("Page 2 of 3"), pages are parted by form feeds, each snippet starts a
// page.  Code page 437 bytes, CR LF line ends, as a printer of the PC takes them.
std::string PrintPages(const std::vector<SnippetText>& snippets, int pageLines = kPageLines);
// The print queue of a PRINTER setting: LPT1 to LPT3 name the queues given by the environment
// variables QUIB_LPT1 to QUIB_LPT3, or the system's default queue ("") where the variable is
// not set.
std::string QueueOf(std::string_view printer);
// Whether the print service's command (lp) is on the PATH.
bool HavePrintService();
// Sends the pages to `queue` through lp; "" when it took them, else what went wrong.
std::string SendToPrinter(const std::string& pages, const std::string& queue,
                          const std::string& title);

}  // namespace reader
