// Sorted and selected views: construction, reading through them, and their
// incremental upkeep while the base changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/derived.h"
#include "engine/engine.h"

namespace ravlin {
namespace {

const StringProperty pName("d_name");
const IntProperty pSize("d_size");
const IntProperty pParent("d_parent");
// Files() never adds this property, so tests use it as a key, criterion or written value that the
// base has no column for.
const IntProperty pMissing("d_missing");

std::vector<std::string> Names(const View& view) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < view.GetSize(); ++i) names.push_back(pName(view[i]).GetString());
    return names;
}

// Translates each derived row back to its position in the base. Rows with equal values still have
// different positions, so this checks tie order and identity, which Names() cannot tell apart.
std::vector<int32_t> BaseRows(const View& base, const View& derived) {
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < derived.GetSize(); ++i) rows.push_back(base.GetIndexOf(derived[i]));
    return rows;
}

// Rows are added in list order, so a tuple's place in the list is the base index that the tests
// expect. The three numbers and names stand for name, size and parent in that order.
View Files(std::initializer_list<std::tuple<const char*, int, int>> rows) {
    View view;
    for (const auto& [name, size, parent] : rows)
        view.Add(pName[name] + pSize[size] + pParent[parent]);
    return view;
}

TEST(SortTest, EqualKeysAreOrderedByTheOtherPropertiesThenByBaseOrder) {
    View same = Files({{"b", 1, 0}, {"a", 1, 0}, {"a", 1, 0}});
    View sorted = same.SortOn(View(pName));
    EXPECT_EQ((std::vector<std::string>{"a", "a", "b"}), Names(sorted));
    // The two "a" rows agree in every column, so base order settles them: row 1, row 2, then "b"
    // at row 0.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 0}), BaseRows(same, sorted));

    View differ = Files({{"b", 1, 0}, {"a", 9, 0}, {"a", 3, 0}});
    // The names tie again, but now size decides: row 2 with size 3 precedes row 1 with size 9,
    // although row 1 comes first in the base.
    EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), BaseRows(differ, differ.SortOn(View(pName))));
}

TEST(SortTest, SortKeysComeFirstAndLetterCaseIsIgnored) {
    View view = Files({{"B", 1, 0}, {"a", 2, 0}, {"C", 1, 0}, {"_x", 2, 0}});
    View bySize = view.SortOn(View(pSize));
    // Key columns come first in a sort's properties.
    EXPECT_EQ(pSize.Id(), bySize.NthProperty(0).Id());
    EXPECT_EQ((std::vector<std::string>{"B", "C", "_x", "a"}), Names(bySize));
    // '_' (95) lies between 'Z' (90) and 'a' (97), so its place depends on how case is folded.
    // "_x" before "a" requires folding to lower case; folding to upper case would put it after
    // "C".
    EXPECT_EQ((std::vector<std::string>{"_x", "a", "B", "C"}), Names(view.SortOn(View(pName))));
    EXPECT_EQ((std::vector<std::string>{"B", "C", "_x", "a"}),
              Names(view.SortOn(View(pSize).SortOn(View(pSize)))));  // key rows play no part
}

TEST(SortTest, ReverseSortPutsTheLargestKeyFirstWithAscendingTies) {
    View view = Files({{"b", 5, 0}, {"c", 9, 0}, {"a", 5, 0}, {"a", 5, 0}, {"d", 1, 0}});
    View reversed = view.SortOnReverse(View(pSize), View(pSize));
    // Size 9 (row 1) leads and size 1 (row 4) ends. The three rows of size 5 are not reversed
    // among themselves: "a" at rows 2 and 3 comes before "b" at row 0, and 2 stays before 3.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 0, 4}), BaseRows(view, reversed));
}

