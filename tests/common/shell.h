// Running shell commands from tests: quoting and capturing standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace quibtest {

// The text as one single-quoted shell word.
inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a shell command line and collects its standard output in `out`; returns the wait
// status pclose reports, or -1 when the command cannot be started.
inline int RunShellStatus(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  return ::pclose(p);
}

// The same, returning the command's exit code, or -1 when it did not exit normally.
inline int RunShell(const std::string& command, std::string& out) {
  const int status = RunShellStatus(command, out);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quibtest
