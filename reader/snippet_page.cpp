// A topic's snippets: number, subject, author, date and size in the SORT order, a type-ahead
// filter over subject, author and keywords, and marks.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>

#include "platform/keyboard.h"
#include "reader/action_dialogs.h"
#include "reader/page.h"
#include "reader/state.h"
#include "settings/settings.h"
#include "support/strings.h"

namespace reader {
namespace {

// The number and author widths include a parting blank: a number gets 5 of its 6 cells, an author
// 17 of 18.
constexpr int kNumberWidth = 6, kMarkWidth = 2, kAuthorWidth = 18, kDateWidth = 11, kSizeWidth = 7;
constexpr uint8_t kMarkChar = 0xFB;  // the check mark of code page 437

// The list is read once, in the constructor; filtering, sorting and drawing then work on pointers
// into snippets_. That vector must not grow, shrink or be reassigned while order_ points into it.
class SnippetPage : public Page {
 public:
  // TakeAdded() and Rebuild() both go through snippets_, so the read comes first. A failed read
  // does not stop the page: whatever snippets_ holds is still listed, and Draw() puts the status
  // above it.
  SnippetPage(Context& context, const Topic& topic) : context_(context), topic_(topic) {
    status_ = ReadSnippets(topic_, read_, snippets_);
    TakeAdded();
    Rebuild();
  }

  std::string Title() const override { return " " + topic_.name + " - " + topic_.title + " "; }
  std::string KeyLine() const override {
    // The F2 entry names the sort order now in force, not the one the key leads to.
    return " ~F1~ Help ~Enter~ View ~Ins~ Mark ~F2~ " +
           std::string(settings::kSortNames[SortMode()]) +
           " ~F5~ Extract ~F6~ Copy ~F8~ Print ~Esc~ Back";
  }
  std::vector<std::string> HelpLines() const override {
    return {"Up, Down, PgUp, PgDn, Home, End\tmove through the snippets",
            "Enter, double click\tread the snippet",
            "letters, digits\tfilter: subject, author or keywords holding the text",
            "Backspace\ttake back the filter's last character",
            "Space, Ins\tmark or unmark the snippet (for extracting and printing)",
            "F2\tthe next sort order: NUMBER, FROM, SUBJECT, DATE (kept in READER.INI)",
            "F5\textract the marked snippets, or this one, into files",
            "F6\tcopy this snippet to the clipboard",
            "F8\tprint the marked snippets, or this one, or print them into a file",
            "F3\tthe next colour scheme",
            "Esc\tclear the filter, or back to the topics"};
  }
  std::string Position() const override {
    std::string text = " " + std::to_string(order_.size());
    // With a filter letting 3 of 120 snippets through and two marks set, this reads "3 of 120
    // snippets, 2 marked". Marks are counted even while the filter hides their snippets.
    if (!filter_.empty()) text += " of " + std::to_string(snippets_.size());
    text += " snippets";
    if (!added_.empty()) text += ", " + std::to_string(added_.size()) + " new (+)";
    if (!marks_.empty()) text += ", " + std::to_string(marks_.size()) + " marked";
    if (settings::Values().showStats) text += ", " + Stats();
    return text + " ";
  }

  void Draw(const ui::Rect& body) override {
    const ui::ColourScheme& c = ui::Colours();
    // The next free row. The headings stay in the top row; the filter and damage rows, where
    // present, each push the list down by one.
    int first = body.Top() + 1;
    if (!filter_.empty()) {
      BodyRow(body, first++, c.InputAttr, " Filter: " + filter_);
    }
    if (status_.Failed()) {
      BodyRow(body, first++, ui::Steady(c.StatusAttr),
              " Damaged after snippet " + std::to_string(snippets_.size()) + ": " +
                  StatusText(status_) + " - the snippets before it are shown");
    }
    // Kept for Key() and Mouse(), which are given no body to work the list's place and height out
    // from.
    listTop_ = first;
    visible_ = std::max(body.Bottom() - first + 1, 1);
    cursor_.Keep(visible_);
    // The subject gets what the fixed columns leave: 80 cells give 80 - 6 - 2 - 18 - 11 - 7 - 1 =
    // 35, of which the rows use 34 for text and one for a blank.
    const int subjectWidth =
        body.Cols() - kNumberWidth - kMarkWidth - kAuthorWidth - kDateWidth - kSizeWidth - 1;
    BodyRow(body, body.Top(), c.TitleAttr,
            RightAligned("No.", kNumberWidth - 1) + std::string(kMarkWidth + 1, ' ') +
                Fit("Subject", subjectWidth) + Fit("From", kAuthorWidth) + Fit("Date", kDateWidth) +
                RightAligned("Size", kSizeWidth));
    DrawListRows(body, first, visible_, cursor_, [&](int index) {
      const Snippet& s = *order_[static_cast<size_t>(index)];
      const bool marked = marks_.count(s.number) != 0;
      // Mark and '+' share one cell; a new snippet that is also marked shows the mark.
      const char flag = marked ? static_cast<char>(kMarkChar) : added_.count(s.number) ? '+' : ' ';
      return RightAligned(std::to_string(s.number), kNumberWidth - 1) + " " + flag + " " +
             Fit(s.Subject(), subjectWidth - 1) + " " + Fit(s.Author(), kAuthorWidth - 1) + " " +
             Fit(DateText(s.DateTime()), kDateWidth) +
             RightAligned(std::to_string(s.Size()), kSizeWidth);
    });
    if (order_.empty()) {
      BodyRow(body, first + 1, c.HighlightAttr,
              filter_.empty() ? "  This topic file holds no snippet."
                              : "  No snippet matches the filter.");
    }
  }

