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
    DosDrives::SetUp();
    KeepEnv({"PATH", "QUIB_TEST_VALUE", "QUIB"});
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

TEST_F(EnvVars, QuibNamesItsDirectoryAsADosPath) {
  fs::create_directories(C() / "Bj\u00F6rn" / "quib");
  const fs::path deep = C() / std::string(70, 'a') / std::string(30, 'b') / "quib";
  fs::create_directories(deep);
  const struct {
    std::string value, dos;
  } cases[] = {
      {(C() / "Bj\u00F6rn" / "quib").string(), "C:\\BJ\x99RN\\QUIB"},
      {"C:\\TOPICS", "C:\\TOPICS"},  // a DOS path stays as it is
      {"d:quib", "d:quib"},
      {(C() / "missing").string(), "C:\\MISSING"},
  };
  for (const auto& c : cases) {
    setenv("QUIB", c.value.c_str(), 1);
    EXPECT_EQ(platform::GetEnv("QUIB"), c.dos) << c.value;
  }
  // Too deep for a DOS path with room for a topic file: a private drive's path that fits.
  setenv("QUIB", deep.string().c_str(), 1);
  const std::string dos = platform::GetEnv("QUIB");
  EXPECT_LE(dos.size() + 13, 79u) << dos;
  std::string host;
  ASSERT_EQ(platform::ToHostPath(dos, host), 0);
  EXPECT_EQ(host, deep.string());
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
