// The installer's fatal messages: a beep and a centred message box that waits for a key.  The
// program decides how it ends after one (the installer ends with kFatalExitCode); the stopping
// forms end it at once through the exit chain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/status.h"

namespace report {

constexpr int kFatalExitCode = 1;

// Beep, then the message box at CentreRow, CentreCol - length div 2 in MessageAttr, waiting
// for one key; the archive status is then set to 0.
void ShowFatalMessage(std::string_view text);
// The text of the last fatal message shown ("" before one), for the program to repeat once it
// has left the full screen.
const std::string& LastFatalMessage();
// ShowFatalMessage; with stop set the program then ends with exit code 1.
void FatalMessage(std::string_view text, bool stop);

// Shows a non-zero archive status with ShowFatalMessage (the text archive::StatusReportText
// gives it) and answers true; a status that reduces to 0 modulo 10000 shows nothing (false).
bool ShowStatusReport(support::Status status);
// ShowStatusReport, then for a shown status the end of the program (exit code 1).
void ReportStatus(support::Status status);

}  // namespace report
