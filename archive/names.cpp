#include "archive/names.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/status.h"
#include "platform/dosfs.h"
#include "platform/file_view.h"
#include "platform/runtime.h"

namespace archive {

namespace {

// Upper-case forms of the code-page-437 bytes 0x81..0xA7 (index c - 0x81).
constexpr uint8_t kUpper81[0xA7 - 0x81 + 1] = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45,  // 81..89
    0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90,              // 8A..90
    0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,        // 91..98
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,              // 99..9F
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,        // A0..A7
};

// The node's own part of a name (name or extension) against the candidate's.
bool PartMatches(std::string_view mask, bool star, std::string_view part) {
  if (part.size() > mask.size() && !star) return false;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '?') continue;
    // Past the candidate's end its padding byte (0) never equals a mask character.
    if (i >= part.size() || mask[i] != part[i]) return false;
  }
  return true;
}

// Builds a node from a text; `mask` selects the wildcard rules.
bool AddNode(NameList& list, std::string_view text, bool mask, Status& status) {
  std::string norm;
  if (!NormaliseName(text, norm)) {
    status = Status::kPathNotFound;
    return false;
  }
  SplitName parts = SplitPath(norm);
  NameNode* node = new (std::nothrow) NameNode;
  if (node == nullptr) {
    status = Status::kNoMemory;
    return false;
  }
  node->directory = std::move(parts.directory);
  std::string name = std::move(parts.name);
  std::string ext = std::move(parts.extension);
  if (mask) {
    if (name.empty()) name = "????????";
    if (ext.empty()) {
      ext = "???";
    } else {
      ext.erase(0, 1);  // "." alone leaves "" and takes only names without extension
    }
    if (size_t star = name.find('*'); star != std::string::npos) {
      name.resize(star);
      name.resize(std::max<size_t>(8, star), '?');
      node->nameStar = true;
    }
    if (size_t star = ext.find('*'); star != std::string::npos) {
      ext.resize(star);
      ext.resize(std::max<size_t>(3, star), '?');
      node->extStar = true;
    }
  } else if (!ext.empty()) {
    ext.erase(0, 1);
  }
  node->name = std::move(name);
  node->extension = std::move(ext);
  list.PushBack(node);
  return true;
}

// The ordinary files of one directory (directories, hidden and system files left out), in the
// byte order of their host names, with the positions of each name by its normalised name and
// extension, so that a mask without wildcards finds its files without a walk over all.
struct DirectoryFiles {
  uint16_t status = 0;  // the system's code when the directory cannot be searched
  std::vector<std::string> names;
  std::unordered_map<std::string, std::vector<size_t>> byName;
};

std::string NameKey(std::string_view name, std::string_view extension) {
  return std::string(name) + '.' + std::string(extension);
}

// The normalised name part and extension (without its dot) of a file name; false when it is
// longer than a path, which no node matches.
bool NameParts(std::string_view text, std::string& name, std::string& extension) {
  std::string norm;
  if (!NormaliseName(text, norm)) return false;
  SplitName parts = SplitPath(norm);
  name = std::move(parts.name);
  extension = parts.extension.empty() ? std::string() : parts.extension.substr(1);
  return true;
}

DirectoryFiles ListFiles(platform::DosView& view, const std::string& directory) {
  DirectoryFiles listing;
  platform::DirSearch search;
  platform::FoundEntry found;
  uint16_t err = view.FindFirst(search, directory + "*.*", 0, found);
  if (err != 0 && err != platform::kErrFileNotFound && err != platform::kErrNoMoreFiles) {
    listing.status = err;
    return listing;
  }
  constexpr uint8_t kNotOrdinary = platform::kAttrDirectory | platform::kAttrHidden |
                                   platform::kAttrSystem | platform::kAttrVolume;
  for (; err == 0; err = search.Next(found)) {
    if ((found.attr & kNotOrdinary) != 0) continue;
    std::string name, extension;
    if (NameParts(found.name, name, extension)) {
      listing.byName[NameKey(name, extension)].push_back(listing.names.size());
    }
    listing.names.push_back(std::move(found.name));
  }
  return listing;
}

bool HasWildcard(const NameNode& node) {
  return node.nameStar || node.extStar || node.name.find('?') != std::string::npos ||
         node.extension.find('?') != std::string::npos;
}

// The positions of the listed files that the mask's name and extension take, in listing order.
std::vector<size_t> Matches(const NameNode& mask, const DirectoryFiles& listing) {
  if (!HasWildcard(mask)) {
    auto hit = listing.byName.find(NameKey(mask.name, mask.extension));
    return hit == listing.byName.end() ? std::vector<size_t>{} : hit->second;
  }
  // Every file is looked at and the mask's own rules decide, so that the files found are
  // exactly those the name filter would take.
  const NameNode bare = {{}, mask.name, mask.extension, mask.nameStar, mask.extStar, nullptr};
  std::vector<size_t> found;
  for (size_t i = 0; i < listing.names.size(); ++i) {
    if (NodeMatches(bare, listing.names[i])) found.push_back(i);
  }
  return found;
}

}  // namespace

uint8_t UpperCase437(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if (c >= 0x81 && c <= 0xA7) {
    uint8_t u = kUpper81[c - 0x81];
    return u;
  }
  return c;
}

