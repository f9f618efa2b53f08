// Editions in the quib tool: reading the edition block of a packet or an installer, and the
// lines that describe an edition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/edition.h"
#include "tools/exit_code.h"

namespace tools {

// Reads the edition block of the packet that starts at `offset` of the host file `hostPath`.
// kGoOn with `reading` (None, or Sound with its edition), or kExitArchiveError after printing
// "quib: FILE: message" when the file cannot be read or its block is damaged or cut short.
Ending ReadEditionOf(const std::string& hostPath, int64_t offset,
                     installer::EditionReading& reading);
// Prints "quib: FILE: message" for an edition block that is damaged or cut short; returns
// kExitArchiveError.
ExitCode EditionRefused(const std::string& hostPath, const installer::EditionReading& reading);

// "Edition: 9712 (December, 1997)" + `note`, then "Obsolete: TOPIC KEY" for each row, or
// "Obsolete: none"; in UTF-8 on standard output.
void PrintEdition(const installer::Edition& edition, std::string_view note = {});

}  // namespace tools
