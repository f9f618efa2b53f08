// quib index [DIR]
#include <cstdio>

#include "tools/commands.h"
#include "tools/tool.h"
#include "tools/tool_words.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib index [-q] [DIR]\n"
    "Builds or refreshes the words table of the snippet collection in DIR (default:\n"
    "the current directory), which quib search and the reader search: every topic\n"
    "file added or changed since the last run is read again, every one removed is\n"
    "forgotten.  The table lives in $XDG_CACHE_HOME/quib (~/.cache/quib), one file\n"
    "per collection directory; one that is damaged or of another version is made\n"
    "anew.  A long run shows a progress line on standard error when it is a\n"
    "terminal; the summary goes to standard output.\n"
    "\n"
    "  -q, --quiet    no progress and no summary: only errors\n";

}  // namespace

ExitCode CmdIndex(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("index", kHelp, argc, argv, {{"-q,--quiet", false}}, args))
    return *end;
  if (args.positional.size() > 1) return UsageError("index", "expects at most one DIR");
  const bool quiet = args.Has("-q");
  const std::string dir = args.positional.empty() ? "." : args.positional[0];
  catalog::Collection collection;
  search::Index index;
  search::RefreshSummary s;
  if (Ending end = OpenWords("index", dir, quiet, kExitArchiveError, collection, index, s)) {
    return *end;
  }
  if (!quiet) {
    const std::string where = index.InMemory() ? "in memory" : index.Directory();
    std::printf("indexed %s (%s), removed %zu, unchanged %zu: %s\n",
                CountOf(s.topicsIndexed, "topic file").c_str(),
                CountOf(s.snippetsIndexed, "snippet").c_str(), s.topicsRemoved, s.topicsUnchanged,
                where.c_str());
  }
  return FinishOutput(kExitOk);
}

}  // namespace tools
