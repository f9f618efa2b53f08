// Whole-screen checks: the headless screen's dump (characters as UTF-8, then attributes in hex,
// one line a row) compared with a text checked in beside the tests, screens/NAME.txt.  On a
// difference the failure lists each differing line, expected above actual, with the differing
// cells marked.  With QUIB_UPDATE_SCREENS=1 in the environment the check writes the current
// screen to the file instead (and passes), so that an intended change of a screen is one run
// and a review of the diff.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quibtest {

enum class ScreenParts {
  kCharactersAndAttributes,  // the whole dump
  kCharacters,               // only the character rows, where the colours are not the point
};

// The screen as the checked-in texts hold it.
std::string ScreenText(ScreenParts parts);

// Whether the screen matches `dir`/NAME.txt; the message says how it does not.
::testing::AssertionResult ScreenMatches(const std::filesystem::path& dir, const std::string& name,
                                         ScreenParts parts);
// The same for a screen taken earlier with ScreenText (one seen in the middle of a call).
::testing::AssertionResult ScreenTextMatches(const std::filesystem::path& dir,
                                             const std::string& name, const std::string& actual);

}  // namespace quibtest

// The screens of a test binary live in the folder its CMakeLists.txt names as QUIB_SCREENS_DIR.
#define EXPECT_SCREEN(name)                                       \
  EXPECT_TRUE(::quibtest::ScreenMatches(QUIB_SCREENS_DIR, (name), \
                                        ::quibtest::ScreenParts::kCharactersAndAttributes))
#define EXPECT_SCREEN_TEXT(name, text) \
  EXPECT_TRUE(::quibtest::ScreenTextMatches(QUIB_SCREENS_DIR, (name), (text)))
#define EXPECT_SCREEN_CHARACTERS(name) \
  EXPECT_TRUE(                         \
      ::quibtest::ScreenMatches(QUIB_SCREENS_DIR, (name), ::quibtest::ScreenParts::kCharacters))
