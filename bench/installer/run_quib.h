// Runs the quib program as a user runs it, for the install benchmarks, and reads what the
// process wrote from /proc/PID/io.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench_quib {

struct IoCounts {
  long long writeBytes = 0;  // bytes the process sent towards the disk (kernel copies too)
  long long wchar = 0;       // bytes through its write calls
};

inline IoCounts ReadIo(const std::string& procIo) {
  IoCounts c;
  std::ifstream io(procIo);
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "write_bytes:") c.writeBytes = value;
    if (key == "wchar:") c.wchar = value;
  }
  return c;
}

// Runs quib with the arguments, output to /dev/null; its exit code (-1 when it did not run).
inline int RunQuib(const std::vector<std::string>& args, IoCounts* io = nullptr) {
  std::vector<std::string> argvText = {QUIB_BIN};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, QUIB_BIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  if (io != nullptr) *io = ReadIo("/proc/" + std::to_string(pid) + "/io");
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench_quib
