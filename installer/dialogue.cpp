/*
 * Leads the user through the installer's full-screen dialogue and shows the install pass at work.
 * RunDialogue holds the sequence: main window, path from the caller or the probe, prompt, path
 * checks, progress window, then RunInstall. The pass calls back into ScreenReporter, which draws
 * the member, elapsed time and gauge and answers whether Esc was pressed. While the pass runs, a
 * busy-redraw callback also refreshes the time through the same reporter, so it must be removed
 * before the reporter goes away. FinishInstaller restores the screen on every ending except a
 * fatal one.
 */
#include "installer/dialogue.h"

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "report/fatal.h"
#include "settings/discovery.h"
#include "support/file_queries.h"
#include "support/paths.h"
#include "support/strings.h"
#include "support/timers.h"
#include "ui/keys_messages.h"
#include "ui/prompt_box.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace installer {

namespace {

// Help line 1 around the edition's month text.
constexpr std::string_view kMonthLineStart =
    "This program will install the new ~QUIB~ snippets for ";
constexpr std::string_view kMonthLineEnd = ". You ";

constexpr std::array<std::string_view, 10> kHelpLines{{
    "This program will install the new ~QUIB~ snippets for November, 1997. You ",
    "will need to tell the program where to find your current ~QUIB~ files.    ",
    "",
    "During this process,  all of the  new ~QUIB~ snippets will be unpacked and",
    "added to the proper files in the directory you choose.  For this process",
    "to work properly,  all ~QUIB~ files should be  in the SAME  directory  and ",
    "MUST be ~QUIB~ verison 3.x  files.  If not,  you will have to  convert the",
    "files FIRST !! using  the conversion program included.   Please read the",
    "~NEWFOR.3xx~ files and all documentation files when finished.",
    "",
}};

constexpr ui::Cell kProgressAt{16, 7}, kTimeAt{16, 59};
// Both start on the same cell: the notice belongs to the obsolete removal, the gauge to the member
// pass after it. From column 7 the 64 cells of the gauge end at column 70, inside the window's
// right edge at 72.
constexpr ui::Cell kGaugeAt{17, 7}, kObsoleteNoticeAt{17, 7};
constexpr int kGaugeWidth = 64;
constexpr ui::Cell kConfirmAt{22, 4};
constexpr int kConfirmWidth = 75;
// The help lines from row 4, column 5.
constexpr ui::Cell kHelpAt{4, 5};
// The progress window: rows 15 to 19, columns 5 to 72.
constexpr ui::Rect kProgressWindow{ui::Cell{15, 5}, ui::Size{5, 68}};
constexpr uint8_t kPlainAttr = 0x07;
constexpr char kShade = '\xB1';

ui::Rect WholeScreen() {
  return ui::Rect{ui::Cell{1, 1}, ui::Size{platform::ScreenRows(), platform::ScreenCols()}};
}

// The window is set to the whole screen first, so that the clearing is not confined to a smaller
// window set earlier.
void ClearScreen() {
  platform::SetWindow(WholeScreen());
  platform::SetTextAttr(kPlainAttr);
  platform::ClearWindow();
}

}  // namespace

const std::array<std::string_view, 10>& HelpLines() {
  return kHelpLines;
}

std::array<std::string, 10> HelpLinesOf(const Edition& edition) {
  std::array<std::string, 10> lines;
  for (size_t i = 0; i < lines.size(); ++i)
    lines[i] = std::string(kHelpLines[i]);
  lines[0] = std::string(kMonthLineStart) + edition.month + std::string(kMonthLineEnd);
  return lines;
}

std::string ConfirmationLine(std::string_view expandedPath) {
  return support::Center("QUIB Path : ~" + std::string(expandedPath), kConfirmWidth);
}

std::string ProgressTitle(std::string_view dataFilePath) {
  return " Update QUIB : " + support::NameOnly(dataFilePath) + " ";
}

std::string ProgressLine(uint32_t counter, std::string_view topicFile, std::string_view subject) {
  std::string rest(topicFile);
  rest += ' ';
  rest += subject;
  return support::PadRight(support::NumToText(counter, 3, false), 4) + support::PadRight(rest, 58);
}

std::string TimeLineText(const support::Timer& timer) {
  return "Time : " + support::ElapsedText(timer);
}

ScreenReporter::ScreenReporter() {
  support::StartTimer(elapsed_);
}

void ScreenReporter::ObsoleteNotice() {
  ui::WriteAt(kObsoleteNoticeAt, ui::Colours().HighlightAttr, kObsoleteNotice);
  platform::PresentBeforeWork();  // the window and its notice are seen during the removal
}

void ScreenReporter::MemberVisited(uint32_t counter, uint32_t total,
                                   const archive::DirEntry& entry) {
  const ui::ColourScheme& c = ui::Colours();
  ui::WriteMarked(kProgressAt, c.NormalAttr, c.HighlightAttr,
                  ProgressLine(counter, entry.header.Topic(), entry.header.Subject()));
  // Must follow the progress line, which runs from column 7 to 68 and so blanks the start of the
  // time at column 59.
  TimeLine();
  ui::ShowGauge(kGaugeAt, kGaugeWidth, c.HighlightAttr, counter, static_cast<int32_t>(total));
  platform::PresentBeforeWork();  // the member is seen while its work goes on
}

// Called from MemberVisited and also from the busy-redraw callback, so it may run at moments
// between members. It writes only its own cells on row 16.
void ScreenReporter::TimeLine() {
  const ui::ColourScheme& c = ui::Colours();
  ui::WriteMarked(kTimeAt, c.NormalAttr, c.HighlightAttr, TimeLineText(elapsed_));
}

