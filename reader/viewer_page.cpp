// The viewer: a snippet's text with scrolling, line numbers, search with highlighted hits and
// going to a line.
#include <algorithm>
#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "reader/action_dialogs.h"
#include "reader/page.h"
#include "reader/state.h"
#include "reader/styles.h"
#include "reader/text_lines.h"
#include "ui/prompt_box.h"

namespace reader {
namespace {

constexpr int kNumberGutter = 7;  // "12345 " and a blank
constexpr int kMargin = 1;        // blank cells between the frame and the text

// One screen row's cells before they are written: characters and attributes.
struct RowCells {
  // Both strings get the row's width at the start and keep it; chars[i] is shown in attrs[i].
  std::string chars;
  std::string attrs;

  RowCells(int width, uint8_t attr)
      : chars(static_cast<size_t>(width), ' '), attrs(static_cast<size_t>(width), char(attr)) {}
  void Put(int col, uint8_t attr, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const size_t at = static_cast<size_t>(col) + i;
      // Cuts the text at the right edge. A negative column becomes a huge value in size_t and ends
      // here too, so nothing is put.
      if (at >= chars.size()) return;
      chars[at] = text[i];
      attrs[at] = static_cast<char>(attr);
    }
  }
  // Changes attributes and leaves the characters. Both ends are clipped: column -2 with count 5
  // colours cells 0 to 2.
  void Colour(int col, int count, uint8_t attr) {
    for (int i = std::max(col, 0); i < col + count && i < static_cast<int>(attrs.size()); ++i)
      attrs[static_cast<size_t>(i)] = static_cast<char>(attr);
  }
  // Writes the cells in runs of one attribute.
  void Write(ui::Cell at) const {
    size_t start = 0;
    // Runs one past the last cell so that the final run is written as well. Attributes A A B give
    // two writes: two cells from 0, then one from 2.
    for (size_t i = 1; i <= chars.size(); ++i) {
      if (i < chars.size() && attrs[i] == attrs[start]) continue;
      platform::FastWrite(at.Offset(0, static_cast<int>(start)), static_cast<uint8_t>(attrs[start]),
                          std::string_view(chars).substr(start, i - start));
      start = i;
    }
  }
};

class ViewerPage : public Page {
 public:
  // The initialisers run in the order the members are declared, and each needs those before it:
  // styles_ is made from bytes_, text_ from both. text_ also keeps a view of bytes_, so a copied
  // or moved page would look into the old page's string.
  ViewerPage(Context& context, const Topic& topic, const Snippet& snippet, std::string bytes)
      : context_(context),
        topic_(topic),
        snippet_(snippet),
        bytes_(std::move(bytes)),
        styles_(TextStyles(ShownText(bytes_), snippet.fields.name)),
        text_(bytes_, &styles_) {
    // Opening a snippet puts it at the head of the viewed list, saved at once rather than on
    // leaving.
    if (context_.state != nullptr) {
      context_.state->Viewed(Place());
      SaveState(*context_.state);
    }
  }

  std::string Title() const override {
    return " " + topic_.name + " #" + std::to_string(snippet_.number) + " - " + snippet_.Subject() +
           " ";
  }
  std::string KeyLine() const override {
    return " ~F1~ Help ~F7~ Find ~n~/~N~ Hits ~G~ Line ~F5~ Extract ~F6~ Copy ~F8~ Print ~Esc~ "
           "Back";
  }
  std::vector<std::string> HelpLines() const override {
    return {"Up, Down, wheel\tscroll by a line",
            "PgUp, PgDn, Space\tscroll by a page",
            "Home, End\tthe start and the end of the snippet",
            "Left, Right\tscroll sideways",
            "F7, /\tfind a text; every hit is highlighted",
            "n, Shift+F7 or N\tthe next, the previous hit",
            "G\tgo to a line",
            "L\tline numbers on or off",
            "B\tset or take away a bookmark on the snippet",
            "F5\textract the snippet into a file",
            "F6\tcopy the snippet to the clipboard",
            "F8\tprint the snippet, or print it into a file",
            "Esc\tback to the snippets"};
  }
  std::string Position() const override {
    std::string text = " Line " + std::to_string(std::min(top_ + 1, text_.Count())) + " of " +
                       std::to_string(text_.Count());
    if (!hits_.empty()) {
      text += ", hit " + std::to_string(current_ + 1) + " of " + std::to_string(hits_.size());
    }
    return text + " ";
  }

