// The installer's screen: the shaded background, the main window with its help text, the probe
// notice, the path prompt, the confirmation line and the progress window in which the install
// pass shows its progress line, elapsed time and gauge.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/edition.h"
#include "installer/engine.h"
#include "installer/packet.h"
#include "support/timers.h"

namespace installer {

inline constexpr std::string_view kMainTitle = " QUIB Disk Update Program ";
inline constexpr std::string_view kProbeNotice = ".. Finding QUIB path ";
inline constexpr std::string_view kPromptTitle = " Update QUIB ";
inline constexpr std::string_view kPromptText = " QUIB Files Path : ";
inline constexpr std::string_view kObsoleteNotice = " ..  Updating/Deleteing Obsolete Items ..";

// The ten help lines (lines 3 and 10 empty), with "~" marks.
const std::array<std::string_view, 10>& HelpLines();
// The help lines of an edition: line 1 names its month, the others are HelpLines().
std::array<std::string, 10> HelpLinesOf(const Edition& edition);

// The confirmation line: "QUIB Path : ~" + the path, centred in 75 columns.
std::string ConfirmationLine(std::string_view expandedPath);
// The progress window's title: " Update QUIB : " + the data file's name + " ".
std::string ProgressTitle(std::string_view dataFilePath);
// The progress line: the counter padded to 4, then topic file, a blank and subject padded to 58.
std::string ProgressLine(uint32_t counter, std::string_view topicFile, std::string_view subject);
// "Time : MM:SS".
std::string TimeLineText(const support::Timer& timer);

// Draws the progress of the pass into the progress window (rows 16 to 18), looks for Esc
// between members and shows a fatal status in its message box.  It holds the elapsed-time
// timer of the progress window, started as the reporter is made (just before the obsolete
// removal).
class ScreenReporter : public PassReporter {
 public:
  ScreenReporter();
  void ObsoleteNotice() override;
  void MemberVisited(uint32_t counter, uint32_t total, const archive::DirEntry& entry) override;
  // "Time : " + the elapsed time at row 16, column 59.
  void TimeLine() override;
  bool StopRequested() override;
  void Fatal(support::Status status) override;
  void Refused(std::string_view message) override;

 private:
  support::Timer elapsed_;
};

// The background: hidden cursor, the screen cleared in 07h and filled with the shade B1h.
void PrepareScreen();

// The screen states of the dialogue that belong to the installer.
// The main window over the whole screen, its title on row 1 and the help text on rows 4 to 13
// (the default edition's, or the given edition's).
void OpenMainWindow();
void OpenMainWindow(const Edition& edition);
// The confirmation line on row 22: the label in NormalAttr, the path in StatusAttr.
void ShowConfirmationLine(std::string_view expandedPath);
// The progress window on rows 15 to 19, columns 5 to 72, titled with the data file's name.
void OpenProgressWindow(std::string_view dataFilePath);

// How the dialogue ended.
enum class DialogueEnd {
  Finished,  // the closing steps ran: after the pass, a stop, or a path not confirmed
  Fatal,     // a fatal status was shown; the data file stays on disk
};

// What the dialogue did, for the line the program says once it has left the full screen.
struct DialogueReport {
  enum class Outcome {
    NotConfirmed,  // the prompt was left with Esc or Down
    NoSuchPath,    // the path confirmed names no directory
    Completed,     // the pass ran to the end
    Stopped,       // Esc stopped the pass
    Fatal,         // a fatal status ended the run
  };
  Outcome outcome = Outcome::NotConfirmed;
  std::string path;  // the path as confirmed (expanded when it could be) or as left
  PassCounts counts;
  uint32_t total = 0;  // the packet's members
};

// The dialogue of the opened packet's edition: help screen (naming the edition's month),
// probe, prompt, and when a usable path is confirmed the install run (removal of the edition's
// obsolete snippets, then the pass).  A non-empty `proposed` path is offered in the prompt
// instead of the probe's finding (the probe does not run).
DialogueEnd RunDialogue(Packet& packet, std::string_view proposed = {},
                        DialogueReport* report = nullptr);

// The closing steps: the packet is let go, its data file is deleted unless it is the fallback
// packet (its path holds "GREPQUIB"), the windows are closed and the screen is cleared.  The
// program then ends with exit code 0.
void FinishInstaller(Packet& packet);

}  // namespace installer
