// READER.INI: line parsing, the key table, reading and writing real files, start-up and exit.
#include "settings/settings.h"

#include <string>

#include "archive/holder.h"
#include "platform/dosfs.h"
#include "platform/screen.h"
#include "support/paths.h"
#include "tests/settings/settings_fixture.h"
#include "ui/screen_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace settings;

class SettingsFile : public settings_test::SettingsDrives {
 protected:
  void SetUp() override {
    SettingsDrives::SetUp();
    fs::create_directories(C() / "work");
    ASSERT_EQ(platform::ChangeDirectory("\\WORK"), 0);
    if (ReadRule()) GTEST_SKIP() << "the test program's own path holds READ";
    SettingsStartup();
  }
  // Reads a settings file with these lines from the current directory.
  void ReadLines(const std::string& text) {
    Touch(C() / "work" / "READER.INI", text);
    MutableValues().fileName = "READER.INI";
    ReadSettings();
  }
};

TEST(SettingsLine, Parsing) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"color=blue", "COLOR", "blue"},
      {"COLOR = BLUE", "COLOR ", " BLUE"},  // blanks stay part of key and value
      {"COLOR=BLUE ; the screen colours", "COLOR", "BLUE"},
      {"[Screen]", "", ""},
      {"  SORT=Subject \t\r", "SORT", "Subject"},
      {"QUIBDIR=C:\\[OLD]\\QUIB", "QUIBDIR", "C:\\\\QUIB"},
      {"SORT=[a]DA[b]TE", "SORT", "DATE"},  // each bracket pair goes on its own
      {"no equals sign", "NO EQUALS SIGN", ""},
      {"TEXTEXT=", "TEXTEXT", ""},
      {"=value", "", "value"},
      {"A=B=C", "A", "B=C"},
      {"{SORT=DATE", "", ""},          // an opening bracket without its end runs to the end
      {"SORT]=DATE", "SORT", "DATE"},  // a stray closing bracket is dropped
      {"x}=}y{z", "X", "y"},
      {"}}}", "", ""},
      {"a}b{c}d{e", "ABD", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SettingsLine parsed = ParseSettingsLine(c.line);
    EXPECT_EQ(parsed.key, c.key) << c.line;
    EXPECT_EQ(parsed.value, c.value) << c.line;
  }
  // Only the first 255 characters of a line count.
  std::string longLine = "TEXTEXT=" + std::string(300, 'X') + ";";
  EXPECT_EQ(ParseSettingsLine(longLine).value.size(), 255u - 8u);
}

TEST(SettingsLine, PrinterRule) {
  struct Case {
    const char* value;
    int printers;
    const char* text;
    int port;
  } cases[] = {
      {"LPT3", 1, "LPT1", 1}, {"PRN", 3, "LPT1", 1},  {"LPT2", 2, "LPT2", 2},
      {"LPT3", 2, "LPT1", 1}, {"LPT3", 3, "LPT3", 3}, {"LPT1", 3, "LPT1", 1},
      {"LPT4", 3, "LPT1", 1}, {"LPT", 3, "LPT1", 1},  {"LPT2", 0, "LPT1", 1},
  };
  for (const Case& c : cases) {
    int port = 0;
    EXPECT_EQ(NormalisePrinter(c.value, 1, c.printers, port), c.text) << c.value << c.printers;
    EXPECT_EQ(port, c.port) << c.value << c.printers;
  }
  // Without two printers the printer module's current port stays.
  int port = 0;
  EXPECT_EQ(NormalisePrinter("LPT1", 2, 1, port), "LPT2");
}

// The value that a key of the table sets, as text.
std::string Shown(const std::string& key) {
  const SettingsValues& v = Values();
  if (key == "SORT") return std::to_string(v.sort);
  if (key == "TEXTEXT") return v.textExt;
  if (key == "PRINTER") return v.printer;
  if (key == "EXTRACTDIR") return v.extractDir;
  if (key == "QUIBADDS") return v.quibAdds ? "on" : "off";
  if (key == "SHOWSTATS") return v.showStats ? "on" : "off";
  return "(not a key of the table)";
}

