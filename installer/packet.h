// An update packet opened to be installed: its data file, the directory list read from it and
// the edition its block names, owned together and let go together.  Every front end opens its
// packet the one way, Packet::Open: the installer its data file (in the packet list holder's
// sort mode), `quib install` the packet it is given, and the tests theirs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/handle.h"
#include "archive/pack_pool.h"
#include "installer/edition.h"
#include "installer/engine.h"

namespace installer {

// How the data file is opened to read its directory: the installer opens it for reading and
// writing, as it opens every file; the tool for reading only, so that a packet the user may only
// read installs too.
enum class PacketAccess { ReadWrite, ReadOnly };

struct PacketOptions {
  PacketAccess access = PacketAccess::ReadOnly;
  uint8_t sortMode = archive::kSortNumber;  // the order the pass visits the members in
};

// What stopped the opening of a packet.
enum class PacketFailure {
  None,
  EditionUnread,   // the first bytes of an open file could not be read
  EditionRefused,  // its edition block is damaged or cut short (EditionBlock says how)
  Directory,       // the file could not be opened as an archive or its directory read (Status)
};

class Packet {
 public:
  Packet() = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // Opens the data file (a DOS path) and reads its edition block, then its directory, sorted
  // by the options' mode.  The file is closed again once it has been read: the install pass
  // opens it anew and reads members only from the file the directory came from.  Whatever the
  // packet held before is let go first.
  [[nodiscard]] PacketFailure Open(std::string_view dataFilePath,
                                   const PacketOptions& options = {});
  // Lets go of the directory and the edition; the packet holds nothing afterwards.
  void Close();

  const std::string& DataFilePath() const { return path_; }
  const archive::DirList& Directory() const { return directory_; }
  // The edition block as read: None (the default edition), Sound with its edition, or after
  // EditionRefused what is wrong with it.
  const EditionReading& EditionBlock() const { return edition_; }
  const installer::Edition& TheEdition() const { return edition_.edition; }
  // The status of the open or the directory read (kOk after a successful opening).
  archive::Status Status() const { return status_; }
  // What the install run reads of the packet.
  PacketSource Source() const { return {directory_, path_}; }

 private:
  PacketFailure ReadBlock();
  void ReadDirectory(uint8_t sortMode);

  std::string path_;
  archive::Archive file_;
  archive::DirList directory_;
  EditionReading edition_;
  archive::Status status_;
};

// RunInstall of an opened packet: the obsolete snippets its edition names are removed first.
InstallOutcome RunInstall(const Packet& packet, std::string_view archiveDir, PassReporter& reporter,
                          unsigned packWorkers = kMachinePackWorkers,
                          archive::PackBudget budget = {});

// The edition block of the packet that starts at `offset` of a file (a DOS path, or a host path
// when `host` is set): the program with its appended packet, or a packet.  kOk with `reading`,
// or the error of the read.
[[nodiscard]] archive::Status ReadEditionAt(const std::string& path, bool host, int64_t offset,
                                            EditionReading& reading);

}  // namespace installer
