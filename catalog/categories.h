// The built-in category table: the 60 topic files the installer knows and the
// title each one is given when the installer creates it.
#ifndef QUIB_CATALOG_CATEGORIES_H
#define QUIB_CATALOG_CATEGORIES_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace catalog {

// Number of slots in the category table; every slot is filled.
inline constexpr int kCategorySlots = 60;
// Each slot holds "NAME.QIB,TITLE" padded with trailing spaces to this width.
inline constexpr std::size_t kCategorySlotWidth = 49;
// Text capacity of a slot.
inline constexpr std::size_t kCategorySlotCapacity = 55;

// Title given when no slot contains the topic file's name.
inline constexpr std::string_view kUnknownTitle = "UNKNOWN TITLE";

// The slot text of slot 1..60, exactly as stored (padded to kCategorySlotWidth).
// An empty view for a slot number outside 1..60.
std::string_view CategorySlot(int slot);

// The 60 topic file names, in slot order ("ANSI.QIB" ... "WIN-OS2.QIB").
const std::array<std::string_view, kCategorySlots>& TopicFileNames();

// The category title for a topic file path. The file name is the part after
// the last '\', ':' or '/'. The first slot whose text contains that name
// (case-sensitive, anywhere in the slot) gives the title: the text after its
// first comma without leading spaces and without trailing spaces and control
// characters. "UNKNOWN TITLE" when no slot contains the name, or when the
// path has no file name at all.
std::string CategoryTitle(std::string_view path);

}  // namespace catalog

#endif  // QUIB_CATALOG_CATEGORIES_H
