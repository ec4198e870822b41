// 64-bit number formatting. See number64.h.
#include "catalog/number64.h"

namespace ravlin {

std::string FormatNumber64(uint64_t value, int groups, bool zeroAsDash,
                           const IntlSettings& settings) {
    if (value <= UINT32_MAX)
        return FormatNumber(static_cast<uint32_t>(value), groups, zeroAsDash, settings);
    // Above 32 bits there are at least three separators, so the group
    // padding is only the blanks for the missing lead digits.
    std::string digits = std::to_string(value);
    std::string text;
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    text = digits.substr(0, lead);
    for (std::size_t pos = lead; pos < digits.size(); pos += 3) {
        text += settings.thousandsSeparator;
        text += digits.substr(pos, 3);
    }
    if (groups >= 1) text.insert(0, 2 * ((3 - lead) % 3), ' ');
    return text;
}

}  // namespace ravlin
