// Cell-level writing shared by the user-interface modules (not part of the public API).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/geometry.h"

namespace ui::detail {

using platform::Cell;

// The text cut to the 255 characters a text can hold.
std::string_view TextArg(std::string_view text);

// Writes the text from `at` as the screen kit's direct write does: cells run
// on to the next row; a column beyond the row continues on the following rows,
// cells before the first or past the last cell of the screen are skipped.
void PutText(Cell at, uint8_t attr, std::string_view text);

// Writes the text within one row: cells left of column 1, right of the last column
// or on a row off the screen are skipped.
void PutInRow(Cell at, uint8_t attr, std::string_view text);

// Writes `count` copies of ch within one row (clipped like PutInRow).
void PutRun(Cell at, int count, uint8_t attr, char ch);

// Sets the attribute of `count` cells within one row (clipped like PutInRow).
void ColourRun(Cell at, int count, uint8_t attr);

}  // namespace ui::detail
