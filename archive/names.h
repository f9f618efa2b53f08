// File-name lists and wildcard matching.
//
// A file-name list holds 8.3-style masks or plain names, split into directory, name and
// extension and upper-cased (code page 437).  It serves as a name filter (which members a
// directory read takes or a deletion removes) and as the list of files to add.
//
// Names longer than 8.3 (host files may have them) are kept whole, never cut into another
// name.  A '*' in a mask turns the rest of its part into '?' as in DOS, and also lets the part
// match names longer than 8 (or 3) characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/list.h"
#include "archive/status.h"
#include "platform/file_view.h"

namespace archive {

inline constexpr size_t kPathCapacity = 79;

struct NameNode {
  std::string directory;  // up to and including the last '\' or ':'; "" when none
  std::string name;       // upper case; '?' stands for any character (or none) in masks
  std::string extension;  // without its dot, upper case
  bool nameStar = false;  // the name part had a '*': longer names match too
  bool extStar = false;   // the same for the extension
  NameNode* next = nullptr;
  NameNode* previous = nullptr;
};

struct NameList : OwnedList<NameNode> {};

// Upper-cases a byte the way the archive library does: 'a'..'z' and the code-page-437 letters
// 0x81..0xA7 that have an upper-case (or unaccented) form.
uint8_t UpperCase437(uint8_t c);
// Normalises a text: '/' becomes '\', every byte is upper-cased.  False (out unchanged) when
// the text is longer than a path (79 characters).
bool NormaliseName(std::string_view text, std::string& out);

// The pieces of a normalised path: directory (with its trailing '\' or ':'), the name before
// the first '.', and the extension from that '.' on (with its dot).
struct SplitName {
  std::string directory, name, extension;
};
SplitName SplitPath(std::string_view normalised);

// Byte-wise comparison on unsigned values; a proper prefix sorts first.  <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
// Compares (directory, name, extension) triples in that order.
int CompareNameTriple(std::string_view dirA, std::string_view nameA, std::string_view extA,
                      std::string_view dirB, std::string_view nameB, std::string_view extB);

void InitNames(NameList& list);
// Adds a mask: an empty name part becomes "????????", an empty extension "???", an extension
// of exactly "." takes only names without extension, '*' fills its part with '?'.  False when
// nothing was added: status 8 for lack of memory, status 3 for a text longer than a path.
bool AddMask(NameList& list, std::string_view text);
// Adds a plain name (no wildcard expansion).  False as for AddMask.
bool AddFileName(NameList& list, std::string_view text);
// AddMask and AddFileName reporting through `status` (an archive's) rather than the default
// archive's.
bool AddMask(NameList& list, std::string_view text, Status& status);
bool AddFileName(NameList& list, std::string_view text, Status& status);
// True when the list is empty or any node matches the name.
bool NameMatches(std::string_view text, const NameList& list);
// Does one node match a name?
bool NodeMatches(const NameNode& node, std::string_view text);
// Orders the nodes by directory, then name, then extension.
void SortNames(NameList& list);
// Fills an empty file list with one AddFileName entry per ordinary file a mask finds.
// Status 2 when a mask finds no file, the system's code when a mask's directory cannot be
// searched, 8 for lack of memory (the file list is then freed).
void ExpandMasks(NameList& files, const NameList& masks);
// ExpandMasks reporting through `status` (a mask without directory is skipped while it is not
// 0), searching the directories through `view` (an archive's).
void ExpandMasks(NameList& files, const NameList& masks, Status& status, platform::DosView& view);
void FreeNames(NameList& list);

// directory + name, plus "." + extension when there is one.
std::string FullName(const NameNode& node);
// name, plus "." + extension when there is one: the full name without its directory.
std::string NameWithoutDirectory(const NameNode& node);

}  // namespace archive