TEST(SortTest, EmptyOneRowAndMissingKeys) {
    View empty;
    EXPECT_EQ(0, empty.SortOn(View(pName)).GetSize());
    View one = Files({{"only", 1, 0}});
    EXPECT_EQ((std::vector<std::string>{"only"}), Names(one.SortOn(View(pName))));
    // A key the base lacks compares as its default: the other columns decide.
    View view = Files({{"b", 1, 0}, {"a", 2, 0}});
    // With the key equal everywhere, name is compared before size, because Files() adds it first:
    // "a" with size 2 still precedes "b" with size 1.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Names(view.SortOn(View(pMissing))));
}

TEST(SortTest, LargeSortMatchesStableSort) {
    // The fixed seed gives the same rows on every run. With 2000 rows and 50 possible sizes, each
    // size occurs about 40 times, and with no second column only base order can break those ties.
    std::mt19937 random(7);
    View view;
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < 2000; ++i) {
        int size = static_cast<int>(random() % 50);
        view.Add(pSize[size]);
        // The base index travels with the size, so the stable sort yields the exact row order to
        // expect, not just the sorted sizes.
        expected.emplace_back(size, i);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<int32_t> rows = BaseRows(view, view.SortOn(View(pSize)));
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(expected[i].second, rows[i]) << i;
}

TEST(SortTest, WritesThroughADerivedViewAreIgnored) {
    View view = Files({{"b", 1, 0}, {"a", 2, 0}});
    View sorted = view.SortOn(View(pName));
    View selected = view.Select(pParent[0]);
    for (View* derived : {&sorted, &selected}) {
        pSize((*derived)[0]).SetInt(99);
        derived->Add(pName["new"]);
        derived->SetSize(10);
        derived->RemoveAt(0);
        (*derived)[0] = pName["z"];
        derived->InsertAt(0, pName["q"]);
        // Setting a property that a base lacks can add a column to it, so the property count is
        // checked below as well as the values.
        pMissing((*derived)[1]).SetInt(5);
    }
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), Names(view));
    // selected[0] is base row 0, so a 99 written through the selection would show up here.
    EXPECT_EQ(1, pSize(view[0]).GetInt());
    EXPECT_EQ(3, view.NumProperties());
    EXPECT_EQ(2, sorted.GetSize());
}

TEST(SelectTest, ShowsTheMatchingRowsInBaseOrder) {
    View view = Files({{"w", 0, 0}, {"x", 0, 0}, {"y", 0, 1}, {"z", 0, 0}});
    View selected = view.Select(pParent[0]);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 3}), BaseRows(view, selected));
    EXPECT_EQ("z", pName(selected[2]).GetString());
    // Both criteria must hold, and the name is matched without regard to case: "Z" finds "z" in
    // row 3.
    EXPECT_EQ((std::vector<int32_t>{3}), BaseRows(view, view.Select(pParent[0] + pName["Z"])));
    // The criterion is a snapshot.
    FreeRow criterion = pParent[1];
    View ones = view.Select(criterion);
    pParent(criterion).SetInt(0);
    EXPECT_EQ((std::vector<int32_t>{2}), BaseRows(view, ones));
}

TEST(SelectTest, ACriterionPropertyTheBaseLacksMatchesOnlyItsDefault) {
    View view = Files({{"a", 0, 0}, {"b", 0, 0}});
    // Rows read a property they lack as 0, so both match the criterion 0 and neither matches 3.
    EXPECT_EQ(2, view.Select(pMissing[0]).GetSize());
    EXPECT_EQ(0, view.Select(pMissing[3]).GetSize());
}

