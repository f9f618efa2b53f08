/*
 * Turns archive statuses into message texts and shows them on screen; ReportStatus drops a status
 * that reduces to 0 and hands any other to FatalMessage with stop set.
 */
#include "support/fatal.h"

#include "archive/status.h"
#include "platform/runtime.h"
#include "ui/keys_messages.h"
#include "ui/screen_writer.h"

namespace support {

void FatalMessage(std::string_view text, bool stop) {
  ui::Beep();
  ui::MessageBox(ui::CentreRow(), ui::CentreCol() - int(text.size() / 2), ui::Colours().MessageAttr,
                 text);
  if (stop) platform::Halt(kFatalExitCode);
  archive::SetArchiveStatus(0);
}

std::string StatusReportText(uint16_t status) {
  // Only the remainder selects the case, so 10008 counts as 8 and reads as out of memory.
  switch (status % 10000) {
    case 0:
      return "";
    case 8:
      return "ERROR : out of memory";
    case 9964:
    case 9965:
      return "ERROR : BAD QUIB file format";
    default:
      return "ERROR : QUIB file. " + archive::StatusMessage(status);
  }
}

void ReportStatus(uint16_t status) {
  if (status % 10000 == 0) return;
  FatalMessage(StatusReportText(status), true);
}

}  // namespace support
