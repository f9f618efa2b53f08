// Shared set-up of the reader's tests: drive C: a temporary directory holding a small
// collection in C:\QUIB made through the archive library, HOME and XDG_CONFIG_HOME inside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "reader/app.h"
#include "tests/common/archive_helpers.h"
#include "tests/common/dos_drives.h"
#include "ui/screen_writer.h"

namespace reader_test {

using installer_test::Member;
namespace fs = std::filesystem;

// DOS dates: (year - 1980) << 9 | month << 5 | day.
constexpr uint16_t DosDate(int year, int month, int day) {
  // DosDate(1997, 3, 4) is 17 << 9 | 3 << 5 | 4, or 8804. Nothing is range-checked: the year must
  // lie in 1980 to 2107 to fit its seven bits, and a month above 15 or a day above 31 would spill
  // into the field beside it.
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// The text has lines + 5 lines before the end mark: four of heading, the WriteLn lines and "end.".
// With 3 that makes 8.
inline std::string PascalText(const std::string& name, int lines) {
  std::string text = "{ " + name + " }\r\nprogram Demo;\r\nuses Crt;\r\nbegin\r\n";
  for (int i = 1; i <= lines; ++i)
    text += "  WriteLn('line " + std::to_string(i) + " of " + name + "');\r\n";
  // The literal is split after \x1A because the "af" of "after" would otherwise be read as more
  // hex digits of the escape. The words behind the mark let tests see whether a reader stops
  // there.
  return text + "end.\r\n\x1A" + "after the end mark";
}

class ReaderTest : public quibtest::DosDrives {
 protected:
  void SetUp() override {
    // The base class goes first, since the paths below are built on C().
    DosDrives::SetUp();
    // This list names every variable changed below, so one added there belongs here too.
    KeepEnv({"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "QUIB", "NO_COLOR"});
    ::setenv("HOME", (C() / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("QUIB");
    ::unsetenv("NO_COLOR");
    fs::create_directories(C() / "home");
    // The directory exists but is empty until MakeCollection runs, which lets a test tell an empty
    // collection from a missing one.
    fs::create_directories(C() / "QUIB");
    ui::SetDelaysEnabled(false);
    // Keys left over from an earlier test in the same process must not reach this one.
    platform::FlushKeys();
  }

  // Two topic files of the collection: CRT.QIB with three snippets, DOS.QIB with two.
  void MakeCollection() {
    // Numbers, subjects and dates are ordered differently on purpose: by subject the snippets come
    // 3, 2, 1 and by date 2, 1, 3, so the sort test can tell the orders apart. The second one's 35
    // lines are more than a 25-row screen holds.
    installer_test::MakeArchive("C:\\QUIB\\CRT.QIB",
                                {Member{"0001.PAS", PascalText("Cursor on and off", 3), 0,
                                        "CRT.QIB", "Cursor on and off", DosDate(1997, 3, 4)},
                                 Member{"0002.PAS", PascalText("Colours of the screen", 30), 0,
                                        "CRT.QIB", "Colours of the screen", DosDate(1996, 1, 2)},
                                 Member{"0003.PAS", PascalText("A box with a shadow", 5), 0,
                                        "CRT.QIB", "A box with a shadow", DosDate(1997, 11, 20)}},
                                "CRT ROUTINES");
    installer_test::MakeArchive("C:\\QUIB\\DOS.QIB",
                                {Member{"0001.PAS", PascalText("Free disk space", 2), 0, "DOS.QIB",
                                        "Free disk space", DosDate(1995, 6, 7)},
                                 Member{"0002.PAS", PascalText("Environment strings", 4), 0,
                                        "DOS.QIB", "Environment strings", DosDate(1997, 2, 3)}},
                                "DOS & ENVIRONMENT ROUTINES");
  }

  // Runs the reader headless on the keys; the screen of every frame drawn, in order.
  std::vector<std::string> RunKeys(const std::string& keys, const std::string& dir = "C:\\QUIB",
                                   int rows = 25, int cols = 80) {
    std::vector<std::string> frames;
    reader::ReaderOptions options;
    options.dir = dir;
    options.headless = true;
    options.rows = rows;
    options.cols = cols;
    // The callback holds a reference to the local list, which is valid because the options are
    // used only within this call.
    options.onFrame = [&frames] { frames.push_back(platform::DumpScreen()); };
    options.keys = keys;
    options.indexFirst = true;
    // A failed run is reported but the frames are still returned, so callers check their number
    // before indexing.
    EXPECT_EQ(reader::RunReader(options), 0);
    return frames;
  }
};

// One byte for each key, so the result can be joined with plain typed text. A std::string also
// keeps a zero code, and a code above 255 would lose its high bits.
inline std::string K(std::initializer_list<int> codes) {
  std::string out;
  for (int c : codes)
    out += static_cast<char>(c);
  return out;
}

}  // namespace reader_test