  Outcome Key(uint8_t key) override {
    // Keys the list uses up end here, so the switch and the filter see only the rest.
    if (ListKey(cursor_, key, visible_)) return Outcome::Stay();
    switch (key) {
      case platform::kKeyEnter:
        return OpenSelected();
      case platform::kKeyEsc:
        // Esc clears a filter first and leaves the page only when there is none.
        if (filter_.empty()) return Outcome::Back();
        SetFilter("");
        return Outcome::Stay();
      case ' ':
        // While a filter is being typed a space goes on to EditTyped() below; Ins marks in either
        // case.
        if (filter_.empty()) return ToggleMark();
        break;
      case platform::kKeyInsert:
        return ToggleMark();
      case kKeyF2:
        NextSort();
        return Outcome::Stay();
      case kKeyF5:
        ExtractSnippets(context_, Chosen());
        return Outcome::Stay();
      case kKeyF6:
        if (cursor_.count > 0) CopySnippet(context_, TextOf(Current()));
        return Outcome::Stay();
      case kKeyF8:
        PrintSnippets(context_, Chosen());
        return Outcome::Stay();
      default:
        break;
    }
    // The edit is made on a copy, so the order is rebuilt only when EditTyped() reports a change.
    if (std::string typed = filter_; EditTyped(typed, key)) SetFilter(typed);
    return Outcome::Stay();
  }

  Outcome Mouse(const platform::MouseReport& m) override {
    if (!ListMouse(cursor_, clicks_, m, listTop_, visible_)) return Outcome::Stay();
    return OpenSelected();
  }

 private:
  // The mask keeps any stored value within 0 to 3, one for each of the four orders: 6 is taken as
  // 2.
  int SortMode() const { return settings::Values().sort & 3; }

  // With QUIBADDS, the snippets whose keys the topic file did not hold when the reader last
  // showed it are flagged '+'; the keys it holds now are remembered for the next time.
  void TakeAdded() {
    if (context_.state == nullptr) return;
    std::set<uint32_t>& seen = context_.state->seenKeys[SeenKey(context_.dir, topic_.name)];
    // An empty set means there is nothing to compare with, as on a topic's first showing; without
    // this test every snippet would be flagged then.
    if (settings::Values().quibAdds && !seen.empty()) {
      // Compared by key, flagged by number: with A and B remembered and A, B and C in the file,
      // the number of C goes into added_.
      for (const Snippet& s : snippets_)
        if (seen.count(s.fields.key) == 0) added_.insert(s.number);
    }
    // Has to follow the comparison, which needs the old keys. It is done with QUIBADDS off as
    // well, so the keys are current when the setting is turned on.
    seen.clear();
    for (const Snippet& s : snippets_)
      seen.insert(s.fields.key);
    SaveState(*context_.state);
  }

  // SHOWSTATS: the text the topic file holds and the dates it spans.
  std::string Stats() const {
    uint64_t bytes = 0;
    // Reversed starting values, so that the first snippet sets both ends of the span.
    uint32_t oldest = UINT32_MAX, newest = 0;
    for (const Snippet& s : snippets_) {
      bytes += s.Size();
      oldest = std::min(oldest, s.DateTime());
      newest = std::max(newest, s.DateTime());
    }
    // Without snippets the starting values would otherwise be shown as dates.
    if (snippets_.empty()) return "no text";
    return std::to_string(bytes) + " bytes, " + DateText(oldest).substr(0, 7) + " to " +
           DateText(newest).substr(0, 7);
  }

  void NextSort() {
    // Steps through 0, 1, 2, 3 and back: (3 + 1) & 3 is 0. The setting must change before
    // Rebuild(), which reads it through SortMode().
    settings::MutableValues().sort = static_cast<uint8_t>((SortMode() + 1) & 3);
    SaveReaderSettings(context_.settingsPlace);
    Rebuild();
  }

