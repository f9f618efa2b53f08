/*
 * Clips text to the screen and hands what is left to the platform layer. PutText works on a linear
 * cell number, so its text runs on from row to row; the one-row functions go through ClipRun and
 * stop at the row's end.
 */
#include "ui/cells.h"

#include <algorithm>
#include <string>

#include "platform/screen.h"

namespace ui::detail {

namespace {
constexpr size_t kMaxText = 255;

// Clips the run of `count` cells from `at` within its row to the screen; false when nothing is
// left.
bool ClipRun(Cell& at, int& count, int& skipped) {
  skipped = 0;
  if (at.row < 1 || at.row > platform::ScreenRows() || count <= 0) return false;
  if (at.col < 1) {
    skipped = 1 - at.col;
    // From column -2 with 10 cells, 3 are skipped and 7 remain from column 1. A run wholly left of
    // the screen ends at zero or below and fails the last test.
    count -= skipped;
    at.col = 1;
  }
  count = std::min(count, platform::ScreenCols() - at.col + 1);
  return count > 0;
}
}  // namespace

std::string_view TextArg(std::string_view text) {
  return text.substr(0, kMaxText);
}

void PutText(Cell at, uint8_t attr, std::string_view text) {
  const long cols = platform::ScreenCols();
  const long last = long(platform::ScreenRows()) * cols;       // cells on the screen
  // Row 1, column 85 on an 80-column screen is cell 84, which is written at row 2, column 5.
  long cell = (long(at.row) - 1) * cols + (long(at.col) - 1);  // 0-based linear position
  if (cell < 0) {
    if (long(text.size()) <= -cell) return;
    text.remove_prefix(size_t(-cell));
    cell = 0;
  }
  if (cell >= last || text.empty()) return;
  text = text.substr(0, size_t(last - cell));
  platform::FastWrite(Cell{int(cell / cols) + 1, int(cell % cols) + 1}, attr, text);
}

void PutInRow(Cell at, uint8_t attr, std::string_view text) {
  int count = int(text.size()), skipped = 0;
  if (!ClipRun(at, count, skipped)) return;
  platform::FastWrite(at, attr, text.substr(size_t(skipped), size_t(count)));
}

void PutRun(Cell at, int count, uint8_t attr, char ch) {
  int skipped = 0;
  if (!ClipRun(at, count, skipped)) return;
  platform::FastWrite(at, attr, std::string(size_t(count), ch));
}

void ColourRun(Cell at, int count, uint8_t attr) {
  int skipped = 0;
  if (!ClipRun(at, count, skipped)) return;
  platform::ChangeAttribute(at, count, attr);
}

}  // namespace ui::detail
