#include "installer/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/dosfs.h"
#include "platform/runtime.h"

namespace installer {

namespace {

// A file of bytes opened either through the DOS view or, for the program's own image when no
// drive holds it, by its host path.
class ByteFile {
 public:
  ByteFile() = default;
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  ~ByteFile() { Close(); }

  uint16_t Open(const std::string& path, bool host) {
    if (!host) return dos_.Open(path, platform::OpenMode::Read);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ < 0 ? platform::DosErrorFromErrno(errno) : 0;
  }
  uint16_t Size(int64_t& size) {
    if (fd_ < 0) return dos_.Size(size);
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return platform::DosErrorFromErrno(errno);
    size = end;
    return 0;
  }
  uint16_t Seek(int64_t position) {
    if (fd_ < 0) return dos_.Seek(position);
    return ::lseek(fd_, position, SEEK_SET) < 0 ? platform::DosErrorFromErrno(errno) : 0;
  }
  uint16_t Read(void* buf, uint32_t count, uint32_t& got) {
    if (fd_ < 0) return dos_.Read(buf, count, got);
    got = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (got < count) {
      ssize_t n = ::read(fd_, p + got, count - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return platform::DosErrorFromErrno(errno);
      if (n == 0) break;
      got += static_cast<uint32_t>(n);
    }
    return 0;
  }
  // Reads exactly `count` bytes at `position`; false when the file is shorter or fails.
  bool ReadAt(int64_t position, void* buf, uint32_t count) {
    uint32_t got = 0;
    return Seek(position) == 0 && Read(buf, count, got) == 0 && got == count;
  }
  void Close() {
    dos_.Close();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  platform::File dos_;
  int fd_ = -1;
};

uint64_t GetLE(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}
uint64_t GetBE(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i)
    v = (v << 8) | p[i];
  return v;
}

// The end of `count` entries of `size` bytes from `offset`, or one past `limit` when they would
// reach beyond it: huge header values never wrap around to a small end.
uint64_t RunEnd(uint64_t offset, uint64_t size, uint64_t count, uint64_t limit) {
  if (offset > limit || (size != 0 && count > (limit - offset) / size)) return limit + 1;
  return offset + size * count;
}

// Where an ELF file's image ends: the later of the end of its section header table and the
// end of its last segment (the ELF header and program header table included).  0 when the
// header is not a sound ELF header.
int64_t ElfImageEnd(ByteFile& file, const uint8_t* ident, int64_t fileSize) {
  const bool is64 = ident[4] == 2;
  if (ident[4] != 1 && ident[4] != 2) return 0;
  if (ident[5] != 1 && ident[5] != 2) return 0;
  const bool little = ident[5] == 1;
  auto get = [little](const uint8_t* p, int width) {
    return little ? GetLE(p, width) : GetBE(p, width);
  };
  const int addr = is64 ? 8 : 4;
  std::array<uint8_t, 64> eh{};
  const uint32_t ehSize = is64 ? 64 : 52;
  if (!file.ReadAt(0, eh.data(), ehSize)) return 0;
  // Offsets of e_phoff, e_shoff, e_phentsize, e_phnum, e_shentsize, e_shnum.
  const int phoffAt = 24 + addr;
  const int shoffAt = phoffAt + addr;
  const int phentAt = shoffAt + addr + 4 + 2;
  uint64_t phoff = get(&eh[phoffAt], addr);
  uint64_t shoff = get(&eh[shoffAt], addr);
  uint64_t phentsize = get(&eh[phentAt], 2);
  uint64_t phnum = get(&eh[phentAt + 2], 2);
  uint64_t shentsize = get(&eh[phentAt + 4], 2);
  uint64_t shnum = get(&eh[phentAt + 6], 2);
  const uint64_t limit = static_cast<uint64_t>(fileSize);

  uint64_t end = ehSize;
  if (shoff != 0 && shentsize != 0) {
    if (shnum == 0) {
      // More sections than the 16-bit field holds: the count is the size field of section 0.
      std::array<uint8_t, 8> sz{};
      const int sizeAt = is64 ? 32 : 20;
      if (shoff <= limit && file.ReadAt(static_cast<int64_t>(shoff) + sizeAt, sz.data(), addr)) {
        shnum = get(sz.data(), addr);
      }
    }
    end = std::max(end, RunEnd(shoff, shentsize, shnum, limit));
  }
  if (phoff != 0 && phentsize != 0 && phnum != 0) {
    const uint64_t tableEnd = RunEnd(phoff, phentsize, phnum, limit);
    end = std::max(end, tableEnd);
    const uint32_t need = is64 ? 56 : 32;
    if (phentsize >= need && tableEnd <= limit) {
      std::vector<uint8_t> table(phentsize * phnum);
      if (file.ReadAt(static_cast<int64_t>(phoff), table.data(),
                      static_cast<uint32_t>(table.size()))) {
        for (uint64_t i = 0; i < phnum; ++i) {
          const uint8_t* ph = &table[i * phentsize];
          uint64_t offset = is64 ? get(ph + 8, 8) : get(ph + 4, 4);
          uint64_t filesz = is64 ? get(ph + 32, 8) : get(ph + 16, 4);
          if (filesz != 0) end = std::max(end, RunEnd(offset, 1, filesz, limit));
        }
      }
    }
  }
  return static_cast<int64_t>(std::min(end, limit));
}

ImageSizes ReadImageSizeOf(const std::string& path, bool host) {
  ImageSizes sizes;
  ByteFile file;
  if (file.Open(path, host) != 0) return sizes;
  if (file.Size(sizes.fileSize) != 0) sizes.fileSize = 0;
  std::array<uint8_t, 28> head{};
  uint32_t got = 0;
  if (file.Seek(0) == 0 && file.Read(head.data(), head.size(), got) == 0) {
    if (got >= 6 && head[0] == 'M' && head[1] == 'Z') {
      sizes.imageSize = MzImageSize(static_cast<uint16_t>(GetLE(&head[2], 2)),
                                    static_cast<uint16_t>(GetLE(&head[4], 2)));
    } else if (got >= 16 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
      sizes.imageSize = ElfImageEnd(file, head.data(), sizes.fileSize);
    }
  }
  file.Close();
  sizes.differ = sizes.fileSize != sizes.imageSize;
  return sizes;
}

}  // namespace

int64_t MzImageSize(uint16_t lastPageBytes, uint16_t pages) {
  if (lastPageBytes == 0) return int64_t{pages} * 512;
  return (int64_t{pages} - 1) * 512 + lastPageBytes;
}

ImageSizes ReadImageSize(std::string_view path) {
  return ReadImageSizeOf(std::string(path), false);
}

ImageSizes ReadImageSizeHost(const std::string& hostPath) {
  return ReadImageSizeOf(hostPath, true);
}

int64_t FreeSpaceNeed(int64_t programFileLength, int64_t imageSize) {
  return 2 * (programFileLength - imageSize);
}

std::string FreeSpaceMessage(int64_t need) {
  return "We Need AT LEAST " + std::to_string(need) + " bytes of FREE disk space";
}

uint16_t ReadBytesAt(const std::string& path, bool host, int64_t offset, uint32_t count,
                     std::vector<uint8_t>& bytes) {
  bytes.assign(count, 0);
  ByteFile file;
  uint32_t got = 0;
  uint16_t error = file.Open(path, host);
  if (error == 0) error = file.Seek(offset);
  if (error == 0) error = file.Read(bytes.data(), count, got);
  bytes.resize(error == 0 ? got : 0);
  return error;
}

uint16_t CopyAppendedPacket(const std::string& source, bool hostSource,
                            std::string_view destination, int64_t offset) {
  ByteFile in;
  if (uint16_t err = in.Open(source, hostSource)) return err;
  platform::File out;
  if (uint16_t err = out.Create(destination)) return err;
  uint16_t error = in.Seek(offset);
  std::vector<uint8_t> buffer(kCopyBlock);
  while (error == 0) {
    platform::PollBreak();  // a safe point per block: Ctrl-C never waits for the whole copy
    uint32_t got = 0;
    error = in.Read(buffer.data(), kCopyBlock, got);
    if (error != 0) break;
    if (got > 0) {
      uint16_t w = out.Write(buffer.data(), got);
      if (w == platform::kErrDiskFull)
        error = kShortWrite;
      else
        error = w;
    }
    if (got < kCopyBlock) break;
  }
  uint16_t closed = out.Close();
  if (error == 0) error = closed;
  // A partial copy is no packet: the file this copy made is removed again.
  if (error != 0) platform::DeleteFile(destination);
  return error;
}

}  // namespace installer
