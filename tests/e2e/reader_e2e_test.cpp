// The reader run as a user runs it, in a real terminal (tmux), on a collection the installer's
// pass made from the demo manifest: browsing, sorting, filtering, reading, finding, the mouse,
// resizing, and READER.INI shared with an installer whose path holds READ.
#include <algorithm>
#include <cctype>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Fixture that gives a test a real collection in Root()/QUIB, made with quib's own packet and
// install passes. A test then starts the reader in a Pane, sends keys, waits for text on the
// screen and, once the program has left, reads its exit code from Ctl()/rc.
class Reader : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    // GTEST_SKIP returns from SetUp at once, so no collection is made, and gtest then leaves out
    // the test body too.
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    fs::create_directories(Root() / "home");
    const std::string manifest = std::string(QUIB_SOURCE_DIR) + "/demo/collection.manifest";
    const std::string packet = (Root() / "COLL.QIB").string();
    const std::string quib = (Root() / "QUIB").string();
    // Two passes, in this order: the manifest is packed into COLL.QIB, then that packet is
    // installed into QUIB. A failed ASSERT in SetUp keeps the test body from running on half a
    // collection.
    ASSERT_EQ(Quib("packet " + ShellQuote(manifest) + " " + ShellQuote(packet)), 0);
    ASSERT_EQ(Quib("install " + ShellQuote(packet) + " " + ShellQuote(quib)), 0);
    // The packet bears the extension of the topic files, so it must not stay in Root(), which is
    // the reader's current directory.
    fs::remove(Root() / "COLL.QIB");
  }

  // The reader in the pane, in Root() (C:\), HOME inside the drive; its exit code into Ctl()/rc.
  std::string ReaderCommand(const std::string& args, const std::string& env = "") {
    // The env argument comes after the defaults, and for a name given twice the later assignment
    // wins: "LANG=C" there replaces LANG=C.UTF-8. The XDG variables are emptied so that the
    // per-user files land below HOME, in .config and .local/state, where the tests look for them.
    // Both arguments go in as shell text. The last echo stands behind a semicolon, so the exit
    // code is written whether the reader succeeds or fails.
    return "cd " + ShellQuote(Root().string()) + " && env LANG=C.UTF-8 QUIB_SOUND=off " +
           "QUIB_NO_DELAY=1 HOME=" + ShellQuote((Root() / "home").string()) +
           " XDG_CONFIG_HOME= XDG_STATE_HOME= XDG_CACHE_HOME= QUIB= QUIB_DRIVES=" +
           ShellQuote(DriveMap()) + " " + env + " " + ShellQuote(QUIBREAD_BIN) + " " + args +
           "; echo $? > " + ShellQuote((Ctl() / "rc").string());
  }

  static std::string ReadText(const fs::path& p) { return Ini(p); }
  // Binary mode keeps the CR LF pairs that the tests look for. A file that cannot be opened reads
  // as "", so a missing READER.INI shows up as a failed find, not as an error here.
  static std::string Ini(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Reader, BrowseSortFilterReadFindAndLeave) {
  Pane pane(ReaderCommand("C:\\QUIB"));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  EXPECT_NE(seen.find("STRINGS.QIB"), std::string::npos) << seen;
  EXPECT_NE(seen.find("DATE & TIME ROUTINES"), std::string::npos) << seen;
  // With -l tmux sends the letters as they are; without it a word such as Enter is taken as the
  // name of a key.
  pane.Keys("-l dat");  // type-ahead: DATETIME.QIB
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("F2 NUMBER", seen)) << seen;
  EXPECT_NE(seen.find("Day of the week"), std::string::npos) << seen;
  // F2: sorted by author, and the order kept in the per-user READER.INI.
  pane.Keys("F2");
  // The label of F2 names the order in force, NUMBER before the key and FROM after it, so waiting
  // for the new label is waiting for the sort.
  ASSERT_TRUE(pane.WaitForText("F2 FROM", seen)) << seen;
  const fs::path ini = Root() / "home" / ".config" / "quib" / "READER.INI";
  // The reader is still running here: the order has to be in the file as soon as the screen shows
  // it, not just after a normal exit.
  EXPECT_NE(Ini(ini).find("SORT=FROM\r\n"), std::string::npos) << Ini(ini);
  // The filter: typed letters keep the snippets whose subject, author or keywords hold them.
  pane.Keys("-l leap");
  ASSERT_TRUE(pane.WaitForText("1 of 3 snippets", seen)) << seen;
  EXPECT_NE(seen.find("Leap years and days"), std::string::npos) << seen;
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Line 1 of", seen)) << seen;
  // Find: the hits counted, n moves to the next.
  pane.Keys("/");
  pane.Keys("-l days");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("hit 1 of", seen)) << seen;
  pane.Keys("n");
  ASSERT_TRUE(pane.WaitForText("hit 2 of", seen)) << seen;
  pane.Keys("End");
  // These keys go out in one call with no wait between them. What is checked is that the reader
  // works through them and leaves with 0.
  pane.Keys("Escape Escape Escape F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

TEST_F(Reader, MouseClicksSelectADoubleClickOpensTheWheelScrolls) {
  Pane pane(ReaderCommand("C:\\QUIB"));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  // A double click on the row of DIRS.QIB opens it.
  int row = 0;
  std::istringstream lines(seen);
  std::string line;
  // Counts from 1, as mouse reports do, and stops at the first line that holds the name. If
  // DIRS.QIB is on the twelfth line of the capture, row becomes 12.
  for (int i = 1; std::getline(lines, line) && row == 0; ++i)
    if (line.find("DIRS.QIB") != std::string::npos) row = i;
  // A row of 0 means that the name was not found; a match in the top two lines is not accepted as
  // a list entry either.
  ASSERT_GT(row, 2) << seen;
  std::string click = "1b 5b 3c 30 3b 31 30 3b";  // ESC [ < 0 ; 10 ; ROW M
  // An ASCII digit d is the byte 0x3d, so a "3" before the digit gives its hex code. Row 12 adds "
  // 31 32", and the whole report becomes 1b 5b 3c 30 3b 31 30 3b 31 32 4d.
  for (char digit : std::to_string(row))
    click += " 3" + std::string(1, digit);
  click += " 4d";
  // The -H option takes bytes in hex, which lets the test write the mouse report itself. The same
  // press is sent twice at the same cell, and the reader has to take the pair as a double click.
  pane.Tmux("send-keys -t t -H " + click);
  pane.Tmux("send-keys -t t -H " + click);
  ASSERT_TRUE(pane.WaitForText("DIRS.QIB - DIRECTORY", seen)) << seen;
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Line 1 of", seen)) << seen;
  pane.Tmux("send-keys -t t -H 1b 5b 3c 36 35 3b 31 30 3b 31 30 4d");  // wheel down
  ASSERT_TRUE(pane.WaitForText("Line 4 of", seen)) << seen;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

TEST_F(Reader, TheScreenFollowsTheTerminalsSize) {
  Pane pane(ReaderCommand("C:\\QUIB"));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  pane.Tmux("resize-window -t t -x 120 -y 40");
  // The words "topic files" were on the old screen too, so waiting for them would prove nothing.
  // The wait is for the shape instead: at least 40 lines, and a frame line of more than 200 bytes.
  // Width is counted in bytes, so 120 cells would give 360 if all were box characters, and less
  // where the line holds plain letters.
  ASSERT_TRUE(pane.WaitFor(
      [&](const std::string& s) {
        std::istringstream in(s);
        std::string line;
        int rows = 0;
        size_t width = 0;
        while (std::getline(in, line)) {
          ++rows;
          if (line.find("topic files") != std::string::npos) width = line.size();
        }
        return rows >= 40 && width > 200;  // 120 cells of box characters (3 bytes each)
      },
      seen))
      << seen;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

TEST_F(Reader, ADirectoryThatIsNoCollectionIsToldWhy) {
  fs::create_directories(Root() / "EMPTY");
  struct Case {
    std::string dir, why;
  };
  for (const Case& c : {Case{"C:\\NOWHERE", "there is no such directory"},
                        Case{"C:\\EMPTY", "the directory holds no topic file"}}) {
    // The quotes keep the shell from taking the backslash, as the notice is expected to repeat the
    // path as given, such as "C:\NOWHERE: there is no such directory".
    Pane pane(ReaderCommand(ShellQuote(c.dir)));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("QUIB Files Path", seen)) << seen;
    EXPECT_NE(seen.find(c.dir + ": " + c.why), std::string::npos) << seen;
    // Leaving the prompt without naming a directory counts as a normal end, hence exit code 0.
    pane.Keys("Escape");
    EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  }
}

TEST_F(Reader, WithoutATopicFileThePathPromptAsksForTheDirectory) {
  Pane pane(ReaderCommand(""));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("QUIB Files Path", seen)) << seen;
  // The inner quotes carry the backslash through to tmux, so that the prompt receives C:\QUIB
  // whole.
  pane.Keys("-l 'C:\\QUIB'");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

TEST_F(Reader, ExtractMarkedSnippetsAskingBeforeReplacingWithTheChosenLineEnds) {
  fs::create_directories(Root() / "OUT");
  // READER.INI lies in Root(), where the reader is started. EXTRACTDIR is what the "Into :" prompt
  // proposes further down, and TEXTEXT gives the written files their .TXT ending.
  WriteText(Root() / "READER.INI", "EXTRACTDIR=C:\\OUT\r\nTEXTEXT=*.TXT\r\n");
  // Planted under the name that the first marked snippet will get, so that the question about
  // replacing has to come up. The second snippet has no such file yet.
  WriteText(Root() / "OUT" / "Day-of-the-week-for-any-date.TXT", "old");
  Pane pane(ReaderCommand("C:\\QUIB"));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  pane.Keys("-l dat");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("F2 NUMBER", seen)) << seen;
  // IC is tmux's name for the Insert key. Two presses end in "2 marked", so a press also moves on
  // to the next snippet; otherwise the second would fall on the same one.
  pane.Keys("IC IC");  // marks the first two
  ASSERT_TRUE(pane.WaitForText("2 marked", seen)) << seen;
  pane.Keys("F5");
  ASSERT_TRUE(pane.WaitForText("Into :", seen)) << seen;
  EXPECT_NE(seen.find("C:\\OUT"), std::string::npos) << seen;
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Line ends", seen)) << seen;
  pane.Keys("l");
  ASSERT_TRUE(pane.WaitForText("replace it?", seen)) << seen;
  pane.Keys("y");
  ASSERT_TRUE(pane.WaitForText("2 snippets written into C:\\OUT", seen)) << seen;
  const std::string day = ReadText(Root() / "OUT" / "Day-of-the-week-for-any-date.TXT");
  EXPECT_NE(day.find("function DayOfWeek"), std::string::npos) << day;
  // The answer l chose bare line feeds, so no CR may be left in the file. ReadText opens it in
  // binary mode, which keeps this check meaningful.
  EXPECT_EQ(day.find('\r'), std::string::npos);
  std::string names;
  for (const auto& entry : fs::directory_iterator(Root() / "OUT"))
    names += entry.path().filename().string() + " ";
  EXPECT_TRUE(fs::exists(Root() / "OUT" / "Dates-to-day-numbers-and-back.TXT")) << names;
  // An extract directory that cannot be written: a message, nothing else.  Its files are
  // read-only too, as replacing one writes it in place.
  for (const auto& entry : fs::directory_iterator(Root() / "OUT"))
    fs::permissions(entry.path(), fs::perms::owner_read);
  // Reading and entering stay allowed, so the directory can still be listed and its files found,
  // but nothing can be created in it.
  fs::permissions(Root() / "OUT", fs::perms::owner_read | fs::perms::owner_exec);
  pane.Keys("F5");
  ASSERT_TRUE(pane.WaitForText("Into :", seen)) << seen;
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Line ends", seen)) << seen;
  pane.Keys("c");
  pane.Keys("a");
  // Root is not held back by permission bits, so in a run as root the write succeeds and there is
  // no notice to wait for.
  if (::geteuid() != 0) {
    // The first file's name begins the notice, and its reason is seen at 80 columns too: the
    // notice takes the edge from the position while it is shown.
    const std::string notice = "Day-of-the-week-for-any-date.TXT could not be written: ";
    ASSERT_TRUE(pane.WaitForText(notice, seen)) << seen;
    // The first character after the notice's fixed part must be a letter, which shows that the
    // reason follows it and was not cut off at the screen's edge. The cast is needed because
    // isalpha is undefined for negative values.
    const size_t reason = seen.find(notice) + notice.size();
    EXPECT_TRUE(reason < seen.size() && std::isalpha(static_cast<unsigned char>(seen[reason])))
        << seen;
  }
  // Write permission on the directory is needed to delete the files in it, so it is given back
  // before the test ends.
  fs::permissions(Root() / "OUT", fs::perms::owner_all);
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

TEST_F(Reader, CopySendsTheTextAsOsc52ToTheTerminal) {
  Pane pane(ReaderCommand("C:\\QUIB"));
  const fs::path log = Ctl() / "terminal.log";
  // An OSC 52 sequence draws nothing, so a capture of the screen cannot show it. The pipe logs the
  // raw bytes that the reader sends, and is in place well before F6 is pressed.
  pane.Tmux("pipe-pane -o -t t " + ShellQuote("cat >> " + ShellQuote(log.string())));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  pane.Keys("-l crc");
  pane.Keys("Enter");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Line 1 of", seen)) << seen;
  pane.Keys("F6");
  ASSERT_TRUE(pane.WaitForText("to the clipboard", seen)) << seen;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  const std::string bytes = ReadText(log);
  const size_t start = bytes.find("\x1b]52;c;");
  ASSERT_NE(start, std::string::npos);
  const size_t end = bytes.find('\x07', start);
  ASSERT_NE(end, std::string::npos);
  std::string decoded;
  // The prefix ESC ]52;c; is 7 bytes long and BEL ends the sequence. With start at 100 and end at
  // 150, the base64 text is the 43 bytes from 107 on.
  ASSERT_EQ(
      e2e::Run("printf %s " + ShellQuote(bytes.substr(start + 7, end - start - 7)) + " | base64 -d",
               &decoded),
      0);
  EXPECT_NE(decoded.find("procedure WriteCentered"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find('\r'), std::string::npos);
  // More than ten line feeds show that the body of the snippet was copied and not just its first
  // lines.
  EXPECT_GT(std::count(decoded.begin(), decoded.end(), '\n'), 10);
}

TEST_F(Reader, PrintGoesToLpWithHeadersAndPageNumbersOrIntoAFile) {
  // A fake lp on the PATH keeps its arguments and the job.
  const fs::path bin = Ctl() / "bin";
  fs::create_directories(bin);
  WriteText(bin / "lp", "#!/bin/sh\necho \"$@\" > " + ShellQuote((Ctl() / "lp.args").string()) +
                            "\ncat > " + ShellQuote((Ctl() / "lp.job").string()) + "\n");
  fs::permissions(bin / "lp", fs::perms::owner_all);
  // The fake lp's directory comes first, so it is found before a real one; /usr/bin and /bin stay
  // because the script itself calls cat. QUIB_LPT2 names the print queue that LPT2 stands for.
  Pane pane(ReaderCommand("C:\\QUIB",
                          "QUIB_LPT2=office PATH=" + ShellQuote(bin.string()) + ":/usr/bin:/bin"));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  pane.Keys("-l str");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("STRINGS.QIB", seen)) << seen;
  pane.Keys("F8");
  ASSERT_TRUE(pane.WaitForText("Printer or file", seen)) << seen;
  // Ctrl-Y empties the field first, or the typed name would be added to the one proposed there.
  pane.Keys("C-y");
  pane.Keys("-l LPT2");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Sent to the printer (LPT2)", seen)) << seen;
  // The first 9 characters are "-d office": the name LPT2 has been turned into the queue from
  // QUIB_LPT2.
  EXPECT_EQ(WaitForFile(Ctl() / "lp.args").substr(0, 9), "-d office");
  const std::string job = ReadText(Ctl() / "lp.job");
  EXPECT_NE(job.find("STRINGS.QIB  #1  "), std::string::npos) << job;
  EXPECT_NE(job.find("Page 1 of 1"), std::string::npos) << job;
  EXPECT_NE(job.find("From: "), std::string::npos) << job;
  // Into a file instead.
  pane.Keys("F8");
  ASSERT_TRUE(pane.WaitForText("Printer or file", seen)) << seen;
  pane.Keys("C-y");
  pane.Keys("-l 'C:\\PRINT.TXT'");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Printed into C:\\PRINT.TXT", seen)) << seen;
  // The file must hold the same bytes as the job that lp was given, headers and page numbers
  // included.
  EXPECT_EQ(ReadText(Root() / "PRINT.TXT"), job);
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  // LPT2 is still the printer kept, although the last printing went into a file: a file name does
  // not replace the chosen printer.
  EXPECT_NE(Ini(Root() / "home" / ".config" / "quib" / "READER.INI").find("PRINTER=LPT2\r\n"),
            std::string::npos);
}

TEST_F(Reader, WithoutAPrintServiceItSaysSo) {
  const fs::path bin = Ctl() / "empty";
  fs::create_directories(bin);
  // The new PATH holds one empty directory, so the reader can find no lp. The shell still finds
  // env, because it looks that up with its own PATH.
  Pane pane(ReaderCommand("C:\\QUIB", "PATH=" + ShellQuote(bin.string())));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  pane.Keys("Enter");
  pane.Keys("F8");
  ASSERT_TRUE(pane.WaitForText("Printer or file", seen)) << seen;
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("no print service", seen)) << seen;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

TEST_F(Reader, TheSearchWindowFindsEveryWordOpensAtTheHitAndKeepsTheQueries) {
  {
    Pane pane(ReaderCommand("C:\\QUIB"));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
    pane.Keys("F4");
    ASSERT_TRUE(pane.WaitForText("Find:", seen)) << seen;
    pane.Keys("-l WriteCentered");
    // No Enter has been sent: the results follow the typing.
    ASSERT_TRUE(pane.WaitForText("1 results", seen)) << seen;
    EXPECT_NE(seen.find("CRT.QIB      Write a text centred in the window"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("WriteCentered(Y, S) clears line Y"), std::string::npos) << seen;
    // A query that is not valid says where.
    pane.Keys("-l ' AND'");
    ASSERT_TRUE(pane.WaitForText("At character", seen)) << seen;
    // Four presses take off the four characters of " AND", and the result of the valid query comes
    // back.
    pane.Keys("BSpace BSpace BSpace BSpace");
    ASSERT_TRUE(pane.WaitForText("1 results", seen)) << seen;
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForText("hit 1 of", seen)) << seen;
    // No find was started with / here: opening a result carries the query's hits along, so n steps
    // through them.
    pane.Keys("n");
    ASSERT_TRUE(pane.WaitForText("hit 2 of", seen)) << seen;
    pane.Keys("b");  // a bookmark on it
    ASSERT_TRUE(pane.WaitForText("Bookmark set", seen)) << seen;
    pane.Keys("F10");
    EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  }
  const std::string state = Ini(Root() / "home" / ".local" / "state" / "quib" / "reader.state");
  // The state file has one entry a line with tabs between the fields. It is read after the exit
  // code has arrived, so the reader has finished writing.
  EXPECT_NE(state.find("search\tWriteCentered\n"), std::string::npos) << state;
  EXPECT_NE(state.find("bookmark\tC:\\QUIB\tCRT.QIB\t"), std::string::npos) << state;
  // The next run: the past query offered, the bookmark listed and opened.
  Pane pane(ReaderCommand("C:\\QUIB"));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  pane.Keys("F4");
  ASSERT_TRUE(pane.WaitForText("Searched before", seen)) << seen;
  // In the search window F9 brings back the earlier query. After Escape the same key opens the
  // list of bookmarks, so the order of the two keys below matters.
  pane.Keys("F9");
  ASSERT_TRUE(pane.WaitForText("1 results", seen)) << seen;
  pane.Keys("Escape F9");
  ASSERT_TRUE(pane.WaitForText("Bookmarks and recent", seen)) << seen;
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Write a text centred in the window", seen)) << seen;
  ASSERT_TRUE(pane.WaitForText("Line 1 of", seen)) << seen;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

// Without a READER.INI here or beside the programs, the reader writes the per-user one, and an
// installer under the READ rule reads and writes that one.
TEST_F(Reader, ThePerUserReaderIniIsTheInstallersTooWhenThereIsNoOther) {
  {
    Pane pane(ReaderCommand("C:\\QUIB"));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
    pane.Keys("F3");  // LIGHTGRAY (the built-in scheme) -> BLUE
    pane.Keys("F10");
    EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  }
  const fs::path user = Root() / "home" / ".config" / "quib" / "READER.INI";
  EXPECT_NE(Ini(user).find("COLOR=BLUE\r\n"), std::string::npos) << Ini(user);
  EXPECT_FALSE(fs::exists(Root() / "READER.INI"));
  const fs::path manifest = GenerateManifest("one.manifest", 1, "ONE");
  fs::create_directories(Root() / "READER");
  MakeInstaller(manifest, Root() / "GEN" / "one.qib", Root() / "READER" / "quibinst");
  // The installer gets the same HOME and an empty XDG_CONFIG_HOME, so its per-user READER.INI is
  // the one the reader has just written.
  Pane pane(
      InstallerCommand(Root() / "READER" / "quibinst", "C:\\QUIB",
                       "HOME=" + ShellQuote((Root() / "home").string()) + " XDG_CONFIG_HOME="));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("QUIB Files Path", seen)) << seen;
  // With -e the capture keeps the colour sequences, which a plain capture leaves out.
  const std::string colours = pane.Tmux("capture-pane -p -e -t t");
  EXPECT_NE(colours.find("44m"), std::string::npos) << colours;  // blue backgrounds
  pane.Keys("Enter");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  EXPECT_NE(Ini(user).find("QUIBDIR=C:\\QUIB\\\r\n"), std::string::npos) << Ini(user);
  // Neither the current directory nor the installer's own may have gained a READER.INI, or the two
  // programs would no longer share one.
  EXPECT_FALSE(fs::exists(Root() / "READER.INI"));
  EXPECT_FALSE(fs::exists(Root() / "READER" / "READER.INI"));
}

// A terminal without UTF-8 gets ASCII stand-ins, one without colours the monochrome scheme, as
// the installer's screens do.
TEST_F(Reader, WithoutUtf8OrColoursTheFallbacksOfTheInstaller) {
  // LC_ALL goes before LANG and the other locale variables, so the character set is plain whatever
  // the environment of the test run holds.
  Pane pane(ReaderCommand("C:\\QUIB", "LANG=C LC_ALL=C NO_COLOR=1"));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  EXPECT_NE(seen.find("DATETIME.QIB"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("\u2550"), std::string::npos) << seen;  // no box-drawing characters
  const std::string colours = pane.Tmux("capture-pane -p -e -t t");
  // These end the sequences for backgrounds from red to cyan. Black (40) and white (47) are not in
  // the list, as a monochrome scheme may use them.
  for (const char* code : {"41m", "42m", "43m", "44m", "45m", "46m"})
    EXPECT_EQ(colours.find(code), std::string::npos) << code << "\n" << colours;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

// QUIBADDS: what an update added since the reader last showed a topic file is flagged;
// SHOWSTATS: the collection's figures on the frame.
TEST_F(Reader, TheSnippetsAnUpdateAddedAreFlaggedAndTheFiguresShown) {
  WriteText(Root() / "READER.INI", "SHOWSTATS=YES\r\n");
  {
    Pane pane(ReaderCommand("C:\\QUIB"));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("snippets,", seen)) << seen;
    EXPECT_NE(seen.find("of text"), std::string::npos) << seen;
    // Showing CRT.QIB in this run sets the mark that the later run compares with. On this first
    // showing nothing counts as new.
    pane.Keys("-l crt");
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForText("F2 NUMBER", seen)) << seen;
    EXPECT_EQ(seen.find("new (+)"), std::string::npos) << seen;
    pane.Keys("F10");
    EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  }
  const fs::path manifest = GenerateManifest("one.manifest", 1, "ONE");  // one snippet, CRT.QIB
  const std::string packet = (Root() / "GEN" / "one.qib").string();
  ASSERT_EQ(Quib("packet " + ShellQuote(manifest.string()) + " " + ShellQuote(packet)), 0);
  // Installing into the same QUIB directory is the update: it adds one snippet to the CRT.QIB that
  // the reader has already shown.
  ASSERT_EQ(Quib("install " + ShellQuote(packet) + " " + ShellQuote((Root() / "QUIB").string())),
            0);
  Pane pane(ReaderCommand("C:\\QUIB"));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
  EXPECT_NE(seen.find("+1 "), std::string::npos) << seen;
  pane.Keys("-l crt");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("1 new (+)", seen)) << seen;
  EXPECT_NE(seen.find("+ Generated snippet 1"), std::string::npos) << seen;
  EXPECT_NE(seen.find("bytes, "), std::string::npos) << seen;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

// One READER.INI for both programs: the colour chosen in the reader is the installer's next
// time, and the QUIBDIR the installer wrote is where the reader opens.
TEST_F(Reader, ReaderIniIsSharedWithAnInstallerWhosePathHoldsRead) {
  WriteText(Root() / "READER.INI", "COLOR=CYAN\r\n");
  {
    Pane pane(ReaderCommand("C:\\QUIB"));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("topic files", seen)) << seen;
    pane.Keys("F3");  // CYAN -> GREEN
    pane.Keys("F10");
    EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  }
  EXPECT_NE(Ini(Root() / "READER.INI").find("COLOR=GREEN\r\n"), std::string::npos)
      << Ini(Root() / "READER.INI");
  const fs::path manifest = GenerateManifest("one.manifest", 1, "ONE");
  fs::create_directories(Root() / "READER");
  MakeInstaller(manifest, Root() / "GEN" / "one.qib", Root() / "READER" / "quibinst");
  {
    Pane pane(InstallerCommand(Root() / "READER" / "quibinst"));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("QUIB Files Path", seen)) << seen;
    const std::string colours = pane.Tmux("capture-pane -p -e -t t");
    EXPECT_NE(colours.find("42m"), std::string::npos) << colours;  // green backgrounds
    pane.Keys("Enter");
    EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
  }
  const std::string ini = Ini(Root() / "READER.INI");
  // The installer added its QUIBDIR and had to leave the colour chosen in the reader as it was.
  EXPECT_NE(ini.find("COLOR=GREEN\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("QUIBDIR=C:\\QUIB\\\r\n"), std::string::npos) << ini;
  // No DIR and no QUIB: the reader opens QUIBDIR.
  Pane pane(ReaderCommand(""));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("QUIB Reader - C:\\QUIB", seen)) << seen;
  pane.Keys("F10");
  EXPECT_EQ(WaitForFile(Ctl() / "rc"), "0");
}

}  // namespace
}  // namespace e2e
