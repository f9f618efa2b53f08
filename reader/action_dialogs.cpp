/*
 * Runs the dialogues for extracting, copying and printing snippets, and leaves the file, clipboard
 * and printer work to the helpers of reader/actions.h. Each action asks its questions first, acts
 * on the answers and puts the outcome in the context's notice. Leaving a dialogue early ends the
 * action without a new notice. The line-end choice stays in the context and becomes the offer for
 * the next extraction.
 */
#include "reader/action_dialogs.h"

#include <cstdlib>

#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "settings/settings.h"
#include "support/file_queries.h"
#include "support/paths.h"
#include "support/strings.h"
#include "ui/keys_messages.h"
#include "ui/prompt_box.h"
#include "ui/screen_writer.h"

namespace reader {
namespace {

// A question in a message box; the upper-case key that answered it.
uint8_t Ask(const std::string& text) {
  // The box starts half the text's length left of the centre, but never before column 1.
  const ui::ColourScheme& c = ui::Colours();
  const int col = std::max(1, ui::CentreCol() - static_cast<int>(text.size()) / 2);
  const uint8_t key = ui::MessageBox(ui::Cell{ui::CentreRow(), col}, c.MessageAttr, text);
  return static_cast<uint8_t>(support::UpCaseChar(static_cast<char>(key)));
}

// The prompt box with `value` offered; false when it was left without Enter.
bool Prompt(const std::string& title, const std::string& prompt, std::string& value) {
  return ui::PromptBox(value, ui::SchemePrompt(title, prompt, true)) == platform::kKeyEnter;
}

std::string Count(size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Whether the file may be written: absent, or the user lets it be replaced.
bool MayWrite(const std::string& path, const std::string& name, bool& replaceAll) {
  // `replaceAll` belongs to the caller and lasts for its whole batch: after one A, later files are
  // replaced without a question. Keys other than Y and A, Esc included, keep the file.
  if (replaceAll || !support::FilePresent(path)) return true;
  const uint8_t key = Ask(name + " is there: replace it? ~Y~es ~N~o ~A~ll");
  if (key == 'A') replaceAll = true;
  return key == 'Y' || key == 'A';
}

}  // namespace

void ExtractSnippets(Context& context, const std::vector<SnippetText>& snippets) {
  settings::SettingsValues& v = settings::MutableValues();
  std::string dir = v.extractDir;
  if (!Prompt(" Extract " + Count(snippets.size(), "snippet") + " ", " Into : ", dir)) return;
  if (!support::IsDirectory(dir)) {
    context.notice = "No such directory: " + dir;
    return;
  }
  const uint8_t ends = Ask(std::string("Line ends: ~C~R LF (DOS) or ~L~F (Unix)? ") +
                           (context.crlf ? "Enter: CR LF" : "Enter: LF"));
  if (ends == platform::kKeyEsc) return;
  // Other keys, Enter among them, keep the current choice, which is the one the question showed
  // for Enter.
  if (ends == 'C' || ends == 'L') context.crlf = ends == 'C';
  size_t written = 0;
  bool replaceAll = false;
  for (const SnippetText& s : snippets) {
    const std::string name = ExtractName(s.snippet, v.textExt);
    // Joined by hand: the name keeps the subject's letters as they are.
    const std::string path = dir + (dir.back() == '\\' || dir.back() == ':' ? "" : "\\") + name;
    if (!MayWrite(path, name, replaceAll)) continue;
    // A failed write ends the batch; files written before it stay.
    if (const support::Status rc = WriteFileBytes(path, WithLineEnds(s.bytes, context.crlf));
        rc.Failed()) {
      context.notice = name + " could not be written: " + StatusText(rc);
      return;
    }
    ++written;
    context.notice = Count(written, "snippet") + " written into " + dir + " (last: " + name + ")";
  }
  if (written == 0) context.notice = "Nothing was written";
}

void CopySnippet(Context& context, const SnippetText& snippet) {
  const std::string text = ClipboardText(snippet.bytes);
  const std::string osc = Osc52(text);
  const char* tmux = std::getenv("TMUX");
  // Inside tmux the sequence goes out both plain and wrapped. A successful send shows only that
  // the bytes went out, so the desktop tool is tried as well.
  const bool sent =
      platform::terminal::SendRaw(tmux != nullptr && *tmux != 0 ? osc + TmuxPassthrough(osc) : osc);
  const std::string tool = CopyWithDesktopTool(text);
  if (!sent && tool.empty()) {
    context.notice = "No clipboard to copy to";
    return;
  }
  context.notice = "Copied " + std::to_string(text.size()) + " bytes to the clipboard" +
                   (tool.empty() ? std::string(" (OSC 52)") : " (OSC 52 and " + tool + ")");
}

void PrintSnippets(Context& context, const std::vector<SnippetText>& snippets) {
  settings::SettingsValues& v = settings::MutableValues();
  std::string target = v.printer;
  if (!Prompt(" Print " + Count(snippets.size(), "snippet") + " ", " Printer or file : ", target)) {
    return;
  }
  const std::string pages = PrintPages(snippets);
  // "LPT1" is a printer, while "LPT1.TXT" is longer than four characters and therefore a file.
  const bool printer = target.size() == 4 && target.substr(0, 3) == "LPT";
  if (!printer) {
    bool replaceAll = false;
    if (!MayWrite(target, target, replaceAll)) return;
    const support::Status rc = WriteFileBytes(target, pages);
    context.notice =
        rc.Ok() ? "Printed into " + target : target + " could not be written: " + StatusText(rc);
    return;
  }
  // Only a printer becomes the new default, even if the job then fails; a file name is not kept.
  v.printer = target;
  const std::string title =
      snippets.size() == 1 ? snippets[0].snippet.Subject() : Count(snippets.size(), "snippet");
  const std::string failure = SendToPrinter(pages, QueueOf(target), title);
  context.notice = failure.empty() ? "Sent to the printer (" + target + ")" : failure;
}

}  // namespace reader
