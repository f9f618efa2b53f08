// The messages of archive statuses, and the status of the default archive.
//
// Every archive operation gives its outcome as a status (support/status.h, 0 = success), and
// each archive remembers the last one.  It carries the operating system's codes unchanged (2, 3,
// 5, 100, 101, ...) and the library's own codes (9910 and up), all named in support/status.h.
#pragma once

#include <cstdint>
#include <string>

#include "support/status.h"

namespace archive {

using support::Status;

// The message for a status: the table is looked up with the status reduced modulo 10000; a
// value without a row reads "Unknown error code " and the full status, zero-filled to at
// least 4 digits.
std::string StatusMessage(uint16_t code);
inline std::string StatusMessage(Status status) {
  return StatusMessage(status.Code());
}

// The text the installer shows for a status: "" for a status that reduces to 0 modulo 10000,
// "ERROR : out of memory" (8), "ERROR : BAD QUIB file format" (9964, 9965), otherwise
// "ERROR : QUIB file. " and StatusMessage.
std::string StatusReportText(uint16_t code);
inline std::string StatusReportText(Status status) {
  return StatusReportText(status.Code());
}

// The status the default archive (archive/archive.h) remembers.
Status ArchiveStatus();
void SetArchiveStatus(Status status);

}  // namespace archive
