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

void ReadHolderDirectory(std::string_view archiveName, DirHolder& holder) {
  if (OpenArchive(archiveName) != kStatusOk) {
    // A file that is not an archive stays open until FreeHolderDirectory; a missing one
    // leaves nothing open.
    return;
  }
  InitDirectory(holder.directory);
  if (holder.sortMode == kSortNumber) {
    ReadDirectory(holder.directory, holder.nameFilter);
  } else {
    ReadDirectorySorted(holder.directory, holder.nameFilter, holder.sortMode);
  }
  for (DirEntry* e = holder.directory.head; e != nullptr; e = e->next)
    e->mark = 0;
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
