// The topic list: every topic file of the collection with its title, snippet count, size and
// the date of its newest snippet.
#include <string>

#include "platform/keyboard.h"
#include "reader/page.h"
#include "reader/state.h"
#include "settings/settings.h"
#include "support/strings.h"

namespace reader {
namespace {

constexpr int kNameWidth = 14, kCountWidth = 11, kSizeWidth = 11, kDateWidth = 12;

// Exact below 10 KB, then rounded to the nearest unit: 10800 gives (10800 + 512) / 1024 = 11,
// shown as "11K".
std::string SizeText(int64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes);
  if (bytes < 10 * 1024 * 1024) return std::to_string((bytes + 512) / 1024) + "K";
  return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + "M";
}

// Row numbers are indexes into context_.topics, and the count is taken once, in the constructor;
// the topics must keep their number and order while the page stands.
class TopicPage : public Page {
 public:
  explicit TopicPage(Context& context) : context_(context) {
    cursor_.count = static_cast<int>(context.topics.size());
  }

  std::string Title() const override { return " QUIB Reader - " + context_.dir + " "; }
  std::string KeyLine() const override {
    return " ~F1~ Help ~Enter~ Open ~F4~ Search all ~F9~ Bookmarks, recent ~F3~ Colours ~Esc~ Quit";
  }
  std::vector<std::string> HelpLines() const override {
    return {"Up, Down, PgUp, PgDn, Home, End\tmove through the topics",
            "Enter, double click\topen the topic's snippets",
            "letters\tthe first topic file whose name starts with the letters typed",
            "F4\tsearch the whole collection: every word of every snippet",
            "F9\tthe bookmarks and the snippets read lately",
            "F3\tthe next colour scheme (kept in READER.INI)",
            "F1\tthis help",
            "Esc, F10\tleave the reader"};
  }
  std::string Position() const override {
    std::string text = " " + std::to_string(context_.topics.size()) + " topic files";
    if (settings::Values().showStats) {
      size_t snippets = 0;
      uint64_t bytes = 0;
      // Adds up the text bytes of the topics, whereas the list's Size column shows t.size.
      for (const Topic& t : context_.topics) {
        snippets += t.count;
        bytes += t.textBytes;
      }
      text +=
          ", " + std::to_string(snippets) + " snippets, " + SizeText(int64_t(bytes)) + " of text";
    }
    return text + " ";
  }

  void Draw(const ui::Rect& body) override {
    // One row goes to the headings. Height and body are kept for Key() and Mouse(), which are not
    // given them.
    visible_ = body.Rows() - 1;
    body_ = body;
    cursor_.Keep(visible_);
    const ui::ColourScheme& c = ui::Colours();
    // The title gets the rest: 80 cells give 80 - 14 - 11 - 11 - 12 - 2 = 30.
    const int titleWidth = body.Cols() - kNameWidth - kCountWidth - kSizeWidth - kDateWidth - 2;
    BodyRow(body, body.Top(), c.TitleAttr,
            " " + Fit("Topic", kNameWidth - 1) + Fit("Title", titleWidth) +
                RightAligned("Snippets", kCountWidth) + RightAligned("Size", kSizeWidth) +
                RightAligned("Newest", kDateWidth));
    DrawListRows(body, body.Top() + 1, visible_, cursor_, [&](int index) {
      const Topic& t = context_.topics[static_cast<size_t>(index)];
      std::string title = t.title;
      if (t.status.Failed()) title += " (damaged: " + StatusText(t.status) + ")";
      const size_t added = AddedCount(t);
      // Three new snippets among 120 show as "+3 120"; with none new the count stands alone.
      const std::string count =
          (added > 0 ? "+" + std::to_string(added) + " " : std::string()) + std::to_string(t.count);
      return " " + Fit(t.name, kNameWidth - 1) + Fit(title, titleWidth) +
             RightAligned(count, kCountWidth) + RightAligned(SizeText(t.size), kSizeWidth) +
             RightAligned(DateText(t.newest), kDateWidth);
    });
    if (context_.topics.empty()) {
      BodyRow(body, body.Top() + 2, c.HighlightAttr, "  No topic file (*.QIB) in " + context_.dir);
    }
  }

