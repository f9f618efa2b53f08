// Replays what a program sent to its terminal (a tmux pipe-pane log) on a model screen, so that
// a test can say what the user saw and when: the cursor addressing, SGR attributes, screen
// clears and UTF-8 text the presenter sends.  Other sequences are skipped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct ModelCell {
  std::string glyph = " ";  // one character, UTF-8
  bool blink = false;
};

class TerminalReplay {
 public:
  TerminalReplay(int rows, int cols)
      : rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows * cols)) {}

  // Called each time the program moves the cursor to draw elsewhere and at the end of the log:
  // the moments at which every run of cells sent so far is complete.
  std::function<void(const TerminalReplay&)> onSettled;

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B) {
        i = Escape(bytes, i);
      } else if (c == '\r') {
        col_ = 0;
        ++i;
      } else if (c == '\n') {
        row_ = std::min(row_ + 1, rows_ - 1);
        ++i;
      } else if (c < 0x20 || c == 0x7F) {
        ++i;  // bell and the other controls draw nothing
      } else {
        const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        Put(bytes.substr(i, len));
        i += len;
      }
    }
    Settle();
  }

  // Row r's glyphs from column `from` on for `count` columns (1-based).
  std::string Text(int row, int from = 1, int count = -1) const {
    if (count < 0) count = cols_ - from + 1;
    std::string out;
    for (int col = from; col < from + count && col <= cols_; ++col)
      out += At(row, col).glyph;
    return out;
  }
  bool Blinks(int row, int from, int count) const {
    for (int col = from; col < from + count; ++col)
      if (!At(row, col).blink) return false;
    return true;
  }
  const ModelCell& At(int row, int col) const {
    return cells_[static_cast<size_t>((row - 1) * cols_ + (col - 1))];
  }
  int Clears() const { return clears_; }
  int CellsDrawn() const { return drawn_; }

 private:
  void Settle() {
    if (onSettled) onSettled(*this);
  }

  void Put(const std::string& glyph) {
    if (row_ < rows_ && col_ < cols_) {
      ModelCell& cell = cells_[static_cast<size_t>(row_ * cols_ + col_)];
      cell.glyph = glyph;
      cell.blink = blink_;
      ++drawn_;
    }
    if (col_ < cols_) ++col_;
  }

  // One escape sequence from bytes[i] (the ESC); returns the index after it.
  size_t Escape(const std::string& bytes, size_t i) {
    if (i + 1 >= bytes.size()) return bytes.size();
    if (bytes[i + 1] != '[') return std::min(i + 2, bytes.size());  // ESC 7, ESC ( B, ...
    size_t j = i + 2;
    const bool priv = j < bytes.size() && bytes[j] == '?';
    if (priv) ++j;
    std::vector<int> params(1, 0);
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        params.back() = params.back() * 10 + (c - '0');
      } else if (c == ';') {
        params.push_back(0);
      } else {
        break;
      }
    }
    if (j >= bytes.size()) return bytes.size();
    const char final = bytes[j];
    if (!priv) Csi(final, params);
    return j + 1;
  }

  void Csi(char final, const std::vector<int>& p) {
    switch (final) {
      case 'H':
        Settle();
        row_ = std::max(p[0], 1) - 1;
        col_ = p.size() > 1 ? std::max(p[1], 1) - 1 : 0;
        break;
      case 'J':
        if (p[0] == 2) {
          for (ModelCell& cell : cells_)
            cell = ModelCell{};
          ++clears_;
        }
        break;
      case 'm':
        for (int v : p) {
          if (v == 0 || v == 25) blink_ = false;
          if (v == 5) blink_ = true;
        }
        break;
      default:
        break;
    }
  }

  int rows_, cols_;
  std::vector<ModelCell> cells_;
  int row_ = 0, col_ = 0;
  bool blink_ = false;
  int clears_ = 0;
  int drawn_ = 0;
};

}  // namespace e2e
