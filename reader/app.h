// The reader program: start-up, where the collection is, the page loop and the ending.
#pragma once

#include <functional>
#include <string>

namespace reader {

struct ReaderOptions {
  std::string dir;  // the DIR argument (a host or DOS path), or empty
  // For tests: the headless screen of this size, keys from the type-ahead, and a call after
  // every frame is drawn (before the next key is read).
  bool headless = false;
  int rows = 25, cols = 80;
  std::string keys;         // put into the type-ahead once the keyboard has started
  bool indexFirst = false;  // the words table brought up to date before the first frame
  std::function<void()> onFrame;
};

// Runs the reader in the terminal; returns the exit code (0, or 1 without a terminal).
int RunReader(const ReaderOptions& options);

// The collection directory to open, in this order: `dir`, QUIBDIR from the settings file, the
// QUIB variable, ~/quib; the first that holds a topic file.  Empty when none does; `offer` is
// then the first of them that exists, for the path prompt.
std::string FindCollection(const std::string& dir, bool settingsRead, std::string& offer);

// A path as the user gives it (a host path or a DOS path) as a full DOS path; "" when it lies
// on no drive and no drive can be given to it.
std::string DosDirectory(const std::string& path);

}  // namespace reader
