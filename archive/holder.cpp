#include "archive/holder.h"

#include <new>

namespace archive {

std::unique_ptr<DirHolder> NewHolder(uint8_t sortMode) {
  std::unique_ptr<DirHolder> holder(new (std::nothrow) DirHolder);
  if (holder) holder->sortMode = sortMode;
  return holder;
}

void SetHolderSortMode(DirHolder& holder, uint8_t sortMode) {
  holder.sortMode = sortMode;
}

namespace {

// Reads the directory of the archive just opened with status 0.
void ReadOpenHolderDirectory(DirHolder& holder) {
  InitDirectory(holder.directory);
  if (holder.sortMode == kSortNumber) {
    ReadDirectory(holder.directory, holder.nameFilter);
  } else {
    ReadDirectorySorted(holder.directory, holder.nameFilter, holder.sortMode);
  }
  for (DirEntry* e = holder.directory.head; e != nullptr; e = e->next)
    e->mark = 0;
}

}  // namespace

void ReadHolderDirectory(std::string_view archiveName, DirHolder& holder) {
  // A file that is not an archive stays open until FreeHolderDirectory; a missing one leaves
  // nothing open.
  if (OpenArchive(archiveName) == Status::kOk) ReadOpenHolderDirectory(holder);
}

void ReadHolderDirectoryForReading(std::string_view archiveName, DirHolder& holder) {
  if (OpenArchiveForReading(archiveName) == Status::kOk) ReadOpenHolderDirectory(holder);
}

void FreeHolderDirectory(DirHolder& holder) {
  CloseArchive();
  FreeDirectory(holder.directory);
  holder.cursor = holder.directory.head;
  holder.currentIndex = 1;
  holder.topIndex = 1;
}

void DisposeHolder(std::unique_ptr<DirHolder>& holder) {
  CloseArchive();
  if (holder) FreeHolderDirectory(*holder);
  holder.reset();
}

}  // namespace archive
