/*
 * Turns numeric archive statuses into English text by a table lookup, and builds the installer's
 * wording on top of that lookup for the codes it does not word itself.
 */
#include "archive/status.h"

#include <cstdio>

namespace archive {

namespace {

struct MessageRow {
  uint16_t code;
  const char* text;
};

// The scan takes the first row whose code matches, so codes must stay unique, while the order of
// rows does not matter. Codes have to be below 10000, since a larger one could never equal the
// reduced status.
constexpr MessageRow kMessages[] = {
    {0, "Ok"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Insufficient memory"},
    {15, "Invalid drive"},
    {18, "No more files"},
    {100, "Attempt to read beyond end of file"},
    {101, "Disk is full"},
    {102, "File not Assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid format for packed window"},
    {150, "Disk is write-protected"},
    {151, "Unknown disk unit"},
    {152, "Drive is not ready"},
    {153, "Unknown command"},
    {154, "Data error"},
    {155, "Bad request structure length"},
    {156, "Seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer is out of paper"},
    {160, "Device write error"},
    {161, "Device read error"},
    {162, "General failure"},
    {9902, "Cancel requested"},
    {9905, "Directory not found"},
    {9906, "No files in QUIB file"},
    {9908, "End of file found"},
    {9910, "File was renamed"},
    {9911, "file already exists"},
    {9912, "QUIB Header has bad file size"},
    {9913, "QUIB Header has bad date/time"},
    {9915, "Incorrect CRC or checksum detected"},
    {9916, "No search mask specified"},
    {9917, "No filename specified"},
    {9960, "Unknown compression method"},
    {9961, "Cannot extract, file is encrypted"},
    {9962, "Bad CRC, file is probably corrupted"},
    {9963, "Unable to create output file"},
    {9964, "Bad archive file format"},
    {9965, "Not an LZH file"},
    {9966, "Not a ZIP file"},
};

}  // namespace

std::string StatusMessage(uint16_t status) {
  // For example, 19964 reduces to 9964 and reads "Bad archive file format".
  const uint16_t reduced = status % 10000;
  for (const MessageRow& row : kMessages) {
    if (row.code == reduced) return row.text;
  }
  // A uint16_t has at most five digits, so 8 bytes hold any value and its terminator; 7 gives
  // "0007" and 10007 gives "10007".
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(status));
  return std::string("Unknown error code ") + digits;
}

std::string StatusReportText(uint16_t status) {
  switch (status % 10000) {
    case 0:
      return "";
    // The statuses with their own case never reach the table, so editing their rows changes
    // StatusMessage but not this text.
    case Status::kNoMemory.Code():
      return "ERROR : out of memory";
    case Status::kBadFormat.Code():
    case Status::kNotArchive.Code():
      return "ERROR : BAD QUIB file format";
    default:
      // The unreduced status is passed on so that an unknown code is shown in full.
      return "ERROR : QUIB file. " + StatusMessage(status);
  }
}

}  // namespace archive
