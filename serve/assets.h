// The style sheet and the script of the pages, served by the program itself.
#pragma once

#include <string_view>

namespace serve {

struct Asset {
  std::string_view contentType;
  std::string_view body;
};

// The asset of that file name under /a/; false when there is none.
bool FindAsset(std::string_view name, Asset& asset);

}  // namespace serve
