// English descriptions of error numbers and the error families that select the
// title of the error screen.
#pragma once

#include <cstdint>
#include <string>

namespace support {

// Families 1..5 are DOS's locus values; the others are this system's own.
constexpr uint8_t kFamilyUnknown = 0;  // not yet known
constexpr uint8_t kFamilyLocusUnknown = 1, kFamilyBlockDevice = 2, kFamilyNetwork = 3,
                  kFamilySerialDevice = 4, kFamilyMemory = 5;
constexpr uint8_t kFamilyNetworkProblem = 10, kFamilyProgramProblem = 15, kFamilyRecordFile = 50,
                  kFamilyUnrecoverable = 100;

// The description of an error number (CP437), or "Unknown error #NNN ".
std::string ErrorText(uint16_t code);
// Sets family when the number has a default family; leaves it unchanged otherwise.
void DefaultFamily(uint16_t code, uint8_t& family);
// The title of the error window's top frame line, blanks included.
std::string FamilyTitle(uint8_t family);

}  // namespace support
