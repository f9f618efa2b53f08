// Private working directories: made new (never an existing one), so that nothing written into
// them can meet a file that belongs to someone else.
//
// A private directory is named after the process that made it: QIBppppp.TMP, ppppp its process
// id in base 36 (digits and upper-case letters), so that a later run can tell one whose owner
// has ended, and it holds the tag file QIBWORK.TAG from its making on, which tells that this
// program made it.  When that name is taken, QIB_nnnn.TMP (a serial number) is used, a name no
// later run ever takes for a leftover.  Every private directory still present when the program
// ends through its exit chain (Halt, a runtime error, Ctrl-C, SIGTERM, SIGHUP) is removed then.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// Creates a new private directory inside `parent` (a DOS directory; "" = the current
// directory) and gives its full DOS path.  Returns 0 or the system's code.
uint16_t MakePrivateDirectory(std::string_view parent, std::string& dir);

// Deletes a private directory with everything it holds, walking by directory descriptors:
// symbolic links are deleted, never followed, and no other file system is entered.  Errors are
// ignored.
void RemovePrivateDirectory(const std::string& dir);

// The process id a private directory's name (QIBppppp.TMP, any case) was made by; 0 for any
// other name.
uint32_t PrivateDirectoryOwner(std::string_view name);

// Removes the leftovers of interrupted runs from `parent` (a DOS directory; "" = the current
// directory): every QIBppppp.TMP directory whose process no longer exists and that holds the
// tag file, or nothing but NNNN.PAS snippet files, with everything it holds.  Any other
// directory is left alone.  Returns how many were removed.
int RemoveStalePrivateDirectories(std::string_view parent = "");

}  // namespace installer
