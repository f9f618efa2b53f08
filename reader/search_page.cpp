// The search window: a query typed over the words table of the whole collection, the results
// as topic file, subject and author with the hit in its context, each opened in the viewer at
// its first hit.
#include <algorithm>
#include <string>

#include "platform/keyboard.h"
#include "reader/page.h"
#include "reader/search_service.h"
#include "reader/state.h"
#include "ui/windows.h"

namespace reader {
namespace {

constexpr int kTopicWidth = 13, kAuthorWidth = 18;
constexpr int kRowsPerResult = 2;

// The line of `text` around the first hit, fitted to `width` cells, and where in it each hit
// falls (cells).
struct Context2 {
  std::string line;
  std::vector<std::pair<int, int>> marks;  // first cell, cells
};

Context2 HitContext(const search::Result& r, int width) {
  Context2 out;
  // Without hits or room the result is an empty line with no marks, which DrawResult draws as a
  // blank row.
  if (r.hits.empty() || width <= 0) return out;
  const std::string_view text = r.text;
  // An offset past the end is pulled back to it, so the searches for the line's ends start inside
  // the text.
  const size_t hit = std::min<size_t>(r.hits[0].offset, text.size());
  size_t start = text.rfind('\n', hit);
  start = start == std::string::npos ? 0 : start + 1;
  size_t end = text.find_first_of("\r\n", hit);
  if (end == std::string::npos) end = text.size();
  // Leading blanks go; a hit far into a long line is shown with a third of the room before it.
  while (start < hit && (text[start] == ' ' || text[start] == '\t'))
    ++start;
  // With width 60 and a hit 100 bytes into a 200-byte line, 100 exceeds the 20 allowed before it
  // and the line is too long to fit, so the piece starts 20 bytes before the hit. A line that fits
  // is shown from its first non-blank.
  const size_t before = static_cast<size_t>(width) / 3;
  if (hit - start > before && end - start > static_cast<size_t>(width)) start = hit - before;
  out.line = std::string(text.substr(start, std::min(end - start, static_cast<size_t>(width))));
  // A tab becomes exactly one blank because the marks use byte distances as cell positions;
  // expanding tabs would shift the marks off their words.
  for (char& c : out.line)
    if (c == '\t') c = ' ';
  for (const search::Hit& h : r.hits) {
    // A hit is marked only when it begins inside the shown piece. Its length may still run past
    // the end, and DrawResult cuts it there.
    if (h.offset < start || h.offset >= start + out.line.size()) continue;
    out.marks.emplace_back(static_cast<int>(h.offset - start), static_cast<int>(h.length));
  }
  return out;
}

class SearchPage : public Page {
 public:
  explicit SearchPage(Context& context) : context_(context) {
    // The service pointer may be null; the page then still opens and takes a query but finds
    // nothing.
    if (context_.search != nullptr) context_.search->Refresh();
  }

  std::string Title() const override { return " Search the collection - " + context_.dir + " "; }
  bool IsSearch() const override { return true; }
  std::string KeyLine() const override {
    return " ~F1~ Help ~Type~ Query ~Enter~ Open ~Up~/~Down~ Results ~F9~ Earlier query ~Esc~ Back";
  }
  std::vector<std::string> HelpLines() const override {
    return {"letters, digits\tthe query: words, prefix*, \"a phrase\", NEAR, AND, OR, NOT,",
            "\ttopic:, subject:, from:, key:; identifiers as written (Get_Char, $3F8)",
            "Backspace, Ctrl+Y\ttake back a character, clear the query",
            "Up, Down, PgUp, PgDn\tmove through the results",
            "Enter, double click\tread the snippet at its first hit, every hit highlighted",
            "F9\tthe queries searched before, one after the other",
            "Esc\tback"};
  }
  std::string Position() const override {
    if (query_.empty()) return "";
    return " " + std::to_string(results_.size()) + (results_.size() >= 50 ? "+" : "") + " results ";
  }

