/*
 * Clips text and attribute runs to the screen and hands what is left to the platform layer.
 * PutText treats the screen as one long line of cells, so its text can run on over several rows.
 * The other writers go through ClipRun, which confines them to one row.
 */
#include "ui/cells.h"

#include <algorithm>
#include <string>

#include "platform/screen.h"

namespace ui::detail {

namespace {
constexpr size_t kMaxText = 255;

// Clips the run [col, col + count) of one row to the screen; false when nothing is left.
bool ClipRun(int row, int& col, int& count, int& skipped) {
  skipped = 0;
  if (row < 1 || row > platform::ScreenRows() || count <= 0) return false;
  if (col < 1) {
    // Column -2 with a count of 10 gives skipped 3, count 7 and column 1; PutInRow then drops the
    // first 3 characters, so the rest stay in their columns.
    skipped = 1 - col;
    count -= skipped;
    col = 1;
  }
  count = std::min(count, platform::ScreenCols() - col + 1);
  return count > 0;
}
}  // namespace

std::string_view TextArg(std::string_view text) {
  return text.substr(0, kMaxText);
}

void PutText(int row, int col, std::string_view text, uint8_t attr) {
  const long cols = platform::ScreenCols();
  const long last = long(platform::ScreenRows()) * cols;  // cells on the screen
  // On 80 columns, row 1, column 81 and row 2, column 1 are both cell 80.
  long cell = (long(row) - 1) * cols + (long(col) - 1);   // 0-based linear position
  if (cell < 0) {
    if (long(text.size()) <= -cell) return;
    text.remove_prefix(size_t(-cell));
    cell = 0;
  }
  if (cell >= last || text.empty()) return;
  text = text.substr(0, size_t(last - cell));
  platform::FastWrite(text, int(cell / cols) + 1, int(cell % cols) + 1, attr);
}

void PutInRow(int row, int col, std::string_view text, uint8_t attr) {
  int count = int(text.size()), skipped = 0;
  if (!ClipRun(row, col, count, skipped)) return;
  platform::FastWrite(text.substr(size_t(skipped), size_t(count)), row, col, attr);
}

void PutRun(int row, int col, int count, char ch, uint8_t attr) {
  int skipped = 0;
  if (!ClipRun(row, col, count, skipped)) return;
  platform::FastWrite(std::string(size_t(count), ch), row, col, attr);
}

void ColourRun(int row, int col, int count, uint8_t attr) {
  int skipped = 0;
  if (!ClipRun(row, col, count, skipped)) return;
  platform::ChangeAttribute(count, row, col, attr);
}

}  // namespace ui::detail
