// Cells, sizes and rectangles as failure messages show them: (row, col), rows x cols, and a
// rectangle's top-left cell with its size.
#pragma once

#include <ostream>

#include "platform/geometry.h"

namespace platform {

inline void PrintTo(const Cell& cell, std::ostream* os) {
  *os << "(" << cell.row << ", " << cell.col << ")";
}
inline void PrintTo(const Size& size, std::ostream* os) {
  *os << size.rows << " x " << size.cols;
}
inline void PrintTo(const Rect& rect, std::ostream* os) {
  PrintTo(rect.topLeft, os);
  *os << " + ";
  PrintTo(rect.size, os);
}

}  // namespace platform
