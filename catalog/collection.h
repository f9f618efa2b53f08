// A collection seen from outside the installer: the topic files of a directory, the header
// fields of their snippets and the snippets' texts, read and never changed.
//
// Nothing here holds an archive open or locked longer than one read: every call opens the
// topic file, reads what it asked for and closes it, so that an installer is never kept
// waiting.  A Collection is opened once (on one thread: it may give the directory a private
// drive of the DOS view); after that any number of threads read it at the same time, each
// through a TopicReader of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "platform/dosfs.h"
#include "support/status.h"

namespace archive {
class Archive;
}

namespace catalog {

// One topic file of a collection directory: a file named *.QIB (in any case), or any other
// file that holds an archive.
struct TopicFile {
  std::string name;     // the host file name as stored ("DOS.QIB", "extra.qib", "NOTES")
  std::string dosPath;  // what the archive library opens
  bool known = false;   // one of the category table's names (case-blind)
  platform::FileIdentity identity;  // as the directory listing saw it
};

// A snippet's header fields as stored.  Texts are code-page-437 bytes (ToUtf8 for display).
struct Snippet {
  uint32_t key = 0;  // the snippet key
  std::string name;  // the member name, "0060.PAS"
  std::string subject;
  std::string author;    // the "from" field
  std::string keywords;  // comma-separated; often empty
  uint16_t date = 0;     // MS-DOS packed date and time
  uint16_t time = 0;
  uint32_t size = 0;             // bytes of the unpacked text
  uint32_t ordinal = 0;          // place in the topic file, 0 for the first member
  int64_t position = 0;          // where its data starts in the topic file as read
  archive::MemberHeader header;  // the whole record, to unpack the text again
};

// A topic file as one read found it.
struct Topic {
  TopicFile file;
  std::string title;                // the trailer's title; "" when there is no trailer
  platform::FileIdentity identity;  // of the file that was read, asked of its descriptor
  std::vector<Snippet> snippets;    // in archive order
  // kOk for a sound archive; otherwise the archive status that stopped the reading (the
  // snippets before a damaged header are kept).
  support::Status status;
};

class Collection {
 public:
  // Opens the collection in host directory `hostDir`.  0, or 3 when it is no directory or the
  // DOS view cannot name it.
  support::Status Open(std::string_view hostDir);
  const std::string& HostDirectory() const { return hostDir_; }  // absolute, normalised
  const std::string& DosDirectory() const { return dosDir_; }    // ending in '\'

  // The topic files in the directory now, sorted by name.  0, or the system's code when the
  // directory cannot be listed.
  support::Status ListTopicFiles(std::vector<TopicFile>& out) const;
  // The topic file of that name (case-blind), as the directory holds it now.  2 when none.
  support::Status FindTopicFile(std::string_view name, TopicFile& out) const;

 private:
  std::string hostDir_;
  std::string dosDir_;
};

// Reads topic files; one per thread.
class TopicReader {
 public:
  TopicReader();
  ~TopicReader();
  TopicReader(const TopicReader&) = delete;
  TopicReader& operator=(const TopicReader&) = delete;

  // The title and the snippets' headers.  Returns out.status, or the open failure (2 for a
  // file that has gone; out holds no snippets then).
  support::Status ReadTopic(const TopicFile& file, Topic& out);

  // ReadTopic, and then each snippet's text in the same read: `each` gets the snippet, its
  // bytes and 0, or empty bytes and the status that kept them from being unpacked.
  using TextVisitor =
      std::function<void(const Snippet& snippet, std::string_view text, support::Status status)>;
  support::Status ReadTopicTexts(const TopicFile& file, Topic& out, const TextVisitor& each);

  // The unpacked bytes of one snippet of a topic read before.  When the file has changed since,
  // the snippet is looked for again by key and name.  0; 2 when the file or the snippet has
  // gone; otherwise the archive status.
  support::Status ReadText(const Topic& topic, const Snippet& snippet, std::string& text);
  // The same for a snippet known only by topic file, key and member name (name "" takes the
  // first snippet of that key).
  support::Status ReadText(const TopicFile& file, uint32_t key, std::string_view name,
                           std::string& text);

 private:
  support::Status OpenTopic(const TopicFile& file, Topic& out);
  support::Status Unpack(const Snippet& snippet, std::string& text);

  std::unique_ptr<archive::Archive> archive_;
};

// A snippet's text, or a header field, in UTF-8 for a terminal or a browser.  Each byte becomes
// one character: tab, line feed, carriage return and form feed stay controls, the other
// control bytes show as their code-page-437 symbols, so the n-th character of the result is the
// n-th byte of the text.
std::string ToUtf8(std::string_view cp437);

}  // namespace catalog
