/*
 * Takes the screen as text and compares it byte for byte with the expected file, or writes that
 * file when regenerating. Only after a mismatch are the texts split into lines, and differing
 * lines into characters, to build the failure message. The environment is read at each check, so
 * nothing is kept between calls.
 */
#include "tests/common/screen_text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/screen.h"

namespace quibtest {

namespace {

// A final newline adds no empty line, so "a" and "a\n" both give one line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The line split into characters, a UTF-8 sequence being one.
std::vector<std::string> Characters(const std::string& line) {
  std::vector<std::string> out;
  for (char c : line) {
    // UTF-8 continuation bytes have the form 10xxxxxx. In C3 A9 the second byte masks to 80 and
    // joins the first, so the pair takes one column in the marks.
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (continuation && !out.empty()) {
      out.back() += c;
    } else {
      out.emplace_back(1, c);
    }
  }
  return out;
}

// A line of blanks with '^' under each character where the two lines differ.
std::string Marks(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = Characters(expected), b = Characters(actual);
  std::string marks;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    // Characters past the end of the shorter line count as different: "abc" against "abXY" gives
    // two blanks and "^^".
    const bool same = i < a.size() && i < b.size() && a[i] == b[i];
    marks += same ? ' ' : '^';
  }
  return marks;
}

std::string Differences(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = Lines(expected), got = Lines(actual);
  std::ostringstream out;
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "(no line)";
    const std::string g = i < got.size() ? got[i] : "(no line)";
    if (w == g) continue;
    // The two labels and the blank prefix are all nine characters wide, which keeps each mark
    // under its character.
    out << "expected " << w << "\n"
        << "actual   " << g << "\n"
        << "         " << Marks(w, g) << "\n";
  }
  return out.str();
}

std::string ReadFile(const std::filesystem::path& p, bool& found) {
  std::ifstream in(p, std::ios::binary);
  // Tells a missing file from an empty one, as both give an empty string.
  found = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Regenerating() {
  const char* value = std::getenv("QUIB_UPDATE_SCREENS");
  return value != nullptr && std::string(value) == "1";
}

}  // namespace

std::string ScreenText(ScreenParts parts) {
  const std::string dump = platform::DumpScreen();
  if (parts == ScreenParts::kCharactersAndAttributes) return dump;
  std::string text;
  const std::vector<std::string> lines = Lines(dump);
  // The character rows come first in the dump, so its first ScreenRows() lines leave the
  // attributes out. Lines removed the newlines, and they are put back here.
  for (int row = 0; row < platform::ScreenRows(); ++row)
    text += lines[size_t(row)] + "\n";
  return text;
}

::testing::AssertionResult ScreenMatches(const std::filesystem::path& dir, const std::string& name,
                                         ScreenParts parts) {
  return ScreenTextMatches(dir, name, ScreenText(parts));
}

::testing::AssertionResult ScreenTextMatches(const std::filesystem::path& dir,
                                             const std::string& name, const std::string& actual) {
  const std::filesystem::path file = dir / (name + ".txt");
  // Decided before reading, so a file that does not exist yet can be created.
  if (Regenerating()) {
    // The temporary stream closes at the end of this statement, so the text is flushed before
    // success is reported.
    std::ofstream(file, std::ios::binary) << actual;
    return ::testing::AssertionSuccess() << "wrote " << file;
  }
  bool found = false;
  const std::string expected = ReadFile(file, found);
  if (!found) {
    return ::testing::AssertionFailure()
           << file << " is missing (QUIB_UPDATE_SCREENS=1 writes it); the screen is:\n"
           << actual;
  }
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from " << file << ":\n"
                                       << Differences(expected, actual);
}

}  // namespace quibtest
