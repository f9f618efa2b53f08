/*
 * Forwards each question or operation on a DOS name to the process-wide functions, or to the File
 * or DirSearch object the caller passes in. The view holds no data of its own, so one shared
 * instance serves the whole process, and a derived view can override single calls while the others
 * still go to the real file system.
 */
#include "platform/file_view.h"

namespace platform {

uint16_t DosView::Open(File& file, std::string_view dosPath, OpenMode mode, Links links) {
  return file.Open(dosPath, mode, links);
}
uint16_t DosView::CreateNew(File& file, std::string_view dosPath) {
  return file.CreateNew(dosPath);
}

uint16_t DosView::GetAttributes(std::string_view dosPath, uint16_t& attr) {
  // The `platform::` prefix is needed in these forwarders: inside the class the bare name finds
  // the member itself, which would call itself without end.
  return platform::GetAttributes(dosPath, attr);
}
uint16_t DosView::GetEntryInfo(std::string_view dosPath, FoundEntry& entry) {
  return platform::GetEntryInfo(dosPath, entry);
}
bool DosView::IsSymbolicLink(std::string_view dosPath) {
  return platform::IsSymbolicLink(dosPath);
}
uint16_t DosView::LinkTarget(std::string_view dosPath, std::string& target) {
  return platform::LinkTarget(dosPath, target);
}
bool DosView::ExpandPath(std::string_view path, std::string& out, size_t capacity) {
  return platform::ExpandPath(path, out, capacity);
}

uint16_t DosView::FindFirst(DirSearch& search, std::string_view pattern, uint8_t attrMask,
                            FoundEntry& out) {
  // Only the start of a search passes through the view; the matches are then held in `search`, and
  // its Next() is called directly.
  return search.First(pattern, attrMask, out);
}

uint16_t DosView::DeleteFile(std::string_view dosPath) {
  return platform::DeleteFile(dosPath);
}
uint16_t DosView::RenameFile(std::string_view from, std::string_view to) {
  return platform::RenameFile(from, to);
}
uint16_t DosView::ReplaceFile(std::string_view from, std::string_view to) {
  return platform::ReplaceFile(from, to);
}
uint16_t DosView::SyncDirectoryOf(std::string_view dosPath) {
  return platform::SyncDirectoryOf(dosPath);
}

// Built on the first call, so it can be used during the start-up of other static objects.
DosView& ProcessView() {
  static DosView view;
  return view;
}

}  // namespace platform
