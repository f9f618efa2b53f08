// The screen attributes of the highlighting styles, in colours that fit the active scheme: the
// scheme's background, a foreground for each style that stands out on it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "highlight/highlight.h"

namespace reader {

uint8_t StyleAttr(highlight::Style style);

// One style byte per byte of `text`, highlighted as the language of the member name; plain
// (all Normal) where no definition can be had.
std::vector<uint8_t> TextStyles(std::string_view text, std::string_view memberName);

}  // namespace reader
