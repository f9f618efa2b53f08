// The dialogues of the actions: where to extract to and with which line ends, whether to
// replace a file, where to print.  Each says in the context's notice what it did.
#pragma once

#include <vector>

#include "reader/actions.h"
#include "reader/page.h"

namespace reader {

void ExtractSnippets(Context& context, const std::vector<SnippetText>& snippets);
void CopySnippet(Context& context, const SnippetText& snippet);
void PrintSnippets(Context& context, const std::vector<SnippetText>& snippets);

}  // namespace reader
