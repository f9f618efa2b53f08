/*
 * Maps an error number to a description and to a family, and a family to a window title. Two
 * constant tables hold number ranges and FindRow searches both by halving, so each must stay in
 * ascending order without overlaps. The two lookups are independent: a number may have a text but
 * no family row, or the reverse. No lookup reports failure: an unlisted number gets a fallback
 * text holding the number, a missing family row leaves the caller's value alone, and an unlisted
 * family gets a general title.
 */
#include "support/errors.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace support {
namespace {

// One description for the numbers first to last, both included, so first must not exceed last.
// Wider rows serve neighbouring numbers that share a text, as 10340..10342 do.
struct ErrorRow {
  uint16_t first, last;  // a single number has first == last
  // Points at a string literal, so it stays valid for the whole run and the row owns nothing.
  // Blanks at the end of a text are part of it and reach the caller.
  const char* text;
};

// « and » are code page 437 AEh and AFh.
#define LQ "\xAE"
// Kept as separate literals that the compiler joins to their neighbours. A hexadecimal escape
// takes in every hex digit that follows, so a quoted word starting with A to F written straight
// after it would be read as part of the number.
#define RQ "\xAF"

// Sorted by number.
constexpr ErrorRow kErrors[] = {
    // DOS function errors.
    {1, 1, "Invalid DOS Function Number"},
    {2, 2, "File not found "},
    {3, 3, "Path not found "},
    {4, 4, "Too many open files "},
    {5, 5, "File access denied "},
    {6, 6, "Invalid file handle "},
    {7, 7, "Memory Control Block Destroyed"},
    {8, 8, "Not Enough Memory"},
    {9, 9, "Invalid Memory Block Address"},
    {10, 10, "Environment Scrambled"},
    {11, 11, "Bad Program EXE File"},
    {12, 12, "Invalid file access mode"},
    {13, 13, "Invalid Data"},
    {14, 14, "Unknown Unit"},
    {15, 15, "Invalid drive number "},
    {16, 16, "Cannot remove current directory"},
    {17, 17, "Cannot rename across drives"},
    {18, 18, "Disk Read/Write Error"},
    {19, 19, "Disk Write-Protected"},
    {20, 20, "Unknown Unit"},
    {21, 21, "Drive Not Ready"},
    {22, 22, "Unknown Command"},
    {23, 23, "Data CRC Error"},
    {24, 24, "Bad Request Structure Length"},
    {25, 25, "Seek Error"},
    {26, 26, "Unknown Media Type"},
    {27, 27, "Sector Not Found"},
    {28, 28, "Printer Out Of Paper"},
    {29, 29, "Disk Write Error"},
    {30, 30, "Disk Read Error"},
    {31, 31, "General Failure"},
    {32, 32, "Sharing Violation"},
    {33, 33, "Lock Violation"},
    {34, 34, "Invalid Disk Change"},
    {35, 35, "File Control Block Gone"},
    {36, 36, "Sharing Buffer Exceeded"},
    // DOS network errors.
    {50, 50, "Unsupported Network Request"},
    {51, 51, "Remote Machine Not Listening"},
    {52, 52, "Duplicate Network Name"},
    {53, 53, "Network Name NOT Found"},
    {54, 54, "Network BUSY"},
    {55, 55, "Device No Longer Exists On NETWORK"},
    {56, 56, "NetBIOS Command Limit Exceeded"},
    {57, 57, "Adapter Hardware ERROR"},
    {58, 58, "Incorrect Response From NETWORK"},
    {59, 59, "Unexpected NETWORK Error"},
    {60, 60, "Remote Adapter Incompatible"},
    {61, 61, "Print QUEUE FULL"},
    {62, 62, "No space For Print File"},
    {63, 63, "Print File Cancelled"},
    {64, 64, "Network Name Deleted"},
    {65, 65, "Network Access Denied"},
    {66, 66, "Incorrect Network Device Type"},
    {67, 67, "Network Name Not Found"},
    {68, 68, "Network Name Limit Exceeded"},
    {69, 69, "NetBIOS session limit exceeded"},
    {70, 70, "Filer Sharing temporarily paused"},
    {71, 71, "Network Request Not Accepted"},
    {72, 72, "Print or Disk File Paused"},
    // Further DOS errors.
    {80, 80, "File Already Exists"},
    {82, 82, "Cannot Make Directory"},
    {83, 83, "Fail On Critical Error"},
    {84, 84, "Too Many Redirections"},
    {85, 85, "Duplicate Redirection"},
    {86, 86, "Invalid Password"},
    {87, 87, "Invalid Parameter"},
    {88, 88, "Network Device Fault"},
    {89, 89, "Function Not Supported By NETWORK"},
    {90, 90, "Required Component NOT Installed"},
    {94, 94, "EMS Memory Swap Error"},
    {98, 98, "Disk Full"},
    // Runtime I/O errors.
    {100, 100, "Disk read error"},
    {101, 101, "Disk write error"},
    {102, 102, "File not assigned"},
    {103, 103, "File not open"},
    {104, 104, "File not open for input"},
    {105, 105, "File not open for output"},
    {106, 106, "Invalid numeric format"},
    // Critical (device) errors as I/O statuses.
    {150, 150, "Disk is write_protected"},
    {151, 151, "Unknown unit"},
    {152, 152, "Drive not ready"},
    {153, 153, "Unknown command"},
    {154, 154, "CRC error in data"},
    {155, 155, "Bad drive request structure length"},
    {156, 156, "Disk seek error"},
    {157, 157, "Unknown media type"},
    {158, 158, "Sector not found"},
    {159, 159, "Printer out of paper"},
    {160, 160, "Device write fault"},
    {161, 161, "Device read fault"},
    {162, 162, "Hardware Failure"},
    {163, 163, "Sharing Confilct"},
    // Runtime fatal errors.
    {200, 200, "Division by zero "},
    {201, 201, "Range check error "},
    {202, 202, "Stack overflow error "},
    {203, 203, "Heap overflow error "},
    {204, 204, "Invalid pointer operation "},
    {205, 205, "Floating point overflow "},
    {206, 206, "Floating point underflow "},
    {207, 207, "Invalid floating point operation "},
    // Serial port and expanded memory.
    {390, 390, "Serial Port TIMEOUT"},
    {399, 399, "Serial Port NOT Responding"},
    {1008, 1008, "EMS Memory Swap Error "},
    // File layer of the record-file library.
    {9900, 9900, "Invalid path name"},
    {9901, 9901, "Too many open files"},
    {9902, 9902, "Current directory is full"},
    {9903, 9903, "File not found"},
    {9904, 9904, "Invalid handle"},
    {9905, 9905, "Read request exceeds 64K bytes"},
    {9906, 9906, "Write request exceeds 64K bytes"},
    {9908, 9908, "Invalid access code"},
    // Record-file library.
    {10000, 10000, "Page buffer is smaller than " LQ "MaxHeight" RQ},
    {10001, 10009, "Serious I/O error occurred while in save mode"},
    {10010, 10010, "File defect, that can be corrected by rebuild"},
    {10020, 10020, "Record length less than 22 or more than 2147483647 bytes"},
    {10030, 10030, "Insufficient memory for Fileblock descriptor"},
    {10040, 10040, "Insufficient memory for Fileblock descriptor"},
    {10050, 10050, "Invalid number of keys specified"},
    {10055, 10055, "Key length too long"},
    {10060, 10060, "Too many keys, or file read error"},
    {10070, 10070, "File read error"},
    {10075, 10075, "File write error"},
    {10080, 10080, "Fileblock not open"},
    {10090, 10090, "Insufficient memory to allocate Fileblock"},
    {10100, 10100, "Insufficient memory to allocate Fileblock"},
    {10110, 10110, "Drive not ready"},
    {10120, 10120, LQ "PageSize" RQ " incompatible with Fileblock"},
    {10121, 10121, LQ "MaxKeyLen" RQ " too small"},
    {10125, 10125, "Passed key is too long"},
    {10130, 10130, "Record 0 must not be accessed"},
    {10135, 10135, "Record 0 must not be accessed"},
    {10140, 10140, "Access not possible, undefined error"},
    {10150, 10150, "Too less handles for flush in net"},
    {10160, 10160, "Fileblock not correctly closed"},
    {10164, 10164, "Invalid key number"},
    {10170, 10170, "Free record list corrupt"},
    {10180, 10180, "Attempt to repair Fileblock failed"},
    {10190, 10190, "Extend handle function requires DOS 3.3 or later"},
    {10191, 10191, "Insufficient memory for new file handle table"},
    {10192, 10192, "Unable to initialize new file handle table"},
    {10200, 10200, "No matching key found"},
    {10205, 10205, "Data record is currently locked"},
    {10210, 10210, "No key found and no larger keys available"},
    {10220, 10220, "Key to delete was not found"},
    {10230, 10230, "Cannot add duplicate key"},
    {10240, 10240, "No larger key found"},
    {10245, 10245, "No smaller key found"},
    {10250, 10250, "No larger key found"},
    {10255, 10255, "Sequential access not allowed"},
    {10260, 10260, "No smaller key found"},
    {10265, 10265, "Sequential access not allowed"},
    {10270, 10270, "No matching key and record number found"},
    {10280, 10280, "Index empty"},
    {10285, 10285, "Index empty"},
    {10303, 10303, "Out of workstation numbers"},
    {10305, 10305, "No access to log file"},
    {10310, 10310, "Network initialization error"},
    {10315, 10315, "Network exit error"},
    {10322, 10323, "Close of fileblock not possible because of a not removeable lock"},
    {10330, 10330, "Fileblock lock attempt failed"},
    {10332, 10332, "Fileblock readlock attempt failed"},
    {10335, 10335, "Record lock attempt failed"},
    {10337, 10337, "Insufficient memory for lock list"},
    {10340, 10342, "Fileblock unlock attempt failed"},
    {10345, 10345, "Record unlock attempt failed"},
    {10355, 10355, "A lock prevents the operation"},
    {10356, 10356, "Insufficient memory to allocate Fileblock"},
    {10397, 10397, "A lock prevents the doing"},
    {10398, 10398, "Insufficient memory for linked lock list"},
    {10399, 10399, "A lock prevents the operation"},
    {10410, 10410, "Data file not found"},
    {10411, 10411, "Insufficient heap space for work buffers"},
    {10412, 10412, "Record section length exceeds 64K"},
    {10415, 10415, "Too much records"},
    {10420, 10420, "Relative position or scale invalid"},
    {10425, 10425, "Relative position or scale invalid"},
    {10430, 10430, "No repair in read only mode"},
    {10435, 10435, "Tree page greater than 16k"},
    {10440, 10440, "No creating of dialog file in read only mode"},
    {10445, 10445, "Invalid fileblock"},
    {10450, 10450, "Initialization already done"},
    {10455, 10455, "Initialization not yet done"},
    {10460, 10460, "Reorganization aborted"},
    {10465, 10465, ".SAV File already Exists !!"},
};

#undef LQ
#undef RQ

// One default family for an inclusive number range. The members first and last carry the same
// names as in ErrorRow because FindRow uses them on either row type.
struct FamilyRow {
  uint16_t first, last;
  uint8_t family;
};

// Sorted by number like kErrors, but its ranges need not match the rows there. Number 9907 has no
// text yet falls in 9900..10999, while 2 has a text but no row here. No row yields
// kFamilyBlockDevice or kFamilyNetwork, so FamilyTitle meets those only from another source.
constexpr FamilyRow kFamilies[] = {
    {94, 94, kFamilyMemory},
    {98, 98, kFamilyLocusUnknown},
    {100, 105, kFamilyLocusUnknown},
    {106, 106, kFamilyUnrecoverable},
    {150, 152, kFamilyLocusUnknown},
    {153, 154, kFamilyUnrecoverable},
    {155, 158, kFamilyLocusUnknown},
    {159, 159, kFamilySerialDevice},
    {160, 161, kFamilyLocusUnknown},
    {162, 162, kFamilyUnrecoverable},
    {163, 163, kFamilyNetworkProblem},
    {200, 200, kFamilyUnrecoverable},
    {201, 207, kFamilyMemory},
    {390, 390, kFamilySerialDevice},
    {399, 399, kFamilySerialDevice},
    {1008, 1008, kFamilyMemory},
    {1009, 2000, kFamilyProgramProblem},
    {9900, 10999, kFamilyRecordFile},
};

// Finds the row whose range holds code, or returns nullptr. The search passes the rows that end
// before code and stops at the first whose last is at least code; with sorted, separate ranges no
// other row can match. For 10005 in kErrors it passes 10000 and stops at 10001..10009. The result
// points into the constant table, so nobody frees it.
template <class Row, size_t N>
const Row* FindRow(const Row (&rows)[N], uint16_t code) {
  const Row* it = std::lower_bound(std::begin(rows), std::end(rows), code,
                                   [](const Row& row, uint16_t c) { return row.last < c; });
  // The row found may begin after code when code lies in a gap: 81 stops at the row for 82 and
  // gives nullptr. The end test must come first, as a code above the last row leaves no row to
  // read.
  return (it != std::end(rows) && it->first <= code) ? it : nullptr;
}

}  // namespace