  void Draw(const ui::Rect& body) override {
    const ui::ColourScheme& c = ui::Colours();
    BodyRow(body, body.Top(), c.TitleAttr,
            " " + snippet_.Author() + "   " + DateText(snippet_.DateTime()) + "   " +
                std::to_string(snippet_.Size()) + " bytes   " + snippet_.Keywords());
    visible_ = std::max(body.Rows() - 1, 1);
    // Cells left for text: a body of 80 gives 79, or 72 with line numbers on.
    width_ = body.Cols() - kMargin - (numbers_ ? kNumberGutter : 0);
    // ShowHits() runs while visible_ and width_ are still 1, so scrolling to the hit waits until
    // both are set above. The flag is cleared so that later draws leave the reader's own scrolling
    // alone.
    if (pendingHit_) {  // the first hit, once the page knows its size
      pendingHit_ = false;
      ShowCurrentHit();
    }
    ClampTop();
    // Goes on past the end of the text, because rows without a line must still be blanked.
    for (int i = 0; i < visible_; ++i)
      DrawLine(body, body.Top() + 1 + i, top_ + i);
  }

  Outcome Key(uint8_t key) override {
    // One line less than the window, so that a line of the old page stays in view: 23 rows scroll
    // by 22.
    const int page = std::max(visible_ - 1, 1);
    // The cases may push top_ out of range; ClampTop() after the switch brings it back.
    switch (key) {
      case platform::kKeyUp:
        top_ -= 1;
        break;
      case platform::kKeyDown:
        top_ += 1;
        break;
      case platform::kKeyPgUp:
        top_ -= page;
        break;
      case platform::kKeyPgDn:
      case ' ':
        top_ += page;
        break;
      case platform::kKeyHome:
        top_ = 0;
        left_ = 0;
        break;
      case platform::kKeyEnd:
        // Too far by design of the clamp below, which makes it the last full page: 300 lines in 23
        // rows end at 277.
        top_ = text_.Count();
        break;
      case platform::kKeyLeft:
        left_ = std::max(0, left_ - 8);
        break;
      case platform::kKeyRight:
        // Stops while 8 cells of the widest line are still in view: with a widest line of 100,
        // left_ ends at 92.
        left_ = std::min(left_ + 8, std::max(0, text_.Widest() - 8));
        break;
      case kKeyF7:
      case '/':
        AskFind();
        break;
      case 'n':
        NextHit(1);
        break;
      case 'N':
      case kKeyShiftF7:
        NextHit(-1);
        break;
      case 'g':
      case 'G':
        AskLine();
        break;
      case 'l':
      case 'L':
        numbers_ = !numbers_;
        break;
      case 'b':
      case 'B':
        ToggleBookmark();
        break;
      case kKeyF5:
        ExtractSnippets(context_, {Text()});
        break;
      case kKeyF6:
        CopySnippet(context_, Text());
        break;
      case kKeyF8:
        PrintSnippets(context_, {Text()});
        break;
      case platform::kKeyEsc:
        return Outcome::Back();
      default:
        break;
    }
    ClampTop();
    return Outcome::Stay();
  }

  Outcome Mouse(const platform::MouseReport& m) override {
    using A = platform::MouseReport::Action;
    if (m.action == A::WheelUp) top_ -= 3;
    if (m.action == A::WheelDown) top_ += 3;
    ClampTop();
    return Outcome::Stay();
  }

