// Fuzz target: any bytes as a request target, and as a Host header.  A target that parses
// names a topic file only by one plain name (no separator, never "." or ".."), and the address
// made from its route parses back to the same route; an allowed Host header names the bound
// address; escaped text holds no character that could open or end markup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serve/html.h"
#include "serve/route.h"
#include "serve/server.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckRoute(const serve::Route& route) {
  if (route.page != serve::Page::Topic && route.page != serve::Page::Snippet &&
      route.page != serve::Page::Raw)
    return;
  Check(!route.topic.empty() && route.topic != "." && route.topic != "..");
  Check(route.topic.find_first_of("/\\:") == std::string::npos);
  for (char c : route.topic)
    Check(uint8_t(c) >= 0x20 && c != 0x7F);
  std::string again = route.page == serve::Page::Topic ? serve::TopicUrl(route.topic, route.sort)
                      : route.page == serve::Page::Raw
                          ? serve::RawUrl(route.topic, route.key, route.member)
                          : serve::SnippetUrl(route.topic, route.key, route.member, route.query);
  serve::Route back;
  Check(serve::ParseTarget(again, back) == serve::RouteStatus::kOk);
  Check(back.page == route.page && back.topic == route.topic);
  if (route.page != serve::Page::Topic) Check(back.key == route.key && back.member == route.member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  serve::Route route;
  if (serve::ParseTarget(input, route) == serve::RouteStatus::kOk) CheckRoute(route);
  if (serve::HostAllowed(input, "127.0.0.1", 8437)) {
    Check(input == "127.0.0.1:8437" || input.find(":8437") != std::string_view::npos);
    Check(input.find_first_of("@/ ") == std::string_view::npos);
  }
  std::string escaped = serve::Escaped437(input);
  Check(escaped.find_first_of("<>\"'") == std::string::npos);
  return 0;
}