  void Draw(const ui::Rect& body) override {
    const ui::ColourScheme& c = ui::Colours();
    // The table grew since the results were found: the query is asked again.
    if (context_.search != nullptr && context_.search->Generation() != generation_) {
      // The count is stored before the query runs, so if the table grows during the search, the
      // next Draw sees a difference and asks again.
      generation_ = context_.search->Generation();
      if (!query_.empty()) Research();
    }
    BodyRow(body, body.Top(), c.NormalAttr, "");
    ui::WriteAt(body.topLeft.Offset(0, 1), c.TitleAttr, " Find: ");
    ui::WriteAt(body.topLeft.Offset(0, 8), c.InputAttr, Fit(query_, body.Cols() - 9));
    const std::string status = context_.search != nullptr ? context_.search->Status() : "";
    // A query error takes precedence over the indexing status. With neither, the notice is left
    // alone, so one set by OpenSelected stays.
    if (!error_.empty()) {
      context_.notice = error_;
    } else if (!status.empty()) {
      context_.notice = status;
    }
    listTop_ = body.Top() + 1;
    // Whole results only: with 23 rows below the query line, 11 results fit and the last row stays
    // blank. The minimum of 1 keeps the list arithmetic valid in a very small body.
    visible_ = std::max((body.Bottom() - listTop_ + 1) / kRowsPerResult, 1);
    // The body may have changed height since the last key, so the selection is brought into view
    // before drawing.
    cursor_.Keep(visible_);
    for (int row = listTop_; row <= body.Bottom(); ++row)
      BodyRow(body, row, c.NormalAttr, "");
    for (int i = 0; i < visible_; ++i) {
      const int index = cursor_.top + i;
      if (index >= cursor_.count) break;
      DrawResult(body, listTop_ + i * kRowsPerResult, index);
    }
    // An empty query has no results, so its list area is free for the earlier queries. They go
    // over the blanks written above.
    if (query_.empty()) DrawEarlier(body);
  }

  Outcome Key(uint8_t key) override {
    // List keys are tried before typing, so they move through the results and leave the query
    // unchanged.
    if (ListKey(cursor_, key, visible_)) return Outcome::Stay();
    switch (key) {
      case platform::kKeyEnter:
        return OpenSelected();
      case platform::kKeyEsc:
        return Outcome::Back();
      case kKeyF9:
        EarlierQuery();
        return Outcome::Stay();
      default:
        break;
    }
    // The edit is made on a copy, and the search runs again only when the key was an editing key.
    if (std::string typed = query_; EditTyped(typed, key)) SetQuery(typed);
    return Outcome::Stay();
  }

  Outcome Mouse(const platform::MouseReport& m) override {
    // Each result has two rows: the mouse works on the row pairs.
    platform::MouseReport pair = m;
    // With the list at row 3, a click on row 8 becomes 3 + 5 / 2 = 5, the third result shown,
    // whose rows are 7 and 8. Because both rows map to one cell row, a double click may touch
    // either of them.
    pair.cell.row = listTop_ + (m.cell.row - listTop_) / kRowsPerResult;
    if (!ListMouse(cursor_, clicks_, pair, listTop_, visible_)) return Outcome::Stay();
    return OpenSelected();
  }

 private:
  void DrawResult(const ui::Rect& body, int row, int index) const {
    const ui::ColourScheme& c = ui::Colours();
    const search::Result& r = results_[static_cast<size_t>(index)];
    const bool selected = index == cursor_.selected;
    const uint8_t attr = selected ? c.ListAttr : c.NormalAttr;
    const int subjectWidth = body.Cols() - kTopicWidth - kAuthorWidth - 2;
    BodyRow(body, row, attr,
            " " + Fit(r.topic, kTopicWidth - 1) + " " + Fit(r.snippet.subject, subjectWidth - 1) +
                " " + Fit(r.snippet.author, kAuthorWidth - 1));
    // The indent equals the leading blank, the 12 topic cells and the blank after them, so the
    // context starts right under the subject.
    const int indent = kTopicWidth + 1;
    const Context2 context = HitContext(r, body.Cols() - indent - 1);
    BodyRow(body, row + 1, c.NormalAttr,
            std::string(static_cast<size_t>(indent), ' ') + context.line);
    // Colouring follows the writing of the row, which would otherwise reset the colours. The
    // context row keeps the normal colour even when selected, so the marks stand out.
    for (const auto& [col, cells] : context.marks) {
      const int first = body.Left() + indent + col;
      const int last = std::min(first + cells - 1, body.Right());
      ui::ColourRect(ui::Rect::Spanning(ui::Cell{row + 1, first}, ui::Cell{row + 1, last}),
                     c.InputAttr);
    }
  }

