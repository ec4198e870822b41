#include "desktop/desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace ravlin {
namespace {

TEST(Desktop, FindAtStartOnlyForTheWholeCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        bool find;
    } cases[] = {
        {{"/f"}, true},
        {{"/F"}, true},
        {{"--find"}, true},
        {{"-C", "dir", "/f"}, true},
        {{}, false},
        {{"/f", "more"}, false},
        {{"-f"}, false},
        {{"--FIND"}, false},
        {{"/fx"}, false},
        {{"-C", "/f"}, false},
        {{"-C/tmp", "/f"}, true},
        {{"-C/tmp"}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        EXPECT_EQ(WantsFindAtStart(c.arguments), c.find) << shown;
    }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
  public:
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Desktop, MissingDisplayIsFoundBeforeQtStarts) {
    ScopedEnvironment environment;
    environment.Set("WAYLAND_DISPLAY", nullptr);

    environment.Set("QT_QPA_PLATFORM", "offscreen");
    EXPECT_FALSE(MissingDisplayReason());

    for (const char* platform : {static_cast<const char*>(nullptr), "xcb", "wayland"}) {
        environment.Set("QT_QPA_PLATFORM", platform);
        environment.Set("DISPLAY", nullptr);
        EXPECT_EQ(MissingDisplayReason().value_or(""), "DISPLAY is not set");
        environment.Set("DISPLAY", ":7391");  // no server there
        EXPECT_EQ(MissingDisplayReason().value_or(""), "cannot connect to the X display :7391");
    }
    environment.Set("QT_QPA_PLATFORM", nullptr);
    environment.Set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(MissingDisplayReason());
}

TEST(Desktop, WithoutADisplayItSaysSoAndExitsWithTwo) {
    ScopedEnvironment environment;
    environment.Set("QT_QPA_PLATFORM", "xcb");
    environment.Set("WAYLAND_DISPLAY", nullptr);
    environment.Set("DISPLAY", nullptr);
    char program[] = "ravlin";
    char* argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunDesktop(1, argv), 2);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("ravlin: no display"), 0u) << said;
    EXPECT_NE(said.find("ravlin list"), std::string::npos);
    EXPECT_EQ(said.find('\n'), said.size() - 1);  // one line
}

}  // namespace
}  // namespace ravlin
