#include "installer/packet.h"

#include "archive/format.h"
#include "installer/image.h"

namespace installer {

PacketFailure Packet::Open(std::string_view dataFilePath, const PacketOptions& options) {
  Close();
  path_ = std::string(dataFilePath);
  status_ =
      options.access == PacketAccess::ReadWrite ? file_.Open(path_) : file_.OpenForReading(path_);
  // A file that holds no archive stays open: its first bytes may still be an edition block,
  // which tells more of what is wrong with it.
  PacketFailure failure = file_.IsOpen() ? ReadBlock() : PacketFailure::Directory;
  if (failure == PacketFailure::None && status_.Failed()) failure = PacketFailure::Directory;
  if (failure == PacketFailure::None) {
    ReadDirectory(options.sortMode);
    if (status_.Failed()) failure = PacketFailure::Directory;
  }
  file_.Close();
  return failure;
}

void Packet::Close() {
  file_.Close();
  path_.clear();
  archive::FreeDirectory(directory_);
  edition_ = {};
  status_ = support::Status::kOk;
}

PacketFailure Packet::ReadBlock() {
  std::vector<uint8_t> head;
  if (file_.ReadBytes(0, archive::kFirstHeaderWindow, head).Failed()) {
    return PacketFailure::EditionUnread;
  }
  edition_ = ReadEditionBlock(head);
  // A packet is never installed under another edition's removals.
  return edition_.Refused() ? PacketFailure::EditionRefused : PacketFailure::None;
}

void Packet::ReadDirectory(uint8_t sortMode) {
  if (sortMode == archive::kSortNumber) {
    status_ = file_.ReadDirectory(directory_, archive::NameList());
    return;
  }
  archive::DirList walked;
  status_ = file_.ReadDirectory(walked, archive::NameList());
  directory_.sourceDevice = walked.sourceDevice;
  directory_.sourceInode = walked.sourceInode;
  // Each member in archive order goes in front of the first one not below it, as a sorted
  // directory read places them.
  for (const archive::DirEntry* e = walked.head; e != nullptr && status_.Ok(); e = e->next) {
    if (!archive::InsertEntrySorted(directory_, e->header, e->dataPosition, sortMode)) {
      status_ = support::Status::kNoMemory;
    }
  }
}

InstallOutcome RunInstall(const Packet& packet, std::string_view archiveDir, PassReporter& reporter,
                          unsigned packWorkers, archive::PackBudget budget) {
  return RunInstall(packet.Source(), archiveDir, packet.TheEdition().obsolete, reporter,
                    packWorkers, budget);
}

archive::Status ReadEditionAt(const std::string& path, bool host, int64_t offset,
                              EditionReading& reading) {
  std::vector<uint8_t> head;
  if (uint16_t error = ReadBytesAt(path, host, offset, archive::kFirstHeaderWindow, head)) {
    return archive::Status(error);
  }
  reading = ReadEditionBlock(head);
  return support::Status::kOk;
}

}  // namespace installer
