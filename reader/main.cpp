// quibread: the reader of a QUIB snippet collection.
#include <cstdio>
#include <string_view>

#include "platform/env.h"
#include "platform/runtime.h"
#include "reader/app.h"

namespace {

constexpr const char* kHelp =
    "Usage: quibread [--help | --version] [DIR]\n"
    "The reader of a QUIB snippet collection: browse its topic files, read, find,\n"
    "extract, copy and print its snippets in a terminal of at least 80 x 25.\n"
    "The collection is DIR, else QUIBDIR of READER.INI, else $QUIB, else ~/quib;\n"
    "when none holds a topic file (*.QIB) the reader asks for the directory.\n"
    "F1 shows the keys of every screen.  See quibread(1).\n";

}  // namespace

// Arguments are taken in order and the first decisive one ends the run: "DIR --help" prints the
// help, while "-x --help" stops at -x with exit code 2.
int main(int argc, char** argv) {
  reader::ReaderOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("quibread %s\n", QUIB_VERSION);
      return 0;
    }
    if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "quibread: unknown option '%s' (see quibread --help)\n", argv[i]);
      return 2;
    }
    // An empty argument leaves dir empty, so it counts as no directory and a real one may still
    // follow.
    if (!options.dir.empty()) {
      std::fputs("quibread: one directory at most (see quibread --help)\n", stderr);
      return 2;
    }
    options.dir = argv[i];
  }
  // Must come before RunReader: the search for READER.INI beside the program derives its directory
  // from this path.
  platform::SetProgramPath(argv[0]);
  platform::Halt(reader::RunReader(options));
}
