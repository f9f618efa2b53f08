// Obsolete-snippet lists: the text files that name the snippets an edition retires, one a
// line, as `quib installer` reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/obsolete.h"

namespace publish {

// The words of a text separated by blanks and tabs.
std::vector<std::string_view> SplitBlanks(std::string_view text);

// Parses an obsolete-snippet list: one snippet a line, the topic file name and the key in
// hexadecimal (with or without 0x) separated by blanks; '#' starts a comment, blank lines are
// skipped.  Every error goes to `errors` as "FILE:LINE: message"; true when there was none.
bool ParseObsoleteFile(std::string_view text, std::string_view fileName,
                       std::vector<installer::ObsoleteRow>& rows, std::vector<std::string>& errors);

}  // namespace publish
