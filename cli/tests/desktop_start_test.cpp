// Which command lines open the window, and the window's program found beside
// the running one.
#include "cli/desktop_start.h"

#include <gtest/gtest.h>

namespace ravlin::cli {
namespace {

TEST(DesktopStart, TheWindowOpensWithoutACommandAndFindOnlyForTheWholeLine) {
    struct Case {
        std::vector<std::string> arguments;
        bool window;
        bool find;
    } cases[] = {
        {{}, true, false},          {{"/f"}, true, true},           {{"/F"}, true, true},
        {{"--find"}, true, true},   {{"/f", "more"}, false, false}, {{"-f"}, false, false},
        {{"--FIND"}, false, false}, {{"/fx"}, false, false},        {{"ls"}, false, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        bool find = true;
        EXPECT_EQ(AsksForWindow(c.arguments, &find), c.window) << shown;
        EXPECT_EQ(find, c.find) << shown;
    }
}

}  // namespace
}  // namespace ravlin::cli