  // Shows the first of the hits with every hit highlighted; `needle` is what found them.
  void ShowHits(const std::vector<ByteHit>& hits, const std::string& needle) {
    needle_ = needle;
    // Drawing works in cells, so the byte hits are converted here. Those that cover no cell are
    // dropped, and hits_ may be shorter than `hits`. MarkHits() needs them in line order, so they
    // must come in that order.
    hits_ = HitsAt(text_, hits);
    current_ = 0;
    pendingHit_ = true;
  }

  // Opens at the first hit of `needle` with every hit highlighted.
  void FindFirst(const std::string& needle) {
    needle_ = needle;
    // The old hits are replaced even when nothing is found, which takes their highlighting away.
    // An empty needle does the same without a notice.
    hits_ = FindHits(text_, needle_);
    current_ = 0;
    ShowCurrentHit();
  }

 private:
  SnippetPlace Place() const {
    return SnippetPlace{context_.dir, topic_.name, snippet_.fields.key, snippet_.fields.name,
                        snippet_.Subject()};
  }

  void ToggleBookmark() {
    if (context_.state == nullptr) return;
    const bool set = context_.state->ToggleBookmark(Place());
    // Saved right after the change, as the state's own method alters only memory.
    SaveState(*context_.state);
    context_.notice =
        set ? "Bookmark set (F9 on the topic list shows them)" : "Bookmark taken away";
  }

  SnippetText Text() const { return SnippetText{topic_.name, snippet_, bytes_}; }

  // For a text shorter than the window the difference is negative; max() makes it 0, which also
  // keeps the upper bound from falling below the lower, as std::clamp requires.
  void ClampTop() { top_ = std::clamp(top_, 0, std::max(0, text_.Count() - visible_)); }

  void DrawLine(const ui::Rect& body, int row, int line) const {
    const ui::ColourScheme& c = ui::Colours();
    // Starts as a blank row, so a row past the end of the text wipes what stood there.
    RowCells cells(body.Cols() - kMargin, c.NormalAttr);
    if (line < text_.Count()) {
      int col = 0;
      if (numbers_) {
        cells.Put(0, c.HighlightAttr, RightAligned(std::to_string(line + 1), kNumberGutter - 2));
        col = kNumberGutter;
      }
      // The styles must go in first: MarkHits() recolours cells already filled, and the other way
      // round the styles would paint over the hits.
      PutStyled(cells, col, line);
      MarkHits(cells, line, col);
    }
    ui::WriteAt(ui::Cell{row, body.Left()}, c.NormalAttr, std::string(kMargin, ' '));
    cells.Write(ui::Cell{row, body.Left() + kMargin});
  }

  // The visible part of the line in the attributes of its highlighting styles.
  void PutStyled(RowCells& cells, int col, int line) const {
    const std::string& text = text_.Line(line);
    const std::vector<uint8_t>& styles = text_.Styles(line);
    // Cell left_ of the line lands on `col`: with left_ at 8, the ninth cell is the first one
    // shown.
    for (int i = left_; i < static_cast<int>(text.size()) && i < left_ + width_; ++i) {
      const auto style = styles.empty() ? highlight::Style::Normal
                                        : static_cast<highlight::Style>(styles[size_t(i)]);
      cells.Put(col + i - left_, StyleAttr(style), std::string_view(&text[size_t(i)], 1));
    }
  }

