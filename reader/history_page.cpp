// The snippets read lately and the bookmarks, each opened again in the viewer.
#include <string>

#include "platform/keyboard.h"
#include "reader/page.h"
#include "reader/state.h"

namespace reader {
namespace {

class HistoryPage : public Page {
 public:
  explicit HistoryPage(Context& context) : context_(context) {
    if (context_.state == nullptr) return;
    for (const SnippetPlace& p : context_.state->bookmarks)
      if (p.dir == context_.dir) entries_.push_back({true, p});
    for (const SnippetPlace& p : context_.state->viewed)
      if (p.dir == context_.dir) entries_.push_back({false, p});
    cursor_.count = static_cast<int>(entries_.size());
  }

  std::string Title() const override { return " Bookmarks and recent snippets "; }
  std::string KeyLine() const override {
    return " ~F1~ Help ~Enter~ Read ~Del~ Take the bookmark away ~Esc~ Back";
  }
  std::vector<std::string> HelpLines() const override {
    return {"Up, Down, PgUp, PgDn, Home, End\tmove through the list",
            "Enter, double click\tread the snippet", "Del\ttake a bookmark away",
            "B (in the viewer)\tset a bookmark", "Esc\tback to the topics"};
  }

  void Draw(const ui::Rect& body) override {
    const ui::ColourScheme& c = ui::Colours();
    BodyRow(body, body.Top(), c.TitleAttr, "   " + Fit("Topic", 13) + "Subject");
    visible_ = std::max(body.Rows() - 1, 1);
    cursor_.Keep(visible_);
    DrawListRows(body, body.Top() + 1, visible_, cursor_, [&](int index) {
      const auto& [bookmark, p] = entries_[static_cast<size_t>(index)];
      return std::string(bookmark ? " \x10 " : "   ") + Fit(p.topic, 13) + p.subject;
    });
    if (entries_.empty()) {
      BodyRow(body, body.Top() + 2, c.HighlightAttr,
              "  No snippet read yet; B in the viewer sets a bookmark.");
    }
  }

  Outcome Key(uint8_t key) override {
    if (ListKey(cursor_, key, visible_)) return Outcome::Stay();
    if (key == platform::kKeyEsc) return Outcome::Back();
    if (key == platform::kKeyEnter) return OpenSelected();
    if (key == platform::kKeyDelete && cursor_.count > 0) TakeAway();
    return Outcome::Stay();
  }

  Outcome Mouse(const platform::MouseReport& m) override {
    if (!ListMouse(cursor_, clicks_, m, firstRow_, visible_)) return Outcome::Stay();
    return OpenSelected();
  }

 private:
  Outcome OpenSelected() {
    if (cursor_.count == 0) return Outcome::Stay();
    const SnippetPlace p = entries_[static_cast<size_t>(cursor_.selected)].second;
    std::unique_ptr<Page> page = OpenSnippetAt(context_, p.topic, p.key, p.name);
    return page ? Outcome::Open(std::move(page)) : Outcome::Stay();
  }

  void TakeAway() {
    auto& [bookmark, p] = entries_[static_cast<size_t>(cursor_.selected)];
    if (!bookmark) return;
    context_.state->ToggleBookmark(p);
    SaveState(*context_.state);
    entries_.erase(entries_.begin() + cursor_.selected);
    cursor_.count = static_cast<int>(entries_.size());
    cursor_.Keep(visible_);
  }

  Context& context_;
  std::vector<std::pair<bool, SnippetPlace>> entries_;
  ListCursor cursor_;
  ClickTimer clicks_;
  int visible_ = 1;
  int firstRow_ = 3;
};

}  // namespace

std::unique_ptr<Page> MakeHistoryPage(Context& context) {
  return std::make_unique<HistoryPage>(context);
}

std::unique_ptr<Page> OpenSnippetAt(Context& context, const std::string& topicName, uint32_t key,
                                    const std::string& memberName) {
  for (const Topic& t : context.topics) {
    if (t.name != topicName) continue;
    catalog::Topic read;
    std::vector<Snippet> snippets;
    ReadSnippets(t, read, snippets);
    for (const Snippet& s : snippets) {
      if (s.fields.key != key || s.fields.name != memberName) continue;
      std::string bytes;
      if (const support::Status rc = ReadSnippetText(read, s, bytes); rc.Failed()) {
        context.notice = "The snippet could not be read: " + StatusText(rc);
        return nullptr;
      }
      return MakeViewerPage(context, t, s, std::move(bytes));
    }
  }
  context.notice = "The collection no longer holds that snippet";
  return nullptr;
}

}  // namespace reader
