// FormatNumber for 64-bit figures (file sizes of 4 GiB and more, subtree
// totals): the same grouping, padding and dash rules, with the text
// growing beyond the padding rather than being cut. (FormatKilobytes64 is
// declared in display_format.h.)
#pragma once

#include <cstdint>
#include <string>

#include "catalog/display_format.h"

namespace ravlin {

std::string FormatNumber64(uint64_t value, int groups, bool zeroAsDash,
                           const IntlSettings& settings = CurrentIntlSettings());

}  // namespace ravlin
