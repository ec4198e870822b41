// The property registry: ids, keys and reference counts.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/viewx.h"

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

}  // namespace
}  // namespace ravlin
