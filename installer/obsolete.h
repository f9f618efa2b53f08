// The obsolete-snippet table: the snippets an update supersedes, which the install run removes
// before its pass and an edition carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace installer {

// One snippet an update supersedes: its topic file in the archive directory and its key.
struct ObsoleteRow {
  std::string topicFile;
  uint32_t key = 0;
  bool operator==(const ObsoleteRow&) const = default;
};
using ObsoleteTable = std::span<const ObsoleteRow>;
// The table has room for this many rows; rows beyond it are never acted on.
inline constexpr size_t kObsoleteSlots = 20;
// The ten snippets the November packet supersedes, in slot order: the table the installer
// uses when it is given no other.
const std::array<ObsoleteRow, 10>& ObsoleteRows();

}  // namespace installer
