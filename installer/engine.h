// The installation run without the screen: obsolete-snippet removal, the install pass and the
// transfer of one snippet into its topic file.
//
// Whoever shows the run (the installer's progress window, or the plain progress line of
// `quib install`) implements PassReporter.  Every archive failure that ends the run goes to
// PassReporter::Fatal; the interactive installer's Fatal shows the message box and ends the
// program, another reporter may return, and the operation then returns the status to its caller
// (0 = go on).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/holder.h"
#include "support/timers.h"

namespace installer {

class PassReporter {
 public:
  virtual ~PassReporter() = default;
  // Obsolete removal begins.
  virtual void ObsoleteNotice() {}
  // A packet member is visited: `counter` of `total`.
  virtual void MemberVisited(uint16_t counter, uint32_t total, const archive::DirEntry& entry) {
    (void)counter, (void)total, (void)entry;
  }
  // The elapsed-time line is to be refreshed.
  virtual void TimeLine() {}
  // Asked between members: true stops the pass (the interactive run looks for a waiting Esc).
  virtual bool StopRequested() { return false; }
  // A non-zero archive status that ends the run.
  virtual void Fatal(uint16_t status) = 0;
};

// --- the obsolete-snippet table ---

inline constexpr int kObsoleteSlots = 20;
struct ObsoleteSlot {
  std::string topicFile;  // blank: the slot is empty
  uint32_t key = 0;
};
// The ten snippets this packet supersedes, in slot order.
struct ObsoleteRow {
  std::string_view topicFile;
  uint32_t key;
};
const std::array<ObsoleteRow, 10>& ObsoleteRows();

void ClearObsoleteTable();
// Stores one table row; a slot outside 1..20 is ignored.
void SetObsolete(int slot, uint32_t key, std::string_view topicFile);
const ObsoleteSlot& ObsoleteAt(int slot);  // 1..20

// --- results of a run ---

struct PassCounts {
  uint32_t visited = 0;  // members visited by the pass
  uint32_t added = 0;    // added to their topic files
  uint32_t present = 0;  // their snippet key was already in the topic file
  uint32_t skipped = 0;  // not written: the target is no archive, unreadable or no plain name
  uint32_t removed = 0;  // obsolete snippets removed
  bool stopped = false;  // the pass ended early (Esc)
};

// --- the run's state: reporter, list holder, text buffer, counters ---

// Starts a run: the reporter every operation reports to (it must outlive the run), the second
// list holder (sort mode 0) and the cleared obsolete table.  The counts start at 0.
void BeginRun(PassReporter& reporter);
// Ends a run: releases the second list holder and the text buffer, and forgets the reporter.
void EndRun();
const PassCounts& Counts();
uint16_t MemberCounter();
support::Timer& ElapsedTimer();

// --- snippet transfer ---

// True when the file has the start of a method magic ("-qb") at offset 2.  The file is opened
// for reading and writing, so a read-only file is no archive here.
bool IsArchive(std::string_view path);

// How a packet member relates to its target topic file.
enum class Presence {
  Absent,     // to be added
  KeyFound,   // a member with the same snippet key is there
  NotTarget,  // a file that is not an archive, or unusable: never written into
};
// The presence test of the current packet entry against a target path.  `fatal` receives a
// non-zero status that ended the test (already handed to the reporter).
Presence CheckPresence(std::string_view targetPath, uint16_t& fatal);
bool SnippetPresent(std::string_view targetPath);

// Sets the packet entry the next ExtractToBuffer / AddSnippet works on.
void SetCurrentEntry(const archive::DirEntry* entry);
// Unpacks the entry's member from the open data file into the text buffer and ends the text
// with a byte 26 unless its last byte is one.  The text is the buffer up to and including its
// first byte 26.  Returns 0 or the status handed to the reporter.
uint16_t ExtractToBuffer(const archive::DirEntry& entry);
// The text ExtractToBuffer left (up to and including the first byte 26).
std::string_view BufferText();
// Adds the buffered text as a new member of the topic file at the target path, creating or
// titling the topic file as needed.  Returns 0 or the status handed to the reporter.
uint16_t AddSnippet(std::string_view targetPath);
// The header-fill hook: copies date, time, attributes, snippet key, target topic file,
// subject, author and keywords of the saved packet header into the header being built.
void FillMemberHeader(archive::MemberHeader& header);

// "0060.PAS": the number in decimal, at least four digits.
std::string NumberedName(uint32_t number);
// The first of count, count + 1, ... whose numbered name no member in `names` carries (the
// names compared as the archive library compares member names, case-blind).
uint32_t FreeMemberNumber(uint32_t count, const std::vector<std::string>& names);
// A target topic file name from a packet is used only when it is one plain file name: not
// empty, no drive, no directory, no wildcard, no control character, not made of dots alone.
bool PlainTopicName(std::string_view name);
// The target path of a topic file in the archive directory: JoinPath, upper case.  Empty when
// the topic name is not plain (the pass skips the member) or the path does not fit a DOS path
// (the pass and the removal stop with status 3).
std::string TargetPath(std::string_view archiveDir, std::string_view topicFile);

// --- obsolete-snippet removal ---

// Removes the first member with the key from the topic file at the path; another member of
// the same name stays.  Returns 0 or the status handed to the reporter.
uint16_t RemoveSnippet(std::string_view path, uint32_t key);
// Fills the table and removes every listed snippet from the archive directory.
uint16_t RemoveObsolete(std::string_view archiveDir);

// --- the install pass ---

// The progress line: the counter padded to 4, then topic file, a blank and subject padded to 58.
std::string ProgressLine(uint16_t counter, std::string_view topicFile, std::string_view subject);
// "Time : MM:SS".
std::string TimeLineText(const support::Timer& timer);

// Walks the packet list and transfers every member whose key is not yet in its topic file.
// The member counter must have been set to 0 (ResetMemberCounter) and the obsolete snippets
// removed.  Returns 0, or the status handed to the reporter.
uint16_t RunInstallPass(std::string_view archiveDir, const archive::DirList& packet,
                        std::string_view dataFilePath);
void ResetMemberCounter();

}  // namespace installer
