// The installer's fatal messages: a beep, a centred message box that waits for a key,
// then (for a stop) the end of the program with exit code 1 through the exit chain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

constexpr int kFatalExitCode = 1;

// Beep, then the message box at CentreRow, CentreCol - length div 2 in MessageAttr,
// waiting for one key.  With stop set the program then ends with exit code 1;
// otherwise the archive status is set to 0 and the caller goes on.
void FatalMessage(std::string_view text, bool stop);

// The text ReportStatus shows for an archive status ("" for a status that reduces
// to 0).
std::string StatusReportText(uint16_t status);
// Shows a non-zero archive status with FatalMessage and ends the program (exit code
// 1); a status that reduces to 0 modulo 10000 does nothing.
void ReportStatus(uint16_t status);

}  // namespace support
