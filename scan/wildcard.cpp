// Find's wildcard match (see wildcard.h).
#include "scan/wildcard.h"

#include "platform/posix/utf8.h"

namespace ravlin {

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Greedy matching with one backtrack point: the last "*" seen and the
    // name position it was tried from. Linear in memory, no recursion, so a
    // long pattern of stars cannot exhaust the stack.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
            continue;
        }
        if (p < pattern.size()) {
            if (pattern[p] == '?') {
                // One character: a whole sequence of a multi-byte UTF-8 name.
                ++p;
                n += Utf8CharacterStep(name, n);
                continue;
            }
            if (pattern[p] == name[n]) {
                ++p;
                ++n;
                continue;
            }
        }
        if (starPattern == std::string_view::npos) return false;
        // Let the star take one more character and try the rest again.
        starName += Utf8CharacterStep(name, starName);
        n = starName;
        p = starPattern + 1;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace ravlin