  void MarkHits(RowCells& cells, int line, int col) const {
    const ui::ColourScheme& c = ui::Colours();
    // The binary search relies on hits_ being ordered by line; the loop then takes the hits of
    // this one line.
    auto first = std::lower_bound(hits_.begin(), hits_.end(), line,
                                  [](const Hit& h, int l) { return h.line < l; });
    for (auto h = first; h != hits_.end() && h->line == line; ++h) {
      const bool current = h - hits_.begin() == current_;
      const int start = h->col - left_;
      // A hit that begins left of the window loses its hidden cells: with left_ 8, column 5 and
      // length 6, start is -3 and 3 cells are coloured. One hidden altogether gets a count of 0 or
      // less and colours nothing.
      cells.Colour(col + std::max(start, 0), h->length + std::min(start, 0),
                   current ? c.InputAttr : c.ListAttr);
    }
  }

  void ShowCurrentHit() {
    if (hits_.empty()) {
      if (!needle_.empty()) context_.notice = "\"" + needle_ + "\" is not in this snippet";
      return;
    }
    const Hit& h = hits_[static_cast<size_t>(current_)];
    // Scrolls only when the hit is out of view, then sets it a third of the way down so that the
    // lines before it show: line index 100 in 24 rows gives 92.
    if (h.line < top_ || h.line >= top_ + visible_) top_ = h.line - visible_ / 3;
    if (h.col < left_ || h.col + h.length > left_ + width_) {
      left_ = std::max(0, h.col - width_ / 3);
    }
    ClampTop();
  }

  void NextHit(int step) {
    if (hits_.empty()) {
      ShowCurrentHit();
      return;
    }
    const int n = static_cast<int>(hits_.size());
    // Adding n keeps the sum from going negative, so the hits wrap both ways: from the first of 5,
    // a step of -1 gives (0 - 1 + 5) % 5 = 4, the last.
    current_ = (current_ + step + n) % n;
    ShowCurrentHit();
  }

  void AskFind() {
    // The prompt works on a copy of the last needle, so leaving it without Enter keeps needle and
    // hits as they were.
    std::string text = needle_;
    const uint8_t exitKey =
        ui::PromptBox(text, ui::SchemePrompt(" Find in the snippet ", " Text : ", false));
    if (exitKey != platform::kKeyEnter) return;
    FindFirst(text);
  }

  void AskLine() {
    std::string text;
    const uint8_t exitKey =
        ui::PromptBox(text, ui::SchemePrompt(" Go to line ", " Line number : ", false));
    if (exitKey != platform::kKeyEnter || text.empty()) return;
    const int line = std::atoi(text.c_str());
    // atoi() gives 0 for text that does not begin with a number, so such input is ignored here
    // along with 0 and negative numbers.
    if (line <= 0) return;
    top_ = std::min(line, text_.Count()) - 1 - visible_ / 3;
  }

  Context& context_;
  Topic topic_;
  Snippet snippet_;
  // Must stay unchanged while the page lives, since text_ looks into it; it is also what
  // extracting, copying and printing hand on.
  std::string bytes_;
  std::vector<uint8_t> styles_;  // highlighting style of each byte of the shown text
  TextLines text_;               // reads bytes_
  int top_ = 0, left_ = 0;
  int visible_ = 1, width_ = 1;
  bool numbers_ = false;
  std::string needle_;
  std::vector<Hit> hits_;
  // Index into hits_, of use only while that is not empty.
  int current_ = 0;
  bool pendingHit_ = false;
};

}  // namespace

std::unique_ptr<Page> MakeViewerPage(Context& context, const Topic& topic, const Snippet& snippet,
                                     std::string bytes) {
  return std::make_unique<ViewerPage>(context, topic, snippet, std::move(bytes));
}

std::unique_ptr<Page> MakeViewerAtHits(Context& context, const Topic& topic, const Snippet& snippet,
                                       std::string bytes, const std::vector<ByteHit>& hits,
                                       const std::string& query) {
  // Made as a ViewerPage rather than through MakeViewerPage(), because ShowHits() is called on the
  // class itself; the page scrolls to the first hit at its first Draw().
  auto page = std::make_unique<ViewerPage>(context, topic, snippet, std::move(bytes));
  page->ShowHits(hits, query);
  return page;
}

}  // namespace reader