bool ScreenReporter::StopRequested() {
  return ui::KeyWaiting(platform::kKeyEsc);
}

void ScreenReporter::Fatal(support::Status status) {
  platform::SetBusyRedraw(nullptr);  // the clock stops under the message
  report::ShowStatusReport(status);
}

void ScreenReporter::Refused(std::string_view message) {
  // As in Fatal, the callback goes first, or the time could be drawn over the message box.
  platform::SetBusyRedraw(nullptr);
  report::ShowFatalMessage(message);
}

void PrepareScreen() {
  ui::HideCursor();
  ClearScreen();
  ui::FillRect(WholeScreen(), kPlainAttr, kShade);
  platform::PresentBeforeWork();  // the packet is copied out next
}

void FinishInstaller(Packet& packet) {
  // Copied while the packet is still open, because the path is needed after Close for the
  // deletion.
  const std::string dataFilePath = packet.DataFilePath();
  packet.Close();
  // The match is case-sensitive and covers the whole path, directories included. The file is
  // erased only after the packet has been closed.
  if (dataFilePath.find("GREPQUIB") == std::string::npos) support::FileErase(dataFilePath);
  ui::ShowCursor();
  ui::CloseAllPlain();
  ClearScreen();
}

void OpenMainWindow() {
  OpenMainWindow(DefaultEdition());
}

void OpenMainWindow(const Edition& edition) {
  const ui::ColourScheme& c = ui::Colours();
  ui::OpenDialog(WholeScreen(), {.outerHeight = platform::ScreenRows(),
                                 .attr = c.NormalAttr,
                                 .shadow = ui::Shadow::None,
                                 .effect = ui::Effect::Explode});
  ui::WindowTitleAt(ui::Edge::Top, ui::Align::Centre, ui::Nudge::Up, c.TitleAttr, kMainTitle);
  const std::array<std::string, 10> help = HelpLinesOf(edition);
  for (size_t i = 0; i < help.size(); ++i) {
    // Help line i goes to row 4 + i, so the ten lines fill rows 4 to 13.
    ui::WriteMarked(kHelpAt.Offset(static_cast<int>(i), 0), c.HighlightAttr, c.NormalAttr, help[i]);
  }
}

void ShowConfirmationLine(std::string_view expandedPath) {
  const ui::ColourScheme& c = ui::Colours();
  ui::WriteMarked(kConfirmAt, c.StatusAttr, c.NormalAttr, ConfirmationLine(expandedPath));
}

void OpenProgressWindow(std::string_view dataFilePath) {
  const ui::ColourScheme& c = ui::Colours();
  ui::WindowStyle style;
  style.fillAttr = style.frameAttr = c.NormalAttr;
  style.shadow = ui::Shadow::Right;
  style.effect = ui::Effect::Explode;
  style.bevel = ui::Bevel::Raised;
  ui::OpenBevelled(kProgressWindow, style);
  ui::WindowTitle(ui::Edge::Top, ui::Align::Centre, c.TitleAttr, ProgressTitle(dataFilePath));
}

// `report` may be null; a local one then takes the results. Its outcome starts as NotConfirmed and
// keeps that value when the prompt is left without Enter.
DialogueEnd RunDialogue(Packet& packet, std::string_view proposed, DialogueReport* report) {
  DialogueReport unused;
  DialogueReport& said = report != nullptr ? *report : unused;
  said.total = packet.Directory().count;
  const ui::ColourScheme& c = ui::Colours();
  OpenMainWindow(packet.TheEdition());

  ui::CentredStatusBox({c.NormalAttr, c.FrameAttr, c.StatusAttr}, kProbeNotice);
  std::string path(proposed);
  // `path` serves as both the probe's result and the prompt's starting text, which the prompt then
  // edits.
  if (path.empty()) settings::ProbeArchiveDirectory(path);
  ui::CloseWindowPlain();

  const uint8_t exitKey = ui::PromptBox(path, ui::SchemePrompt(kPromptTitle, kPromptText, true));
  said.path = path;
  std::string expanded;
  // The order matters: the path is examined only after Enter, and expanded only once it is known
  // to be a directory. Failing either check after Enter is reported as NoSuchPath, and the
  // dialogue ends without asking again.
  if (exitKey != ui::kPromptExitEnter || !support::DirExists(path) ||
      !support::ExpandFullPath(path, expanded)) {
    if (exitKey == ui::kPromptExitEnter) said.outcome = DialogueReport::Outcome::NoSuchPath;
    FinishInstaller(packet);
    return DialogueEnd::Finished;
  }
  said.path = expanded;
  ShowConfirmationLine(expanded);

  ScreenReporter reporter;  // the elapsed time counts from here
  OpenProgressWindow(packet.DataFilePath());
  // The elapsed time stays current while the work goes on between members and while the
  // topic files are written at the end.
  platform::SetBusyRedraw([&reporter] { reporter.TimeLine(); });
  const InstallOutcome outcome = RunInstall(packet, path, reporter);
  // The callback holds a reference to the local `reporter`, so it has to be removed before this
  // function returns by either way below.
  platform::SetBusyRedraw(nullptr);
  // Taken before the status is looked at, so a fatal ending also reports what was done up to then.
  said.counts = outcome.counts;
  if (outcome.status.Failed()) {
    said.outcome = DialogueReport::Outcome::Fatal;
    // Returns without FinishInstaller: the data file is not erased, and the windows and the hidden
    // cursor are left as they are for the caller.
    return DialogueEnd::Fatal;
  }
  said.outcome = outcome.counts.stopped ? DialogueReport::Outcome::Stopped
                                        : DialogueReport::Outcome::Completed;
  FinishInstaller(packet);
  return DialogueEnd::Finished;
}

}  // namespace installer
