// Places on the text screen: a cell, a size and the rectangle made of the two.
//
// Rows and columns count from 1 at the top left, and every position, size and rectangle of the
// screen kit and of the window library is one of these types: the row always comes before the
// column, the rows before the columns.  Calls take their arguments in one order: where (a Cell
// or a Rect), how many (a count of cells), how it looks (attributes), what (text or bytes).
#pragma once

namespace platform {

struct Cell {
  int row = 1, col = 1;

  constexpr Cell() = default;
  constexpr Cell(int atRow, int atCol) : row(atRow), col(atCol) {}
  // The cell `rows` rows further down and `cols` columns further right.
  constexpr Cell Offset(int rows, int cols) const { return Cell{row + rows, col + cols}; }
  bool operator==(const Cell&) const = default;
};

struct Size {
  int rows = 0, cols = 0;

  constexpr Size() = default;
  constexpr Size(int rowCount, int colCount) : rows(rowCount), cols(colCount) {}
  bool operator==(const Size&) const = default;
};

// A rectangle of cells, corners inclusive: its top-left cell and its size.  A size of zero or
// fewer rows or columns holds no cell.
struct Rect {
  Cell topLeft;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Cell corner, Size extent) : topLeft(corner), size(extent) {}
  // The rectangle from one corner to the other, both inside it.
  static constexpr Rect Spanning(Cell first, Cell last) {
    return Rect{first, Size{last.row - first.row + 1, last.col - first.col + 1}};
  }

  constexpr int Top() const { return topLeft.row; }
  constexpr int Left() const { return topLeft.col; }
  constexpr int Bottom() const { return topLeft.row + size.rows - 1; }
  constexpr int Right() const { return topLeft.col + size.cols - 1; }
  constexpr int Rows() const { return size.rows; }
  constexpr int Cols() const { return size.cols; }
  constexpr Cell BottomRight() const { return Cell{Bottom(), Right()}; }
  bool operator==(const Rect&) const = default;
};

}  // namespace platform
