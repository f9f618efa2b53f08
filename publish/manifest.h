// Packet manifests (demo/MANIFEST.md): the snippets of one update packet with the header
// fields each member carries, and the packer that turns a manifest into a packet archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/edition.h"
#include "support/status.h"

namespace publish {

struct ManifestRecord {
  int line = 0;            // first line of the record
  int fileLine = 0;        // line of its file: field
  std::string file;        // as written, relative to the manifest's directory
  std::string memberName;  // the file's name, upper case
  std::string topic;       // upper case
  std::string subject, author, keywords;
  uint16_t dosTime = 0, dosDate = 0;
  uint32_t key = 0;  // the CRC-32 register of the data, or the key: field
  // The snippet's bytes: read from the host file `source` when one is named (a parsed
  // manifest names its files, which are never held in memory whole), else `data`.
  std::string source;
  std::vector<uint8_t> data;
};

struct Manifest {
  std::string title = "UNTITLED";
  std::vector<ManifestRecord> records;
  std::optional<installer::Edition> edition;  // the edition block, when the manifest has one
  int editionLine = 0;                        // first line of the edition block
};

struct ManifestMessage {
  int line = 0;
  bool warning = false;
  std::string text;
};

// Parses manifest text and reads every record's file (host paths, relative to baseDir) to
// check it and take its key; the records name the files as their sources.
// Every error and warning found goes to `messages`, in line order.  True when no error was
// found.
bool ParseManifest(std::string_view text, const std::string& baseDir, Manifest& manifest,
                   std::vector<ManifestMessage>& messages);

// "NAME:LINE: text", or "NAME:LINE: warning: text".
std::string FormatManifestMessage(std::string_view manifestName, const ManifestMessage& m);

// The MS-DOS packed forms of a date and a time; false for a text that is no real date
// "YYYY-MM-DD" or date and time "YYYY-MM-DD HH:MM:SS" between 1980-01-01 and 2107-12-31.
bool ParseDosDateTime(std::string_view text, uint16_t& dosDate, uint16_t& dosTime);
// The snippet key of a snippet's data: the CRC-32 register, no final complement.
uint32_t SnippetKeyOf(const std::vector<uint8_t>& data);

// Writes the packet archive for a parsed manifest to the DOS path `out`: one member per
// record, in member-name order as every archive keeps its members (records of the same name
// in record order), and a trailer with the title and the member count.  A manifest with an
// edition puts its edition block in front of the first member.  The packet is built in a
// private directory inside `workParent` (a DOS directory; "" = beside `out`) and takes its name
// in one step when that is on the same file system; otherwise its bytes are copied into `out`
// (never through a link, never into anything but a regular file).  `out` is left as it was on
// failure.  Returns kOk or the archive status (or the system's code) of the failure.
support::Status BuildPacket(const Manifest& manifest, std::string_view out,
                            std::string_view workParent = {});

}  // namespace publish
