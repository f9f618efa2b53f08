// The reader's view of a collection: the topic files of a directory, the snippets of a topic
// file and the text of a snippet.  Everything here only reads, and every call opens the topic
// file it needs and closes it before it returns, so that an installer is never kept waiting
// and a topic file replaced in between is read afresh the next time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "catalog/collection.h"
#include "support/status.h"

namespace reader {

// One topic file of the directory.
struct Topic {
  catalog::TopicFile file;
  std::string name;            // as the directory lists it ("DOS.QIB")
  std::string title;           // the title the file carries, else its category's, else its name
  uint32_t count = 0;          // snippets found
  int64_t size = 0;            // bytes of the file
  uint32_t newest = 0;         // DOS date-time of its newest snippet (0: no snippet)
  support::Status status;      // kOk, or the archive status where reading stopped
  uint64_t textBytes = 0;      // the snippets' sizes together
  std::vector<uint32_t> keys;  // the snippets' keys
};

// One snippet of a topic file.
struct Snippet {
  uint32_t number = 0;  // 1-based place in the topic file
  catalog::Snippet fields;

  const std::string& Subject() const { return fields.subject; }
  const std::string& Author() const { return fields.author; }
  const std::string& Keywords() const { return fields.keywords; }
  uint32_t Size() const { return fields.size; }
  uint32_t DateTime() const { return uint32_t(fields.date) << 16 | fields.time; }
};

// The collection in DOS directory `dir`: its topic files (in name order), each read to the end.
// `status` is 0, or 3 when the directory cannot be read.
std::vector<Topic> ListTopics(std::string_view dir, support::Status& status);

// The snippets of a topic file in file order, read afresh (`read` keeps what the text reads
// need).  Returns 0, or the status where the walk stopped: `snippets` then holds what precedes
// the damage.
support::Status ReadSnippets(const Topic& topic, catalog::Topic& read,
                             std::vector<Snippet>& snippets);

// The unpacked bytes of a snippet as stored (code page 437); a topic file replaced since it was
// read is searched for the snippet again.  Returns 0 or the status.
support::Status ReadSnippetText(const catalog::Topic& read, const Snippet& snippet,
                                std::string& bytes);

// The text a reader shows of a snippet's bytes: up to the first 1Ah, as text files end.
std::string_view ShownText(std::string_view bytes);

// Sort orders of the SORT setting: 0 number, 1 author, 2 subject, 3 date.
void SortSnippets(std::vector<const Snippet*>& order, int mode);

// "YYYY-MM-DD" of a DOS date-time (the date in the high word); "" for 0.
std::string DateText(uint32_t dosDateTime);
// The words a user reads a message by, for an archive status.
std::string StatusText(support::Status status);

}  // namespace reader
