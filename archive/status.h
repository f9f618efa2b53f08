// Archive status codes and their messages.
//
// Every archive operation reports through one module-wide 16-bit status word (0 = success).
// It carries the operating system's codes unchanged (2, 3, 5, 100, 101, ...) and the library's
// own codes below.
#pragma once

#include <cstdint>
#include <string>

namespace archive {

inline constexpr uint16_t kStatusOk = 0;
inline constexpr uint16_t kStatusFileNotFound = 2;
inline constexpr uint16_t kStatusPathNotFound = 3;
inline constexpr uint16_t kStatusNoMemory = 8;
inline constexpr uint16_t kStatusReadPastEnd = 100;
inline constexpr uint16_t kStatusDiskFull = 101;
// A rewrite found its archive's name no longer leading to the file it read: the file was renamed
// or replaced meanwhile, and nothing was written.
inline constexpr uint16_t kStatusFileRenamed = 9910;
inline constexpr uint16_t kStatusBadFileSize = 9912;     // a file too large for a member's size
inline constexpr uint16_t kStatusExists = 9963;          // CreateArchive over an existing file
inline constexpr uint16_t kStatusBadFormat = 9964;       // damaged member header / old directory
inline constexpr uint16_t kStatusNotArchive = 9965;      // no method magic, or trailer lacks TARVIN
inline constexpr uint16_t kStatusNothingToAdd = 9967;    // AddFiles with an empty list
inline constexpr uint16_t kStatusNoMembers = 19906;      // directory read took no member
inline constexpr uint16_t kStatusUnknownMethod = 19960;  // method digit other than '0' / '1'
inline constexpr uint16_t kStatusBadCrc = 19962;         // data CRC mismatch after extraction

// The message for a status: the table is looked up with the status reduced modulo 10000; a
// value without a row reads "Unknown error code " and the full status, zero-filled to at
// least 4 digits.
std::string StatusMessage(uint16_t status);

// The text the installer shows for a status: "" for a status that reduces to 0 modulo 10000,
// "ERROR : out of memory" (8), "ERROR : BAD QUIB file format" (9964, 9965), otherwise
// "ERROR : QUIB file. " and StatusMessage.
std::string StatusReportText(uint16_t status);

// The module-wide archive status word.
uint16_t ArchiveStatus();
void SetArchiveStatus(uint16_t status);

}  // namespace archive
