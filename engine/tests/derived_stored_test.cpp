// Derived views over the views of a file: sorting and selecting work the
// same on column formats, follow changes, and outlive the storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/tests/temp_dir.h"

namespace ravlin {
namespace {

const StringProperty pName("name");
const IntProperty pSize("size");

std::vector<std::string> Names(const View& view) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < view.GetSize(); ++i) names.push_back(pName(view[i]).GetString());
    return names;
}

TEST(DerivedStoredTest, SortAndSelectOverAStoredViewFollowItAndOutliveTheStorage) {
    testing::TempDir dir;
    const std::string path = dir.File("sorted.rvc");
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View files = storage.GetAs("files[name:S,size:I]");
        for (auto [name, size] : {std::pair{"m", 2}, {"C", 1}, {"a long name past sixteen", 2}}) {
            files.Add(pName[name] + pSize[size]);
        }
        storage.Commit();
    }

    View sorted, selected, files;
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        files = storage.ViewRef("files").GetView();
        sorted = files.SortOn(View(pName));
        selected = files.Select(pSize[2]);
        EXPECT_EQ((std::vector<std::string>{"a long name past sixteen", "C", "m"}), Names(sorted));
        EXPECT_EQ((std::vector<std::string>{"m", "a long name past sixteen"}), Names(selected));

        files.Add(pName["b"] + pSize[2]);
        pSize(files[1]).SetInt(2);
        EXPECT_EQ((std::vector<std::string>{"a long name past sixteen", "b", "C", "m"}),
                  Names(sorted));
        EXPECT_EQ((std::vector<std::string>{"m", "C", "a long name past sixteen", "b"}),
                  Names(selected));
    }
    // The storage is gone; the views now read their values from memory.
    EXPECT_EQ((std::vector<std::string>{"a long name past sixteen", "b", "C", "m"}), Names(sorted));
    files.RemoveAt(0);
    EXPECT_EQ((std::vector<std::string>{"a long name past sixteen", "b", "C"}), Names(sorted));
    EXPECT_EQ((std::vector<std::string>{"C", "a long name past sixteen", "b"}), Names(selected));
}

}  // namespace
}  // namespace ravlin