TEST_F(SettingsFile, KeyTable) {
  fs::create_directories(C() / "topics");
  const std::string cwd = "C:\\WORK";
  struct Case {
    const char* line;
    const ui::ColourScheme* scheme;  // nullptr: unchanged
  } colours[] = {
      {"color=blue", &ui::kBlueScheme},
      {"COLOR = RED", nullptr},
      {"COLOR=GREEN ;c", &ui::kGreenScheme},
      {"COLOR=PINK", nullptr},
      {"COLOR=", nullptr},
      {"COLOR=magenta", &ui::kMagentaScheme},
  };
  for (const Case& c : colours) {
    ui::SetColourScheme(ui::kCyanScheme);
    ApplySettingsLine(ParseSettingsLine(c.line));
    EXPECT_EQ(ui::Colours(), c.scheme ? *c.scheme : ui::kCyanScheme) << c.line;
  }

  // Applied in order, so that a value a key does not take shows the one the key kept.
  struct Step {
    const char* line;
    const char* shown;
  } steps[] = {
      {"SORT=Subject", "2"},
      {"SORT=XYZ", "2"},
      {"sort=from", "1"},
      {"SORT=", "1"},
      {"TEXTEXT=*.TXT", "*.TXT"},
      {"TEXTEXT=verylongext", "VERYLONG"},
      {"TEXTEXT=", "VERYLONG"},
      {"PRINTER=lpt2:", "LPT2"},
      {"QUIBADDS=yes", "on"},
      {"QUIBADDS=False", "off"},
      {"SHOWSTATS=no", "off"},
      {"SHOWSTATS=TRUE", "on"},
      {"EXTRACTDIR=\\topics", "\\TOPICS"},
  };
  for (const Step& step : steps) {
    const SettingsLine line = ParseSettingsLine(step.line);
    ApplySettingsLine(line);
    EXPECT_EQ(Shown(line.key), step.shown) << step.line;
  }

  // A directory that fills the path text (79 characters), also as written back, with the
  // backslash that writing adds.
  std::string full = "C:\\TOPICS";
  while (full.size() < support::kPathCapacity)
    full += "\\.";
  struct Dir {
    std::string line;
    std::string quibDir;
  } dirs[] = {
      {"QUIBDIR=c:\\topics", "C:\\TOPICS"},
      {"QUIBDIR=C:\\TOPICS\\", "C:\\TOPICS\\"},
      {"QUIBDIR=C:\\MISSING", cwd},
      {"QUIBDIR=D:\\", "D:\\"},
      {"QUIBDIR=Q:\\", cwd},
      {"QUIBDIR=", cwd},
      {"QUIBDIR=C:\\TOPICS\\" + std::string(80, 'X'), cwd},
      {"QUIBDIR=" + full, full},
      {"QUIBDIR=" + full + "\\", full},
      {"QUIBDIR=" + full + "\\\\", cwd},
  };
  for (const Dir& d : dirs) {
    MutableValues().quibDir = "unchanged";
    ApplySettingsLine(ParseSettingsLine(d.line));
    EXPECT_EQ(Values().quibDir, d.quibDir) << d.line;
  }
  ApplySettingsLine(ParseSettingsLine("UNKNOWN=1"));

  EXPECT_FALSE(platform::Font8x8());
  ApplySettingsLine(ParseSettingsLine("43/50=no"));
  EXPECT_FALSE(platform::Font8x8());
  ApplySettingsLine(ParseSettingsLine("43/50=yes"));
  EXPECT_TRUE(platform::Font8x8());
}

TEST_F(SettingsFile, FileDefaultsAndLineOrder) {
  ui::SetColourScheme(ui::kLightGrayScheme);
  MutableValues().textExt = "DOC";
  ReadLines("[Reader]\r\nQUIBADDS=NO\r\n");
  EXPECT_EQ(ui::Colours(), ui::kCyanScheme);  // the file-read default
  EXPECT_EQ(Values().textExt, "PAS");
  EXPECT_FALSE(Values().quibAdds);
  EXPECT_EQ(Values().quibDir, "C:\\WORK");
  EXPECT_EQ(Values().extractDir, "C:\\WORK");

  // The last of repeated keys wins; a lone CR or LF ends a line too; 1Ah ends the text.
  ReadLines(
      "SORT=FROM\nSORT=DATE\rCOLOR=BLUE\r\n\x1A"
      "COLOR=RED\r\n");
  EXPECT_EQ(Values().sort, 3);
  EXPECT_EQ(ui::Colours(), ui::kBlueScheme);
}

TEST_F(SettingsFile, SortReachesThePacketHolderOnlyThroughColor) {
  ASSERT_NE(PacketHolder(), nullptr);
  ReadLines("SORT=DATE\r\nCOLOR=RED\r\n");
  EXPECT_EQ(PacketHolder()->sortMode, archive::kSortDate);
  ReadLines("COLOR=RED\r\nSORT=DATE\r\n");
  EXPECT_EQ(Values().sort, 3);
  EXPECT_EQ(PacketHolder()->sortMode, archive::kSortNumber);
  // Without a COLOR line: the SORT value in force when reading started (0 at start-up).
  MutableValues().sort = 0;
  ReadLines("SORT=SUBJECT\r\n");
  EXPECT_EQ(Values().sort, 2);
  EXPECT_EQ(PacketHolder()->sortMode, archive::kSortNumber);
}

TEST_F(SettingsFile, MonochromeDisplayKeepsTheMonochromeScheme) {
  setenv("NO_COLOR", "1", 1);
  StartModules();
  ASSERT_TRUE(ui::MonochromeDisplay());
  ReadLines("COLOR=BLUE\r\n");
  EXPECT_EQ(ui::Colours(), ui::kMonochromeScheme);
  EXPECT_EQ(SettingsFileLines()[0], "COLOR=");
}

