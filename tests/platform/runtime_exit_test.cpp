// The runtime's endings, seen from outside: the demo program runs as a child process and the
// test reads its output, its error output and how it ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/common/sanitizer.h"

namespace {

struct Ending {
  std::string out, err;
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
};

Ending RunDemo(std::vector<std::string> args) {
  int outPipe[2], errPipe[2];
  EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::setsid();  // no controlling terminal: the child must not touch the test's terminal
    std::vector<char*> argv;
    static std::string prog = PLATFORM_DEMO;
    argv.push_back(prog.data());
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(prog.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Ending e;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, 20000) <= 0) break;  // a hung child fails the test below
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? e.out : e.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  if (open > 0) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

using quibtest::SanitizerBuild;

TEST(ExitChain, HaltRunsTheStepsLastRegisteredFirstAndEachOnce) {
  Ending e = RunDemo({"halt", "7"});
  // The halting step re-halts with 9: the chain goes on with the steps left, none twice.
  EXPECT_EQ(e.out, "halting step\nstep 3\nstep 2\nstep 1\n");
  EXPECT_EQ(e.exitCode, 9);
  EXPECT_EQ(e.err, "");
}

TEST(ExitChain, CtrlCHaltsWith255AtTheNextSafePoint) {
  Ending e = RunDemo({"sigint"});
  EXPECT_EQ(e.out, "after raise\nstep 3\nstep 2\nstep 1\n");
  EXPECT_EQ(e.exitCode, 255);
  EXPECT_EQ(e.err, "");
}

TEST(ExitChain, CtrlCInAProgramThatNeverWaitsStillEndsIt) {
  Ending e = RunDemo({"sigint-busy"});
  EXPECT_EQ(e.exitCode, 255);
  EXPECT_EQ(e.out, "");  // the chain cannot run from the interrupted loop
}

// A forked child that installs the trap (ending breaks by their signal when `bySignal`) and one
// exit step, sends itself `sig` and then reaches a safe point (PollBreak) or, when `busy`, never
// does.
Ending BreakChild(int sig, bool busy, bool bySignal = false) {
  int outPipe[2];
  EXPECT_EQ(::pipe(outPipe), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::close(outPipe[0]);
    ::setsid();
    platform::InstallFaultHandlers();
    if (bySignal) platform::EndBreaksBySignal();
    platform::AddExitStep([] { (void)!::write(1, "step\n", 5); });
    ::kill(::getpid(), sig);
    (void)!::write(1, "after\n", 6);
    if (busy) {
      for (;;) {
      }
    }
    platform::PollBreak();
    ::_exit(99);
  }
  ::close(outPipe[1]);
  Ending e;
  char buf[256];
  ssize_t n = 0;
  while ((n = ::read(outPipe[0], buf, sizeof buf)) > 0)
    e.out.append(buf, static_cast<size_t>(n));
  ::close(outPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

TEST(ExitChain, TerminationAndHangUpTakeCtrlCsRoadWithTheirOwnExitCodes) {
  struct Case {
    int sig;
    bool busy;
    int exitCode;
    const char* out;
  } cases[] = {
      {SIGINT, false, 255, "after\nstep\n"},
      {SIGTERM, false, 143, "after\nstep\n"},
      {SIGHUP, false, 129, "after\nstep\n"},
      // No safe point within 1.5 s: the fallback ends it without the chain.
      {SIGTERM, true, 143, "after\n"},
  };
  for (const Case& c : cases) {
    Ending e = BreakChild(c.sig, c.busy);
    EXPECT_EQ(e.signal, 0) << c.sig;
    EXPECT_EQ(e.exitCode, c.exitCode) << c.sig;
    EXPECT_EQ(e.out, c.out) << c.sig;
  }
}

TEST(ExitChain, InAProgramThatEndsBreaksBySignalTheSignalEndsItAfterTheChain) {
  struct Case {
    int sig;
    bool busy;
    const char* out;
  } cases[] = {
      {SIGINT, false, "after\nstep\n"},
      {SIGTERM, false, "after\nstep\n"},
      {SIGHUP, false, "after\nstep\n"},
      // No safe point soon: the signal ends it without the chain.
      {SIGINT, true, "after\n"},
  };
  for (const Case& c : cases) {
    Ending e = BreakChild(c.sig, c.busy, true);
    EXPECT_EQ(e.exitCode, -1) << c.sig;
    EXPECT_EQ(e.signal, c.sig) << c.sig;
    EXPECT_EQ(e.out, c.out) << c.sig;
  }
}

TEST(RuntimeError, DivisionByZeroReachesTheHookAsCode200) {
  Ending e = RunDemo({"divzero", "hook"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  // "hook 200 <address> <bytes copied> <first two code bytes>": the address is that of the
  // division instruction itself, so its code can be examined (F7h, or a REX prefix first).
  unsigned code = 0, address = 0, b0 = 0, b1 = 0;
  int copied = 0;
  ASSERT_EQ(std::sscanf(e.out.c_str(), "hook %u %x %d %x %x", &code, &address, &copied, &b0, &b1),
            5)
      << e.out;
  EXPECT_EQ(code, 200u);
  EXPECT_EQ(copied, 4);
  EXPECT_TRUE(b0 == 0xF7 || ((b0 & 0xF0) == 0x40 && b1 == 0xF7)) << e.out;
  EXPECT_NE(e.out.find("step 3\nstep 2\nstep 1\n"), std::string::npos);
  EXPECT_EQ(e.err, "");
}

TEST(RuntimeError, WithoutAHookTheRuntimePrintsItsLine) {
  for (const char* how : {"none", "return"}) {
    Ending e = RunDemo({"divzero", how});
    EXPECT_EQ(e.exitCode, 200) << how;
    EXPECT_EQ(e.err.rfind("Runtime error 200 at ", 0), 0u) << e.err;
    EXPECT_EQ(e.err.size(), std::string("Runtime error 200 at 0000:0000.\n").size()) << e.err;
    EXPECT_NE(e.out.find("step 3\nstep 2\nstep 1\n"), std::string::npos) << how;
  }
}

TEST(ExitChain, AFileSizeLimitIsAShortWriteNotAnEnding) {
  std::string file = ::testing::TempDir() + "QUIB-FILELIMIT-" +
                     std::to_string(::getpid());  // DOS names are upper case
  Ending e = RunDemo({"filelimit", file});
  ::unlink(file.c_str());
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 0) << e.err;
  EXPECT_EQ(e.out, "write 101 size 100\nstep 3\nstep 2\nstep 1\n");
}

TEST(RuntimeError, FailedAllocationEndsWith203AndNoHook) {
  if (SanitizerBuild()) GTEST_SKIP() << "the sanitizer's allocator reports this itself";
  Ending e = RunDemo({"oom"});
  EXPECT_EQ(e.exitCode, 203);
  EXPECT_EQ(e.err.rfind("Runtime error 203 at ", 0), 0u) << e.err;
  EXPECT_EQ(e.out, "step 3\nstep 2\nstep 1\n");  // the chain ran; the hook was not called
}

}  // namespace