TEST(SelectTest, FollowsChangesOfTheBase) {
    View view = Files({{"a", 0, 0}, {"b", 0, 1}, {"c", 0, 0}});
    View selected = view.Select(pParent[0]);
    pSize(view[0]).SetInt(5);  // not a criterion property
    EXPECT_EQ((std::vector<int32_t>{0, 2}), BaseRows(view, selected));
    // The new size is visible through the selection although no row entered or left it.
    EXPECT_EQ(5, pSize(selected[0]).GetInt());

    // Inserted where the base row is not shown: after the shown rows that
    // precede it in base order.
    view.InsertAt(1, pName["new"] + pParent[0]);
    EXPECT_EQ((std::vector<std::string>{"a", "new", "c"}), Names(selected));
    view.InsertAt(0, pName["hidden"] + pParent[2]);
    // The hidden row is not shown, yet it pushes every base index behind it up by one: 0, 1, 3
    // become 1, 2, 4.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 4}), BaseRows(view, selected));

    pParent(view[3]).SetInt(0);  // "b" enters
    EXPECT_EQ((std::vector<std::string>{"a", "new", "b", "c"}), Names(selected));
    pParent(view[1]).SetInt(7);  // "a" leaves
    EXPECT_EQ((std::vector<std::string>{"new", "b", "c"}), Names(selected));
    // The base is hidden, a, new, b, c at this point. Removing rows 2 and 3 takes out two shown
    // rows at once and leaves "c" at base row 2.
    view.RemoveAt(2, 2);  // "new" and "b"
    EXPECT_EQ((std::vector<std::string>{"c"}), Names(selected));
    view[0] = pName["reset"];  // parent reset to 0: enters
    EXPECT_EQ((std::vector<std::string>{"reset", "c"}), Names(selected));
}

TEST(SelectTest, SelectionWithTwoCriteriaRetestsEveryCriterion) {
    View view = Files({{"a", 1, 0}, {"b", 2, 0}});
    // Neither row matches at first: "a" fails on parent and "b" on both. A change to one property
    // therefore cannot decide membership by itself; the other criterion has to be tested too.
    View selected = view.Select(pSize[1] + pParent[1]);
    EXPECT_EQ(0, selected.GetSize());
    pParent(view[1]).SetInt(1);  // size is still 2: must not enter
    EXPECT_EQ(0, selected.GetSize());
    pParent(view[0]).SetInt(1);
    EXPECT_EQ((std::vector<std::string>{"a"}), Names(selected));
}

TEST(SortTest, FollowsChangesOfTheBase) {
    View view = Files({{"m", 0, 0}, {"c", 0, 0}, {"x", 0, 0}});
    View sorted = view.SortOn(View(pName));
    view.Add(pName["a"]);
    EXPECT_EQ((std::vector<std::string>{"a", "c", "m", "x"}), Names(sorted));
    view.RemoveAt(1);
    EXPECT_EQ((std::vector<std::string>{"a", "m", "x"}), Names(sorted));
    // The base is now m, x, a. Renaming row 0 to "z" moves it from the middle of the sort to its
    // end, while its base position stays the same.
    pName(view[0]).SetString("z");
    EXPECT_EQ((std::vector<std::string>{"a", "x", "z"}), Names(sorted));
    view[2] = pName["b"];
    EXPECT_EQ((std::vector<std::string>{"b", "x", "z"}), Names(sorted));
    EXPECT_EQ(2, view.GetIndexOf(sorted[0]));
}

TEST(SortTest, AnInsertedRowGoesBeforeTheRowsEqualToIt) {
    View view;
    view.Add(pName["a"]);
    view.Add(pName["b"]);
    View sorted = view.SortOn(View(pName));
    view.Add(pName["a"]);
    // Upkeep places new row 2 ahead of equal row 0, whereas a sort made afresh would keep base
    // order and give 0, 2, 1. Tests that compare an updated sort with a fresh one must therefore
    // compare values, not row indices.
    EXPECT_EQ((std::vector<int32_t>{2, 0, 1}), BaseRows(view, sorted));
}

TEST(SortTest, FollowsAViewThatHadNoPropertiesWhenItWasMade) {
    View view;
    View sorted = view.SortOn(View(pName));
    View selected = view.Select(pName[""]);
    view.SetSize(3);  // rows without properties are only counted
    EXPECT_EQ(3, sorted.GetSize());
    EXPECT_EQ(3, selected.GetSize());
    // This first write gives the base its name column after both derived views were made, so they
    // must start comparing a column that was absent when they were built.
    pName(view[0]).SetString("z");
    pName(view[2]).SetString("m");
    EXPECT_EQ((std::vector<std::string>{"", "m", "z"}), Names(sorted));
    EXPECT_EQ((std::vector<int32_t>{1}), BaseRows(view, selected));
}

