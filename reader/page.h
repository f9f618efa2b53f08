// The reader's screens: each page (the topic list, a topic's snippets, the viewer, help) keeps
// its own state, draws itself into the body of the reader's frame and answers keys and mouse
// reports.  The program keeps the pages on a stack; the top one is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/keydecoder.h"
#include "reader/collection.h"
#include "reader/settings_file.h"
#include "reader/text_lines.h"
#include "ui/screen_writer.h"

namespace reader {

class Page;
class SearchService;
struct ReaderState;

// What a page asks of the program after a key.
struct Outcome {
  enum class Kind { Stay, Open, Back, Quit };
  Kind kind = Kind::Stay;
  std::unique_ptr<Page> page;  // Kind::Open

  static Outcome Stay() { return {}; }
  static Outcome Back() { return Outcome{Kind::Back, nullptr}; }
  static Outcome Quit() { return Outcome{Kind::Quit, nullptr}; }
  static Outcome Open(std::unique_ptr<Page> p) { return Outcome{Kind::Open, std::move(p)}; }
};

// What every page shares: the collection directory, its topics, the settings file, and the
// one-line notice shown on the frame's bottom edge until the next key.
struct Context {
  std::string dir;  // DOS path of the collection directory
  std::vector<Topic> topics;
  support::Status listStatus;
  SettingsPlace settingsPlace;
  std::string notice;
  bool crlf = true;  // the line ends extracted files get
  SearchService* search = nullptr;
  ReaderState* state = nullptr;
};

class Page {
 public:
  virtual ~Page() = default;
  virtual std::string Title() const = 0;
  // The key line at the bottom of the screen, "~"-marked keys.
  virtual std::string KeyLine() const = 0;
  // Help: lines of "key<TAB>what it does".
  virtual std::vector<std::string> HelpLines() const = 0;
  // Draws into the body (the frame's inside).
  virtual void Draw(const ui::Rect& body) = 0;
  virtual Outcome Key(uint8_t key) = 0;
  virtual Outcome Mouse(const platform::MouseReport&) { return Outcome::Stay(); }
  // The text shown at the right of the frame's bottom edge (a position).
  virtual std::string Position() const { return ""; }
  // The search window (F4 opens it from every other page).
  virtual bool IsSearch() const { return false; }
};

// The first page: the topic list of the context's directory.
std::unique_ptr<Page> MakeTopicPage(Context& context);
std::unique_ptr<Page> MakeSnippetPage(Context& context, const Topic& topic);
std::unique_ptr<Page> MakeViewerPage(Context& context, const Topic& topic, const Snippet& snippet,
                                     std::string bytes);
// The viewer at the first of the hits (byte offsets of the text), every hit highlighted.
std::unique_ptr<Page> MakeViewerAtHits(Context& context, const Topic& topic, const Snippet& snippet,
                                       std::string bytes, const std::vector<ByteHit>& hits,
                                       const std::string& query);
// The search window over the words table of the collection.
std::unique_ptr<Page> MakeSearchPage(Context& context);
// The snippets read lately and the bookmarks.
std::unique_ptr<Page> MakeHistoryPage(Context& context);
// The viewer of a snippet named by topic file and key, when the collection still holds it; the
// notice says why not otherwise.
std::unique_ptr<Page> OpenSnippetAt(Context& context, const std::string& topicName, uint32_t key,
                                    const std::string& memberName);
std::unique_ptr<Page> MakeHelpPage(std::string title, std::vector<std::string> lines);

// --- drawing helpers shared by the pages ---

// `text` cut or padded with blanks to `width` cells.
std::string Fit(std::string_view text, int width);
// A number right-aligned in `width` cells.
std::string RightAligned(const std::string& text, int width);
// Writes a row of the body: `text` fitted to the body's width at (row, body.Left()).
void BodyRow(const ui::Rect& body, int row, uint8_t attr, std::string_view text);

// A list's scrolling state: `count` rows, the selected one and the first shown.
struct ListCursor {
  int count = 0;
  int selected = 0;
  int top = 0;

  void Move(int delta, int visible);
  void Select(int index, int visible);
  void Keep(int visible);  // keeps the selection in view
};
// Tells a double click from two clicks: the second press at the same place within 400 ms.
class ClickTimer {
 public:
  bool Double(const platform::MouseReport& press);

 private:
  uint64_t lastMs_ = 0;
  platform::Cell cell_{-1, -1};
};

// Keys that type a character: the line editor's printable codes.
bool Printable(uint8_t key);

// The function keys the pages use.
constexpr uint8_t kKeyF2 = 188, kKeyF3 = 189, kKeyF4 = 190, kKeyF5 = 191, kKeyF6 = 192,
                  kKeyF7 = 193, kKeyF8 = 194, kKeyF9 = 195, kKeyShiftF7 = 0x80 + 90;

// The mouse on a list whose rows start at screen row `firstRow`: the wheel scrolls, a click
// selects; true for a double click on a row (which opens it).
bool ListMouse(ListCursor& cursor, ClickTimer& clicks, const platform::MouseReport& m, int firstRow,
               int visible);

// Draws the visible rows of a list from screen row `firstRow`: the text `rowText` gives for
// each shown index, the selected one in the list colour, blank rows below the last.
void DrawListRows(const ui::Rect& body, int firstRow, int visible, const ListCursor& cursor,
                  const std::function<std::string(int index)>& rowText);

// A text typed in a page (a filter, a query): a printable key adds its character, Backspace
// takes the last one back, Ctrl+Y clears it; true when the key was one of those.
bool EditTyped(std::string& text, uint8_t key);

// The list keys (arrows, PgUp, PgDn, Home, End); true when the key was one.
bool ListKey(ListCursor& cursor, uint8_t key, int visible);

}  // namespace reader
