/*
 * Streams a Status through Code(), so success prints as 0.
 */
#include "support/status.h"

#include <ostream>

namespace support {

std::ostream& operator<<(std::ostream& out, Status status) {
  return out << status.Code();
}

}  // namespace support
