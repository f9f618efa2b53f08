// terminfo look-ups, kept apart because <term.h> defines many short macro names.
#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

namespace platform::terminal {
namespace {

// A capability string with its terminfo padding ("$<5>") removed.
bool StringCap(const char* name, std::string& out) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return false;
  out.clear();
  for (const char* p = value; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return true;
}

}  // namespace

bool QueryCaps(int fd, Caps& caps) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0 || std::strcmp(term, "dumb") == 0) return false;
  int err = 0;
  if (setupterm(nullptr, fd, &err) != OK) {
    // An entry missing from this machine's terminfo: every terminal still in use understands
    // the ANSI sequences the presenter sends, so assume an xterm-like one.
    caps.colours = 8;
    caps.enterAlt = "\x1b[?1049h";
    caps.leaveAlt = "\x1b[?1049l";
    return true;
  }
  std::string unused;
  bool canAddress = StringCap("cup", unused);
  int colours = tigetnum("colors");
  caps.colours = colours > 0 ? colours : 0;
  if (!StringCap("smcup", caps.enterAlt) || !StringCap("rmcup", caps.leaveAlt)) {
    caps.enterAlt.clear();
    caps.leaveAlt.clear();
  }
  StringCap("civis", caps.hideCursor);
  StringCap("cnorm", caps.showCursor);
  del_curterm(cur_term);
  return canAddress;
}

}  // namespace platform::terminal
