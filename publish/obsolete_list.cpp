/*
 * Turns the text of an obsolete-snippet list into rows, one line at a time. Each line loses its
 * comment and carriage return and is split into words, which are then checked and converted to a
 * row. A bad line adds one message and parsing goes on, so one run reports every bad line, while
 * the rows of good lines stay in the caller's list even when the result is false.
 */
#include "publish/obsolete_list.h"

#include "installer/edition.h"

namespace publish {

// The words are views into `text`, so they are valid only as long as its characters are.
std::vector<std::string_view> SplitBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t')
      ++end;
    if (end > i) words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

namespace {

// One line's row; "" or what is wrong with it.
std::string ParseObsoleteLine(const std::vector<std::string_view>& words,
                              installer::ObsoleteRow& row) {
  if (words.size() != 2) return "expected a topic file name and a key";
  if (std::string p = installer::TopicProblem(words[0]); !p.empty()) return p;
  row.topicFile = std::string(words[0]);
  for (char& c : row.topicFile)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!installer::ParseSnippetKey(words[1], row.key)) {
    return "bad key '" + std::string(words[1]) + "'";
  }
  return {};
}

}  // namespace

bool ParseObsoleteFile(std::string_view text, std::string_view fileName,
                       std::vector<installer::ObsoleteRow>& rows,
                       std::vector<std::string>& errors) {
  const size_t before = errors.size();
  int lineNo = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    // The comment goes first and takes a carriage return behind it along; the next step handles
    // lines without a comment.
    line = line.substr(0, line.find('#'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = SplitBlanks(line);
    if (words.empty()) continue;
    std::string problem;
    installer::ObsoleteRow row;
    // Rows already in the list count towards the limit. Once it is full, each further non-blank
    // line gets the overflow message without being parsed.
    if (rows.size() == static_cast<size_t>(installer::kObsoleteSlots)) {
      problem = installer::ObsoleteOverflowProblem();
    } else {
      problem = ParseObsoleteLine(words, row);
    }
    if (problem.empty()) {
      rows.push_back(std::move(row));
    } else {
      errors.push_back(std::string(fileName) + ":" + std::to_string(lineNo) + ": " + problem);
    }
  }
  return errors.size() == before;
}

}  // namespace publish
