#include "reader/app.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "reader/page.h"
#include "reader/search_service.h"
#include "reader/state.h"
#include "report/errorscreen.h"
#include "settings/discovery.h"
#include "settings/settings.h"
#include "support/paths.h"
#include "support/strings.h"
#include "support/timers.h"
#include "ui/keys_messages.h"
#include "ui/prompt_box.h"
#include "ui/windows.h"

namespace reader {
namespace {

constexpr const char* kNoTerminal =
    "quibread: needs a terminal of at least 80 x 25 (standard input and output are not one)\n";
constexpr const char* kSchemeCycle[] = {"LIGHTGRAY", "BLUE", "CYAN", "GREEN", "MAGENTA", "RED"};

bool StartModules(const ReaderOptions& options) {
  platform::ResetDosView();
  platform::InstallFaultHandlers();
  if (options.headless) {
    platform::StartScreen(platform::PresenterKind::Headless, 25);
    platform::SetScreenSize(platform::Size{options.rows, options.cols});
  } else if (!platform::StartScreen(platform::PresenterKind::Terminal, 25)) {
    std::fputs(kNoTerminal, stderr);
    return false;
  }
  support::StartSpeaker();
  ui::StartScreenWriter();
  support::StartStrings();
  ui::ResetWindows(0x07, false);
  ui::StartKeyboard();
  report::StartErrorHandling();
  settings::StartEnvironment();
  platform::PushScriptedKeys(options.keys);
  return true;
}

bool HoldsTopicFiles(const std::string& dir) {
  if (dir.empty() || !support::IsDirectory(dir)) return false;
  uint16_t status = 0;
  platform::DirSearch search;
  platform::FoundEntry found;
  status = search.First(support::JoinPath(dir, "*.QIB"), 0, found);
  return status == 0;
}

// Why a directory given on the command line is no collection, in words.
std::string WhyNoCollection(const std::string& given) {
  const std::string dir = DosDirectory(given);
  if (dir.empty()) return given + ": no drive holds this directory";
  if (!support::IsDirectory(dir)) return given + ": there is no such directory";
  platform::DirSearch search;
  platform::FoundEntry found;
  const uint16_t status = search.First(support::JoinPath(dir, "*.*"), 0, found);
  if (status != 0 && status != 2 && status != 18) {
    return given + ": the directory cannot be read (" + StatusText(support::Status(status)) + ")";
  }
  return given + ": the directory holds no topic file";
}

std::string DefaultHostDirectory() {
  const char* home = std::getenv("HOME");
  return (std::filesystem::path(home != nullptr ? home : "/") / "quib").string();
}

// The frame every page is drawn in: a double frame with the page's title on its top edge, the
// notice and the position on its bottom edge, the key line below it.
ui::Rect DrawFrame() {
  const ui::ColourScheme& c = ui::Colours();
  const int rows = platform::ScreenRows(), cols = platform::ScreenCols();
  const ui::Rect frame{ui::Cell{1, 1}, ui::Size{rows - 1, cols}};
  ui::DrawBox(frame, c.NormalAttr, c.NormalAttr, ui::FrameStyle::Double);
  return ui::Rect{frame.topLeft.Offset(1, 1), ui::Size{frame.Rows() - 2, frame.Cols() - 2}};
}

// What the frame's edges and the key line say; written after the page has drawn, so that a
// notice the page's drawing left (a search without hits) is on this frame.
void DrawEdges(const Page& page, const std::string& notice) {
  const ui::ColourScheme& c = ui::Colours();
  const int rows = platform::ScreenRows(), cols = platform::ScreenCols();
  const std::string title = page.Title().substr(0, static_cast<size_t>(cols - 4));
  ui::WriteAt(ui::Cell{1, (cols - static_cast<int>(title.size())) / 2 + 1}, c.TitleAttr, title);
  const std::string position = page.Position();
  // A notice too long to stand beside the position takes the whole edge until the next key, so
  // that its end (the reason, as a rule) is seen.
  const int besidePosition = cols - 6 - static_cast<int>(position.size());
  const bool positionShown = notice.size() + 2 <= static_cast<size_t>(std::max(besidePosition, 0));
  if (notice.empty() || positionShown) {
    ui::WriteAt(ui::Cell{rows - 1, cols - 2 - static_cast<int>(position.size())}, c.TitleAttr,
                position);
  }
  if (!notice.empty()) {
    const int room = positionShown ? besidePosition : cols - 4;
    ui::WriteAt(ui::Cell{rows - 1, 3}, ui::Steady(c.StatusAttr),
                Fit(" " + notice + " ", std::max(room, 0)));
  }
  const ui::Rect keyLine{ui::Cell{rows, 1}, ui::Size{1, cols}};
  ui::FillRect(keyLine, c.NormalAttr, ' ');
  ui::WriteMarked(keyLine.topLeft, c.HighlightAttr, c.NormalAttr, page.KeyLine());
}

void NextScheme(Context& context) {
  const std::string now = settings::SchemeName(ui::Colours());
  size_t next = 0;
  for (size_t i = 0; i < std::size(kSchemeCycle); ++i)
    if (now == kSchemeCycle[i]) next = (i + 1) % std::size(kSchemeCycle);
  settings::ApplyColourScheme(*ui::FindScheme(kSchemeCycle[next]));
  if (ui::MonochromeDisplay()) context.notice = "This terminal shows no colours";
  SaveReaderSettings(context.settingsPlace);
}

// Asks for the collection's directory until one holds a topic file; "" when the user leaves.
std::string PromptForCollection(std::string offer, const std::string& why) {
  const ui::ColourScheme& c = ui::Colours();
  for (;;) {
    const int rows = platform::ScreenRows(), cols = platform::ScreenCols();
    ui::FillRect(ui::Rect{ui::Cell{1, 1}, ui::Size{rows, cols}}, c.NormalAttr, ' ');
    ui::DrawBox(ui::Rect{ui::Cell{1, 1}, ui::Size{rows - 1, cols}}, c.NormalAttr, c.NormalAttr,
                ui::FrameStyle::Double);
    ui::WriteAt(ui::Cell{1, cols / 2 - 7}, c.TitleAttr, " QUIB Reader ");
    // The text's lines from row 4, column 4.
    auto line = [](int n) { return ui::Cell{4 + n, 4}; };
    ui::WriteMarked(line(0), c.HighlightAttr, c.NormalAttr,
                    "No topic file (~*.QIB~) was found in the places the reader looks:");
    ui::WriteAt(line(1), c.NormalAttr, "the DIR argument, QUIBDIR of READER.INI, QUIB, ~/quib.");
    if (!why.empty())
      ui::WriteAt(line(2), ui::Steady(c.StatusAttr), why.substr(0, size_t(cols - 6)));
    ui::WriteMarked(ui::Cell{rows, 1}, c.HighlightAttr, c.NormalAttr,
                    " ~Enter~ Open the directory  ~Esc~ Leave");
    const uint8_t exitKey =
        ui::PromptBox(offer, ui::SchemePrompt(" QUIB Reader ", " QUIB Files Path : ", true));
    if (exitKey != platform::kKeyEnter) return "";
    const std::string dir = DosDirectory(offer);
    if (HoldsTopicFiles(dir)) return dir;
    ui::WriteAt(line(3), ui::Steady(c.StatusAttr), "No topic file in " + offer);
  }
}

struct PageLoop {
  Context& context;
  std::function<void()> onFrame;
  std::vector<std::unique_ptr<Page>> pages;