TEST(SortTest, ReverseSortOfAnEmptyViewStaysReversedWhenRowsArrive) {
    View view;
    // Neither the rows nor the size column exist yet, so the descending direction has to be kept
    // with the sort until they arrive. The rows then go in one by one: 3, then 9 3, then 9 3 1,
    // then 9 5 3 1.
    View reversed = view.SortOnReverse(View(pSize), View(pSize));
    for (int size : {3, 9, 1, 5}) view.Add(pSize[size]);
    std::vector<int32_t> sizes;
    for (int32_t i = 0; i < reversed.GetSize(); ++i) sizes.push_back(pSize(reversed[i]).GetInt());
    EXPECT_EQ((std::vector<int32_t>{9, 5, 3, 1}), sizes);
}

TEST(DerivedTest, ReleasingADerivedViewReleasesItsChain) {
    Sequence* base;
    {
        View view = Files({{"a", 0, 0}});
        base = view.GetSequence();
        // This extra reference keeps the sequence alive after the view goes out of scope, so its
        // counts can be read below. The Release() further down balances it.
        base->AddRef();
        View sorted = view.Select(pParent[0]).SortOn(View(pName));
        // The sort depends on the selection and only the selection depends on the base, hence one
        // dependent rather than two. The selection's own View was a temporary, so the sort is what
        // keeps it alive.
        EXPECT_EQ(1, base->NumDependents());
    }
    EXPECT_FALSE(base->HasDependents());
    // Letting go of the sort released the selection, which detached from the base. Only the
    // reference taken by hand remains.
    EXPECT_EQ(1, base->RefCount());
    base->Release();

    // A derived view keeps its base alive.
    View sorted = Files({{"b", 0, 0}, {"a", 0, 0}}).SortOn(View(pName));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Names(sorted));
}

// Randomised upkeep: after every change of the base, each derived view must
// show what a view built from scratch shows. Sorted views are compared by
// their rows' values, since rows equal in every column may stand in any
// order among themselves.
using Tuple = std::tuple<std::string, int32_t, int32_t>;

std::vector<Tuple> Tuples(const View& view) {
    std::vector<Tuple> tuples;
    for (int32_t i = 0; i < view.GetSize(); ++i) {
        Row row = view[i];
        tuples.emplace_back(pName(row).GetString(), pSize(row).GetInt(), pParent(row).GetInt());
    }
    return tuples;
}

// Sorted base positions must read 0, 1, 2 and so on. This catches a row shown twice in place of
// another with equal values, which a comparison of values would miss. It returns void because
// ASSERT_EQ leaves the function with a plain return.
void ExpectPermutationOfBase(const View& base, const View& sorted, const char* what) {
    std::vector<int32_t> rows = BaseRows(base, sorted);
    std::sort(rows.begin(), rows.end());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(static_cast<int32_t>(i), rows[i]) << what;
}

