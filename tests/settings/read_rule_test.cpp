// The READ rule: READER.INI is read and written only when the program's own path holds
// "READ".  The test copies a small program that starts the settings module into the sandbox
// drive and runs it.
#include <sys/wait.h>

#include <map>

#include "tests/settings/settings_fixture.h"

#ifndef READER_DRIVER
#error "READER_DRIVER must name the driver program"
#endif

namespace {

namespace fs = std::filesystem;

class ReadRule : public settings_test::SettingsDrives {
 protected:
  void SetUp() override {
    SettingsDrives::SetUp();
    fs::create_directories(C() / "work");
    ASSERT_EQ(chdir((C() / "work").c_str()), 0);
  }

  // Copies the driver to C:\<dosDir>\<name> and runs it in C:\WORK; returns its KEY=value lines.
  // With `args`, the driver runs with them and must end with `exitCode`.
  std::map<std::string, std::string> Run(const fs::path& dir, const std::string& name,
                                         const std::string& args = "", int exitCode = 0) {
    fs::create_directories(C() / dir);
    fs::path program = C() / dir / name;
    fs::copy_file(READER_DRIVER, program, fs::copy_options::overwrite_existing);
    std::string text;
    int status = quibtest::RunShellStatus("'" + program.string() + "' " + args, text);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exitCode) << status;
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      std::string s = text.substr(pos, end - pos);
      pos = end == std::string::npos ? text.size() : end + 1;
      size_t eq = s.find('=');
      if (eq != std::string::npos) out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    return out;
  }

  static constexpr const char* kIni =
      "[Screen]\r\nCOLOR=BLUE ; blue screens\r\nSORT=DATE\r\nTEXTEXT=*.TXT\r\nPRINTER=LPT3\r\n";
};

TEST_F(ReadRule, WithoutReadTheFileIsIgnored) {
  Touch(C() / "work" / "READER.INI", kIni);
  auto out = Run("bin", "quibinst");
  EXPECT_EQ(out["PROGRAM"], "C:\\BIN\\QUIBINST");
  EXPECT_EQ(out["COLOR"], "LIGHTGRAY");
  EXPECT_EQ(out["SORT"], "0");
  EXPECT_EQ(out["TEXTEXT"], "PAS");
  EXPECT_EQ(out["QUIBDIR"], "");
  EXPECT_EQ(Slurp(C() / "work" / "READER.INI"), kIni);  // not written at exit either
  EXPECT_FALSE(fs::exists(C() / "READER.INI"));
  EXPECT_FALSE(fs::exists(C() / "bin" / "READER.INI"));
}

TEST_F(ReadRule, ReadInTheCurrentDirectoryAndWrittenBack) {
  Touch(C() / "work" / "READER.INI", kIni);
  auto out = Run("reader", "quibinst");  // the directory's name holds READ
  EXPECT_EQ(out["COLOR"], "BLUE");
  EXPECT_EQ(out["SORT"], "3");
  EXPECT_EQ(out["HOLDERSORT"], "0");  // SORT came after the COLOR line
  EXPECT_EQ(out["TEXTEXT"], "TXT");
  EXPECT_EQ(out["PRINTER"], "LPT1");
  EXPECT_EQ(out["QUIBDIR"], "C:\\WORK");
  EXPECT_EQ(out["FILE"], "C:\\WORK\\READER.INI");
  EXPECT_EQ(Slurp(C() / "work" / "READER.INI"),
            "COLOR=BLUE\r\n43/50=NO\r\nSORT=DATE\r\nTEXTEXT=TXT\r\nEXTRACTDIR=C:\\WORK\\\r\n"
            "PRINTER=LPT1\r\nQUIBDIR=C:\\WORK\\\r\nQUIBADDS=YES\r\nSHOWSTATS=NO\r\n");
}

TEST_F(ReadRule, EndingInAnotherDirectoryWritesTheFileWhereItWasFound) {
  // Stopped while the current directory is another one (with or without a READER.EXE to
  // look for): the file found at start-up is the one written, and no other appears.
  for (const bool readerExe : {false, true}) {
    Touch(C() / "work" / "READER.INI", "COLOR=RED\r\n");
    fs::create_directories(C() / "work" / "private");
    if (readerExe) Touch(C() / "tools" / "READER.EXE");
    auto out = Run("reader", "quibinst", "elsewhere 'C:\\WORK\\PRIVATE'", 143);
    EXPECT_EQ(out["FILE"], "C:\\WORK\\READER.INI");
    EXPECT_EQ(Slurp(C() / "work" / "READER.INI").rfind("COLOR=RED\r\n43/50=NO\r\n", 0), 0u)
        << readerExe;
    EXPECT_FALSE(fs::exists(C() / "work" / "private" / "READER.INI"));
    EXPECT_FALSE(fs::exists(C() / "READER.INI"));
    EXPECT_FALSE(fs::exists(C() / "tools" / "READER.INI"));
  }
}

TEST_F(ReadRule, FileBesideTheProgramAndQuibOverride) {
  Touch(C() / "apps" / "READER.INI", "SORT=D\r\nCOLOR=RED\r\nQUIBDIR=C:\\APPS\r\n");
  fs::create_directories(C() / "topics");
  setenv("QUIB", "C:\\TOPICS", 1);
  auto out = Run("apps", "reader");  // the program's name holds READ
  EXPECT_EQ(out["ROW25"].substr(0, 23), "..Searching for QUIB ..");
  EXPECT_EQ(out["FILE"], "C:\\APPS\\READER.INI");
  EXPECT_EQ(out["COLOR"], "RED");
  EXPECT_EQ(out["HOLDERSORT"], "3");
  EXPECT_EQ(out["QUIBDIR"], "C:\\TOPICS\\");
  std::string written = Slurp(C() / "apps" / "READER.INI");
  EXPECT_NE(written.find("\r\nQUIBDIR=C:\\TOPICS\\\r\n"), std::string::npos) << written;
  EXPECT_FALSE(fs::exists(C() / "work" / "READER.INI"));
}

TEST_F(ReadRule, NoFileAnywhereProbesAndWritesBesideTheReader) {
  Touch(C() / "work" / "CRT.QIB");
  auto out = Run("readonly", "quibinst");
  EXPECT_EQ(out["COLOR"], "LIGHTGRAY");
  EXPECT_EQ(out["QUIBDIR"], "C:\\WORK\\");
  // No READER.EXE anywhere: the file goes to the root of the current drive.
  EXPECT_TRUE(fs::exists(C() / "READER.INI"));
  fs::remove(C() / "READER.INI");
  Touch(C() / "tools" / "READER.EXE");
  Run("readonly", "quibinst");
  EXPECT_FALSE(fs::exists(C() / "READER.INI"));
  EXPECT_TRUE(fs::exists(C() / "tools" / "READER.INI"));
}

}  // namespace