  void Draw() {
    Page& top = *pages.back();
    top.Draw(DrawFrame());
    DrawEdges(top, context.notice);
    if (onFrame) onFrame();
  }

  // False when the reader is to end.
  bool Apply(Outcome outcome) {
    switch (outcome.kind) {
      case Outcome::Kind::Stay:
        return true;
      case Outcome::Kind::Open:
        pages.push_back(std::move(outcome.page));
        return true;
      case Outcome::Kind::Back:
        pages.pop_back();
        return !pages.empty();
      case Outcome::Kind::Quit:
        return false;
    }
    return false;
  }

  bool Handle(const platform::InputEvent& e) {
    if (e.kind == platform::InputEvent::Kind::Resize ||
        e.kind == platform::InputEvent::Kind::Wake) {
      return true;
    }
    context.notice.clear();
    if (e.kind == platform::InputEvent::Kind::Mouse) return Apply(pages.back()->Mouse(e.mouse));
    if (e.key == platform::kKeyF1 && !pages.back()->HelpLines().empty()) {
      return Apply(Outcome::Open(MakeHelpPage(pages.back()->Title(), pages.back()->HelpLines())));
    }
    if (e.key == kKeyF3) {
      NextScheme(context);
      return true;
    }
    if (e.key == platform::kKeyF10) return false;
    if (e.key == kKeyF4 && !pages.back()->IsSearch()) {
      return Apply(Outcome::Open(MakeSearchPage(context)));
    }
    return Apply(pages.back()->Key(e.key));
  }

