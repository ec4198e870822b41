// Normalisation of a scan root as the user typed it (scan dialog and
// command line): a leading "~" is expanded, the path is made absolute and
// lexically normal ("." and ".." resolved by text, no repeated or trailing
// "/" except for "/" itself). Symbolic links are not resolved and the
// letter case is kept, since Linux names are case-sensitive. A text that
// does not name an existing directory comes back exactly as typed, so the
// user sees what they entered. Safe on any thread (reads the environment).
#pragma once

#include <string>
#include <string_view>

namespace ravlin {

// "." and ".." resolved by text in an absolute path; ".." at the top stays
// at "/". The result has no trailing "/" unless it is "/".
std::string LexicallyNormalPath(std::string_view absolutePath);

// The home directory of the running user ($HOME, else the password
// database), or of the user named; empty when there is none.
std::string HomeOf(const std::string& user = std::string());

// The process's current directory, or empty when it cannot be found (it
// was removed, or a parent cannot be searched).
std::string CurrentDirectory();

// The root for a scan: normalised when it names an existing directory,
// otherwise the text unchanged. An empty text stays empty.
std::string NormaliseRoot(const std::string& typed);

}  // namespace ravlin
