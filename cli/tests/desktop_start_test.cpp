// Which command lines open the window, and the window's program found beside
// the running one.
#include "cli/desktop_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/command_line.h"
#include "text/tests/temp_dir.h"

namespace ravlin::cli {
namespace {

// A lone "/f" in either case, or "--find" in exactly that spelling, asks for the window with Find.
// Words after "/f" keep the window but drop Find, while "/f" after a command is that command's
// argument and opens nothing.
TEST(DesktopStart, TheWindowOpensWithoutACommandAndFindOnlyForTheWholeLine) {
    struct Case {
        std::vector<std::string> arguments;
        bool window;
        bool find;
    } cases[] = {
        {{}, true, false},
        {{"/f"}, true, true},
        {{"/F"}, true, true},
        {{"--find"}, true, true},
        {{"/f", "more"}, true, false},
        {{"-f"}, false, false},
        {{"/F", "a", "b"}, true, false},
        {{"more", "/f"}, false, false},
        {{"--FIND"}, false, false},
        {{"/fx"}, false, false},
        {{"ls"}, false, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        // It starts as true so that the rows expecting false fail if the call leaves the variable
        // untouched.
        bool find = true;
        EXPECT_EQ(AsksForWindow(c.arguments, &find), c.window) << shown;
        EXPECT_EQ(find, c.find) << shown;
    }
}

TEST(DesktopStart, SlashFollowedByAnotherWordIsNotTheSwitchAndSaysSo) {
    EXPECT_EQ(SwitchNotTaken({"/f", "x"}),
              "'/f x' was not taken as the switch /f, which opens Find only when it stands "
              "alone; the window opens without Find");
    // rfind with position 0 can match at the start alone, so it returns 0 exactly when the message
    // begins with this text. An absent message becomes an empty string and fails the check. The
    // words are quoted as typed, here with the capital F.
    EXPECT_EQ(SwitchNotTaken({"/F", "a", "b"}).value_or("").rfind("'/F a b' was not taken", 0), 0u);
    EXPECT_EQ(SwitchNotTaken({"/f"}), std::nullopt);
    EXPECT_EQ(SwitchNotTaken({}), std::nullopt);
    EXPECT_EQ(SwitchNotTaken({"ls", "/f"}), std::nullopt);
}

// The first checks go by the arguments: one word, ending in ".rvc" in either case. Whether such a
// file can be used is decided later, by WindowOnCatalogFile.
TEST(DesktopStart, ACatalogFileAloneOpensTheWindowOnItsDirectory) {
    EXPECT_TRUE(AsksForWindowOnCatalog({"usb0.rvc"}));
    EXPECT_TRUE(AsksForWindowOnCatalog({"/media/cd/DISK1.RVC"}));
    EXPECT_FALSE(AsksForWindowOnCatalog({"usb0"}));
    EXPECT_FALSE(AsksForWindowOnCatalog({"ls", "usb0.rvc"}));
    EXPECT_FALSE(AsksForWindowOnCatalog({"usb0.rvc", "more"}));
    EXPECT_FALSE(AsksForWindowOnCatalog({}));

    test::TempDir temp;
    ASSERT_EQ(::mkdir(temp.File("cats").c_str(), 0755), 0);
    // Four bytes are enough here, as the call is expected to find the file and split its path, not
    // to read a whole catalog.
    test::WriteWholeFile(temp.File("cats/usb0.rvc"), "JL\x1a\x80");
    // A directory with a catalog's suffix: its name passes for a catalog, so the refusal below has
    // to come from looking at what is on the disk.
    ASSERT_EQ(::mkdir(temp.File("cats/folder.rvc").c_str(), 0755), 0);
    // Relative paths are taken from the directory the command was typed
    // in, absolute ones as they are; the directory is the file's.
    for (const auto& [typed, typedIn] :
         {std::pair<std::string, std::string>{"cats/usb0.rvc", temp.Path()},
          {"./cats/../cats/usb0.rvc", temp.Path()},
          {"usb0.rvc", temp.File("cats")},
          {temp.File("cats/usb0.rvc"), "/"}}) {
        // All four spellings must give the same directory, so the "cats/.." in the second has to
        // be folded away and not just cut at the last slash.
        const DesktopOptions options = WindowOnCatalogFile(typed, typedIn);
        EXPECT_EQ(options.catalogDirectory, temp.File("cats")) << typed;
        EXPECT_EQ(options.catalogToOpen, "usb0.rvc") << typed;
        EXPECT_FALSE(options.findAtStart);
    }
    // What is not a catalog file is named with the cause.
    const std::pair<std::string, std::string> refused[] = {
        {"cats/none.rvc", "cannot open the catalog 'cats/none.rvc': No such file or directory"},
        {"cats/folder.rvc", "cannot open the catalog 'cats/folder.rvc': it is not a file"},
    };
    for (const auto& [typed, message] : refused) {
        // ADD_FAILURE is reached when nothing was thrown. The messages hold the path as typed, not
        // the absolute one made from it.
        try {
            WindowOnCatalogFile(typed, temp.Path());
            ADD_FAILURE() << typed;
        } catch (const CommandError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

}  // namespace
}  // namespace ravlin::cli
