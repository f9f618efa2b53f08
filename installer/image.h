// The installer's own executable: where its program image ends and the appended update packet
// begins, the free space the packet needs, and the copy of the packet into the data file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// Sizes of a program file.  The appended packet occupies the bytes from imageSize to fileSize.
struct ImageSizes {
  int64_t fileSize = 0;   // length of the whole file (0 when it cannot be opened)
  int64_t imageSize = 0;  // length of the program image its executable header declares
  bool differ = false;    // fileSize != imageSize
};

// Image size of an MZ executable from its header fields: the page count P (offset 4) and the
// bytes used in the last page L (offset 2, 0 = the last page is full).
int64_t MzImageSize(uint16_t lastPageBytes, uint16_t pages);

// Reads the executable header of the file at a DOS path.  MZ: the image size follows from the
// page fields.  ELF (32 or 64 bit, either byte order): the image ends where the section header
// table or the last segment ends, whichever is later.  Any other file has image size 0, so the
// whole file counts as appended packet.  A file that cannot be opened gives both sizes 0.
ImageSizes ReadImageSize(std::string_view path);
// The same for a host path (the installer's own program when no drive of the DOS view holds it).
ImageSizes ReadImageSizeHost(const std::string& hostPath);

// The free space the packet needs: twice its size, in 64-bit arithmetic.
int64_t FreeSpaceNeed(int64_t programFileLength, int64_t imageSize);
// "We Need AT LEAST <need> bytes of FREE disk space".
std::string FreeSpaceMessage(int64_t need);
// True when `freeSpace` (-1 for an invalid drive) is enough for `need`; equal is enough.
inline bool FreeSpaceSuffices(int64_t freeSpace, int64_t need) {
  return freeSpace >= need;
}

// Reads up to `count` bytes from `offset` of a file (a DOS path, or a host path when
// `host` is set) into `bytes`; fewer at the end of the file.  Returns 0 or the error.
uint16_t ReadBytesAt(const std::string& path, bool host, int64_t offset, uint32_t count,
                     std::vector<uint8_t>& bytes);

// Block size of the packet copy.
inline constexpr uint32_t kCopyBlock = 65521;
// Status of a copy that wrote fewer bytes than it read.
inline constexpr uint16_t kShortWrite = 98;

// Copies the bytes of `source` from `offset` to its end into `destination` (created, or
// truncated when it exists).  Returns 0 on success, else the first error (98 for a short
// write); a destination that the copy created or truncated is then deleted, one that it could
// not create is left as it was.  The source is named by a DOS path, or by a host path when
// hostSource is set.
uint16_t CopyAppendedPacket(const std::string& source, bool hostSource,
                            std::string_view destination, int64_t offset);

}  // namespace installer
