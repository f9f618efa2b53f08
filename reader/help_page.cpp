// The help page: the keys of the page it was opened from, and the keys every page knows.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/keyboard.h"
#include "reader/page.h"

namespace reader {
namespace {

class HelpPage : public Page {
 public:
  HelpPage(std::string title, std::vector<std::string> lines)
      : title_(std::move(title)), lines_(std::move(lines)) {
    lines_.push_back("");
    lines_.push_back("F1\tthis help; any key goes back");
    lines_.push_back("F3\tthe next colour scheme: LIGHTGRAY, BLUE, CYAN, GREEN, MAGENTA, RED");
    lines_.push_back("F4\tsearch the whole collection");
    lines_.push_back("mouse\tclick selects, double click opens, the wheel scrolls");
    lines_.push_back("F10\tleave the reader");
  }

  std::string Title() const override { return " Help -" + title_; }
  std::string KeyLine() const override { return " Any key: ~back~"; }
  std::vector<std::string> HelpLines() const override { return {}; }

  void Draw(const ui::Rect& body) override {
    const ui::ColourScheme& c = ui::Colours();
    BodyRow(body, body.Top(), c.TitleAttr, " Keys");
    std::vector<std::pair<std::string, std::string>> rows = Rows(body.Cols() - 2 - KeysWidth());
    for (int row = body.Top() + 1; row <= body.Bottom(); ++row) {
      const size_t i = static_cast<size_t>(row - body.Top() - 1);
      BodyRow(body, row, c.NormalAttr, "");
      if (i >= rows.size()) continue;
      const ui::Cell keysAt{row, body.Left() + 2};
      ui::WriteAt(keysAt, c.HighlightAttr, rows[i].first);
      ui::WriteAt(keysAt.Offset(0, KeysWidth()), c.NormalAttr, rows[i].second);
    }
  }

  Outcome Key(uint8_t) override { return Outcome::Back(); }

 private:
  int KeysWidth() const {
    size_t widest = 0;
    for (const std::string& line : lines_)
      widest = std::max(widest, line.find('\t') == std::string::npos ? 0 : line.find('\t'));
    return static_cast<int>(widest) + 2;
  }

  // The lines as rows of key and text, a text too long for `width` going on in the rows below.
  std::vector<std::pair<std::string, std::string>> Rows(int width) const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& line : lines_) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        rows.emplace_back("", "");
        continue;
      }
      std::string key = line.substr(0, tab), text = line.substr(tab + 1);
      while (static_cast<int>(text.size()) > width && width > 10) {
        size_t cut = text.rfind(' ', static_cast<size_t>(width));
        if (cut == std::string::npos || cut == 0) cut = static_cast<size_t>(width);
        rows.emplace_back(key, text.substr(0, cut));
        key.clear();
        text = text.substr(cut + (text[cut] == ' ' ? 1 : 0));
      }
      rows.emplace_back(key, text);
    }
    return rows;
  }

  std::string title_;
  std::vector<std::string> lines_;
};

}  // namespace

std::unique_ptr<Page> MakeHelpPage(std::string title, std::vector<std::string> lines) {
  return std::make_unique<HelpPage>(std::move(title), std::move(lines));
}

}  // namespace reader
