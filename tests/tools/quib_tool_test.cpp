// The quib tool on real files in a temporary directory: subcommands, messages, exit codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/common/archive_bytes.h"

namespace {

namespace fs = std::filesystem;
using archivetest::Bytes;
using archivetest::ReadHostFile;
using archivetest::WriteHostFile;

// The result of one run. `code` is -1 when the program did not exit by itself, so a death by
// signal cannot pass for one of the expected exit codes.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Gives each test a new directory, which its runs see as drive C:. A test puts files there, starts
// the real program through Quib() as a child process, then checks the exit code, both streams and
// the files left behind. The fields at the end change how later runs of the same test start; gtest
// builds a new fixture object for each test, so such changes do not reach the next one.
class QuibTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X letters in place, so it needs a writable string that holds the final
    // name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "quib-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // The temporary directory may itself be reached through a link; dir_ holds the resolved path,
    // the one that goes into QUIB_DRIVES.
    dir_ = fs::canonical(tmpl);
  }
  void TearDown() override {
    // The form with an error code does not throw, so a directory that cannot be removed does not
    // turn into a test failure.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs quib with the arguments in the temporary directory, which is drive C:.
  // With `fileSizeLimit`, files of the run may not grow beyond that many bytes (a full disk).
  // With `unprivileged`, a run started with root's rights gives them up first (file
  // permissions then bind it as they bind a user).
  Outcome Quib(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0,
               bool unprivileged = false) {
    // The child's streams go to two files in the test's directory. They are read and removed
    // before Quib() returns, so tests that list the directory to look for leftovers do not find
    // them.
    const fs::path out = dir_ / ".out", err = dir_ / ".err";
    pid_t pid = fork();
    if (pid == 0) {
      // The child leaves with _exit, not exit, because it is a copy of the test process: exit
      // would flush gtest's copied buffers a second time and run its exit handlers. Code 127
      // stands for a run that never started, be it for the directory here or for execv below.
      if (chdir((cwd_.empty() ? dir_ : cwd_).c_str()) != 0) _exit(127);
      if (fileSizeLimit != 0) {
        // Passing the limit raises SIGXFSZ, which would kill the program. An ignored signal stays
        // ignored across execv, so the write fails with an error instead, which the program has to
        // handle as it would a full disk.
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &rl);
      }
      // The streams are opened before the rights are given up below, so an unprivileged run
      // inherits them open and needs no permission of its own for these files.
      freopen(stdin_.empty() ? "/dev/null" : stdin_.c_str(), "r", stdin);
      freopen(stdout_.empty() ? out.c_str() : stdout_.c_str(), "w", stdout);
      freopen(err.c_str(), "w", stderr);
      // The group goes first: after setuid the process would no longer have the right to change
      // it. Code 126 keeps a failure here apart from the 127 of a program that could not be
      // started.
      if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
      // Set in the child only, so the test process keeps its own environment. Other variables that
      // a test sets before the call, such as COLUMNS or TMPDIR, are inherited.
      setenv("QUIB_DRIVES", ("C=" + dir_.string()).c_str(), 1);  // short DOS paths
      std::vector<char*> argv;
      std::string program = program_;
      argv.push_back(program.data());
      // execv wants pointers to writable characters, while `args` is const. The copy is complete
      // before the pointers are taken, so no reallocation can leave them dangling.
      std::vector<std::string> copy = args;
      for (std::string& a : copy)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv failed, since a successful call does not return.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadHostFile(out);
    r.err = ReadHostFile(err);
    // When stdout_ sends the output elsewhere, there is no .out file; fs::remove reports a missing
    // file by its result and does not throw.
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  fs::path P(const std::string& name) const { return dir_ / name; }
  void Put(const std::string& name, const Bytes& data) const { WriteHostFile(P(name), data); }
  Bytes Get(const std::string& name) const { return ReadHostFile(P(name)); }

  // A file with a fixed modification time (local 1997-08-31 12:34:56).
  void PutDated(const std::string& name, const Bytes& data) {
    Put(name, data);
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 97 and 7 are August 1997.
    t.tm_year = 97;
    t.tm_mon = 7;
    t.tm_mday = 31;
    t.tm_hour = 12;
    t.tm_min = 34;
    t.tm_sec = 56;
    // -1 lets mktime find out whether summer time applied on that day. With 0 the hour would be
    // off by one in zones that had it, and the expected 12:34:56 would fail.
    t.tm_isdst = -1;
    utimbuf times{std::mktime(&t), std::mktime(&t)};
    utime(P(name).c_str(), &times);
  }

  // Prepares the runs that give up root's rights: they may make their files in the temporary
  // directory and execute a copy of quib there, since the build tree may sit where another
  // user cannot reach it (a clone in a private directory).  False, with the reason in
  // `unreachable_`, when such a run still cannot start quib.
  bool ShareWithUnprivilegedRuns() {
    // mkdtemp makes the directory for its owner alone; without this a run under another user could
    // neither enter it nor create files in it.
    fs::permissions(dir_, fs::perms::all);
    fs::create_directory(P("bin"));
    // copy_file throws when the target exists, so a test may call this method once. It also leaves
    // a bin directory behind, which a test that compares directory listings would have to expect.
    fs::copy_file(program_, P("bin/quib"));
    fs::permissions(P("bin"), fs::perms::all);
    fs::permissions(P("bin/quib"), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    // From here on the test's ordinary runs use the copy as well, not just the unprivileged ones.
    program_ = P("bin/quib").string();
    // Without root's rights there is nothing to give up and no probe is needed. As root, a trial
    // run of --help shows whether the other user can reach the copy: 127 means that execv failed,
    // for example because a parent directory of dir_ is closed to others.
    if (geteuid() != 0 || Quib({"--help"}, 0, true).code != 127) return true;
    unreachable_ = "an unprivileged user cannot reach " + dir_.string() +
                   " (set TMPDIR to a directory every user can enter)";
    return false;
  }

  fs::path dir_;
  std::string program_ = QUIB_BINARY;  // the quib program the runs execute
  fs::path cwd_;                       // where the runs start; "" = dir_
  fs::path stdout_;                    // where their standard output goes; "" = collected
  fs::path stdin_;                     // what their standard input reads; "" = /dev/null
  // Filled by ShareWithUnprivilegedRuns() when it returns false; the tests give it as the reason
  // for skipping.
  std::string unreachable_;
};

// Splits text at line feeds and drops them. A final line feed adds no empty line, while an empty
// line in the middle counts: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines, and a
// last line without a line feed is kept. The exact line counts asserted in the tests rely on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(QuibTool, AddCreatesTheArchiveAndListShowsEveryField) {
  // The text is 41 bytes with its CR LF, which is the size expected below. The listing and the
  // long form both show the fixed date.
  PutDated("hello.pas", "program hello; begin writeln('hi') end.\r\n");
  PutDated("big.pas", archivetest::TextBytes(20000));
  Outcome r = Quib({"add", "--topic", "DIRS.QIB", "--subject", "Greetings", "--author", "Ann",
                    "--keywords", "hello,world", "--title", "DIRECTORY HANDLING ROUTINES",
                    "dirs.qib", "hello.pas", "big.pas"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(P("dirs.qib")));
  r = Quib({"list", (dir_ / "DIRS.QIB").string()});  // any case finds it
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = Lines(r.out);
  // Heading, two members, title and count.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // Name order.
  // The topic is the archive itself: no column for it.
  EXPECT_EQ(lines[0], "Name       Size Date       Subject");
  EXPECT_EQ(lines[1], "BIG.PAS   20000 1997-08-31 Greetings");
  EXPECT_EQ(lines[2], "HELLO.PAS    41 1997-08-31 Greetings");
  EXPECT_EQ(lines[3], "Title: DIRECTORY HANDLING ROUTINES");
  EXPECT_EQ(lines[4], "Members: 2");
  // Every field in the long form; the default key is the file's CRC-32 register (no final
  // complement).
  const Bytes hello = Get("hello.pas");
  // Eight hexadecimal digits and the closing zero fit with room to spare. The value is computed
  // from the file as written, so the expectation follows the text if that is changed.
  char key[16];
  std::snprintf(key, sizeof key, "%08X",
                codec::Crc32Update(codec::kCrc32Init,
                                   reinterpret_cast<const uint8_t*>(hello.data()), hello.size()));
  r = Quib({"list", "--full", "dirs.qib"});
  ASSERT_EQ(r.code, 0) << r.err;
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 20u) << r.out;
  EXPECT_EQ(lines[0], "Name:     BIG.PAS");
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // line, such as the packed size or the attributes, is left open because it depends on the packer
  // or the host.
  EXPECT_EQ(lines[1].rfind("Method:   -qb1-, 20000 bytes, packed ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("Date:     1997-08-31 12:34:56, attributes ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[9], "Name:     HELLO.PAS");
  // The small file is kept under -qb0- with a packed size equal to its own 41 bytes, while the
  // 20000 bytes of text above went in under -qb1-.
  EXPECT_EQ(lines[10].rfind("Method:   -qb0-, 41 bytes, packed 41, CRC ", 0), 0u) << lines[10];
  EXPECT_EQ(lines[12], "Key:      " + std::string(key));
  EXPECT_EQ(lines[13], "Topic:    DIRS.QIB");
  EXPECT_EQ(lines[14], "Subject:  Greetings");
  EXPECT_EQ(lines[15], "Author:   Ann");
  EXPECT_EQ(lines[16], "Keywords: hello,world");
  EXPECT_EQ(lines[17], "");
  EXPECT_EQ(lines[18], "Title: DIRECTORY HANDLING ROUTINES");
  r = Quib({"list", (dir_ / "DIRS.QIB").string()});
  // A host path of any case finds the file through the DOS view.
  fs::rename(P("dirs.qib"), P("DIRS.QIB"));
  EXPECT_EQ(Quib({"list", (dir_ / "dirs.qib").string()}).out, r.out);
}

TEST_F(QuibTool, ListLinesFitEightyColumns) {
  // The longest fields: a 12-character name, a 12-character topic and a 40-character subject,
  // which is cut for the screen (and shown whole with -l).
  const std::string subject = "A subject of exactly forty characters!!!";
  ASSERT_EQ(subject.size(), 40u);
  PutDated("ABCDEFGH.PAS", archivetest::NoiseBytes(1234567));
  ASSERT_EQ(
      Quib({"add", "--topic", "ABCDEFGH.QIB", "--subject", subject, "t.qib", "ABCDEFGH.PAS"}).code,
      0);
  // The child's output goes to a file, not to a terminal, so COLUMNS is what makes the program cut
  // its lines here. It is set in the test process and inherited by each run until it is unset
  // below.
  setenv("COLUMNS", "80", 1);  // a terminal of 80 columns
  Outcome r = Quib({"list", "t.qib"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // The columns add up to 45: name 12, size 7, date 10, topic 12 and a space after each of the
  // four. That leaves 35 for the subject, which becomes 32 characters and three dots. The topic
  // has a column here because it differs from the name of the archive.
  EXPECT_EQ(lines[1],
            "ABCDEFGH.PAS 1234567 1997-08-31 ABCDEFGH.QIB " + subject.substr(0, 32) + "...");
  EXPECT_EQ(lines[1].size(), 80u);
  EXPECT_NE(Quib({"list", "--full", "t.qib"}).out.find("Subject:  " + subject + "\n"),
            std::string::npos);

  // A stored name may be 68 characters long: it is cut to its column (and shown whole by -l).
  archivetest::RawMember longName = archivetest::Member(std::string(68, 'N'), "x");
  longName.subject = subject;
  longName.topic = "ABCDEFGH.QIB";
  Put("long.qib", archivetest::ArchiveBytes({longName}));
  r = Quib({"list", "long.qib"});
  const auto longLines = Lines(r.out);
  ASSERT_EQ(longLines.size(), 4u) << r.out;
  // Nine characters and three dots fill the 12 of the name column. The size column is four wide
  // here, as wide as its heading, so the subject gets 80 - 42 = 38 and is still cut from its 40.
  EXPECT_EQ(longLines[1].rfind("NNNNNNNNN...    1 ", 0), 0u) << longLines[1];
  EXPECT_EQ(longLines[1].size(), 80u) << longLines[1];
  EXPECT_NE(
      Quib({"list", "--full", "long.qib"}).out.find("Name:     " + std::string(68, 'N') + "\n"),
      std::string::npos);
  // Left set, it would go on cutting the lines of the next runs and the expectations for a pipe
  // would fail.
  unsetenv("COLUMNS");
  // In a pipe every value is whole.
  r = Quib({"list", "long.qib"});
  EXPECT_EQ(Lines(r.out)[1], std::string(68, 'N') + "    1 2003-08-31 ABCDEFGH.QIB " + subject)
      << r.out;
  r = Quib({"test", "long.qib"});  // the name and its status fit: shown whole
  EXPECT_EQ(Lines(r.out)[0], std::string(68, 'N') + ": Ok") << r.out;
}

// A name that is in the archive already is replaced, not added twice, and a run without --title
// keeps the title there is. Replacing is reported by default, adding only with -v, and --quiet
// silences both.
TEST_F(QuibTool, AddReplacesNamesakesKeepsTheTitleAndRecounts) {
  Put("a.pas", "one");
  Put("b.pas", "two");
  ASSERT_EQ(Quib({"add", "--title", "KEEP ME", "t.qib", "a.pas"}).code, 0);
  Put("a.pas", "one, changed");
  Outcome r = Quib({"add", "--key", "1234abcd", "t.qib", "a.pas"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "replaced A.PAS\n");  // said, as a new member is not
  r = Quib({"add", "-v", "t.qib", "b.pas"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "added B.PAS\n");
  Put("b.pas", "two");
  r = Quib({"add", "--quiet", "t.qib", "b.pas"});
  EXPECT_EQ(r.out, "");
  r = Quib({"list", "--full", "t.qib"});
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 20u) << r.out;
  EXPECT_EQ(lines[3], "Key:      1234ABCD");
  EXPECT_EQ(lines[18], "Title: KEEP ME");
  EXPECT_EQ(lines[19], "Members: 2");
  r = Quib({"extract", "-p", "t.qib", "A.PAS"});
  EXPECT_EQ(r.out, "one, changed");
}

// A value that does not fit its field is refused as a usage error instead of being shortened. The
// subject, for instance, has 41 characters, while ListLinesFitEightyColumns stores one of 40. The
// two keys fail for different reasons: nine digits are too many, and "xyz" is not hexadecimal.
TEST_F(QuibTool, FieldsTooLongAreErrorsNotCut) {
  Put("a.pas", "x");
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"add", "--subject", std::string(41, 's'), "t.qib", "a.pas"}},
      {{"add", "--topic", "ABCDEFGHI.QIB", "t.qib", "a.pas"}},
      {{"add", "--author", std::string(36, 'a'), "t.qib", "a.pas"}},
      {{"add", "--keywords", std::string(71, 'k'), "t.qib", "a.pas"}},
      {{"add", "--title", std::string(66, 't'), "t.qib", "a.pas"}},
      {{"add", "--key", "123456789", "t.qib", "a.pas"}},
      {{"add", "--key", "xyz", "t.qib", "a.pas"}},
  };
  for (const Case& c : cases) {
    Outcome r = Quib(c.args);
    // Exit code 2 stands for a wrong command line and 1 for a command that was understood but
    // failed. The message has to begin with the option at fault, which is args[1] in each case.
    EXPECT_EQ(r.code, 2) << c.args[1];
    EXPECT_EQ(r.err.rfind("quib add: " + c.args[1], 0), 0u) << r.err;
  }
  // The options are refused before the archive is touched, so not even an empty one has appeared.
  EXPECT_FALSE(fs::exists(P("t.qib")));
  // 69 letters and ".pas" make 73 characters. The name comes from a file and not from an option,
  // hence exit code 1.
  const std::string longName = std::string(69, 'n') + ".pas";
  Put(longName, "x");
  Outcome r = Quib({"add", "t.qib", longName});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("name longer than 68 characters"), std::string::npos) << r.err;
}

TEST_F(QuibTool, AFullDiskChangesNothing) {
  // Noise, because text of this size could be packed to fit under the limit of 10000 bytes and the
  // run would then succeed.
  Put("a.pas", archivetest::NoiseBytes(100000));
  Put("b.pas", "b");
  Outcome r = Quib({"add", "new.qib", "a.pas"}, 10000);
  EXPECT_EQ(r.code, 1);
  // The write fails on the file size limit set in Quib(), and the program is expected to report
  // that in the words of a full disk.
  EXPECT_EQ(r.err, "quib: new.qib: No space left on device\n");
  ASSERT_EQ(Quib({"add", "old.qib", "b.pas"}).code, 0);
  const Bytes before = Get("old.qib");
  r = Quib({"add", "old.qib", "a.pas"}, 10000);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Get("old.qib") == before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // Neither the unfinished new.qib nor a temporary file may be left. The names are sorted first
  // because the order of a directory iterator is unspecified.
  EXPECT_EQ(names, (std::vector<std::string>{"a.pas", "b.pas", "old.qib"}));
}

TEST_F(QuibTool, TestChecksEveryMember) {
  Put("a.pas", archivetest::TextBytes(9000));
  Put("b.pas", "bbb");
  ASSERT_EQ(Quib({"add", "t.qib", "a.pas", "b.pas"}).code, 0);
  Outcome r = Quib({"test", "t.qib"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "A.PAS: Ok\nB.PAS: Ok\n");
  Bytes file = Get("t.qib");
  // With a name of five characters the data of the first member begins at 187 + 5 + 2 = 194, so
  // byte 297 lies 103 bytes into it. The text has to stay long enough for its packed form to reach
  // that far.
  file[197 + 100] ^= 0x20;  // inside A.PAS's packed data
  Put("t.qib", file);
  r = Quib({"test", "t.qib"});
  EXPECT_EQ(r.code, 1);
  // A damaged member does not end the run: B.PAS behind it is still found and checked, and the
  // summary on the error stream counts one of two.
  EXPECT_EQ(r.out, "A.PAS: Bad CRC, file is probably corrupted\nB.PAS: Ok\n");
  EXPECT_EQ(r.err, "quib: t.qib: 1 of 2 members damaged\n");
}

TEST_F(QuibTool, TestReportsBytesBeforeTheFirstMemberAndAWrongTrailer) {
  Put("a.pas", "aaa");
  Put("b.pas", "bbb");
  ASSERT_EQ(Quib({"add", "t.qib", "a.pas", "b.pas"}).code, 0);
  const Bytes good = Get("t.qib");
  Bytes damaged = good;
  // Without its magic the first header is no longer recognised. The reader searches on and finds
  // B.PAS, so one damaged byte costs one member and not the whole archive.
  damaged[2] = 'x';  // the first header's method magic: the reader skips that member
  Bytes miscounted = good;
  // The second byte from the end held 2 and now says 5, while the members themselves are
  // untouched.
  miscounted[miscounted.size() - 2] = 5;  // the trailer's member count
  // Cutting off the last 129 bytes takes the trailer away; the members are still read and found in
  // order, but the missing trailer makes the exit code 1.
  const Bytes noTrailer = good.substr(0, good.size() - 129);
  // Where B.PAS begins: 187 + 5 + 2 bytes before the data of A.PAS, five of them for its name,
  // then the three bytes "aaa". That gives 197, the number in the message.
  const size_t firstMember = 187 + 5 + 2 + 3;
  struct Case {
    Bytes file;
    std::string out, err;
  } cases[] = {
      {damaged, "B.PAS: Ok\n",
       "quib: t.qib: " + std::to_string(firstMember) +
           " bytes stand before the first member\n"
           "quib: t.qib: trailer records 2 members, 1 found\n"},
      {miscounted, "A.PAS: Ok\nB.PAS: Ok\n", "quib: t.qib: trailer records 5 members, 2 found\n"},
      {noTrailer, "A.PAS: Ok\nB.PAS: Ok\n", "quib: t.qib: trailer: none at the end of the file\n"},
  };
  for (const Case& c : cases) {
    Put("t.qib", c.file);
    Outcome r = Quib({"test", "t.qib"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // A rewrite keeps the skipped bytes, so the damage stays visible to test.
  Put("t.qib", damaged);
  Put("c.pas", "ccc");
  EXPECT_EQ(Quib({"add", "t.qib", "c.pas"}).code, 0);
  // The rewrite copies the 197 bytes in front unchanged. It also writes a new trailer with the
  // true count, so the second run of test reports the bytes in front but no longer a wrong count.
  EXPECT_TRUE(Get("t.qib").substr(0, firstMember) == damaged.substr(0, firstMember));
  Outcome r = Quib({"test", "t.qib"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "quib: t.qib: " + std::to_string(firstMember) +
                       " bytes stand before the first member\n");
}

TEST_F(QuibTool, AReadOnlyArchiveCanBeReadButNotChanged) {
  Put("a.pas", "aaa");
  ASSERT_EQ(Quib({"add", "--title", "RO", "t.qib", "a.pas"}).code, 0);
  const Bytes before = Get("t.qib");
  // Root may write to a file whatever its mode says, so this test means something only in runs
  // that have given up root's rights.
  fs::permissions(P("t.qib"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (!ShareWithUnprivilegedRuns()) GTEST_SKIP() << unreachable_;
  EXPECT_EQ(Quib({"list", "t.qib"}, 0, true).code, 0);
  EXPECT_EQ(Quib({"test", "t.qib"}, 0, true).out, "A.PAS: Ok\n");
  EXPECT_EQ(Quib({"title", "t.qib"}, 0, true).out, "RO\n");
  Outcome r = Quib({"extract", "-p", "t.qib", "a.pas"}, 0, true);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "aaa");
  for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{
           {"title", "t.qib", "NEW"}, {"delete", "t.qib", "a.pas"}, {"add", "t.qib", "a.pas"}}) {
    r = Quib(change, 0, true);
    EXPECT_EQ(r.code, 1) << change[0];
    // The directory was opened to everyone above, so a new file could take the archive's name
    // there. The refusal therefore has to come from the mode of the archive itself, and with the
    // same words for each of the three commands.
    EXPECT_EQ(r.err, "quib: t.qib: Permission denied\n") << change[0];
  }
  EXPECT_TRUE(Get("t.qib") == before);
}

// The same session of commands in a directory with a short path and in one whose path is
// far longer than a DOS path: the outputs, files and exit codes are the same.
TEST_F(QuibTool, AnyHostPathLengthGivesTheSameResults) {
  const std::string deep = "short";
  // The parts add 178 characters and a slash to dir_. With a directory like /tmp/quib-tool-XXXXXX,
  // which has 21, the total is exactly the 200 asserted next.
  const fs::path longDir = P(std::string(90, 'd') + "/" + std::string(80, 'e') + "/deeper");
  ASSERT_GE(longDir.string().size(), 200u);
  // The steps build on one another: the packet needs the manifest, the second install needs the
  // first, and the later list shows the archive after the delete. The checks further down pick
  // results by position, [9] for that list and [13] for the second install, so a step put in
  // earlier shifts them.
  struct Step {
    std::vector<std::string> args;
  } steps[] = {
      {{"add", "--topic", "DOS.QIB", "--subject", "S", "--title", "T", "t.qib", "a.pas", "b.pas"}},
      {{"list", "t.qib"}},
      {{"list", "-l", "t.qib"}},
      {{"test", "t.qib"}},
      {{"title", "t.qib", "NEW TITLE"}},
      {{"title", "t.qib"}},
      {{"extract", "-d", "out", "t.qib"}},
      {{"extract", "-p", "t.qib", "A.PAS"}},
      {{"delete", "t.qib", "B.PAS"}},
      {{"list", "t.qib"}},
      {{"list", "missing/t.qib"}},
      {{"packet", "p.manifest", "p.qib"}},
      {{"install", "p.qib", "coll"}},
      {{"install", "p.qib", "coll"}},
      {{"test", "coll/DOS.QIB"}},
      {{"installer", "p.qib", "inst"}},
  };
  // Fills one directory, runs the steps in it and returns their results. The commands use relative
  // names only, so nothing in their output should depend on where the directory is. The files get
  // a fixed date because the listings show it.
  auto session = [&](const fs::path& where) {
    fs::create_directories(where / "out");
    fs::create_directories(where / "coll");
    for (const char* name : {"a.pas", "b.pas"}) {
      // PutDated and Put take names relative to dir_. For the directory outside it the relative
      // path climbs up with "..", which lets the same helpers serve that place too.
      const std::string rel = fs::relative(where / name, dir_).string();
      PutDated(rel, std::string(name) + " text\r\n");
    }
    Put(fs::relative(where / "p.manifest", dir_).string(),
        "title: P\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ndate: 1997-11-01\n");
    cwd_ = where;
    std::vector<Outcome> outcomes;
    for (const Step& step : steps)
      outcomes.push_back(Quib(step.args));
    // Put back, so that the runs after the sessions start in dir_ again.
    cwd_.clear();
    return outcomes;
  };
  const std::vector<Outcome> shortRun = session(P(deep));
  const std::vector<Outcome> longRun = session(longDir);
  // A directory that no drive of the map holds (drive C: is the test's directory).
  std::string outside = (fs::temp_directory_path() / "quib-outside-XXXXXX").string();
  ASSERT_NE(mkdtemp(outside.data()), nullptr);
  const std::vector<Outcome> offDrive = session(outside);
  for (size_t i = 0; i < std::size(steps); ++i) {
    // One step names a missing archive on purpose and must fail; the others must succeed. Without
    // this check three sessions that failed alike would pass as equal.
    EXPECT_EQ(shortRun[i].code, steps[i].args[1] == "missing/t.qib" ? 1 : 0) << shortRun[i].err;
    for (const std::vector<Outcome>* run : {&longRun, &offDrive}) {
      const Outcome& o = (*run)[i];
      EXPECT_EQ(o.code, shortRun[i].code) << steps[i].args[0] << " " << o.err;
      EXPECT_EQ(o.out, shortRun[i].out) << steps[i].args[0];
      EXPECT_EQ(o.err, shortRun[i].err) << steps[i].args[0];
    }
  }
  // This directory lies outside dir_, so TearDown does not remove it.
  fs::remove_all(outside);
  EXPECT_EQ(shortRun[13].out, "added 0, already present 1, removed 0\n");
  // The files are compared byte for byte, which also shows that no path of the run ends up in the
  // archives, the collection or the installer.
  for (const char* file : {"out/A.PAS", "out/B.PAS", "t.qib", "coll/DOS.QIB", "inst"}) {
    EXPECT_TRUE(Get(fs::relative(longDir / file, dir_).string()) == Get(deep + "/" + file)) << file;
  }
  // Absolute host paths of any length, from elsewhere.
  Outcome r = Quib({"list", (longDir / "t.qib").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, shortRun[9].out);
  // A fresh collection, because "coll" already holds the member and the install would report it as
  // present.
  fs::create_directories(longDir / "coll2");
  r = Quib({"install", (longDir / "p.qib").string(), (longDir / "coll2").string()});
  EXPECT_EQ(r.out, "added 1, already present 0, removed 0\n") << r.err;
}

TEST_F(QuibTool, AReadOnlyPacketInstalls) {
  Put("a.pas", "aaa\r\n");
  // The topic names the file in the collection that the member goes to, here coll/DOS.QIB.
  ASSERT_EQ(Quib({"add", "--topic", "DOS.QIB", "--subject", "A", "p.qib", "a.pas"}).code, 0);
  fs::permissions(P("p.qib"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(P("coll"));
  if (!ShareWithUnprivilegedRuns()) GTEST_SKIP() << unreachable_;
  // The collection has to be writable for the unprivileged run; only the packet is read-only. This
  // shows that install does not need to write to the packet it reads.
  fs::permissions(P("coll"), fs::perms::all);
  Outcome r = Quib({"install", "p.qib", "coll"}, 0, true);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "added 1, already present 0, removed 0\n");
  // The member entered the packet as A.PAS and has the name 0001.PAS in the collection.
  EXPECT_EQ(Quib({"test", "coll/DOS.QIB"}).out, "0001.PAS: Ok\n");
}

TEST_F(QuibTool, ADirectoryIsNoArchiveAndOneMemberIsSingular) {
  fs::create_directory(P("d.qib"));
  for (const char* cmd : {"list", "test", "extract", "title", "delete", "add"}) {
    std::vector<std::string> args = {cmd, "d.qib"};
    // delete and add need a further argument. Without it they would stop with a usage error before
    // they looked at the directory.
    if (std::string(cmd) == "delete" || std::string(cmd) == "add") args.push_back("a.pas");
    Put("a.pas", "a");
    Outcome r = Quib(args);
    EXPECT_EQ(r.code, 1) << cmd;
    EXPECT_EQ(r.err, "quib: d.qib: is a directory\n") << cmd;
  }
  ASSERT_EQ(Quib({"add", "one.qib", "a.pas"}).code, 0);
  Bytes file = Get("one.qib");
  // 187 + 5 + 2 = 194 is the offset of the data. The one byte is stored as it is, so flipping this
  // bit turns 'a' into 'A' and the CRC no longer fits.
  file[187 + 5 + 2] ^= 0x20;  // A.PAS's one stored byte
  Put("one.qib", file);
  EXPECT_EQ(Quib({"test", "one.qib"}).err, "quib: one.qib: 1 of 1 member damaged\n");
}

// Quib() waits for the end of its run, so this test starts the program itself and keeps the
// process number to send the signal to. The archive must be unchanged after each signal, which
// also makes it the same starting point for the next one.
TEST_F(QuibTool, ATerminatedAddLeavesTheArchiveAndNoTemporaryFile) {
  Put("seed.pas", "seed");
  ASSERT_EQ(Quib({"add", "big.qib", "seed.pas"}).code, 0);
  const Bytes before = Get("big.qib");
  std::vector<std::string> args = {QUIB_BINARY, "add", "big.qib"};
  // 300 files of 100000 bytes keep the rewrite busy long enough for the signal to arrive in the
  // middle. Each gets its own seed.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "f" + std::to_string(i) + ".pas";
    Put(name, archivetest::TextBytes(100000, i));
    args.push_back(name);
  }
  // Recognises the program's temporary archive by the ")2(" in its name. It is asked twice: to
  // learn that the rewrite has begun, and to see that nothing is left after the signal.
  auto tempFileThere = [this] {
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().find(")2(") != std::string::npos) return true;
    }
    return false;
  };
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      setenv("QUIB_DRIVES", ("C=" + dir_.string()).c_str(), 1);
      std::vector<char*> argv;
      for (std::string& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    bool seen = false;
    // Looks once a millisecond, for at least 20 seconds, and stops as soon as the file is there. A
    // fixed wait would be too short on a slow machine or let a fast one finish.
    for (int waited = 0; waited < 20000 && !seen; ++waited) {
      seen = tempFileThere();
      if (!seen) usleep(1000);
    }
    usleep(20000);  // well into the members
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    // Asserted only after waitpid, so that the child is collected even when the rewrite was never
    // seen.
    ASSERT_TRUE(seen) << "the rewrite never started";
    // A program that catches the signal, cleans up and then calls exit would fail here: the caller
    // has to see a death by this very signal, as a shell does when it decides whether to go on.
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;  // ends by the signal, after its exit steps
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(tempFileThere()) << sig;
    EXPECT_TRUE(Get("big.qib") == before) << sig;
  }
  EXPECT_EQ(Quib({"test", "big.qib"}).code, 0);
}

TEST_F(QuibTool, ExtractWritesFilesWithTheirDates) {
  PutDated("a.pas", archivetest::TextBytes(9000));
  Put("b.txt", "bbb");
  ASSERT_EQ(Quib({"add", "t.qib", "a.pas", "b.txt"}).code, 0);
  fs::create_directory(P("out"));
  Outcome r = Quib({"extract", "-d", "out", "t.qib"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Get("out/A.PAS") == Get("a.pas"));
  EXPECT_EQ(Get("out/B.TXT"), "bbb");
  struct stat a, b;
  stat(P("a.pas").c_str(), &a);
  stat(P("out/A.PAS").c_str(), &b);
  // Compares the time of the extracted file with that of the source, so the date has made the way
  // into the archive and back.
  EXPECT_EQ(a.st_mtime, b.st_mtime);
  fs::create_directory(P("sel"));
  // The pattern is in lower case and the stored name in capitals; they have to match all the same.
  r = Quib({"extract", "-d", "sel", "t.qib", "*.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(fs::exists(P("sel/A.PAS")), false);
  EXPECT_EQ(Get("sel/B.TXT"), "bbb");
  // A name that is not found does not hold back the others: b.txt is still written out, and the
  // missing one is reported and makes the exit code 1.
  r = Quib({"extract", "-p", "t.qib", "b.txt", "nothing.pas"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "bbb");
  EXPECT_EQ(r.err, "quib: t.qib: nothing.pas: File not found\n");
}

// The Unix form of a DOS text: every CR LF as LF, nothing from the first byte 26 on.
std::string UnixForm(std::string text) {
  // Without a byte 26 find returns npos, and substr then keeps the whole text.
  text = text.substr(0, text.find('\x1A'));
  // Takes out the CR and searches on from the LF that has moved into its place. In "b\r\r\nc" the
  // second CR goes, which leaves "\r\n"; because the search does not step back, the first CR
  // stays. Each LF thus loses one CR at most.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

TEST_F(QuibTool, ExtractWritesUnixTextWithTheTextOption) {
  // The cases are plain CR LF, an end mark with zero bytes and more text behind it, single and
  // doubled CRs, a text that has LF alone, and a long one. The length 18 is given because the
  // literal contains zero bytes, at which a C string would end.
  const struct {
    const char* name;
    Bytes dos;
  } cases[] = {
      {"CRLF.PAS", "begin\r\n  x := 1;\r\nend.\r\n"},
      {"ENDED.PAS", Bytes("text\r\n\x1A\0\0garbage\r\n", 18)},
      {"LONECR.PAS", "a\rb\r\r\nc\r"},
      {"PLAIN.H", "#define X 1\n"},
      {"BIG.PAS", archivetest::TextBytes(200001) + "\x1A"},  // CR LF across many blocks
  };
  std::vector<std::string> args = {"add", "t.qib"};
  for (const auto& c : cases) {
    Put(c.name, c.dos);
    args.push_back(c.name);
  }
  ASSERT_EQ(Quib(args).code, 0);
  fs::create_directory(P("out"));
  ASSERT_EQ(Quib({"extract", "--text", "-d", "out", "t.qib"}).code, 0);
  for (const auto& c : cases) {
    EXPECT_TRUE(Get(std::string("out/") + c.name) == UnixForm(c.dos)) << c.name;
    Outcome r = Quib({"extract", "-p", "--text", "t.qib", c.name});
    EXPECT_TRUE(r.out == UnixForm(c.dos)) << c.name;
    // Without the option the bytes come out unchanged, including what stands behind the end mark.
    EXPECT_TRUE(Quib({"extract", "-p", "t.qib", c.name}).out == c.dos) << c.name;
  }
  // Checks the helper itself on the hard case; an error in UnixForm could otherwise hide the same
  // error in the program.
  EXPECT_EQ(UnixForm("a\rb\r\r\nc\r"), "a\rb\r\nc\r");
}

TEST_F(QuibTool, ExtractKeepsExistingFilesWithKeep) {
  Put("a.pas", "new a");
  Put("b.pas", "new b");
  ASSERT_EQ(Quib({"add", "t.qib", "a.pas", "b.pas"}).code, 0);
  fs::create_directory(P("out"));
  Put("out/A.PAS", "mine");
  struct Case {
    std::vector<std::string> options;
    std::string out, err;
  } cases[] = {
      {{"-k"}, "", "quib: out/A.PAS: exists, kept\n"},
      {{"--keep", "-v"}, "out/B.PAS\n", "quib: out/A.PAS: exists, kept\n"},
      {{"-k", "-q"}, "", ""},
  };
  for (const Case& c : cases) {
    // Removed before each case, so that B.PAS is written anew each time while A.PAS is in the way
    // each time.
    fs::remove(P("out/B.PAS"));
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const char* a : {"-d", "out", "t.qib"})
      args.push_back(a);
    Outcome r = Quib(args);
    // Keeping a file is what was asked for, so it is no failure. The note about it goes to the
    // error stream, the names of written files to standard output with -v, and -q silences the
    // note.
    EXPECT_EQ(r.code, 0) << c.options[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.options[0];
    EXPECT_EQ(r.err, c.err) << c.options[0];
    EXPECT_EQ(Get("out/A.PAS"), "mine");
    EXPECT_EQ(Get("out/B.PAS"), "new b");
  }
  // Without -k the file is replaced; -k and -p together make no sense.
  EXPECT_EQ(Quib({"extract", "-d", "out", "t.qib"}).code, 0);
  EXPECT_EQ(Get("out/A.PAS"), "new a");
  EXPECT_EQ(Quib({"extract", "-k", "-p", "t.qib"}).code, 2);
}

// A member's name in code page 437 is written and said in UTF-8, once: the file's name and the
// verbose line agree, and so does a directory given in UTF-8.
TEST_F(QuibTool, ExtractSaysANonAsciiNameAsItWroteIt) {
  const std::string dos = "CAF\x82.PAS";  // an e with an acute accent in code page 437
  // Put together by hand so that the byte 0x82 stands in the stored name exactly. A zero byte ends
  // the members, and the trailer with the title and the count follows.
  Bytes archive = archivetest::MemberBytes(archivetest::Member(dos, "text", false));
  archive += '\0';
  archive += archivetest::TrailerBytes("T", 1);
  Put("t.qib", archive);
  const std::string dir = "d\u00E9j\u00E0";
  fs::create_directory(P(dir));
  Outcome r = Quib({"extract", "-v", "-d", dir, "t.qib"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The é is two bytes in UTF-8. Converting the name twice would treat those two as separate
  // characters, and both the file name and the printed line would differ.
  const std::string target = dir + "/CAF\u00E9.PAS";
  EXPECT_EQ(r.out, target + "\n");
  EXPECT_EQ(Get(target), "text");
}

// Many members are written on every core, large ones among small ones so that they finish out
// of turn; what is said of them comes in archive order all the same, and no file is partial
// or left over.
TEST_F(QuibTool, ExtractOfManyMembersSaysEachInArchiveOrder) {
  using archivetest::Member;
  constexpr int kMembers = 240;
  // Both numbers are odd, and odd members are stored unpacked, so a changed byte goes straight
  // into the contents. An old file stands in the place of 11, since 11 % 5 is 1, while 103 meets
  // none of the three conditions in `prepare` and its target is absent.
  auto damaged = [](long i) { return i == 11 || i == 103; };  // stored; 11 over an old file
  std::vector<archivetest::RawMember> members;
  for (int i = 0; i < kMembers; ++i) {
    const std::string name = "M" + std::to_string(1000 + i) + ".PAS";
    // Every ninth member has 300000 bytes, the others at most 50 + 239 * 7 = 1723, so small ones
    // can finish while a large one before them is still being written.
    const size_t size = i % 9 == 0 ? 300000 : 50 + i * 7;
    members.push_back(Member(name, archivetest::TextBytes(size, i % 3), i % 2 == 0));
  }
  Bytes archive;
  for (const archivetest::RawMember& m : members) {
    Bytes bytes = archivetest::MemberBytes(m);
    if (damaged(&m - members.data())) bytes.back() ^= 1;  // a stored byte: the CRC check fails
    archive += bytes;
  }
  archive += '\0';  // the end of the members
  archive += archivetest::TrailerBytes("T", kMembers);
  Put("t.qib", archive);
  fs::create_directory(P("out"));
  // Sets up the same obstacles for each pass. The order of the branches matters, for some numbers
  // meet two conditions: 16 is 5 modulo 11 and 1 modulo 5, and gets a directory. The expectations
  // below test in the same order.
  auto prepare = [&] {
    fs::remove_all(P("out"));
    fs::create_directory(P("out"));
    for (int i = 0; i < kMembers; ++i) {
      const fs::path at = P("out/" + members[i].name);
      if (i % 7 == 3) {
        // The link leads nowhere, so a check that follows links would take the name as free;
        // writing through it would create out/elsewhere.
        fs::create_symlink("elsewhere", at);
      } else if (i % 11 == 5) {
        fs::create_directory(at);
      } else if (i % 5 == 1) {
        WriteHostFile(at, "old");
      }
    }
  };
  // umask can be read only by setting it, so the old value is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  for (const bool keep : {false, true}) {
    prepare();
    std::vector<std::string> args = {"extract", "-v", "-d", "out", "t.qib"};
    if (keep) args.insert(args.begin() + 1, "-k");
    Outcome r = Quib(args);
    // Both passes fail: without -k because of the links, directories and damaged members, with -k
    // still because of the damaged member 103.
    EXPECT_EQ(r.code, 1);
    std::string out, err;
    for (int i = 0; i < kMembers; ++i) {
      const std::string target = "out/" + members[i].name;
      const bool exists = i % 7 == 3 || i % 11 == 5 || i % 5 == 1;
      // With -k an existing target is kept before its member's data counts, so the damage of
      // member 11 is reported only in the pass without -k.
      if (keep && exists) {
        err += "quib: " + target + ": exists, kept\n";
      } else if (i % 7 == 3) {
        err += "quib: " + target + ": is a symbolic link, not a regular file; nothing written\n";
      } else if (i % 11 == 5) {
        err += "quib: " + target + ": is a directory, not a regular file; nothing written\n";
      } else if (damaged(i)) {
        err += "quib: t.qib: " + members[i].name + ": Bad CRC, file is probably corrupted\n";
        // A damaged member must leave its target as it was: the old file of 11 is still there with
        // its old contents, and for 103 no file has appeared.
        EXPECT_EQ(fs::exists(P(target)), i == 11) << target;
        if (i == 11) {
          EXPECT_EQ(Get(target), "old");
        }
      } else {
        out += target + "\n";
        EXPECT_TRUE(Get(target) == members[i].data) << target;
        struct stat st;
        ASSERT_EQ(lstat(P(target).c_str(), &st), 0) << target;
        // The mode an ordinarily created file would have under this umask. A file written under a
        // private temporary mode and then renamed would fail here.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << target;
      }
    }
    EXPECT_EQ(r.out, out) << keep;
    EXPECT_EQ(r.err, err) << keep;
    if (keep) {
      EXPECT_EQ(Get("out/" + members[1].name), "old");
    }
    EXPECT_TRUE(fs::is_symlink(P("out/" + members[3].name)));
    // No name may begin with a dot, so a hidden temporary file left in the directory would be
    // noticed.
    for (const fs::directory_entry& e : fs::directory_iterator(P("out")))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

TEST_F(QuibTool, StoredPathsNeverWriteOutsideTheDirectory) {
  using archivetest::Member;
  // Only the last part of a stored path is used, whether it is separated by a backslash or a slash
  // and with or without a drive. For ".." no usable name remains, so that member is refused while
  // the three others are still written.
  Put("evil.qib", archivetest::ArchiveBytes(
                      {Member("..\\..\\ESCAPE.PAS", "up"), Member("C:\\ABS\\ROOTED.PAS", "abs"),
                       Member("/tmp/SLASH.PAS", "slash"), Member("..", "dots")}));
  // Three levels deep, so that "..\\..\\" from a/b/out would lead to a/ESCAPE.PAS, still inside
  // the test's directory, where the check below can see it.
  fs::create_directories(P("a/b/out"));
  fs::create_symlink(P("a"), P("a/b/out/LINKED.PAS"));
  Put("sym.qib", archivetest::ArchiveBytes({Member("LINKED.PAS", "over the link")}));
  Outcome r = Quib({"extract", "-d", "a/b/out", "evil.qib"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "quib: evil.qib: ..: not a safe file name\n");
  EXPECT_EQ(Get("a/b/out/ESCAPE.PAS"), "up");
  EXPECT_EQ(Get("a/b/out/ROOTED.PAS"), "abs");
  EXPECT_EQ(Get("a/b/out/SLASH.PAS"), "slash");
  EXPECT_FALSE(fs::exists(P("ESCAPE.PAS")));
  EXPECT_FALSE(fs::exists(P("a/ESCAPE.PAS")));
  // An existing symbolic link is neither written through nor replaced: only a regular file is.
  r = Quib({"extract", "-d", "a/b/out", "sym.qib"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "quib: a/b/out/LINKED.PAS: is a symbolic link, not a regular file; nothing written\n");
  EXPECT_TRUE(fs::is_symlink(P("a/b/out/LINKED.PAS")));
  EXPECT_TRUE(fs::is_directory(P("a")));
}

TEST_F(QuibTool, DeleteAndTitle) {
  for (const char* n : {"0059.pas", "0060.pas", "0061.txt"})
    Put(n, n);
  ASSERT_EQ(
      Quib({"add", "--title", "SOME TOPIC", "t.qib", "0059.pas", "0060.pas", "0061.txt"}).code, 0);
  const Bytes before = Get("t.qib");
  // One argument that matches nothing stops the whole delete, even though "*.pas" would match two
  // members. This differs from extract, which still delivers what it found.
  Outcome r = Quib({"delete", "t.qib", "*.pas", "9999.pas"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "quib: t.qib: 9999.pas: File not found\n");
  EXPECT_TRUE(Get("t.qib") == before);
  r = Quib({"delete", "t.qib", "*.pas"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Quib({"list", "t.qib"});
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1].substr(0, 8), "0061.TXT");
  EXPECT_EQ(lines[2], "Title: SOME TOPIC");
  EXPECT_EQ(lines[3], "Members: 1");

  r = Quib({"title", "t.qib"});
  EXPECT_EQ(r.out, "SOME TOPIC\n");
  ASSERT_EQ(Quib({"title", "t.qib", "OTHER TOPIC"}).code, 0);
  EXPECT_EQ(Quib({"title", "t.qib"}).out, "OTHER TOPIC\n");
  EXPECT_EQ(Lines(Quib({"list", "t.qib"}).out)[3], "Members: 1");
  EXPECT_EQ(Quib({"title", "t.qib", std::string(66, 'x')}).code, 2);

  // Deleting the last member leaves an archive without members, still usable.
  ASSERT_EQ(Quib({"delete", "t.qib", "0061.txt"}).code, 0);
  r = Quib({"list", "t.qib"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Heading, title and count, with no member line between them. After the next add there are four
  // lines again and the count stands at index 3.
  EXPECT_EQ(Lines(r.out).size(), 3u);
  EXPECT_EQ(Quib({"add", "t.qib", "0059.pas"}).code, 0);
  EXPECT_EQ(Lines(Quib({"list", "t.qib"}).out)[3], "Members: 1");
  EXPECT_EQ(Quib({"title", "t.qib"}).out, "OTHER TOPIC\n");
}

TEST_F(QuibTool, ErrorsNameTheFileAndUseTheStatusMessage) {
  Put("text.qib", "this is no archive at all, just some words");
  // A zero byte first, as in an archive without members, but more behind it.
  const Bytes zero("\0binary data, no archive", 25);
  Put("zero.bin", zero);
  Put("a.pas", "a");
  ASSERT_EQ(Quib({"add", "own.qib", "a.pas"}).code, 0);
  // Host names that the DOS view cannot tell apart; one with a letter beyond ASCII is shown
  // in code page 437 and found again.
  fs::create_directory(P("cs"));
  // Two files whose names differ only in case have the same upper-case name. The program cannot
  // tell which one is meant, so it must refuse instead of picking one.
  Put("cs/x.pas", "lower");
  Put("cs/X.PAS", "upper");
  Put("b\u00E4r.pas", "bear");
  const std::string alone = ": its upper-case DOS name does not lead to it alone\n";
  // Each case is one command line with its exit code and the exact text on the error stream. An
  // empty `err` means that the text is not checked, only the code.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"list", "missing.qib"}, 1, "quib: missing.qib: File not found\n"},
      {{"list", "text.qib"}, 1, "quib: text.qib: not an archive\n"},
      {{"test", "text.qib"}, 1, "quib: text.qib: not an archive\n"},
      {{"add", "text.qib", "a.pas"}, 1, "quib: text.qib: not an archive\n"},
      {{"add", "zero.bin", "a.pas"}, 1, "quib: zero.bin: not an archive\n"},
      {{"title", "zero.bin", "T"}, 1, "quib: zero.bin: not an archive\n"},
      {{"delete", "zero.bin", "*.*"}, 1, "quib: zero.bin: not an archive\n"},
      {{"install", "text.qib", "."}, 1, "quib: text.qib: not an archive\n"},
      {{"extract", "-d", "nodir", "own.qib"}, 1, "quib: nodir: no such directory\n"},
      {{"install", "own.qib", "nodir"}, 1, "quib: nodir: no such directory\n"},
      {{"extract", "-d", "a.pas", "own.qib"}, 1, "quib: a.pas: not a directory\n"},
      {{"install", "own.qib", "a.pas"}, 1, "quib: a.pas: not a directory\n"},
      {{"add", "t.qib", "missing.pas"}, 1, "quib: missing.pas: File not found\n"},
      {{"list", "nodir/x.qib"}, 1, "quib: nodir/x.qib: Path not found\n"},
      {{"list", "nodir/x.qib"}, 1, "quib: nodir/x.qib: Path not found\n"},
      {{"add", "own.qib", "./own.qib"}, 1, "quib: ./own.qib: is the archive itself\n"},
      {{"add", "t.qib", "cs/x.pas"}, 1, "quib: cs/x.pas" + alone},
      {{"add", "t.qib", "b\u00E4r.pas"}, 0, ""},
      {{"list"}, 2, "quib list: expects an ARCHIVE\nTry 'quib list --help'.\n"},
      {{"list", "--bogus", "x"}, 2, "quib list: unknown option --bogus\nTry 'quib list --help'.\n"},
      {{"extract", "-d"}, 2, "quib extract: option -d needs a value\nTry 'quib extract --help'.\n"},
      {{"frobnicate"}, 2, "quib: unknown command 'frobnicate'\nTry 'quib --help'.\n"},
      {{}, 2, ""},
  };
  for (const Case& c : cases) {
    Outcome r = Quib(c.args);
    EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args[0]);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // add, title, delete and install were pointed at these files, and a refused file must keep its
  // contents.
  EXPECT_EQ(Get("text.qib"), "this is no archive at all, just some words");
  EXPECT_EQ(Get("zero.bin"), zero);
}

// One condition reads the same in every command that meets it.
TEST_F(QuibTool, OneWordingForOneConditionAcrossCommands) {
  Put("a.pas", "a");
  Put("text.qib", "no archive at all");
  Put("p.manifest", "title: P\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ndate: 1997-11-01\n");
  fs::create_directory(P("d"));
  fs::create_directory(P("coll"));
  // The commands that read a FILE as an archive, and those that read it as another input.
  const std::vector<std::vector<std::string>> archiveReaders = {
      {"list", "FILE"},           {"test", "FILE"},        {"extract", "FILE"},
      {"title", "FILE"},          {"delete", "FILE", "X"}, {"installer", "FILE", "inst"},
      {"install", "FILE", "coll"}};
  const std::vector<std::vector<std::string>> otherReaders = {{"packet", "FILE", "o.qib"},
                                                              {"installer", "--show", "FILE"}};
  // Takes the first list by value, so the lists passed in stay as they are and can be combined
  // again for the next condition.
  auto join = [](std::vector<std::vector<std::string>> a,
                 const std::vector<std::vector<std::string>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // One way in which a file can be wrong and the commands that meet it. In the last case
  // p.manifest stands where an archive is expected, yet the missing directory is what must be
  // reported, so the directory is checked before the archive.
  struct Condition {
    std::string file, message;
    std::vector<std::vector<std::string>> commands;  // FILE stands for the file
  } conditions[] = {
      {"missing.qib", "File not found",
       join(join(archiveReaders, otherReaders), {{"add", "t.qib", "FILE"}})},
      {"d", "is a directory", join(join(archiveReaders, otherReaders), {{"add", "FILE", "a.pas"}})},
      {"text.qib", "not an archive", join(archiveReaders, {{"add", "FILE", "a.pas"}})},
      {"nowhere",
       "no such directory",
       {{"extract", "-d", "FILE", "p.manifest"}, {"install", "p.manifest", "FILE"}}},
  };
  for (const Condition& c : conditions) {
    // A copy of the arguments, because FILE is replaced in place.
    for (std::vector<std::string> args : c.commands) {
      for (std::string& a : args)
        if (a == "FILE") a = c.file;
      Outcome r = Quib(args);
      EXPECT_EQ(r.code, 1) << args[0] << " " << c.file;
      EXPECT_EQ(r.err, "quib: " + c.file + ": " + c.message + "\n") << args[0] << " " << c.file;
    }
  }
  // The commands that would have written these two files failed, so neither may exist.
  EXPECT_FALSE(fs::exists(P("inst")));
  EXPECT_FALSE(fs::exists(P("o.qib")));
}

TEST_F(QuibTool, EverySubcommandHasHelp) {
  for (const char* cmd : {"list", "test", "extract", "add", "delete", "title"}) {
    Outcome r = Quib({cmd, "--help"});
    EXPECT_EQ(r.code, 0) << cmd;
    EXPECT_EQ(r.out.rfind(std::string("Usage: quib ") + cmd, 0), 0u) << r.out;
    // No help line may be longer than 79 characters, so that a terminal of 80 columns does not
    // wrap it.
    for (const std::string& line : Lines(r.out))
      EXPECT_LE(line.size(), 79u) << cmd << ": " << line;
  }
  Outcome r = Quib({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("extract"), std::string::npos);
}

TEST_F(QuibTool, ListAndTestTakeSeveralArchivesWithOneSummaryAndTheWorstStatus) {
  Put("a.pas", "aaa");
  Put("b.pas", archivetest::TextBytes(5000));
  Put("c.pas", "ccc");
  ASSERT_EQ(Quib({"add", "one.qib", "a.pas"}).code, 0);
  ASSERT_EQ(Quib({"add", "two.qib", "b.pas", "c.pas"}).code, 0);
  Bytes damaged = Get("two.qib");
  // Byte 297 lies in the data of the first member, whose name also has five characters, so C.PAS
  // behind it stays whole.
  damaged[197 + 100] ^= 0x20;  // inside B.PAS's packed data
  Put("bad.qib", damaged);
  const std::string one = Quib({"list", "one.qib"}).out, two = Quib({"list", "two.qib"}).out;
  Outcome r = Quib({"list", "one.qib", "two.qib"});
  EXPECT_EQ(r.code, 0) << r.err;
  // With several archives the output is that of the single runs, each under its name, with an
  // empty line between them and one summary at the end.
  EXPECT_EQ(r.out, "one.qib:\n" + one + "\ntwo.qib:\n" + two + "\n2 archives, 3 members\n");
  r = Quib({"list", "one.qib", "missing.qib", "two.qib"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "quib: missing.qib: File not found\n");
  // The archive that could not be read is not among the 2 archives counted but is named apart, and
  // it alone makes the exit code 1.
  EXPECT_NE(r.out.find("\n2 archives, 3 members; 1 archive could not be read\n"), std::string::npos)
      << r.out;

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string summary;
  } cases[] = {
      {{"test", "one.qib", "two.qib"}, 0, "\n2 archives, 3 members: all sound\n"},
      {{"test", "one.qib", "bad.qib", "two.qib"},
       1,
       "\n3 archives, 5 members: 1 of 3 is not sound\n"},
      {{"test", "bad.qib", "bad.qib"}, 1, "\n2 archives, 4 members: 2 of 2 are not sound\n"},
      {{"test", "one.qib", "missing.qib", "two.qib"},
       1,
       "\n2 archives, 3 members: all sound; 1 archive could not be read\n"},
  };
  for (const Case& c : cases) {
    r = Quib(c.args);
    EXPECT_EQ(r.code, c.code) << c.summary;
    EXPECT_EQ(r.out.substr(0, c.args[1].size() + 2), c.args[1] + ":\n");
    // Compares the end of the output. The minimum keeps the start position from wrapping below
    // zero when the output is shorter than the summary, so such a case fails with a message and
    // not with an exception.
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.summary.size())), c.summary)
        << r.out;
  }
  r = Quib({"test", "one.qib", "bad.qib"});
  EXPECT_EQ(r.out,
            "one.qib:\nA.PAS: Ok\n\nbad.qib:\nB.PAS: Bad CRC, file is probably corrupted\n"
            "C.PAS: Ok\n\n2 archives, 3 members: 1 of 2 is not sound\n");
  EXPECT_EQ(r.err, "quib: bad.qib: 1 of 2 members damaged\n");
}

// '-' reads an archive or a manifest from standard input and writes a packet to standard
// output, byte for byte what the same command makes with files.
TEST_F(QuibTool, ADashIsStandardInputOrOutput) {
  Put("a.pas", "aaa\r\n");
  Put("b.pas", archivetest::TextBytes(3000));
  ASSERT_EQ(Quib({"add", "--title", "T", "t.qib", "a.pas", "b.pas"}).code, 0);
  Put("p.manifest", "title: P\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ndate: 1997-11-01\n");
  ASSERT_EQ(Quib({"packet", "p.manifest", "p.qib"}).code, 0);
  // Stays the input of each run until it is changed. The commands that name t.qib are started with
  // it too and have to give the same output.
  stdin_ = P("t.qib");
  struct Case {
    std::vector<std::string> dash, file;
  } cases[] = {
      {{"list", "-"}, {"list", "t.qib"}},
      {{"list", "-l", "-"}, {"list", "-l", "t.qib"}},
      {{"test", "-"}, {"test", "t.qib"}},
      {{"title", "-"}, {"title", "t.qib"}},
      {{"extract", "-p", "-", "B.PAS"}, {"extract", "-p", "t.qib", "B.PAS"}},
  };
  for (const Case& c : cases) {
    const Outcome dash = Quib(c.dash), file = Quib(c.file);
    EXPECT_EQ(dash.code, 0) << c.dash[0] << dash.err;
    EXPECT_EQ(dash.out, file.out) << c.dash[0];
  }
  EXPECT_TRUE(Quib({"extract", "-p", "-", "B.PAS"}).out == Get("b.pas"));
  for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{
           {"add", "-", "a.pas"}, {"delete", "-", "A.PAS"}, {"title", "-", "NEW"}}) {
    Outcome r = Quib(change);
    // A change would have to be written back, and standard input has no place for it, so all three
    // commands refuse it with the same words.
    EXPECT_EQ(r.code, 1) << change[0];
    EXPECT_EQ(r.err, "quib: -: an archive on standard input cannot be changed; name its file\n");
  }
  stdin_.clear();
  Outcome r = Quib({"packet", "p.manifest", "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out == Get("p.qib"));
  // The report goes to the error stream here, because standard output carries the packet itself
  // and must hold nothing else.
  EXPECT_EQ(r.err, "-: 1 member, title \"P\"\n");
  EXPECT_FALSE(fs::exists(P("-")));
  stdin_ = P("p.manifest");
  r = Quib({"packet", "-", "q.qib"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Get("q.qib") == Get("p.qib"));
  // Nothing of the copies is left behind in the temporary directory.
  stdin_ = P("t.qib");
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  // Quib() passes the environment on, so the run makes its copy of the input in this empty
  // directory, where anything left behind would show.
  setenv("TMPDIR", tmp.c_str(), 1);
  EXPECT_EQ(Quib({"list", "-"}).code, 0);
  unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(QuibTool, VersionAndHelpForEachCommand) {
  Outcome r = Quib({"--version"});
  EXPECT_EQ(r.code, 0);
  // regex_match has to cover the whole output, so the version line must be the only one.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("quib [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
  for (const char* cmd :
       {"list", "test", "extract", "add", "delete", "title", "packet", "installer", "install"}) {
    r = Quib({"help", cmd});
    EXPECT_EQ(r.code, 0) << cmd;
    EXPECT_EQ(r.out, Quib({cmd, "--help"}).out) << cmd;
  }
  EXPECT_EQ(Quib({"help"}).out, Quib({"--help"}).out);
  r = Quib({"help", "frobnicate"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "quib: unknown command 'frobnicate'\nTry 'quib --help'.\n");
}

// Output that cannot be written is an error, whatever the command wrote.
TEST_F(QuibTool, AWriteErrorOnStandardOutputIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Put("a.pas", "aaa");
  ASSERT_EQ(Quib({"add", "t.qib", "a.pas"}).code, 0);
  // Writes to /dev/full fail with "No space left on device". Buffered output may meet that only
  // when it is flushed at the end, so the program has to check the flush as well as the single
  // writes.
  stdout_ = "/dev/full";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"list", "t.qib"},
                                             {"test", "t.qib"},
                                             {"title", "t.qib"},
                                             {"extract", "-p", "t.qib"},
                                             {"--help"},
                                             {"--version"},
                                             {"list", "--help"}}) {
    Outcome r = Quib(args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.err, "quib: standard output: No space left on device\n") << args[0];
  }
}

// A manifest is UTF-8: its texts reach the packet in code page 437, and a character that code
// page 437 lacks is refused at its line, naming it.
TEST_F(QuibTool, APacketHoldsTheManifestsTextsInCodePage437) {
  Put("a.pas", "x\r\n");
  // 40 characters, but 80 bytes in UTF-8. They fill the subject field exactly once converted, so
  // the length has to be measured in code page 437 and not in the manifest's own bytes.
  const std::string fortyUmlauts = [] {
    std::string s;
    for (int i = 0; i < 40; ++i)
      s += "\u00FC";
    return s;
  }();
  Put("good.manifest",
      "title: \u00DCBER \u2591\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: " + fortyUmlauts +
          "\nauthor: Jos\u00E9\nkeywords: gr\u00FC\u00DFe\n" + "date: 1997-11-01\n");
  Outcome r = Quib({"packet", "good.manifest", "p.qib"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "p.qib: 1 member, title \"\u00DCBER \u2591\"\n");
  // Read with the archive library instead of quib list, because the listing converts the texts
  // back to UTF-8 and would hide the stored bytes. The library calls take no handle: they work on
  // the one open archive until CloseArchive().
  ASSERT_EQ(archive::OpenArchive((dir_ / "p.qib").string()), 0);
  archive::DirList list;
  archive::NameList all;
  archive::ReadDirectory(list, all);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.head->header.Subject(), std::string(40, '\x81'));
  EXPECT_EQ(list.head->header.Author(), "Jos\x82");
  // The literal is split because a hexadecimal escape takes in as many digits as follow: "\xE1e"
  // would be read as one number.
  EXPECT_EQ(list.head->header.Keywords(),
            "gr\x81\xE1"
            "e");
  archive::Trailer trailer;
  archive::ReadTrailer(trailer);
  EXPECT_EQ(trailer.Title(),
            "\x9A"
            "BER \xB0");
  archive::CloseArchive();
  EXPECT_NE(Quib({"list", "--full", "p.qib"}).out.find("Author:   Jos\u00E9\n"), std::string::npos);

  Put("bad.manifest",
      "title: T\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: \u4E2D\nauthor: Jos\xE9\n"
      "keywords: \u20AC\ndate: 1997-11-01\n");
  r = Quib({"packet", "bad.manifest", "q.qib"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "bad.manifest:5: 'subject' holds '\u4E2D' (U+4E2D), which code page 437 does not have\n"
            "bad.manifest:6: 'author' is not UTF-8 text\n"
            "bad.manifest:7: 'keywords' holds '\u20AC' (U+20AC), which code page 437 does not "
            "have\n");
  EXPECT_FALSE(fs::exists(P("q.qib")));
}

TEST_F(QuibTool, TextsAreCodePage437OnDiskAndUtf8OnTheTerminal) {
  Put("a.pas", "x");
  ASSERT_EQ(Quib({"add", "--subject", "Gr\u00FC\u00DFe \u2591", "t.qib", "a.pas"}).code, 0);
  ASSERT_EQ(archive::OpenArchive((dir_ / "t.qib").string()), 0);
  archive::DirList list;
  archive::NameList all;
  archive::ReadDirectory(list, all);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.head->header.Subject(),
            "Gr\x81\xE1"
            "e \xB0");
  archive::CloseArchive();
  EXPECT_NE(Quib({"list", "t.qib"}).out.find("Gr\u00FC\u00DFe \u2591"), std::string::npos);
  // Here the text comes from an option, so a character that the code page lacks is a usage error
  // with code 2; in a manifest it is 1.
  EXPECT_EQ(Quib({"add", "--subject", "\u4E2D", "t.qib", "a.pas"}).code, 2);
}

}  // namespace

// The grammar every command shares: bundled short options, values glued or apart, long
// options with '=', lhasa's one-letter commands, and a suggestion for a typing error.
TEST_F(QuibTool, OptionsAndCommandsReadAsTarAndLhasaReadThem) {
  Put("a.pas", "aaa");
  Put("-odd.pas", "odd");
  // What follows "--" is a file name even when it begins with a dash.
  ASSERT_EQ(Quib({"a", "t.qib", "a.pas", "--", "-odd.pas"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string written;  // a file the run writes in out/, "" for none
  } writes[] = {
      {{"extract", "-dout", "t.qib"}, "out/A.PAS"},
      {{"extract", "-d", "out", "t.qib"}, "out/A.PAS"},
      {{"extract", "-d=out", "t.qib"}, "out/A.PAS"},
      {{"extract", "--dir=out", "t.qib"}, "out/A.PAS"},
      {{"extract", "--dir", "out", "t.qib"}, "out/A.PAS"},
      {{"extract", "t.qib", "-dout"}, "out/A.PAS"},
      {{"x", "-dout", "t.qib", "--", "-odd.pas"}, "out/-ODD.PAS"},
      {{"e", "-vdout", "t.qib"}, "out/A.PAS"},
  };
  for (const Case& c : writes) {
    // Emptied before each case, so the file found afterwards was written by this very spelling of
    // the options.
    fs::remove_all(P("out"));
    fs::create_directory(P("out"));
    const Outcome r = Quib(c.args);
    EXPECT_EQ(r.code, 0) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_TRUE(fs::exists(P(c.written))) << c.args[0] << " " << c.args[1];
  }
  // Bundled flags: -kq keeps the file and says nothing, -kv keeps it and says so.
  Put("out/A.PAS", "mine");
  Outcome r = Quib({"x", "-kq", "-dout", "t.qib"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Get("out/A.PAS"), "mine");
  EXPECT_NE(Quib({"x", "-kv", "-dout", "t.qib"}).err, "");

  EXPECT_EQ(Quib({"l", "t.qib"}).out, Quib({"list", "t.qib"}).out);
  EXPECT_EQ(Quib({"v", "t.qib"}).out, Quib({"list", "--long", "t.qib"}).out);
  EXPECT_EQ(Quib({"t", "t.qib"}).out, Quib({"test", "t.qib"}).out);
  EXPECT_EQ(Quib({"d", "t.qib", "--", "-odd.pas"}).code, 0);
  EXPECT_EQ(Quib({"l", "t.qib"}).out.find("-ODD"), std::string::npos);
  EXPECT_EQ(Quib({"help", "x"}).out, Quib({"extract", "--help"}).out);

  // Command lines that must be refused with exactly this text. In a bundle only the letter at
  // fault is named: in -kz it is z, and in -kd the k is accepted while d finds no value behind it.
  // A flag given a value is refused too.
  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  } refusals[] = {
      {{"lst", "t.qib"},
       "quib: unknown command 'lst'\nDid you mean 'quib list'?\nTry 'quib --help'.\n"},
      {{"extrakt"},
       "quib: unknown command 'extrakt'\nDid you mean 'quib extract'?\nTry 'quib --help'.\n"},
      {{"list", "--lon", "t.qib"},
       "quib list: unknown option --lon (did you mean --long?)\nTry 'quib list --help'.\n"},
      {{"x", "--verbos", "t.qib"},
       "quib extract: unknown option --verbos (did you mean --verbose?)\n"
       "Try 'quib extract --help'.\n"},
      {{"x", "-kz", "t.qib"}, "quib extract: unknown option -z\nTry 'quib extract --help'.\n"},
      {{"x", "--keep=yes", "t.qib"},
       "quib extract: option --keep takes no value\nTry 'quib extract --help'.\n"},
      {{"x", "t.qib", "-kd"},
       "quib extract: option -d needs a value\nTry 'quib extract --help'.\n"},
  };
  for (const Refusal& c : refusals) {
    r = Quib(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
}

// A named output that is there must be a regular file: a device node (made here, where the
// test may make one), a FIFO, a link or a directory in its place is named for what it is and
// left as it was, nothing else written, by every command that writes a named file.
TEST_F(QuibTool, NamedOutputsAreRegularFilesOrAbsent) {
  Put("a.pas", "aaa\r\n");
  Put("p.manifest", "title: P\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ndate: 1997-11-01\n");
  ASSERT_EQ(Quib({"packet", "p.manifest", "p.qib"}).code, 0);
  Put("victim", "theirs");
  fs::create_directories(P("out"));
  // A kind of file that may be in the way: how the message names it, how to make it and which type
  // it must still have afterwards.
  struct Kind {
    const char* what;
    std::function<int(const std::string&)> make;
    fs::file_type type;
  } kinds[] = {
      {"a character device",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)); },
       fs::file_type::character},
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666); },
       fs::file_type::fifo},
      {"a symbolic link", [](const std::string& p) { return ::symlink("../victim", p.c_str()); },
       fs::file_type::symlink},
      {"a directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0777); },
       fs::file_type::directory},
  };
  // All three lead to out/A.PAS: two name it as the output, and the packet's one member is called
  // A.PAS.
  const std::vector<std::vector<std::string>> commands = {
      {"packet", "p.manifest", "out/A.PAS"},
      {"installer", "p.qib", "out/A.PAS"},
      {"extract", "-d", "out", "p.qib"},
  };
  for (const Kind& kind : kinds) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(kind.what) + ", " + command[0]);
      if (kind.make(P("out/A.PAS").string()) != 0) {
        std::cout << "[ NOTE ] cannot make " << kind.what << " here: " << std::strerror(errno)
                  << "\n";
        // What cannot be made for the first command cannot be made for the others either, so the
        // whole kind is left out.
        break;
      }
      const Outcome r = Quib(command);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, "quib: out/A.PAS: is " + std::string(kind.what) +
                           ", not a regular file; nothing written\n");
      // symlink_status looks at the link itself; status would follow it and report a regular file.
      EXPECT_EQ(fs::symlink_status(P("out/A.PAS")).type(), kind.type);
      EXPECT_EQ(Get("victim"), "theirs");
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(P("out")))
        left.push_back(e.path().filename());
      EXPECT_EQ(left, std::vector<std::string>{"A.PAS"});
      fs::remove_all(P("out/A.PAS"));
    }
  }
  // A new archive under a link that leads nowhere would be made where the link leads.
  fs::create_symlink("../nowhere/NEW.QIB", P("out/NEW.QIB"));
  const Outcome r = Quib({"add", "out/NEW.QIB", "a.pas"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "quib: out/NEW.QIB: is a symbolic link, not a regular file; nothing written\n");
  EXPECT_TRUE(fs::is_symlink(P("out/NEW.QIB")));
  EXPECT_FALSE(fs::exists(P("nowhere")));
}

// A topic file quib install may not write is named for what it is, its members are skipped,
// and the command fails; the other topic files are installed.
TEST_F(QuibTool, InstallIntoAReadOnlyTopicFileSaysSoAndFails) {
  Put("a.pas", "aaa\r\n");
  Put("b.pas", "bbb\r\n");
  Put("p.manifest",
      "title: P\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ndate: 1997-11-01\n\n"
      "file: b.pas\ntopic: CRT.QIB\nsubject: two\ndate: 1997-11-01\n");
  ASSERT_EQ(Quib({"packet", "p.manifest", "p.qib"}).code, 0);
  fs::create_directories(P("coll"));
  // Creates the topic file beforehand, so that install finds one it may not change. CRT.QIB does
  // not exist yet and is made by the run.
  ASSERT_EQ(Quib({"add", "coll/DOS.QIB", "b.pas"}).code, 0);
  fs::permissions(P("coll/DOS.QIB"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const Bytes before = Get("coll/DOS.QIB");
  // The run keeps whatever rights the test has. Root could write to the file in spite of its mode,
  // so the refusal is expected from the mode itself and the test needs no unprivileged run.
  const Outcome r = Quib({"install", "p.qib", "coll"});
  EXPECT_EQ(r.code, 1);
  // The path is the DOS view of coll/DOS.QIB, with dir_ as drive C:.
  EXPECT_EQ(r.err, "quib: p.qib: A.PAS skipped: C:\\COLL\\DOS.QIB is read-only\n");
  EXPECT_EQ(r.out, "added 1, already present 0, removed 0, skipped 1\n");
  EXPECT_TRUE(Get("coll/DOS.QIB") == before);
}

// Setting the title is a rewrite like every other change: a new file that takes the name
// when complete (a new inode, the old file whole until then), refused in a directory the
// user may not write to even when the archive itself is writable.
TEST_F(QuibTool, SettingTheTitleWritesANewArchiveAndRenamesIt) {
  Put("a.pas", "aaa");
  Put("b.pas", archivetest::TextBytes(3000));
  ASSERT_EQ(Quib({"add", "--title", "OLD", "t.qib", "a.pas", "b.pas"}).code, 0);
  const std::string members = Quib({"list", "t.qib"}).out;
  struct stat before {};
  ASSERT_EQ(stat(P("t.qib").c_str(), &before), 0);
  Outcome r = Quib({"title", "t.qib", "NEW TITLE"});
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat after {};
  ASSERT_EQ(stat(P("t.qib").c_str(), &after), 0);
  // The old file still exists while the new one is written, so the two cannot share an inode
  // number. An archive changed in place would keep its number and fail here.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(Quib({"title", "t.qib"}).out, "NEW TITLE\n");
  EXPECT_EQ(Quib({"test", "t.qib"}).code, 0);
  std::string expected = members;
  // "Title: OLD" has 10 characters. The rest of the listing must stay the same, members and count
  // included.
  expected.replace(expected.find("Title: OLD"), 10, "Title: NEW TITLE");
  EXPECT_EQ(Quib({"list", "t.qib"}).out, expected);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(")2("), std::string::npos) << e.path();

  fs::create_directory(P("ro"));
  fs::copy_file(P("t.qib"), P("ro/t.qib"));
  if (!ShareWithUnprivilegedRuns()) GTEST_SKIP() << unreachable_;
  // The archive itself is open to everyone, so only the directory can be the reason for the
  // refusal below.
  fs::permissions(P("ro/t.qib"), fs::perms::all);
  // A directory the run may not write to, whoever runs the test.
  fs::permissions(P("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  const Bytes old = Get("ro/t.qib");
  r = Quib({"title", "ro/t.qib", "CHANGED"}, 0, true);
  EXPECT_EQ(r.code, 1);
  // Only that something is said is checked here, not the wording.
  EXPECT_NE(r.err, "");
  EXPECT_EQ(Get("ro/t.qib"), old);
  // Without the right to write to the directory, an ordinary user could not delete its contents in
  // TearDown.
  fs::permissions(P("ro"), fs::perms::owner_all);
}

// An output in a device directory gets its work directory in TMPDIR, never beside it: the
// leftover of an ended run there, which the packet's work clears first, goes.
TEST_F(QuibTool, APacketIntoADeviceDirectoryWorksInTheTemporaryDirectory) {
  const fs::path devices = "/dev/shm";
  if (!fs::is_directory(devices) || access(devices.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "no writable " << devices;
  }
  Put("a.pas", "aaa\r\n");
  Put("p.manifest", "title: P\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ndate: 1997-11-01\n");
  // Provides the number of a process that has surely ended: the child exits at once and is
  // collected before its number is used in the name below.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::string leftover = "QIB00000.TMP";
  // Writes the process number in base 36 into places 7 down to 3, lowest digit last. For 1234 that
  // is 1234 % 36 = 10, 'A', then 34, 'Y', then zeros: QIB000YA.TMP.
  for (int i = 7, pid = child; i >= 3; --i, pid /= 36)
    leftover[static_cast<size_t>(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[pid % 36];
  Put("tmp/" + leftover + "/QIBWORK.TAG", "");
  // The unique name of the test's directory is part of the output's name, so that tests running at
  // the same time do not write to the same file in the shared directory.
  const fs::path out = devices / ("quib-tool-" + dir_.filename().string() + ".qib");
  const char* given = std::getenv("TMPDIR");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv. An
  // unset variable is kept apart from an empty one, so the old state can be restored exactly.
  const std::optional<std::string> kept = given ? std::optional<std::string>(given) : std::nullopt;
  setenv("TMPDIR", P("tmp").c_str(), 1);
  const Outcome r = Quib({"packet", "p.manifest", out.string()});
  if (kept) {
    setenv("TMPDIR", kept->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(r.code, 0) << r.err;
  // That the leftover is gone shows that the run did its work under TMPDIR, although its output
  // lies elsewhere.
  EXPECT_FALSE(fs::exists(P("tmp/" + leftover)));
  EXPECT_EQ(Quib({"test", out.string()}).code, 0);
  std::error_code ec;
  // The packet is outside dir_, so TearDown would leave it behind.
  fs::remove(out, ec);
}
