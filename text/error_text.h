// The wording of the messages that report a failed write, so that every
// command says it the same way. Pure functions; safe on any thread (the C
// library's strerror text is copied at once).
#pragma once

#include <string>
#include <string_view>

namespace ravlin {

// "cannot write WHAT: REASON".
std::string CannotWriteText(std::string_view what, std::string_view reason);
// The same with the C library's text for an errno value as the reason.
std::string CannotWriteText(std::string_view what, int error);

}  // namespace ravlin
