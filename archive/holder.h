// Directory list holder: one archive's directory list with its name filter, sort mode and a
// cursor, filled again and again from named archives.
//
// Reading a directory into a holder opens the archive and leaves it open (it is the default
// archive's file until the holder's directory is freed).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "archive/archive.h"

namespace archive {

struct DirHolder {
  DirList directory;
  NameList nameFilter;  // empty: every member is taken
  DirEntry* cursor = nullptr;
  uint16_t currentIndex = 1;
  uint16_t topIndex = 1;
  uint8_t sortMode = kSortNumber;
};

// A holder with an empty directory and filter, indexes 1 and the given sort mode.
std::unique_ptr<DirHolder> NewHolder(uint8_t sortMode);
void SetHolderSortMode(DirHolder& holder, uint8_t sortMode);
// Opens the archive and reads its directory (sorted by the holder's mode); every entry's mark
// is cleared.  Result in the archive status: the open's failure (directory left empty), a
// directory-read failure, or 19906 for an archive without members.  The archive stays open.
void ReadHolderDirectory(std::string_view archiveName, DirHolder& holder);
// ReadHolderDirectory with the archive opened for reading only (OpenArchiveForReading), for a
// caller that never writes to it: a file the user may only read will do.
void ReadHolderDirectoryForReading(std::string_view archiveName, DirHolder& holder);
// Closes the default archive, frees the directory, resets cursor and indexes.
void FreeHolderDirectory(DirHolder& holder);
// Closes the default archive, frees the directory and releases the holder.
void DisposeHolder(std::unique_ptr<DirHolder>& holder);

}  // namespace archive
