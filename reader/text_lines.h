// A snippet's text taken apart into lines for the viewer, and the hits of a search in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reader {

constexpr int kTabWidth = 8;

class TextLines {
 public:
  // The text up to its first 1Ah; lines end at CR LF, LF or CR; tabs are expanded.  With
  // `styles` (one byte per byte of the text), each line keeps the styles of its cells.
  explicit TextLines(std::string_view bytes, const std::vector<uint8_t>* styles = nullptr);
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Line(int i) const { return lines_[static_cast<size_t>(i)]; }
  // The style of each cell of the line; empty without styles.
  const std::vector<uint8_t>& Styles(int i) const { return styles_[static_cast<size_t>(i)]; }
  int Widest() const { return widest_; }
  // The line and the cell of the byte at `offset` of the shown text.
  void Position(size_t offset, int& line, int& col) const;

 private:
  std::string_view text_;           // the shown text (its bytes outlive this)
  std::vector<size_t> lineStarts_;  // offset of each line's first byte
  std::vector<std::string> lines_;
  std::vector<std::vector<uint8_t>> styles_;
  int widest_ = 0;
};

struct Hit {
  int line = 0, col = 0, length = 0;  // 0-based line and column of the expanded text
};
// Every place the needle stands, case-blind (code page 437 upper case), in text order.
std::vector<Hit> FindHits(const TextLines& text, std::string_view needle);
// Hits given as byte offset and length of the shown text, as lines and cells (a hit reaching
// over a line's end is cut there).
struct ByteHit {
  size_t offset = 0, length = 0;
};
std::vector<Hit> HitsAt(const TextLines& text, const std::vector<ByteHit>& hits);

}  // namespace reader