// Formats a text only when no row holds code. Code 0 has no row either, so it reads as an unknown
// error and not as success.
std::string ErrorText(uint16_t code) {
  if (const ErrorRow* row = FindRow(kErrors, code)) return row->text;
  // Holds the longest result: 15 characters up to the number sign, at most 5 digits for a 16-bit
  // code, a blank and the closing zero make 22. snprintf would cut a longer wording at this size.
  char text[32];
  // The width 3 is a minimum filled with blanks on the left: 81 gets one blank before it, 10466
  // keeps its five digits.
  std::snprintf(text, sizeof text, "Unknown error #%3u ", unsigned(code));
  return text;
}

// Writes to family only on a match, so the caller must set it beforehand. Number 163 replaces
// whatever was there with kFamilyNetworkProblem, while 5 has no row and leaves the value as it
// was.
void DefaultFamily(uint16_t code, uint8_t& family) {
  if (const FamilyRow* row = FindRow(kFamilies, code)) family = row->family;
}

// Accepts any value. kFamilyUnknown has no case of its own and shares the default title with
// kFamilyUnrecoverable; a new family constant does the same until it gets a case.
std::string FamilyTitle(uint8_t family) {
  switch (family) {
    case kFamilyLocusUnknown:
    case kFamilyBlockDevice:
      return " Disk Error ";
    case kFamilyNetwork:
      return " Network Error  ";
    case kFamilySerialDevice:
      return " Serial Device Error ";
    case kFamilyMemory:
      return " Memory Error ";
    case kFamilyNetworkProblem:
      return " Network Problem ";
    case kFamilyProgramProblem:
      return " Program Problem ";
    case kFamilyRecordFile:
      return " Filer Problem ";
    default:
      return " Unrecoverable Error ";
  }
}

}  // namespace support
