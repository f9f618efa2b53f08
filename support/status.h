// The outcome of an operation: success, or the code that says what failed.
//
// One type carries every status of this system, as the numbers its users know them: the
// operating system's codes passed through unchanged (2 file not found, 5 access denied, 100 a
// read beyond the end, ...), the archive library's own codes (9910 and up) and the installer's
// refusal to run beside another update (33, DOS's "lock violation").  A Status is made from a
// number only on purpose (the explicit constructor), and it reads as its number, so that it
// compares with the numbers as written ("status == 2").  A function whose status must be looked
// at says so with [[nodiscard]]; the calls that also remember their status (the archive
// library's procedural calls, tested afterwards through ArchiveStatus) need not.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace support {

class Status {
 public:
  constexpr Status() = default;  // success
  constexpr explicit Status(uint16_t code) : code_(code) {}

  constexpr uint16_t Code() const { return code_; }
  // A status reads as its number wherever a number is wanted (a message table, a test's
  // comparison, a caller that keeps the number).
  constexpr operator uint16_t() const { return code_; }
  constexpr bool Ok() const { return code_ == 0; }
  constexpr bool Failed() const { return code_ != 0; }

  friend constexpr bool operator==(Status a, Status b) = default;

  // Success.
  static const Status kOk;
  // The operating system's codes that this system names.
  static const Status kFileNotFound;
  static const Status kPathNotFound;
  static const Status kTooManyOpenFiles;
  static const Status kAccessDenied;
  static const Status kInvalidHandle;
  static const Status kNoMemory;
  static const Status kInvalidDrive;
  static const Status kNoMoreFiles;
  static const Status kLockViolation;
  static const Status kReadPastEnd;
  static const Status kDiskFull;
  // The archive library's own codes.
  static const Status kFileRenamed;
  static const Status kBadFileSize;
  static const Status kExists;
  static const Status kBadFormat;
  static const Status kNotArchive;
  static const Status kNothingToAdd;
  static const Status kNoMembers;
  static const Status kUnknownMethod;
  static const Status kBadCrc;
  // The installer's: the run did not start, another update holds the collection.
  static const Status kUpdateRunning;

 private:
  uint16_t code_ = 0;
};

inline constexpr Status Status::kOk{0};
inline constexpr Status Status::kFileNotFound{2};
inline constexpr Status Status::kPathNotFound{3};
inline constexpr Status Status::kTooManyOpenFiles{4};
inline constexpr Status Status::kAccessDenied{5};
inline constexpr Status Status::kInvalidHandle{6};
inline constexpr Status Status::kNoMemory{8};
inline constexpr Status Status::kInvalidDrive{15};
inline constexpr Status Status::kNoMoreFiles{18};
inline constexpr Status Status::kLockViolation{33};
inline constexpr Status Status::kReadPastEnd{100};
inline constexpr Status Status::kDiskFull{101};
// The name of an archive no longer led to the file a rewrite read: nothing was written.
inline constexpr Status Status::kFileRenamed{9910};
inline constexpr Status Status::kBadFileSize{9912};     // a file too large for a member's size
inline constexpr Status Status::kExists{9963};          // a new archive's name is taken
inline constexpr Status Status::kBadFormat{9964};       // damaged member header / old directory
inline constexpr Status Status::kNotArchive{9965};      // no method magic, or no TARVIN trailer
inline constexpr Status Status::kNothingToAdd{9967};    // an add with an empty list
inline constexpr Status Status::kNoMembers{19906};      // a directory read took no member
inline constexpr Status Status::kUnknownMethod{19960};  // a method digit no codec unpacks
inline constexpr Status Status::kBadCrc{19962};         // data CRC mismatch after unpacking
inline constexpr Status Status::kUpdateRunning = Status::kLockViolation;

// Writes the status's number (for test failures and logs).
std::ostream& operator<<(std::ostream& out, Status status);

}  // namespace support
