#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace platform::terminal {
namespace {

constexpr size_t kSeqCapacity = 256;

struct TerminalState {
  int fd = -1;
  int bellFd = -1;
  bool open = false;
  bool utf8 = true;
  Caps caps;
  termios saved{};
  termios raw{};
  // Sequences that enter and leave the presenter's terminal state; plain arrays so that a signal
  // handler can write them.
  char enterSeq[kSeqCapacity] = {};
  size_t enterLen = 0;
  char leaveSeq[kSeqCapacity] = {};
  size_t leaveLen = 0;
  std::array<std::string, 256> glyph;  // what each CP437 byte is sent as
  std::array<bool, 256> glyphIsAscii{};
  // What the terminal shows now: character | attribute << 8 per cell.
  std::array<uint16_t, kMaxScreenRows * kMaxScreenCols> shown{};
  bool shownValid = false;
  int shownRows = 0;
  int shownCols = 0;
  bool shownBlink = true;
  bool shownMono = false;
  bool tooSmallShown = false;
  int cursorVisible = -1;  // what the terminal was last told; -1 unknown
  Cell cursor{0, 0};       // where the cursor was last put
  int termRows = 0, termCols = 0;
  bool broken = false;  // writes failed (terminal gone): stop drawing
  struct sigaction oldWinch {};
};

TerminalState& S() {
  static TerminalState state;
  return state;
}

// Signal-side flags.
volatile sig_atomic_t g_entered = 0;  // the terminal is in the presenter's state now
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_redraw = 0;
int g_wakePipe[2] = {-1, -1};

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      S().broken = true;
      return;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

bool AppendSeq(char* buf, size_t& len, const std::string& s) {
  if (len + s.size() >= kSeqCapacity) return false;
  std::memcpy(buf + len, s.data(), s.size());
  len += s.size();
  return true;
}

void EnsureWakePipe() {
  if (g_wakePipe[0] >= 0) return;
  if (::pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wakePipe[0] = g_wakePipe[1] = -1;
}

void OnWinch(int) {
  g_resized = 1;
  WakeFromSignal();
}

// Whether the user's locale wants UTF-8, and a locale object for width checks (or 0).
bool LocaleIsUtf8(locale_t& loc) {
  loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* codeset = ::nl_langinfo_l(CODESET, loc);
    if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return true;
    // A program linked statically (the installer) cannot load a UTF-8 locale of the host's C
    // library and is given plain ASCII instead: the locale's name decides then.
    ::freelocale(loc);
    loc = static_cast<locale_t>(0);
  }
  // The named locale is not installed here, or could not be loaded: judge by its name.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == 0) continue;
    std::string s(v);
    for (char& c : s)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
  }
  return false;
}

void BuildGlyphs(TerminalState& t) {
  locale_t loc = static_cast<locale_t>(0);
  t.utf8 = LocaleIsUtf8(loc);
  locale_t previous = static_cast<locale_t>(0);
  if (t.utf8 && loc != static_cast<locale_t>(0)) previous = ::uselocale(loc);
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    bool ascii = !t.utf8;
    // A glyph this terminal's locale would draw wider than one cell would shift the row.
    if (!ascii && loc != static_cast<locale_t>(0) && cp >= 0x80 &&
        ::wcwidth(static_cast<wchar_t>(cp)) != 1) {
      ascii = true;
    }
    t.glyph[b].clear();
    if (ascii) {
      t.glyph[b] = Cp437ToAscii(static_cast<uint8_t>(b));
    } else {
      AppendUtf8(t.glyph[b], cp);
    }
    t.glyphIsAscii[b] = ascii;
  }
  if (previous != static_cast<locale_t>(0)) ::uselocale(previous);
  if (loc != static_cast<locale_t>(0)) ::freelocale(loc);
}

// PC colour number (0-7) -> ANSI colour number.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How one cell is drawn: its SGR parameters and whether its character is replaced by a blank.
struct Look {
  std::string sgr;
  bool blank = false;
};