bool NormaliseName(std::string_view text, std::string& out) {
  if (text.size() > kPathCapacity) return false;
  std::string s(text);
  for (char& ch : s) {
    if (ch == '/') ch = '\\';
    ch = static_cast<char>(UpperCase437(static_cast<uint8_t>(ch)));
  }
  out = std::move(s);
  return true;
}

SplitName SplitPath(std::string_view s) {
  SplitName parts;
  size_t cut = s.find_last_of("\\:");
  size_t rest = cut == std::string_view::npos ? 0 : cut + 1;
  parts.directory = std::string(s.substr(0, rest));
  std::string_view file = s.substr(rest);
  size_t dot = file.find('.');
  parts.name = std::string(file.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = std::string(file.substr(dot));
  return parts;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareNameTriple(std::string_view dirA, std::string_view nameA, std::string_view extA,
                      std::string_view dirB, std::string_view nameB, std::string_view extB) {
  if (int c = CompareText(dirA, dirB)) return c;
  if (int c = CompareText(nameA, nameB)) return c;
  return CompareText(extA, extB);
}

void InitNames(NameList& list) {
  list.Release();
}

bool AddMask(NameList& list, std::string_view text, Status& status) {
  return AddNode(list, text, true, status);
}

bool AddFileName(NameList& list, std::string_view text, Status& status) {
  return AddNode(list, text, false, status);
}

namespace {

// The calls without a status report through the default archive's.
template <typename Call>
auto WithArchiveStatus(Call call) {
  Status status = ArchiveStatus();
  const auto result = call(status);
  SetArchiveStatus(status);
  return result;
}

}  // namespace

bool AddMask(NameList& list, std::string_view text) {
  return WithArchiveStatus([&](Status& status) { return AddMask(list, text, status); });
}

bool AddFileName(NameList& list, std::string_view text) {
  return WithArchiveStatus([&](Status& status) { return AddFileName(list, text, status); });
}

bool NodeMatches(const NameNode& node, std::string_view text) {
  std::string norm;
  if (!NormaliseName(text, norm)) return false;
  SplitName parts = SplitPath(norm);
  std::string_view ext = parts.extension;
  if (!ext.empty()) ext.remove_prefix(1);  // "." alone becomes ""
  if (!node.directory.empty() && node.directory != parts.directory) return false;
  return PartMatches(node.name, node.nameStar, parts.name) &&
         PartMatches(node.extension, node.extStar, ext);
}

bool NameMatches(std::string_view text, const NameList& list) {
  if (list.head == nullptr) return true;
  for (const NameNode* n = list.head; n != nullptr; n = n->next) {
    if (NodeMatches(*n, text)) return true;
  }
  return false;
}

void SortNames(NameList& list) {
  // Nodes of a file list with equal (directory, name, extension) are alike, so any correct sort
  // gives what a selection sort exchanging node contents gives; this one takes n log n.
  std::vector<NameNode*> nodes;
  for (NameNode* n = list.head; n != nullptr; n = n->next)
    nodes.push_back(n);
  std::stable_sort(nodes.begin(), nodes.end(), [](const NameNode* a, const NameNode* b) {
    return CompareNameTriple(a->directory, a->name, a->extension, b->directory, b->name,
                             b->extension) < 0;
  });
  list.Release();
  for (NameNode* n : nodes)
    list.PushBack(n);
}

void ExpandMasks(NameList& files, const NameList& masks, Status& status, platform::DosView& view) {
  // Each directory is listed once for all the masks that name it.
  std::unordered_map<std::string, DirectoryFiles> listings;
  for (const NameNode* m = masks.head; m != nullptr; m = m->next) {
    // A safe point per mask: a break never waits for a long list of masks (an add expands
    // them with its new file already made, which the exit steps then delete).
    platform::PollBreak();
    if (m->directory.empty() && status != Status::kOk) continue;
    status = Status::kOk;
    auto [slot, added] = listings.try_emplace(m->directory);
    if (added) slot->second = ListFiles(view, m->directory);
    const DirectoryFiles& listing = slot->second;
    if (listing.status != 0) {
      status = Status(listing.status);  // the directory cannot be searched: skip this mask
      continue;
    }
    std::string prefix = m->directory;
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != ':') prefix += '\\';
    const std::vector<size_t> found = Matches(*m, listing);
    if (found.empty()) {
      status = Status::kFileNotFound;
      return;
    }
    for (size_t i : found) {
      if (!AddFileName(files, prefix + listing.names[i], status)) {
        if (status == Status::kOk) status = Status::kNoMemory;
        FreeNames(files);
        return;
      }
    }
  }
}

void ExpandMasks(NameList& files, const NameList& masks) {
  WithArchiveStatus([&](Status& status) {
    ExpandMasks(files, masks, status, platform::ProcessView());
    return true;
  });
}

void FreeNames(NameList& list) {
  list.Clear();
}

std::string FullName(const NameNode& node) {
  return node.directory + NameWithoutDirectory(node);
}

std::string NameWithoutDirectory(const NameNode& node) {
  if (node.extension.empty()) return node.name;
  return node.name + "." + node.extension;
}

}  // namespace archive
