// The program "ravlin-desktop": the desktop window, started by `ravlin`
// with the arguments of desktop/launch.h.
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/desktop.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto options = ravlin::DesktopOptionsFromArguments(arguments);
    if (!options) {
        std::fprintf(stderr,
                     "%s: this program is started by ravlin; run 'ravlin' (or 'ravlin /f') to "
                     "open the window\n",
                     ravlin::kDesktopProgramName);
        return 2;
    }
    return ravlin::RunDesktop(*options);
}