TEST_F(SettingsFile, NoFileRunsTheProbe) {
  // The probe starts from QUIBDIR = the current directory: kept when it holds CRT.QIB,
  // otherwise QUIB, otherwise cut back to its parent (nothing is searched).
  Touch(C() / "topics" / "CRT.QIB");
  MutableValues().fileName = "READER.INI";
  ReadSettings();
  EXPECT_EQ(platform::RowText(25).substr(0, 23), "..Searching for QUIB ..");
  EXPECT_EQ(platform::AttrAt(platform::Cell{25, 1}), 0x0F);
  EXPECT_EQ(Values().quibDir, "C:\\");
  EXPECT_EQ(Values().extractDir, "C:\\WORK");

  setenv("QUIB", "C:\\TOPICS", 1);
  MutableValues().fileName = "READER.INI";
  ReadSettings();
  EXPECT_EQ(Values().quibDir, "C:\\TOPICS\\");

  Touch(C() / "work" / "CRT.QIB");
  MutableValues().fileName = "READER.INI";
  ReadSettings();
  EXPECT_EQ(Values().quibDir, "C:\\WORK\\");
}

TEST_F(SettingsFile, WritesTheNineLines) {
  fs::create_directories(C() / "ex");
  ReadLines(
      "COLOR=MAGENTA\r\nSORT=subject\r\nTEXTEXT=TXT\r\nEXTRACTDIR=C:\\EX\r\nPRINTER=LPT2\r\n"
      "QUIBDIR=D:\r\nSHOWSTATS=YES\r\nUSEPKUNZIP=YES\r\n");
  EXPECT_EQ(WriteSettings(), 0);
  EXPECT_EQ(Slurp(C() / "work" / "READER.INI"),
            "COLOR=MAGENTA\r\n43/50=NO\r\nSORT=SUBJECT\r\nTEXTEXT=TXT\r\nEXTRACTDIR=C:\\EX\\\r\n"
            "PRINTER=LPT2\r\nQUIBDIR=D:\r\nQUIBADDS=YES\r\nSHOWSTATS=YES\r\n");
  // Written lines read back to the same values.
  SettingsValues before = Values();
  ReadSettings();
  EXPECT_EQ(Values().extractDir, before.extractDir + "\\");
  EXPECT_EQ(Values().sort, before.sort);
  EXPECT_EQ(ui::Colours(), ui::kMagentaScheme);
}

TEST_F(SettingsFile, WriteWithoutAFilePlacesItBesideTheReader) {
  MutableValues().fileName = "READER.INI";
  EXPECT_EQ(WriteSettings(), 0);  // no READER.EXE anywhere: the root of the current drive
  EXPECT_EQ(Values().fileName, "C:\\READER.INI");
  EXPECT_TRUE(fs::exists(C() / "READER.INI"));
  fs::remove(C() / "READER.INI");
  Touch(C() / "apps" / "reader" / "reader.exe");
  MutableValues().fileName = "READER.INI";
  EXPECT_EQ(WriteSettings(), 0);
  EXPECT_EQ(Values().fileName, "C:\\APPS\\READER\\READER.INI");
  EXPECT_TRUE(fs::exists(C() / "apps" / "reader" / "READER.INI"));
}

TEST_F(SettingsFile, UnwritableFileIsPassedOver) {
  Touch(C() / "work" / "READER.INI", "COLOR=RED\r\n");
  chmod((C() / "work" / "READER.INI").c_str(), 0444);
  MutableValues().fileName = "READER.INI";
  EXPECT_NE(WriteSettings(), 0);
  EXPECT_EQ(Slurp(C() / "work" / "READER.INI"), "COLOR=RED\r\n");
}

TEST_F(SettingsFile, StartupAndExitDuties) {
  SettingsExit();
  fs::create_directories(C() / "env");
  setenv("QUIB", "c:\\env", 1);
  MutableValues().quibDir = "C:\\OTHER\\";
  MutableValues().textExt = "*.T.XT";
  MutableValues().printer = "LPT3";
  SettingsStartup();
  EXPECT_EQ(Values().quibDir, "C:\\ENV\\");
  EXPECT_EQ(Values().textExt, "TXT");
  EXPECT_EQ(Values().printer, "LPT1");  // the host reports no printer ports
  EXPECT_EQ(StartupDirectory(), "C:\\WORK");

  // The exit hook restores the start-up directory (and drive) and the text mode.
  ApplySettingsLine(ParseSettingsLine("43/50=YES"));
  ASSERT_EQ(platform::SelectDrive('D'), 0);
  SettingsExit();
  EXPECT_EQ(platform::CurrentDrive(), 'C');
  EXPECT_EQ(platform::CurrentDirectory(), "C:\\WORK");
  EXPECT_FALSE(platform::Font8x8());
  EXPECT_EQ(PacketHolder(), nullptr);
  SettingsExit();  // a second run does nothing
}

}  // namespace
