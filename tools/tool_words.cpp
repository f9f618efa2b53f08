/*
 * Brings a directory's words table up to date for a command. The first step that fails is reported
 * and ends the work with the caller's exit code. One notice string serves both the open and the
 * refresh.
 */
#include "tools/tool_words.h"

#include <cstdio>

#include "tools/tool.h"

namespace tools {

namespace {

// Rounds to the nearest million bytes: 1,499,999 gives 1 MB and 499,999 gives 0 MB.
std::string Megabytes(uint64_t bytes) {
  return std::to_string((bytes + 500'000) / 1'000'000) + " MB";
}

void Notice(const char* command, const std::string& notice) {
  if (!notice.empty()) std::fprintf(stderr, "quib %s: %s\n", command, notice.c_str());
}

}  // namespace

Ending OpenWords(const char* command, const std::string& dir, bool quiet, ExitCode failCode,
                 catalog::Collection& collection, search::Index& index,
                 search::RefreshSummary& summary) {
  if (CheckDirectory(dir)) return failCode;
  if (collection.Open(dir) != 0) {
    ReportFileError(dir, "no DOS path can name this directory");
    return failCode;
  }
  std::string notice, error;
  if (!index.Open(collection, notice, error)) {
    ReportFileError(dir, "the words table: " + error);
    return failCode;
  }
  if (!quiet) Notice(command, notice);
  ProgressLine line(!quiet);
  const auto show = [&line](const search::Progress& p) {
    line.Show("indexing " + std::to_string(p.topicsDone) + "/" + std::to_string(p.topicsTotal) +
              " topic files, " + Megabytes(p.bytesDone) + " of " + Megabytes(p.bytesTotal) + " (" +
              ToTerminal(p.topic) + ")");
  };
  // Emptied so that a notice from Open, dealt with above, cannot appear a second time.
  notice.clear();
  const bool ok = index.Refresh(show, nullptr, summary, notice, error);
  // The progress line has to go before a notice or an error is written.
  line.Clear();
  if (!quiet) Notice(command, notice);
  if (!ok) {
    ReportFileError(dir, error);
    return failCode;
  }
  return kGoOn;
}

}  // namespace tools