TEST(DerivedUpkeepTest, RandomChangesKeepSortsAndSelectionsRight) {
    std::mt19937 random(20240501);
    // Yields 0 to n - 1, so n must be at least 1.
    auto pick = [&](int n) { return static_cast<int32_t>(random() % n); };
    // "a" appears twice, and there are only four sizes and three parents, so ties and fully equal
    // rows are frequent.
    const char* names[] = {"a", "B", "c", "D", "e", "a"};
    auto randomTuple = [&]() {
        const char* name = names[pick(6)];
        // Size is drawn in its own statement because C++ leaves the evaluation order of arguments
        // open; two draws inside the call could make one seed produce different rows.
        int32_t size = pick(4);
        return Tuple(name, size, pick(3));
    };
    auto rowOf = [](const Tuple& t) {
        return pName[std::get<0>(t).c_str()] + pSize[std::get<1>(t)] + pParent[std::get<2>(t)];
    };

    // The base itself is checked against a plain vector of its rows.
    View base;
    std::vector<Tuple> model;
    for (int i = 0; i < 30; ++i) {
        model.push_back(randomTuple());
        base.Add(rowOf(model.back()));
    }
    View byName = base.SortOn(View(pName));
    View bySizeDown = base.SortOnReverse(View(pSize), View(pSize));
    View parentOne = base.Select(pParent[1]);
    // A sort over a selection: each base change has to pass through parentOne before it reaches
    // this view, which tests upkeep along a chain.
    View parentOneByName = parentOne.SortOn(View(pName));
    View two = base.Select(pParent[2] + pSize[1]);

    for (int step = 0; step < 1500; ++step) {
        int32_t n = base.GetSize();
        // Below five rows only the two insert cases can be picked, so the base never runs empty
        // and the ranges used by the other cases stay valid.
        int op = pick(n < 5 ? 2 : 6);
        switch (op) {
            case 0:
            case 1: {
                int32_t at = pick(n + 1), count = 1 + pick(2);
                Tuple t = randomTuple();
                base.InsertAt(at, rowOf(t), count);
                model.insert(model.begin() + at, count, t);
                break;
            }
            case 2: {
                // The start is at most n - 2, so removing two rows still ends within the base and
                // the model's erase stays in bounds.
                int32_t at = pick(n - 1), count = 1 + pick(2);
                base.RemoveAt(at, count);
                model.erase(model.begin() + at, model.begin() + at + count);
                break;
            }
            case 3: {
                int32_t at = pick(n);
                Row row = base[at];
                switch (pick(3)) {
                    case 0:
                        std::get<0>(model[at]) = names[pick(6)];
                        pName(row).SetString(std::get<0>(model[at]).c_str());
                        break;
                    case 1:
                        std::get<1>(model[at]) = pick(4);
                        pSize(row).SetInt(std::get<1>(model[at]));
                        break;
                    default:
                        std::get<2>(model[at]) = pick(3);
                        pParent(row).SetInt(std::get<2>(model[at]));
                        break;
                }
                break;
            }
            case 4: {
                int32_t at = pick(n);
                model[at] = randomTuple();
                base[at] = rowOf(model[at]);
                break;
            }
            default: {
                // The target counts positions before the row is taken out, and n means the end.
                int32_t from = pick(n), to = pick(n + 1);
                base.GetSequence()->MoveRow(from, to);
                Tuple moved = model[from];
                model.erase(model.begin() + from);
                // Erasing first shifts later rows down, so a target behind the source drops by
                // one. Moving 1 to 3 in a, b, c, d leaves a, c, d and inserts at 2, giving a, c,
                // b, d: "b" lands before the row that stood at 3.
                model.insert(model.begin() + (to > from ? to - 1 : to), moved);
                break;
            }
        }
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        // The base is checked against the model first, so that a later mismatch points to the
        // derived views and not to the base.
        ASSERT_EQ(model, Tuples(base));
        ASSERT_EQ(Tuples(base.SortOn(View(pName))), Tuples(byName));
        ASSERT_EQ(Tuples(base.SortOnReverse(View(pSize), View(pSize))), Tuples(bySizeDown));
        // Selections keep base order, so their row indices can be compared exactly; the sorts are
        // compared by value.
        ASSERT_EQ(BaseRows(base, base.Select(pParent[1])), BaseRows(base, parentOne));
        ASSERT_EQ(BaseRows(base, base.Select(pParent[2] + pSize[1])), BaseRows(base, two));
        ASSERT_EQ(Tuples(base.Select(pParent[1]).SortOn(View(pName))), Tuples(parentOneByName));
        ExpectPermutationOfBase(base, byName, "byName");
        ExpectPermutationOfBase(base, bySizeDown, "bySizeDown");
    }
}

}  // namespace
}  // namespace ravlin
