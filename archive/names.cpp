#include "archive/names.h"

#include <new>
#include <utility>

#include "archive/status.h"
#include "platform/dosfs.h"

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
bool AddNode(NameList& list, std::string_view text, bool mask) {
  std::string norm;
  if (!NormaliseName(text, norm)) {
    SetArchiveStatus(kStatusPathNotFound);
    return false;
  }
  SplitName parts = SplitPath(norm);
  NameNode* node = new (std::nothrow) NameNode;
  if (node == nullptr) {
    SetArchiveStatus(kStatusNoMemory);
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
  if (list.tail == nullptr) {
    list.head = node;
  } else {
    list.tail->next = node;
  }
  list.tail = node;
  return true;
}

}  // namespace

NameList::~NameList() {
  FreeNames(*this);
}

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
  list.head = nullptr;
  list.tail = nullptr;
}

bool AddMask(NameList& list, std::string_view text) {
  return AddNode(list, text, true);
}

bool AddFileName(NameList& list, std::string_view text) {
  return AddNode(list, text, false);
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
  for (NameNode* a = list.head; a != nullptr; a = a->next) {
    NameNode* least = a;
    for (NameNode* b = a->next; b != nullptr; b = b->next) {
      if (CompareNameTriple(b->directory, b->name, b->extension, least->directory, least->name,
                            least->extension) < 0) {
        least = b;
      }
    }
    if (least != a) {
      std::swap(a->directory, least->directory);
      std::swap(a->name, least->name);
      std::swap(a->extension, least->extension);
      std::swap(a->nameStar, least->nameStar);
      std::swap(a->extStar, least->extStar);
    }
  }
}

void ExpandMasks(NameList& files, const NameList& masks) {
  for (const NameNode* m = masks.head; m != nullptr; m = m->next) {
    if (m->directory.empty() && ArchiveStatus() != kStatusOk) continue;
    SetArchiveStatus(kStatusOk);
    // Every ordinary file of the directory is looked at and the mask's own rules decide, so
    // that the files found are exactly those the name filter would take.
    NameNode bare = {{}, m->name, m->extension, m->nameStar, m->extStar, nullptr};
    platform::DirSearch search;
    platform::FoundEntry found;
    uint16_t err = search.First(m->directory + "*.*", 0, found);
    if (err != 0 && err != platform::kErrFileNotFound && err != platform::kErrNoMoreFiles) {
      SetArchiveStatus(err);  // the directory cannot be searched: skip this mask
      continue;
    }
    bool any = false;
    std::string prefix = m->directory;
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != ':') prefix += '\\';
    for (; err == 0; err = search.Next(found)) {
      if ((found.attr & (platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem |
                         platform::kAttrVolume)) != 0) {
        continue;
      }
      if (!NodeMatches(bare, found.name)) continue;
      any = true;
      if (!AddFileName(files, prefix + found.name)) {
        if (ArchiveStatus() == kStatusOk) SetArchiveStatus(kStatusNoMemory);
        FreeNames(files);
        return;
      }
    }
    if (!any) {
      SetArchiveStatus(kStatusFileNotFound);
      return;
    }
  }
}

void FreeNames(NameList& list) {
  NameNode* n = list.head;
  while (n != nullptr) {
    NameNode* next = n->next;
    delete n;
    n = next;
  }
  list.head = nullptr;
  list.tail = nullptr;
}

std::string FullName(const NameNode& node) {
  std::string s = node.directory + node.name;
  if (!node.extension.empty()) s += "." + node.extension;
  return s;
}

}  // namespace archive
