// Whether this test program is built with the address sanitizer, whose allocator and quarantine
// change what a test may expect of memory.
#pragma once

namespace quibtest {

constexpr bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace quibtest
