// Every test program runs with a home of its own: HOME and the XDG config, state and cache
// directories point into a fresh temporary directory, removed when the program ends.  The
// programs under test keep settings, history and search tables there, so a test never reads
// what another test (or the user running the suite) left in the real home, and never writes
// into it.  CTest runs each test case as a program of its own, so each case gets a clean home.
//
// Linked into every test program by tests/CMakeLists.txt; a fixture that sets these variables
// itself still wins for its own test.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class PrivateHome {
 public:
  PrivateHome() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    std::string pattern = (ec ? fs::path("/tmp") : temp) / "quib-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    owner_ = ::getpid();
    Point("HOME", root_);
    Point("XDG_CONFIG_HOME", root_ / ".config");
    Point("XDG_STATE_HOME", root_ / ".local" / "state");
    Point("XDG_CACHE_HOME", root_ / ".cache");
  }
  ~PrivateHome() {
    // A forked child that ends through exit() must not take its parent's home away.
    if (root_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  static void Point(const char* variable, const fs::path& dir) {
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    ::setenv(variable, dir.c_str(), 1);
  }

  fs::path root_;
  pid_t owner_ = 0;
};

const PrivateHome g_private_home;

}  // namespace
