// Environment look-up and the program path.
#include <cstdlib>

#include "platform/dosfs.h"
#include "platform/env.h"
#include "tests/common/dos_drives.h"

namespace {

using quibtest::DosDrives;
namespace fs = std::filesystem;

class EnvVars : public DosDrives {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the drives would not be set up without this
    // explicit call.
    DosDrives::SetUp();
    KeepEnv({"PATH", "QUIB_TEST_VALUE"});
  }
};

TEST_F(EnvVars, PathIsTranslatedToDosPaths) {
  // Four entries go in and two come out: the unmapped directory and the empty entry between the
  // two colons are dropped, and the separator changes from ":" to ";".
  std::string host =
      (C() / "bin").string() + ":/definitely/not/mapped::" + (D() / "Tools").string();
  setenv("PATH", host.c_str(), 1);
  EXPECT_EQ(platform::GetEnv("PATH"), "C:\\BIN;D:\\TOOLS");
  unsetenv("PATH");
  EXPECT_EQ(platform::GetEnv("PATH"), "");
}

TEST_F(EnvVars, OtherVariablesPassThrough) {
  // The value looks like a host path list but comes back unchanged, since the translation is for
  // PATH. Names are found in either letter case.
  setenv("QUIB_TEST_VALUE", "/home/ann:x", 1);
  EXPECT_EQ(platform::GetEnv("QUIB_TEST_VALUE"), "/home/ann:x");
  EXPECT_EQ(platform::GetEnv("quib_test_value"), "/home/ann:x");
  EXPECT_EQ(platform::GetEnv("QUIB_TEST_UNSET_VALUE"), "");
}

TEST_F(EnvVars, ProgramPathIsTheRunningExecutable) {
  // The argument has no effect here because the path is taken from the running process.
  platform::SetProgramPath("ignored");
  fs::path self = fs::canonical("/proc/self/exe");
  EXPECT_EQ(platform::ProgramHostPath(), self.string());
  // The test binary lies outside the sandbox drives; with C: as the host root it is seen.
  EXPECT_EQ(platform::ProgramPath(), "");
  unsetenv("QUIB_DRIVES");
  platform::ResetDosView();
  std::string dos = platform::ProgramPath();
  ASSERT_FALSE(dos.empty());
  std::string back;
  ASSERT_EQ(platform::ToHostPath(dos, back), 0);
  // File identity is compared instead of text, because the DOS path has lost the letter case of
  // the host name.
  EXPECT_TRUE(fs::equivalent(back, self));
}

}  // namespace
