// Cell-level writing shared by the user-interface modules (not part of the public API).
#pragma once

#include <cstdint>
#include <string_view>

namespace ui::detail {

// The text cut to the 255 characters a text can hold.
std::string_view TextArg(std::string_view text);

// Writes the text from (row, col) as the screen kit's direct write does: cells run
// on to the next row; a column beyond the row continues on the following rows,
// cells before the first or past the last cell of the screen are skipped.
void PutText(int row, int col, std::string_view text, uint8_t attr);

// Writes the text within one row: cells left of column 1, right of the last column
// or on a row off the screen are skipped.
void PutInRow(int row, int col, std::string_view text, uint8_t attr);

// Writes `count` copies of ch within one row (clipped like PutInRow).
void PutRun(int row, int col, int count, char ch, uint8_t attr);

// Sets the attribute of `count` cells within one row (clipped like PutInRow).
void ColourRun(int row, int col, int count, uint8_t attr);

}  // namespace ui::detail
