// The property registry: ids, keys and reference counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/sequence.h"

namespace ravlin {
namespace {

uint32_t Count(const Property& prop) {
    return PropertyRegistry::Instance().RefCount(prop.Id());
}

TEST(PropertyTest, SameKeySharesOneIdAndCountsHolders) {
    StringProperty a("prop_same_key");
    StringProperty b("prop_same_key");
    EXPECT_EQ(a.Id(), b.Id());
    EXPECT_EQ(2u, Count(a));
    {
        Property c(a);
        EXPECT_EQ(3u, Count(a));
    }
    EXPECT_EQ(2u, Count(a));
}

TEST(PropertyTest, TypeIsPartOfTheIdentityButLetterCaseIsNot) {
    StringProperty text("prop_typed");
    IntProperty number("prop_typed");
    EXPECT_NE(text.Id(), number.Id());

    StringProperty upper("PROP_Typed");
    EXPECT_EQ(text.Id(), upper.Id());
    EXPECT_EQ("prop_typed", upper.Name());  // the name as first registered

    Property lowerType('s', "prop_typed");
    EXPECT_EQ(text.Id(), lowerType.Id());
    EXPECT_EQ('S', lowerType.Type());
}

TEST(PropertyTest, FreeIdKeepsItsKeyUntilReusedByTheLowestFreeSlot) {
    int oldId;
    {
        IntProperty gone("prop_gone_first");
        oldId = gone.Id();
    }
    {
        // Asked again before the slot is reused: the same id comes back.
        IntProperty again("prop_gone_first");
        EXPECT_EQ(oldId, again.Id());
    }
    // A new key takes the lowest free slot, which may be this one or an
    // earlier free one; either way it is free and its key is replaced.
    IntProperty fresh("prop_brand_new_key");
    EXPECT_LE(fresh.Id(), oldId);
    EXPECT_EQ("prop_brand_new_key", fresh.Name());
    IntProperty old("prop_gone_first");
    EXPECT_NE(fresh.Id(), old.Id());
}

TEST(PropertyTest, EmptyNameKeepsItsType) {
    DoubleProperty unnamed("");
    EXPECT_EQ("", unnamed.Name());
    EXPECT_EQ('D', unnamed.Type());
}

TEST(PropertyTest, AssignmentMovesTheReference) {
    IntProperty a("prop_assign_a");
    IntProperty b("prop_assign_b");
    Property p(a);
    EXPECT_EQ(2u, Count(a));
    p = b;
    EXPECT_EQ(1u, Count(a));
    EXPECT_EQ(2u, Count(b));
    p = p;
    EXPECT_EQ(2u, Count(b));
}

// Ids are 16-bit: once every id up to the last is held, a new key is
// refused with an error that says so, and no id ever wraps negative.
TEST(PropertyTest, RegistryRefusesANewKeyOnceEveryIdIsHeld) {
    std::vector<IntProperty> held;
    std::string message;
    try {
        for (int i = 0; i <= 32768; ++i)
            held.emplace_back(("prop_limit_" + std::to_string(i)).c_str());
    } catch (const std::length_error& error) {
        message = error.what();
    }
    EXPECT_THAT(message, ::testing::HasSubstr("properties"));
    ASSERT_FALSE(held.empty());
    for (const IntProperty& p : held) ASSERT_GE(p.Id(), 0);
    // Known keys still resolve, and a freed id can be taken again.
    EXPECT_EQ(IntProperty("prop_limit_0").Id(), held.front().Id());
    held.pop_back();
    EXPECT_GE(IntProperty("prop_limit_after_one_freed").Id(), 0);
}

}  // namespace
}  // namespace ravlin
