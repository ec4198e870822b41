/*
 * Checks how the desktop program's options turn into an argument vector and back, how a missing
 * display is noticed, and how the program exits without one. The parser must accept what the
 * builder writes and refuse the malformed or reordered vectors listed. The display tests change
 * environment variables of the test process itself, so each holds a ScopedEnvironment, whose
 * destructor restores them before the next test runs.
 */
#include "desktop/desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ravlin {
namespace {

TEST(Desktop, TheProgramTakesOnlyTheVectorThatRavlinWrites) {
    for (const DesktopOptions& options :
         {DesktopOptions{"/home/ann/catalogs", false, {}}, DesktopOptions{"/tmp/a b", true, {}},
          DesktopOptions{"/media/cd", false, "DISK1.RVC"},
          DesktopOptions{"/c", true, "usb0.rvc"}}) {
        const auto back = DesktopOptionsFromArguments(DesktopProgramArguments(options));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->catalogDirectory, options.catalogDirectory);
        EXPECT_EQ(back->findAtStart, options.findAtStart);
        EXPECT_EQ(back->catalogToOpen, options.catalogToOpen);
    }
    EXPECT_EQ(DesktopProgramArguments({"/c", true, {}}),
              (std::vector<std::string>{"--catalog-dir", "/c", "--find"}));
    EXPECT_EQ(DesktopProgramArguments({"/c", false, "a.rvc"}),
              (std::vector<std::string>{"--catalog-dir", "/c", "--open", "a.rvc"}));
    // Both options may be given together, as the round trip with "usb0.rvc" shows, so the last row
    // is refused for its order alone: "--find" has to come before "--open".
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"/f"},
        {"--catalog-dir"},
        {"--catalog-dir", ""},
        {"--catalog-dir", "/c", "/f"},
        {"--catalog-dir", "/c", "--find", "more"},
        {"-C", "/c"},
        {"--catalog-dir", "/c", "--open"},
        {"--catalog-dir", "/c", "--open", ""},
        {"--catalog-dir", "/c", "--open", "../a.rvc"},
        {"--catalog-dir", "/c", "--open", "a.rvc", "--find"},
    };
    for (const auto& arguments : refused) {
        std::string shown;
        for (const auto& a : arguments) shown += a + " ";
        EXPECT_FALSE(DesktopOptionsFromArguments(arguments)) << shown;
    }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
  public:
    void Set(const char* name, const char* value) {
        // Only the first Set of a name saves its value; a later one, as in a loop, would otherwise
        // record a test value as the original.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string because setenv may invalidate what getenv returned. An unset
            // variable is kept as nullopt, distinct from one set to "".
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

    // The cast gives the list a single element type; the null entry unsets QT_QPA_PLATFORM. Even
    // "wayland" yields the X messages here, as WAYLAND_DISPLAY is unset.
    for (const char* platform : {static_cast<const char*>(nullptr), "xcb", "wayland"}) {
        environment.Set("QT_QPA_PLATFORM", platform);
        environment.Set("DISPLAY", nullptr);
        EXPECT_EQ(MissingDisplayReason().value_or(""), "DISPLAY is not set");
        environment.Set("DISPLAY", ":7391");  // no server there
        EXPECT_EQ(MissingDisplayReason().value_or(""), "cannot connect to the X display :7391");
    }
    // DISPLAY still holds ":7391" from the loop, so WAYLAND_DISPLAY alone must suffice.
    environment.Set("QT_QPA_PLATFORM", nullptr);
    environment.Set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(MissingDisplayReason());
}

TEST(Desktop, WithoutADisplayItSaysSoAndExitsWithTwo) {
    ScopedEnvironment environment;
    environment.Set("QT_QPA_PLATFORM", "xcb");
    environment.Set("WAYLAND_DISPLAY", nullptr);
    environment.Set("DISPLAY", nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunDesktop({".", false, {}}), 2);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("ravlin: no display"), 0u) << said;
    EXPECT_NE(said.find("ravlin list"), std::string::npos);
    EXPECT_EQ(said.find('\n'), said.size() - 1);  // one line
}

}  // namespace
}  // namespace ravlin