  void Run() {
    Draw();
    for (;;) {
      const platform::InputEvent e = platform::ReadEventBlocking();
      // Work in the background has news for the search window only.
      if (e.kind == platform::InputEvent::Kind::Wake && !pages.back()->IsSearch()) continue;
      if (!Handle(e)) return;
      Draw();
    }
  }
};

}  // namespace

std::string DosDirectory(const std::string& path) {
  if (path.empty()) return "";
  std::string full;
  const bool dosForm = path.size() >= 2 && path[1] == ':';
  if (dosForm) return support::ExpandFullPath(path, full) ? full : "";
  std::error_code ec;
  std::filesystem::path host = std::filesystem::absolute(path, ec);
  if (ec) return "";
  host = host.lexically_normal();
  std::string dos = platform::FromHostPath(host.string());
  if (dos.empty() || dos.size() > support::kPathCapacity) {
    const char letter = platform::MapPrivateDrive(host.string());
    if (letter == 0) return "";
    dos = std::string(1, letter) + ":\\";
  }
  return dos;
}

std::string FindCollection(const std::string& dir, bool settingsRead, std::string& offer) {
  std::vector<std::string> places;
  if (!dir.empty()) places.push_back(DosDirectory(dir));
  if (settingsRead) places.push_back(settings::Values().quibDir);
  const std::string quib = settings::GetEnvValue("QUIB");
  if (!quib.empty()) places.push_back(DosDirectory(quib));
  places.push_back(DosDirectory(DefaultHostDirectory()));
  offer.clear();
  for (const std::string& place : places) {
    if (HoldsTopicFiles(place)) return place;
    if (offer.empty() && !place.empty() && support::IsDirectory(place)) offer = place;
  }
  if (offer.empty()) offer = dir.empty() ? DefaultHostDirectory() : dir;
  return "";
}

int RunReader(const ReaderOptions& options) {
  if (!StartModules(options)) return 1;
  Context context;
  context.settingsPlace = LoadReaderSettings();
  platform::FollowTerminalSize(context.settingsPlace.tall ? 43 : 25);
  platform::terminal::EnableMouse();
  std::string offer;
  context.dir = FindCollection(options.dir, context.settingsPlace.found, offer);
  if (context.dir.empty()) {
    context.dir =
        PromptForCollection(offer, options.dir.empty() ? "" : WhyNoCollection(options.dir));
    if (context.dir.empty()) return 0;
    settings::MutableValues().quibDir = context.dir;
  }
  context.topics = ListTopics(context.dir, context.listStatus);
  ReaderState state = LoadState();
  SearchService search;
  context.state = &state;
  context.search = &search;
  search.Start(context.dir);
  if (options.indexFirst) {
    // Tests: a table complete before the first frame, and no refresh that could show its
    // progress at some frame or other.
    search.Wait();
    search.KeepAsItIs();
  }
  PageLoop loop{context, options.onFrame, {}};
  loop.pages.push_back(MakeTopicPage(context));
  loop.Run();
  search.Stop();
  SaveState(state);
  SaveReaderSettings(context.settingsPlace);
  return 0;
}

}  // namespace reader
