/*
 * Every message goes through one routine that keeps a copy, shows the box and resets the archive
 * status; the stopping forms halt only after it returns.
 */
#include "report/fatal.h"

#include "archive/status.h"
#include "platform/runtime.h"
#include "ui/keys_messages.h"
#include "ui/screen_writer.h"

namespace report {

namespace {

// Built on first call, so it is usable even during static initialisation.
std::string& LastMessage() {
  static std::string text;
  return text;
}

}  // namespace

const std::string& LastFatalMessage() {
  return LastMessage();
}

void ShowFatalMessage(std::string_view text) {
  LastMessage() = text;
  ui::Beep();
  ui::MessageBox(ui::Cell{ui::CentreRow(), ui::CentreCol() - int(text.size() / 2)},
                 ui::Colours().MessageAttr, text);
  archive::SetArchiveStatus(support::Status::kOk);
}

void FatalMessage(std::string_view text, bool stop) {
  ShowFatalMessage(text);
  if (stop) platform::Halt(kFatalExitCode);
}

bool ShowStatusReport(support::Status status) {
  // Whole multiples of 10000 count as success: 20000 stays silent, 10002 leaves 2 and is shown.
  if (status.Code() % 10000 == 0) return false;
  ShowFatalMessage(archive::StatusReportText(status));
  return true;
}

void ReportStatus(support::Status status) {
  if (ShowStatusReport(status)) platform::Halt(kFatalExitCode);
}

}  // namespace report