  void SetFilter(std::string filter) {
    filter_ = std::move(filter);
    Rebuild();
    // Rebuild() tries to hold on to the old selection; after a filter change the first row is
    // selected instead.
    cursor_.Select(0, visible_);
  }

  // `upper` must already be in upper case; Rebuild() converts the filter once for the whole pass.
  // "TREE" lets through the subject "B-tree delete".
  bool Matches(const Snippet& s, const std::string& upper) const {
    if (upper.empty()) return true;
    return support::UpperCase(s.Subject()).find(upper) != std::string::npos ||
           support::UpperCase(s.Author()).find(upper) != std::string::npos ||
           support::UpperCase(s.Keywords()).find(upper) != std::string::npos;
  }

  // The shown order: the snippets the filter lets through, in the SORT order; the selection
  // stays on the snippet it was on where that is still shown.
  void Rebuild() {
    // Taken before order_ is cleared, since the row index means nothing afterwards. The pointer
    // stays good because snippets_ itself is left alone.
    const Snippet* was =
        cursor_.count > 0 ? order_[static_cast<size_t>(cursor_.selected)] : nullptr;
    const std::string upper = support::UpperCase(filter_);
    order_.clear();
    for (const Snippet& s : snippets_)
      if (Matches(s, upper)) order_.push_back(&s);
    SortSnippets(order_, SortMode());
    cursor_.count = static_cast<int>(order_.size());
    // A null or filtered-out `was` is not found, and the selection falls back to row 0.
    const auto at = std::find(order_.begin(), order_.end(), was);
    cursor_.selected = at == order_.end() ? 0 : static_cast<int>(at - order_.begin());
    cursor_.Keep(visible_);
  }

  Outcome ToggleMark() {
    if (cursor_.count == 0) return Outcome::Stay();
    const uint32_t number = order_[static_cast<size_t>(cursor_.selected)]->number;
    // erase() returns 0 when the number was not marked, and only then is it inserted.
    if (!marks_.erase(number)) marks_.insert(number);
    // Moving on a row lets repeated presses mark a run of snippets.
    cursor_.Move(1, visible_);
    return Outcome::Stay();
  }

  // Needs a list that is not empty; the callers test cursor_.count first.
  const Snippet& Current() const { return *order_[static_cast<size_t>(cursor_.selected)]; }

  SnippetText TextOf(const Snippet& s) {
    SnippetText t{topic_.name, s, {}};
    if (const support::Status rc = ReadSnippetText(read_, s, t.bytes); rc.Failed()) {
      context_.notice =
          "Snippet " + std::to_string(s.number) + " could not be read: " + StatusText(rc);
    }
    return t;
  }

  // The marked snippets in the shown order, or the current one when none is marked.
  std::vector<SnippetText> Chosen() {
    std::vector<SnippetText> chosen;
    // Goes through order_ rather than marks_, so the result follows the sort order and a marked
    // snippet hidden by the filter is left out.
    for (const Snippet* s : order_)
      if (marks_.count(s->number) != 0) chosen.push_back(TextOf(*s));
    if (chosen.empty() && cursor_.count > 0) chosen.push_back(TextOf(Current()));
    return chosen;
  }

  Outcome OpenSelected() {
    if (cursor_.count == 0) return Outcome::Stay();
    const Snippet& s = *order_[static_cast<size_t>(cursor_.selected)];
    std::string bytes;
    // Read before the viewer is made, so that a failure leaves the list standing with a notice.
    if (const support::Status rc = ReadSnippetText(read_, s, bytes); rc.Failed()) {
      context_.notice = "The snippet could not be read: " + StatusText(rc);
      return Outcome::Stay();
    }
    return Outcome::Open(MakeViewerPage(context_, topic_, s, std::move(bytes)));
  }

  Context& context_;
  Topic topic_;
  // Set up by ReadSnippets() and needed again for each text read later, so it lives as long as the
  // page.
  catalog::Topic read_;
  std::vector<Snippet> snippets_;
  support::Status status_;
  std::vector<const Snippet*> order_;
  // Snippet numbers, not rows, so that marks outlast sorting and filtering.
  std::set<uint32_t> marks_;
  std::set<uint32_t> added_;  // numbers of the snippets new since the topic was last shown
  std::string filter_;
  ListCursor cursor_;
  ClickTimer clicks_;
  // Must have a value before the first Draw(): the constructor's Rebuild() already hands it to the
  // cursor.
  int visible_ = 1;
  int listTop_ = 2;
};

}  // namespace

std::unique_ptr<Page> MakeSnippetPage(Context& context, const Topic& topic) {
  return std::make_unique<SnippetPage>(context, topic);
}

}  // namespace reader
