// A small collection made the way a user's is, with `quib packet` and `quib install`, for the
// browser view's tests: ordinary snippets beside hostile ones (markup in every field and in the
// text, code-page-437 bytes).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/shell.h"

namespace servetest {

namespace fs = std::filesystem;

inline constexpr const char* kHostileSubject = "<script>alert('s')</script>&\"q\"";
inline constexpr const char* kHostileAuthor = "Eve <img src=x onerror=alert(1)>";

// The snippets' texts (code page 437 where it matters).
inline const std::string kPascalText =
    "{ DOSVER.PAS - the DOS version }\r\n"
    "uses Dos;\r\n"
    "var V: Word;\r\n"
    "begin\r\n"
    "  V := DosVersion; { int 21h }\r\n"
    "  WriteLn('DOS ', Lo(V), '.', Hi(V), #13#10);\r\n"
    "end.\r\n";
inline const std::string kHostileText =
    "</code></pre><script>alert('text')</script>\r\n"
    "{ \xC9\xCD\xCD\xBB box } x := $FF; \x01\r\n"
    "<!-- & -->\r\n";

class Collection {
 public:
  // Makes the collection in a new temporary directory; `quib` is the program.
  void Make(const std::string& quib) {
    std::string tmpl = (fs::temp_directory_path() / "quib-serve-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "QUIB");
    Write("src/dosver.pas", kPascalText);
    Write("src/hostile.pas", kHostileText);
    Write("src/other.c", "#include <dos.h>\nint main(void) { return 0; } /* dos */\n");
    Write("src/plain.txt", "int 21h is the DOS call\n");
    Write("p.manifest",
          "title: SERVE TEST\n\n"
          "file: src/dosver.pas\ntopic: DOS.QIB\nsubject: Get the DOS version\n"
          "author: Ann Example\nkeywords: DOS,VERSION\ndate: 1996-03-01 10:00:00\nkey: 00000060\n\n"
          "file: src/hostile.pas\ntopic: DOS.QIB\nsubject: " +
              std::string(kHostileSubject) + "\nauthor: " + kHostileAuthor +
              "\ndate: 1994-01-02 10:00:00\nkey: 00000061\n\n"
              "file: src/other.c\ntopic: DOS.QIB\nsubject: A C program\n"
              "author: Bob Sample\ndate: 1997-05-06 10:00:00\nkey: 00000062\n\n"
              "file: src/plain.txt\ntopic: MATH.QIB\nsubject: Plain words, \xC3\xA9t\xC3\xA9\n"
              "author: Carol Demo\ndate: 1995-01-01 10:00:00\n");
    std::string out;
    const std::string run =
        "cd " + quibtest::ShellQuote(root_.string()) + " && " + quibtest::ShellQuote(quib);
    ASSERT_EQ(quibtest::RunShell(run + " packet p.manifest p.qib 2>&1", out), 0) << out;
    ASSERT_EQ(quibtest::RunShell(run + " install p.qib QUIB 2>&1", out), 0) << out;
  }
  void Remove() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  fs::path Dir() const { return root_ / "QUIB"; }
  fs::path Root() const { return root_; }

 private:
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  fs::path root_;
};

}  // namespace servetest
