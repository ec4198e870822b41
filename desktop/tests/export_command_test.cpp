// The Export command: the save dialog with its default name and its
// overwrite question, the listing written, and failures told by name.
#include "desktop/export_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalog/catalog.h"
#include "catalog/tests/catalog_builder.h"
#include "desktop/tests/dialog_test_util.h"
#include "platform/qt/modal.h"

namespace ravlin {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExportCommandTest : public ::testing::Test {
  protected:
    test::ScopedTempDirectory directory_;
    OpenCatalog catalog_{"DISK1.rvc", test::Disk1Views()};
    const std::string title_ = "Ravlin - DISK1 - C: [DATA]";
};

TEST_F(ExportCommandTest, OffersNameDotTxtAndWritesTheListing) {
    ScopedModalScript script;
    const std::string target = (directory_.Path() / "out" / "listing.txt").string();
    std::filesystem::create_directory(directory_.Path() / "out");
    script.AnswerSaveFile(target);
    ASSERT_TRUE(ExportCatalogListing(nullptr, catalog_, title_));

    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kSaveFile);
    EXPECT_EQ(script.Requests()[0].text, (directory_.Path() / "DISK1.txt").string());
    const std::string listing = ReadFile(target);
    EXPECT_THAT(listing, StartsWith(title_ + "\n\n C:\\\n"));
    EXPECT_THAT(listing, HasSubstr("C:\\WINDOWS\\SYSTEM\\"));
    EXPECT_THAT(listing, EndsWith("\n\nDone.\n"));
    // The catalogs are still found where they were.
    EXPECT_EQ(std::filesystem::current_path(), directory_.Path());
}

TEST_F(ExportCommandTest, CancelWritesNothingAndAFailureNamesTheFileAndTheCause) {
    ScopedModalScript script;
    script.AnswerSaveFile("");
    EXPECT_FALSE(ExportCatalogListing(nullptr, catalog_, title_));
    EXPECT_TRUE(std::filesystem::is_empty(directory_.Path()));

    const std::string target = (directory_.Path() / "missing" / "DISK1.txt").string();
    script.AnswerSaveFile(target);
    EXPECT_FALSE(ExportCatalogListing(nullptr, catalog_, title_));
    ASSERT_EQ(script.Requests().size(), 3u);
    EXPECT_EQ(script.Requests()[2].kind, ModalRequest::Kind::kMessage);
    EXPECT_THAT(script.Requests()[2].text, HasSubstr(target));
    EXPECT_THAT(script.Requests()[2].text, HasSubstr("No such file or directory"));
}

// Through the real save dialog: the default name is taken as offered, and
// an existing listing is replaced only after the question is answered Yes.
TEST_F(ExportCommandTest, AnExistingListingIsReplacedOnlyAfterTheQuestion) {
    const auto existing = directory_.Path() / "DISK1.txt";
    std::ofstream(existing) << "old listing";

    for (const bool replace : {false, true}) {
        int questions = 0;
        test::WhenModal<QFileDialog>([&](QFileDialog& dialog) {
            test::WhenModal<QMessageBox>([&](QMessageBox& question) {
                ++questions;
                question.button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            static_cast<QDialog&>(dialog).accept();  // the offered name, as it stands
            if (dialog.isVisible()) dialog.reject();
        });
        EXPECT_EQ(ExportCatalogListing(nullptr, catalog_, title_), replace);
        EXPECT_EQ(questions, 1);
        if (replace) {
            EXPECT_THAT(ReadFile(existing), StartsWith(title_));
        } else {
            EXPECT_EQ(ReadFile(existing), "old listing");
        }
    }
}

// A write that fails half way (here: the process may write no file larger
// than 64 bytes) leaves the listing that was there as it was, and no
// temporary file beside it.
TEST_F(ExportCommandTest, AFailedExportLeavesTheOldListingAsItWas) {
    const auto existing = directory_.Path() / "DISK1.txt";
    std::ofstream(existing) << "old listing";
    ScopedModalScript script;
    script.AnswerSaveFile(existing.string());
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = ExportCatalogListing(nullptr, catalog_, title_);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(existing), "old listing");
    ASSERT_EQ(script.Requests().size(), 2u);
    EXPECT_THAT(script.Requests()[1].text, HasSubstr(existing.string()));
    EXPECT_THAT(script.Requests()[1].text, HasSubstr("File too large"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"DISK1.txt"});
}

}  // namespace
}  // namespace ravlin
