/*
 * Provides what the pages share: text fitted to rows, a scrolling list with its keys, mouse and
 * drawing, and the editing of a typed line. List movements may set positions out of range, because
 * they end in Keep, which brings the selection and the first shown row back. Pass the same visible
 * row count to the key, mouse and drawing functions, or the selection can end up off screen.
 */
#include "reader/page.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace reader {

std::string Fit(std::string_view text, int width) {
  if (width <= 0) return "";
  std::string out(text.substr(0, static_cast<size_t>(width)));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

std::string RightAligned(const std::string& text, int width) {
  // Text wider than the column is returned whole, unlike in Fit, which cuts it.
  if (static_cast<int>(text.size()) >= width) return text;
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

void BodyRow(const ui::Rect& body, int row, uint8_t attr, std::string_view text) {
  ui::WriteAt(ui::Cell{row, body.Left()}, attr, Fit(text, body.Cols()));
}

void ListCursor::Keep(int visible) {
  if (count <= 0) {
    selected = top = 0;
    return;
  }
  visible = std::max(visible, 1);
  selected = std::clamp(selected, 0, count - 1);
  if (selected < top) top = selected;
  // With count 10, top 2 and 4 visible rows, selecting 7 moves top to 4, so 7 is the last row
  // shown. The clamp below then limits top to 6, the last position that still fills the window.
  if (selected >= top + visible) top = selected - visible + 1;
  top = std::clamp(top, 0, std::max(0, count - visible));
}

void ListCursor::Move(int delta, int visible) {
  selected += delta;
  Keep(visible);
}

void ListCursor::Select(int index, int visible) {
  selected = index;
  Keep(visible);
}

bool ListKey(ListCursor& cursor, uint8_t key, int visible) {
  const int page = std::max(visible - 1, 1);
  switch (key) {
    case platform::kKeyUp:
      cursor.Move(-1, visible);
      return true;
    case platform::kKeyDown:
      cursor.Move(1, visible);
      return true;
    case platform::kKeyPgUp:
      cursor.top = std::max(0, cursor.top - page);
      cursor.Move(-page, visible);
      return true;
    case platform::kKeyPgDn:
      // Moving top by the same page as the selection keeps the selected row at its place on the
      // screen: with 10 rows visible, top 0 and selection 3 become 9 and 12. Keep corrects both
      // near the end.
      cursor.top += page;
      cursor.Move(page, visible);
      return true;
    case platform::kKeyHome:
      cursor.Select(0, visible);
      return true;
    case platform::kKeyEnd:
      cursor.Select(cursor.count - 1, visible);
      return true;
    default:
      return false;
  }
}

bool ListMouse(ListCursor& cursor, ClickTimer& clicks, const platform::MouseReport& m, int firstRow,
               int visible) {
  using A = platform::MouseReport::Action;
  constexpr int kWheelRows = 3;
  if (m.action == A::WheelUp || m.action == A::WheelDown) {
    cursor.Move(m.action == A::WheelUp ? -kWheelRows : kWheelRows, visible);
    return false;
  }
  if (m.action != A::Press || m.button != 0) return false;
  const int index = cursor.top + (m.cell.row - firstRow);
  if (m.cell.row < firstRow || m.cell.row >= firstRow + visible || index >= cursor.count)
    return false;
  // Asked only for presses on a filled row, so clicks elsewhere leave the timer as it was.
  const bool twice = clicks.Double(m);
  cursor.Select(index, visible);
  return twice;
}

void DrawListRows(const ui::Rect& body, int firstRow, int visible, const ListCursor& cursor,
                  const std::function<std::string(int index)>& rowText) {
  const ui::ColourScheme& c = ui::Colours();
  for (int i = 0; i < visible; ++i) {
    const int index = cursor.top + i;
    const int row = firstRow + i;
    if (index >= cursor.count) {
      BodyRow(body, row, c.NormalAttr, "");
    } else {
      BodyRow(body, row, index == cursor.selected ? c.ListAttr : c.NormalAttr, rowText(index));
    }
  }
}

bool EditTyped(std::string& text, uint8_t key) {
  constexpr uint8_t kCtrlY = 25;
  if (key == platform::kKeyBackspace) {
    // Backspace on an empty text still counts as a handled key.
    if (!text.empty()) text.pop_back();
    return true;
  }
  if (key == kCtrlY) {
    text.clear();
    return true;
  }
  if (!Printable(key)) return false;
  text += static_cast<char>(key);
  return true;
}

bool Printable(uint8_t key) {
  // The gap from 169 to 223 holds the function keys the pages use, so they type nothing.
  return (key >= 32 && key <= 126) || (key >= 128 && key <= 168) || (key >= 224 && key <= 239);
}

bool ClickTimer::Double(const platform::MouseReport& press) {
  constexpr uint64_t kDoubleClickMs = 400;
  const uint64_t now = platform::MonotonicMs();
  const bool twice = press.cell == cell_ && now - lastMs_ <= kDoubleClickMs;
  // Forgetting the time after a double click makes a quick third press start a new pair, not a
  // second double click.
  lastMs_ = twice ? 0 : now;
  cell_ = press.cell;
  return twice;
}

}  // namespace reader