  Outcome Key(uint8_t key) override {
    // Printable keys go to the type-ahead before the list keys are tried. The blank is excepted
    // and ends the prefix like the keys below.
    if (Printable(key) && key != ' ') {
      JumpTo(prefix_ + static_cast<char>(key));
      return Outcome::Stay();
    }
    // The next letter typed after one of these keys starts a new prefix.
    prefix_.clear();
    if (ListKey(cursor_, key, visible_)) return Outcome::Stay();
    if (key == platform::kKeyEnter) return OpenSelected();
    if (key == kKeyF9) return Outcome::Open(MakeHistoryPage(context_));
    if (key == platform::kKeyEsc || key == platform::kKeyF10) return Outcome::Quit();
    return Outcome::Stay();
  }

  Outcome Mouse(const platform::MouseReport& m) override {
    // The list starts one row below the headings, as Draw() lays it out.
    if (!ListMouse(cursor_, clicks_, m, body_.Top() + 1, visible_)) return Outcome::Stay();
    return OpenSelected();
  }

 private:
  Outcome OpenSelected() {
    // Without topics the selection has no element to stand for, so the index below would be out of
    // range.
    if (cursor_.count == 0) return Outcome::Stay();
    return Outcome::Open(
        MakeSnippetPage(context_, context_.topics[static_cast<size_t>(cursor_.selected)]));
  }

  // Type-ahead: the first topic file whose name starts with the letters typed so far (a letter
  // that matches none starts the letters afresh).
  void JumpTo(std::string prefix) {
    // The first attempt takes the whole prefix, the second its last character. With ALGO and SORT
    // in the list, "A" then "S" first tries "AS", finds nothing, then tries "S" and lands on SORT.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::string upper = support::UpperCase(prefix);
      for (size_t i = 0; i < context_.topics.size(); ++i) {
        // rfind() with position 0 can match only at the start, which makes this a test for a
        // leading prefix.
        if (support::UpperCase(context_.topics[i].name).rfind(upper, 0) == 0) {
          prefix_ = prefix;
          cursor_.Select(static_cast<int>(i), visible_);
          return;
        }
      }
      // Needs at least one character, which Key() sees to by adding the typed one.
      prefix = prefix.substr(prefix.size() - 1);
    }
    // Neither attempt matched: the selection stays and the next letter starts afresh.
    prefix_.clear();
  }

  // With QUIBADDS, the snippets that came into the topic file since the reader last showed it.
  size_t AddedCount(const Topic& t) const {
    if (!settings::Values().quibAdds || context_.state == nullptr) return 0;
    const auto seen = context_.state->seenKeys.find(SeenKey(context_.dir, t.name));
    // With no keys remembered there is nothing to compare with, so no snippet counts as new.
    if (seen == context_.state->seenKeys.end()) return 0;
    size_t added = 0;
    // Opening the topic replaces the remembered keys, so the count is worked out at each draw
    // rather than stored.
    for (uint32_t key : t.keys)
      added += seen->second.count(key) == 0 ? 1 : 0;
    return added;
  }

  Context& context_;
  // Holds only letters that led to a topic, or nothing: JumpTo() stores a prefix on a match and
  // empties it otherwise.
  std::string prefix_;
  ListCursor cursor_;
  ClickTimer clicks_;
  int visible_ = 1;
  ui::Rect body_{ui::Cell{1, 1}, ui::Size{1, 1}};
};

}  // namespace

std::unique_ptr<Page> MakeTopicPage(Context& context) {
  return std::make_unique<TopicPage>(context);
}

}  // namespace reader