Look LookOf(const TerminalState& t, uint8_t ch, uint8_t attr, bool blink, bool mono) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool blinking = false;
  if (attr & 0x80) {
    if (blink) {
      blinking = true;
    } else {
      bg += 8;
    }
  }
  Look look;
  // A full block drawn with ASCII stand-ins becomes a blank in the swapped colours.
  bool swap = ch == 0xDB && t.glyphIsAscii[0xDB];
  std::string& s = look.sgr;
  s = "\x1b[0";
  if (mono) {
    bool reverse = bg != 0;
    if (fg == bg || ((fg & 7) == 0 && (bg & 7) == 0)) look.blank = true;
    if (swap) reverse = !reverse;
    if (fg & 8) s += ";1";
    if ((attr & 0x77) == 0x01) s += ";4";  // the monochrome adapter's underline attribute
    if (reverse) s += ";7";
  } else {
    if (swap) std::swap(fg, bg);
    if (t.caps.colours >= 16) {
      s += ";" + std::to_string(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]);
      s += ";" + std::to_string(bg < 8 ? 40 + kAnsi[bg] : 100 + kAnsi[bg - 8]);
    } else {
      // Eight colours: bold stands for a bright foreground; a bright background shows as its
      // normal colour.
      if (fg & 8) s += ";1";
      s += ";" + std::to_string(30 + kAnsi[fg & 7]);
      s += ";" + std::to_string(40 + kAnsi[bg & 7]);
    }
  }
  if (blinking) s += ";5";
  s += "m";
  if (swap) look.blank = true;
  return look;
}

void MoveTo(std::string& out, Cell cell) {
  out += "\x1b[" + std::to_string(cell.row) + ";" + std::to_string(cell.col) + "H";
}

void ClearTerminal(std::string& out) {
  out += "\x1b[0m\x1b[H\x1b[2J";
}

void ShowTooSmall(TerminalState& t, Size needed, std::string& out) {
  ClearTerminal(out);
  std::string msg = "This program needs a terminal of at least " + std::to_string(needed.cols) +
                    " x " + std::to_string(needed.rows) + " characters; this one has " +
                    std::to_string(t.termCols) + " x " + std::to_string(t.termRows) +
                    ". Please make the terminal larger.";
  int width = t.termCols > 0 ? t.termCols : 80;
  int row = 1;
  size_t pos = 0;
  while (pos < msg.size() && (t.termRows <= 0 || row <= t.termRows)) {
    size_t take = std::min(msg.size() - pos, static_cast<size_t>(width));
    if (pos + take < msg.size()) {  // break at the last blank that fits
      size_t blank = msg.rfind(' ', pos + take);
      if (blank != std::string::npos && blank > pos) take = blank - pos;
    }
    MoveTo(out, Cell{row++, 1});
    out.append(msg, pos, take);
    pos += take;
    while (pos < msg.size() && msg[pos] == ' ')
      ++pos;
  }
  out += t.caps.hideCursor;
  t.cursorVisible = 0;
}

}  // namespace

bool Open(bool& monochrome) {
  TerminalState& t = S();
  if (t.open) Close();
  EnsureWakePipe();
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return false;
  }
  Caps caps;
  if (!QueryCaps(fd, caps)) {
    ::close(fd);
    return false;
  }
  t.fd = fd;
  t.bellFd = ::open("/dev/tty", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  t.caps = caps;
  t.saved = saved;
  t.broken = false;
  BuildGlyphs(t);
  const char* noColour = std::getenv("NO_COLOR");
  monochrome = (noColour != nullptr && *noColour != 0) || t.caps.colours < 8;

  // Raw input that still turns Ctrl-C into SIGINT; Ctrl-Z and Ctrl-\ arrive as keys, as they
  // would on the PC; no flow control, so Ctrl-S never freezes the output.
  t.raw = saved;
  t.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  t.raw.c_lflag |= ISIG;
  t.raw.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT);
  t.raw.c_cflag |= CS8;
  t.raw.c_cc[VMIN] = 0;
  t.raw.c_cc[VTIME] = 0;
  t.raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  t.raw.c_cc[VQUIT] = _POSIX_VDISABLE;

  t.enterLen = t.leaveLen = 0;
  AppendSeq(t.enterSeq, t.enterLen, t.caps.enterAlt);
  AppendSeq(t.enterSeq, t.enterLen, "\x1b[?7l\x1b[0m\x1b[H\x1b[2J");  // no auto-wrap
  AppendSeq(t.enterSeq, t.enterLen, t.caps.hideCursor);
  AppendSeq(t.leaveSeq, t.leaveLen, "\x1b[0m");
  if (t.caps.leaveAlt.empty()) AppendSeq(t.leaveSeq, t.leaveLen, "\x1b[H\x1b[2J");
  AppendSeq(t.leaveSeq, t.leaveLen, t.caps.showCursor);
  AppendSeq(t.leaveSeq, t.leaveLen, "\x1b[?7h");
  AppendSeq(t.leaveSeq, t.leaveLen, t.caps.leaveAlt);

  ::tcsetattr(fd, TCSAFLUSH, &t.raw);
  WriteAll(fd, t.enterSeq, t.enterLen);
  g_entered = 1;
  t.open = true;
  t.shownValid = false;
  t.tooSmallShown = false;
  t.cursorVisible = 0;
  g_resized = 1;

  struct sigaction sa {};
  sa.sa_handler = OnWinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, &t.oldWinch);
  return true;
}