  void DrawEarlier(const ui::Rect& body) const {
    if (context_.state == nullptr || context_.state->searches.empty()) return;
    const ui::ColourScheme& c = ui::Colours();
    BodyRow(body, listTop_ + 1, c.TitleAttr, "  Searched before (F9):");
    int row = listTop_ + 2;
    for (const std::string& q : context_.state->searches) {
      if (row > body.Bottom()) break;
      BodyRow(body, row++, c.NormalAttr, "    " + q);
    }
  }

  // A changed query starts again at the first result, whereas a repeat from Draw calls Research
  // alone and keeps the selected position where the new count allows.
  void SetQuery(std::string query) {
    query_ = std::move(query);
    Research();
    cursor_.Select(0, visible_);
  }

  void Research() {
    error_.clear();
    results_.clear();
    if (!query_.empty() && context_.search != nullptr) {
      // A failed search may leave partial results, so they are dropped; the error text remains for
      // Draw to show.
      if (!context_.search->Search(query_, results_, error_)) results_.clear();
    }
    cursor_.count = static_cast<int>(results_.size());
    cursor_.Keep(visible_);
  }

  void EarlierQuery() {
    if (context_.state == nullptr || context_.state->searches.empty()) return;
    const std::vector<std::string>& searches = context_.state->searches;
    // Starts at -1, so the first F9 takes entry 0; with three entries the order is 0, 1, 2, then 0
    // again.
    earlier_ = earlier_ + 1 >= static_cast<int>(searches.size()) ? 0 : earlier_ + 1;
    SetQuery(searches[static_cast<size_t>(earlier_)]);
  }

  Outcome OpenSelected() {
    if (cursor_.count == 0) return Outcome::Stay();
    const search::Result& r = results_[static_cast<size_t>(cursor_.selected)];
    if (r.textStatus.Failed()) {
      context_.notice = "The snippet could not be read: " + StatusText(r.textStatus);
      return Outcome::Stay();
    }
    // A query is recorded only when a readable result is opened, which keeps half-typed queries
    // out of the list.
    if (context_.state != nullptr) context_.state->Searched(query_);
    Topic topic;
    topic.name = r.topic;
    topic.title = r.title;
    std::vector<ByteHit> hits;
    for (const search::Hit& h : r.hits)
      hits.push_back(ByteHit{h.offset, h.length});
    // The viewer gets its own copy of the text, so the results stay complete for the return to
    // this page.
    return Outcome::Open(MakeViewerAtHits(
        context_, topic, Snippet{r.snippet.ordinal + 1, r.snippet}, r.text, hits, query_));
  }

  Context& context_;
  std::string query_;
  std::string error_;
  std::vector<search::Result> results_;
  ListCursor cursor_;
  ClickTimer clicks_;
  // Draw sets this and the list's top row from the body; keys and mouse reports use the values of
  // the last drawing.
  int visible_ = 1;
  int listTop_ = 3;
  int earlier_ = -1;
  // No generation of the service equals -1 at the start, so the first Draw takes over the current
  // count.
  int generation_ = -1;
};

}  // namespace

std::unique_ptr<Page> MakeSearchPage(Context& context) {
  return std::make_unique<SearchPage>(context);
}

}  // namespace reader
