// Messages for failed writes (see error_text.h).
#include "text/error_text.h"

#include <cstring>

namespace ravlin {

std::string CannotWriteText(std::string_view what, std::string_view reason) {
    std::string text = "cannot write ";
    text.append(what);
    text += ": ";
    text.append(reason);
    return text;
}

std::string CannotWriteText(std::string_view what, int error) {
    // The temporary view lives until the call returns, and by then the overload above has appended
    // the characters to its own string.
    return CannotWriteText(what, std::string_view(std::strerror(error)));
}

}  // namespace ravlin
