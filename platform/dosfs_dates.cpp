// The DOS view's packed dates and its DOS error codes for host errors.
#include <cerrno>
#include <ctime>

#include "platform/dosfs.h"

namespace platform {

// Groups host errno values under DOS codes, and converts between Unix seconds and the packed DOS
// date-time in local time. An errno without a case of its own becomes 162, so a failure is never
// returned as 0. A date-time round trip keeps two-second precision at best, because the packed
// form stores seconds halved.
uint16_t DosErrorFromErrno(int err, bool missingIsPath) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return missingIsPath ? kErrPathNotFound : kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return kErrAccessDenied;
    case EBADF:
      return kErrInvalidHandle;
    case ENOMEM:
      return 8;
    case EXDEV:
      return kErrNotSameDevice;
    case EEXIST:
      return kErrFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EINVAL:
    case ESPIPE:
      return 156;  // seek error
    default:
      return 162;  // general failure
  }
}

uint32_t DosDateTimeFromUnix(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return (1u << 5 | 1u) << 16;
  // Seven year bits end at 127, which is 2107, so later times are pinned to its last representable
  // moment, 23:59:58 on 31 December.
  if (tm.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  // For 5 March 2024 this is 44 << 9 | 3 << 5 | 5 = 22629.
  uint32_t date = static_cast<uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

int64_t UnixFromDosDateTime(uint32_t dosDateTime) {
  uint32_t date = dosDateTime >> 16;
  uint32_t time = dosDateTime & 0xFFFF;
  struct tm tm = {};
  tm.tm_year = static_cast<int>((date >> 9) + 80);
  tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 63);
  tm.tm_sec = static_cast<int>((time & 31) * 2);
  // With -1 mktime works out daylight saving itself; the zero left by the initialiser would shift
  // summer times.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace platform
