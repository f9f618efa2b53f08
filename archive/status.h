// Archive status codes and their messages.
//
// Every archive operation gives its outcome as a status (support/status.h, 0 = success), and
// each archive remembers the last one.  It carries the operating system's codes unchanged (2, 3,
// 5, 100, 101, ...) and the library's own codes below.
#pragma once

#include <cstdint>
#include <string>

#include "support/status.h"

namespace archive {

using support::Status;

// The archive library's names for the values of the one status type.
inline constexpr Status kStatusOk = Status::kOk;
inline constexpr Status kStatusFileNotFound = Status::kFileNotFound;
inline constexpr Status kStatusPathNotFound = Status::kPathNotFound;
inline constexpr Status kStatusNoMemory = Status::kNoMemory;
inline constexpr Status kStatusReadPastEnd = Status::kReadPastEnd;
inline constexpr Status kStatusDiskFull = Status::kDiskFull;
// A rewrite found its archive's name no longer leading to the file it read: the file was renamed
// or replaced meanwhile, and nothing was written.
inline constexpr Status kStatusFileRenamed = Status::kFileRenamed;
inline constexpr Status kStatusBadFileSize = Status::kBadFileSize;  // a file too large for a member
inline constexpr Status kStatusExists = Status::kExists;  // CreateArchive over an existing file
inline constexpr Status kStatusBadFormat =
    Status::kBadFormat;  // damaged member header / old directory
inline constexpr Status kStatusNotArchive = Status::kNotArchive;  // no method magic, or no TARVIN
inline constexpr Status kStatusNothingToAdd = Status::kNothingToAdd;  // AddFiles with an empty list
inline constexpr Status kStatusNoMembers = Status::kNoMembers;  // directory read took no member
inline constexpr Status kStatusUnknownMethod =
    Status::kUnknownMethod;                               // method digit other than '0' / '1'
inline constexpr Status kStatusBadCrc = Status::kBadCrc;  // data CRC mismatch after extraction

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
