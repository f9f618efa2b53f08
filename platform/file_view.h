// The DOS view of the file system as an object that is handed to whoever works on files by name.
//
// An object given a view (an archive, for one) asks it every question it has about a name and
// opens its files through it; the questions it then asks of an open file go to the file's
// descriptor.  The process view answers through the process-wide view of platform/dosfs.h.  A
// test may derive a view of its own that changes an answer (a name that vanishes, a rename
// that fails) for the one object it is given to, and leaves every other object alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dosfs.h"

namespace platform {

class DosView {
 public:
  virtual ~DosView() = default;

  virtual uint16_t Open(File& file, std::string_view dosPath, OpenMode mode,
                        Links links = Links::Follow);
  virtual uint16_t CreateNew(File& file, std::string_view dosPath);

  virtual uint16_t GetAttributes(std::string_view dosPath, uint16_t& attr);
  virtual uint16_t GetEntryInfo(std::string_view dosPath, FoundEntry& entry);
  virtual bool IsSymbolicLink(std::string_view dosPath);
  virtual uint16_t LinkTarget(std::string_view dosPath, std::string& target);
  virtual bool ExpandPath(std::string_view path, std::string& out, size_t capacity);
  // Starts `search` (DirSearch::First): the entries it goes on with are read now.
  virtual uint16_t FindFirst(DirSearch& search, std::string_view pattern, uint8_t attrMask,
                             FoundEntry& out);

  virtual uint16_t DeleteFile(std::string_view dosPath);
  virtual uint16_t RenameFile(std::string_view from, std::string_view to);
  virtual uint16_t ReplaceFile(std::string_view from, std::string_view to);
  virtual uint16_t SyncDirectoryOf(std::string_view dosPath);
};

// The view of this process: the drive map, current directory and host file system of dosfs.h.
DosView& ProcessView();

}  // namespace platform