void Close() {
  TerminalState& t = S();
  if (!t.open) return;
  ::sigaction(SIGWINCH, &t.oldWinch, nullptr);
  if (g_entered) {
    WriteAll(t.fd, t.leaveSeq, t.leaveLen);
    ::tcsetattr(t.fd, TCSADRAIN, &t.saved);
    g_entered = 0;
  }
  ::close(t.fd);
  if (t.bellFd >= 0) ::close(t.bellFd);
  t.fd = t.bellFd = -1;
  t.open = false;
}

bool IsOpen() {
  return S().open;
}
bool Utf8() {
  return S().utf8;
}
int InputFd() {
  return S().open ? S().fd : -1;
}

int WakeFd() {
  EnsureWakePipe();
  return g_wakePipe[0];
}

void DrainWake() {
  if (g_wakePipe[0] < 0) return;
  char buf[64];
  while (::read(g_wakePipe[0], buf, sizeof buf) > 0) {
  }
}

void WakeFromSignal() {
  if (g_wakePipe[1] < 0) return;
  int saved = errno;
  char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_wakePipe[1], &c, 1);
  errno = saved;
}

void Bell() {
  TerminalState& t = S();
  if (!t.open || t.bellFd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(t.bellFd, "\a", 1);
}

void EnableMouse() {
  TerminalState& t = S();
  static const std::string kOn = "\x1b[?1000h\x1b[?1006h", kOff = "\x1b[?1006l\x1b[?1000l";
  if (!t.open) return;
  if (std::string_view(t.enterSeq, t.enterLen).find(kOn) != std::string_view::npos) return;
  AppendSeq(t.enterSeq, t.enterLen, kOn);
  // Off before the rest of the leaving sequence, which ends on the normal screen.
  std::string leave = kOff + std::string(t.leaveSeq, t.leaveLen);
  t.leaveLen = 0;
  AppendSeq(t.leaveSeq, t.leaveLen, leave);
  WriteAll(t.fd, kOn.data(), kOn.size());
}

bool SendRaw(const std::string& bytes) {
  TerminalState& t = S();
  if (!t.open || t.broken) return false;
  WriteAll(t.fd, bytes.data(), bytes.size());
  return !t.broken;
}

bool QuerySize(Size& size) {
  TerminalState& t = S();
  if (!t.open) return false;
  winsize ws{};
  if (::ioctl(t.fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  size = Size{ws.ws_row, ws.ws_col};
  return true;
}

void RestoreFromSignal() {
  TerminalState& t = S();
  if (!g_entered || t.fd < 0) return;
  g_entered = 0;
  size_t len = t.leaveLen;
  const char* p = t.leaveSeq;
  while (len > 0) {
    ssize_t n = ::write(t.fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    len -= static_cast<size_t>(n);
  }
  ::tcsetattr(t.fd, TCSANOW, &t.saved);
}

void ReenterFromSignal() {
  TerminalState& t = S();
  if (!t.open || g_entered) return;
  ::tcsetattr(t.fd, TCSANOW, &t.raw);
  [[maybe_unused]] ssize_t n = ::write(t.fd, t.enterSeq, t.enterLen);
  g_entered = 1;
  g_redraw = 1;
  g_resized = 1;
  WakeFromSignal();
}

namespace {

// What the signal handlers asked for, and a frame of another shape, make the screen as shown
// unknown.
void TakeUpScreenChanges(TerminalState& t, const Frame& f) {
  if (g_resized) {
    g_resized = 0;
    Size termSize;
    if (QuerySize(termSize)) {
      t.termRows = termSize.rows;
      t.termCols = termSize.cols;
    } else {
      t.termRows = t.termCols = 0;  // unknown: assume it fits
    }
    t.shownValid = false;
  }
  if (g_redraw) {
    g_redraw = 0;
    t.shownValid = false;
  }
  if (f.size.rows != t.shownRows || f.size.cols != t.shownCols || f.monochrome != t.shownMono) {
    t.shownValid = false;
  }
}

void MarkShown(TerminalState& t, const Frame& f) {
  t.shownValid = true;
  t.shownRows = f.size.rows;
  t.shownCols = f.size.cols;
  t.shownBlink = f.blink;
  t.shownMono = f.monochrome;
}

// Draws the cells that differ from those shown (all when `full`); true when any was drawn.
bool DrawCells(TerminalState& t, const Frame& f, bool full, bool blinkChanged, std::string& out) {
  // Hide the cursor while cells are drawn, so it does not flicker across the screen.
  bool drew = false;
  std::string lastSgr;
  int termRow = -1, termCol = -1;  // where the terminal's cursor is, when known
  for (int row = 0; row < f.size.rows; ++row) {
    for (int col = 0; col < f.size.cols; ++col) {
      int idx = row * f.size.cols + col;
      uint8_t ch = f.cells[idx * 2];
      uint8_t attr = f.cells[idx * 2 + 1];
      uint16_t cell = static_cast<uint16_t>(ch | attr << 8);
      if (!full && t.shown[idx] == cell && !(blinkChanged && (attr & 0x80))) continue;
      if (!drew) {
        if (t.cursorVisible != 0) out += t.caps.hideCursor;
        t.cursorVisible = 0;
        drew = true;
      }
      if (termRow != row || termCol != col) MoveTo(out, Cell{row + 1, col + 1});
      Look look = LookOf(t, ch, attr, f.blink, f.monochrome);
      if (look.sgr != lastSgr) {
        out += look.sgr;
        lastSgr = look.sgr;
      }
      out += look.blank ? std::string(" ") : t.glyph[ch];
      t.shown[idx] = cell;
      termRow = row;
      termCol = col + 1;
    }
  }
  if (drew) out += "\x1b[0m";
  return drew;
}

void PlaceCursor(TerminalState& t, const Frame& f, bool drew, std::string& out) {
  bool visible = f.cursorVisible && f.cursor.row >= 1 && f.cursor.row <= f.size.rows &&
                 f.cursor.col >= 1 && f.cursor.col <= f.size.cols;
  if (visible) {
    if (drew || t.cursorVisible != 1 || t.cursor != f.cursor) MoveTo(out, f.cursor);
    if (t.cursorVisible != 1) out += t.caps.showCursor;
    t.cursorVisible = 1;
    t.cursor = f.cursor;
  } else if (t.cursorVisible != 0) {
    out += t.caps.hideCursor;
    t.cursorVisible = 0;
  }
}

}  // namespace

size_t Present(const Frame& f) {
  TerminalState& t = S();
  if (!t.open || t.broken || !g_entered) return 0;
  std::string out;
  TakeUpScreenChanges(t, f);
  // Blink mode changes the look of the cells with bit 7 only (blinking or a bright background).
  const bool blinkChanged = t.shownValid && f.blink != t.shownBlink;
  bool fits = t.termRows == 0 || (t.termRows >= f.size.rows && t.termCols >= f.size.cols);
  if (!fits) {
    if (!t.shownValid || !t.tooSmallShown) {
      ShowTooSmall(t, f.size, out);
      t.tooSmallShown = true;
      MarkShown(t, f);  // the message stays until the size or the frame changes
      WriteAll(t.fd, out.data(), out.size());
    }
    return out.size();
  }
  if (t.tooSmallShown) {
    t.tooSmallShown = false;
    t.shownValid = false;
  }
  if (!t.shownValid) {
    ClearTerminal(out);
    t.cursorVisible = -1;
  }
  const bool full = !t.shownValid;
  const bool drew = DrawCells(t, f, full, blinkChanged, out);
  MarkShown(t, f);
  PlaceCursor(t, f, drew, out);
  if (!out.empty()) WriteAll(t.fd, out.data(), out.size());
  return out.size();
}

}  // namespace platform::terminal
