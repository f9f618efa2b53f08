// The installation run without the screen: obsolete-snippet removal and the install pass as one
// call, RunInstall, over the helpers that decide names and targets.
//
// Whoever shows the run (the installer's progress window, the plain progress line of
// `quib install`, a test's recorder) implements PassReporter: the run reports values (the
// counter, the member, the status) and each front end makes its own texts of them.  Every
// archive failure that ends the run goes to PassReporter::Fatal and the run then returns the
// status in its outcome: the program decides what that means for its exit code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/pack_pool.h"
#include "installer/obsolete.h"

namespace installer {

class PassReporter {
 public:
  virtual ~PassReporter() = default;
  // Obsolete removal begins.
  virtual void ObsoleteNotice() {}
  // A packet member is visited: `counter` of `total`.
  virtual void MemberVisited(uint32_t counter, uint32_t total, const archive::DirEntry& entry) {
    (void)counter, (void)total, (void)entry;
  }
  // The elapsed-time line is to be refreshed.
  virtual void TimeLine() {}
  // Asked between members: true stops the pass (the interactive run looks for a waiting Esc).
  virtual bool StopRequested() { return false; }
  // A non-zero archive status that ends the run; the run returns it once this has returned.
  virtual void Fatal(support::Status status) = 0;
  // The run did not start: another update holds the collection ("another update is running
  // on C:\QUIB (process 123)").  The run returns Status::kUpdateRunning once this has returned.
  virtual void Refused(std::string_view message) = 0;
  // A visited member is not installed, and why: its topic file is a link, no regular file, no
  // archive or no plain name, or the member is larger than a snippet may be.
  virtual void MemberSkipped(const archive::DirEntry& entry, std::string_view why) {
    (void)entry, (void)why;
  }
  // A topic file the run changed could not be written, and the archive status of its rewrite
  // (9910 when its name no longer led to the file the run had read; nothing was written then).
  // It keeps its old contents; the other topic files are still written, and the run ends with
  // the first such status (given to Fatal after the last write).
  virtual void TopicNotWritten(std::string_view path, support::Status status) {
    (void)path, (void)status;
  }
};

// The largest member the pass installs: a larger one is skipped (and reported).
inline constexpr uint32_t kMaxSnippetBytes = uint32_t{256} << 20;

// --- the run ---

struct PassCounts {
  uint32_t visited = 0;  // members visited by the pass
  uint32_t added = 0;    // added to their topic files
  uint32_t present = 0;  // their snippet key was already in the topic file
  uint32_t skipped = 0;  // not written: the target is no archive, unreadable or no plain name
  uint32_t removed = 0;  // obsolete snippets removed
  // Topic files that are there but could not be opened to be written (read-only, no
  // permission, unreadable): their members are skipped.
  uint32_t unwritable = 0;
  bool stopped = false;  // the pass ended early (StopRequested)
};

struct InstallOutcome {
  support::Status status;  // kOk, or the archive status that ended the run (given to Fatal)
  PassCounts counts;
};

// The packet to install: its directory list, in the order the pass visits it, and the data
// file that holds the members.
struct PacketSource {
  const archive::DirList& directory;
  std::string_view dataFilePath;
};

// The whole installation into the archive directory, as one writer: the leftovers of
// interrupted runs are cleared from the current directory (RemoveStalePrivateDirectories), the
// collection is locked (a run that finds it locked changes nothing and is refused), and every
// target path is checked to fit before anything changes.  Then the obsolete removal of every row of
// `obsolete` (at most kObsoleteSlots of them, blank topic files skipped), then the install
// pass over the packet, which transfers every member whose snippet key is not yet in its
// topic file.  Members are decided one by one in packet order, each reported before its work;
// every topic file they touch is then written in one rewrite (at the end, at a stop, and before
// a failure is reported), byte for byte what adding them one by one would leave.  The removal
// likewise rewrites each topic file once.  A topic file whose rewrite fails keeps its old
// contents; the others keep what was written.  Never changes the current directory.  Status 0
// after a completed pass and after a stop.
// The members are unpacked and packed by `packWorkers` threads beside the pass (0: each as it
// is decided), one for each core by default, within the memory `budget`; the files written are
// the same for any number and any budget.
inline constexpr unsigned kMachinePackWorkers = ~0u;
InstallOutcome RunInstall(const PacketSource& packet, std::string_view archiveDir,
                          ObsoleteTable obsolete, PassReporter& reporter,
                          unsigned packWorkers = kMachinePackWorkers,
                          archive::PackBudget budget = {});

// --- snippet transfer ---

// True when the file has the start of a method magic ("-qb") at offset 2.  The file is opened
// for reading and writing, so a read-only file is no archive here.  (The run itself asks this
// of the topic file it holds open, and tells a file it may not write from one that is no
// archive.)
bool IsArchive(std::string_view path);

// "0060.PAS": the number in decimal, at least four digits.
std::string NumberedName(uint32_t number);
// The first of count, count + 1, ... whose numbered name no member in `names` carries (the
// names compared as the archive library compares member names, case-blind).
uint32_t FreeMemberNumber(uint32_t count, const std::vector<std::string>& names);
// The file a topic name stands for inside the archive directory, as JoinPath reduces it:
// trimmed, '/' read as '\', a name with '.' or ':' cut to its name and extension (so that a
// drive or directory part never leads out of the directory), one leading '\' dropped.
std::string TopicFileInDirectory(std::string_view topicFile);
// A target topic file name from a packet is used unless what it stands for cannot be a file
// name: empty, a wildcard, a control character, made of dots and blanks alone, or named like
// a rewrite's temporary file (NAME.)1(, NAME.)2().
bool PlainTopicName(std::string_view name);
// The target path of a topic file in the archive directory: JoinPath, upper case, with ".LZH"
// after a name without extension (the file the archive library creates for it).  Empty when
// the topic name is not plain (the pass skips the member) or the path does not fit a DOS path
// (the pass and the removal stop with status 3).
std::string TargetPath(std::string_view archiveDir, std::string_view topicFile);
// The title a topic file created or retitled for the topic name gets: CategoryTitle of the
// path it joins to, before ".LZH" is added (ANSI gives "ANSI CONTROL & OUTPUT").
std::string TargetTitle(std::string_view topicFile);

}  // namespace installer
