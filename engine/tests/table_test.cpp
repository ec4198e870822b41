// Table sequences, the shared sequence logic, forwarding and change notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/handler.h"
#include "engine/sequence.h"
#include "engine/table.h"

namespace ravlin {
namespace {

const StringProperty pName("t_name");
const IntProperty pAlpha("t_alpha");
const IntProperty pBeta("t_beta");
const IntProperty pGamma("t_gamma");

// A row without the property still contributes an entry, the default 0, so the result has
// GetSize() values and can be compared with a full column.
std::vector<int32_t> Column(const View& view, const IntProperty& prop) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < view.GetSize(); ++i) values.push_back(prop(view[i]).GetInt());
    return values;
}

// Row i holds i in t_alpha, so after a move or a resize the values tell which original row ended
// up where.
View Numbered(int rows) {
    View view;
    for (int i = 0; i < rows; ++i) view.Add(pAlpha[i]);
    return view;
}

TEST(TableTest, ReadingAMissingPropertyAddsNoColumn) {
    View view = Numbered(2);
    ValueBuffer out;
    // GetValue reports a missing property by returning false; the typed readers below turn that
    // into 0 and "".
    EXPECT_FALSE(view.GetSequence()->GetValue(0, pBeta.Id(), out));
    EXPECT_EQ(0, pBeta(view[1]).GetInt());
    EXPECT_EQ("", pName(view[1]).GetString());
    // Still only t_alpha: none of the three reads above may create a column as a side effect.
    EXPECT_EQ(1, view.NumProperties());
}

TEST(TableTest, SettingANewPropertyFillsEveryRowWithDefaults) {
    View view;
    // The rows exist before any column does, so the row count is kept apart from the columns.
    view.SetSize(5);
    EXPECT_EQ(5, view.GetSize());
    EXPECT_EQ(0, view.NumProperties());
    // This write creates the t_beta column, which must come with a value for each of the five
    // rows, not just for row 3.
    pBeta(view[3]).SetInt(42);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 42, 0}), Column(view, pBeta));
    // An empty buffer stores the default value.
    pBeta(view[3]).SetValue(ValueBuffer());
    EXPECT_EQ(0, pBeta(view[3]).GetInt());
    pName(view[2]).SetString("x");
    pName(view[2]).SetString("");
    EXPECT_EQ("", pName(view[2]).GetString());
}

TEST(TableTest, InsertAddsTheSourcesPropertiesAndKeepsOneValuePerRow) {
    View view;
    // Before the insert the rows are (10,20), (11,21), (12,22) and (13,23).
    for (int i = 0; i < 4; ++i) view.Add(pAlpha[10 + i] + pBeta[20 + i]);
    // The source has t_beta and t_gamma but no t_alpha. So row 2 gets the default 0 in t_alpha and
    // 99 in t_beta, while t_gamma becomes a new column with 7 in row 2 and 0 in the four old rows.
    view.InsertAt(2, pBeta[99] + pGamma[7]);
    Sequence* seq = view.GetSequence();
    ASSERT_EQ(3, seq->NumHandlers());
    EXPECT_EQ(5, view.GetSize());
    EXPECT_EQ((std::vector<int32_t>{10, 11, 0, 12, 13}), Column(view, pAlpha));
    EXPECT_EQ((std::vector<int32_t>{20, 21, 99, 22, 23}), Column(view, pBeta));
    EXPECT_EQ((std::vector<int32_t>{0, 0, 7, 0, 0}), Column(view, pGamma));
    // Every handler holds exactly one value per row: the last row of each
    // column is readable and the one after it would be out of range.
    ValueBuffer out;
    for (int h = 0; h < seq->NumHandlers(); ++h) {
        // Index 4 is the last of five rows, and the 4 bytes expected back are one int32_t.
        seq->NthHandler(h)->GetBytes(4, out);
        EXPECT_EQ(4u, out.Length());
    }
}

TEST(TableTest, InsertingARowOfTheSameTableCopiesIt) {
    View view;
    // Far longer than the 16 bytes a ValueBuffer keeps inline, so the copies also go through heap
    // blocks.
    std::string longName(200, 'n');
    view.Add(pName[longName.c_str()]);
    view.Add(pName["short"]);
    // The size is 2 + i, so the source is row 1 each time and lies behind the insert position,
    // where the insert itself shifts it. The rows go from long, short to short, long, short and
    // then long, short, long, short: the inserted row alternates, giving 10 long copies plus the
    // original, 11 in all.
    for (int i = 0; i < 20; ++i) view.InsertAt(0, view[view.GetSize() - 1 - i]);
    EXPECT_EQ(22, view.GetSize());
    int longs = 0;
    for (int32_t i = 0; i < view.GetSize(); ++i) longs += pName(view[i]).GetString() == longName;
    EXPECT_EQ(11, longs);
}

TEST(TableTest, MoveRowPutsTheRowBeforeTheDestination) {
    struct Case {
        int rows, from, to;
        std::vector<int32_t> expected;
    };
    // The destination counts rows as they stand before the move. Moving 1 to 4 puts row 1 before
    // old row 4, so it ends at index 3; moving 2 to 2 changes nothing, and a destination equal to
    // the row count moves the row to the end.
    const Case cases[] = {
        {5, 1, 4, {0, 2, 3, 1, 4}},
        {4, 3, 1, {0, 3, 1, 2}},
        {4, 2, 2, {0, 1, 2, 3}},
        {4, 0, 4, {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        View view = Numbered(c.rows);
        view.GetSequence()->MoveRow(c.from, c.to);
        EXPECT_EQ(c.expected, Column(view, pAlpha)) << c.from << "->" << c.to;
    }
}

TEST(TableTest, ResizeWithoutPropertiesOnlyCounts) {
    View view;
    view.SetSize(3);
    EXPECT_EQ(3, view.GetSize());
    EXPECT_EQ(0, view.NumProperties());
    View two = Numbered(5);
    two.SetSize(2);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), Column(two, pAlpha));
}

TEST(TableTest, CompareIgnoresPropertiesOnlyTheOtherRowHas) {
    View view;
    view.Add(pAlpha[1]);
    FreeRow other = pAlpha[1] + pBeta[5];
    // The view has no t_beta, so the 5 in the other row plays no part and the rows compare equal.
    EXPECT_EQ(0, view.GetSequence()->Compare(0, other));
    FreeRow bigger = pAlpha[2];
    // With the constant first, EXPECT_GT(0, x) demands a negative result: 1 sorts before 2.
    EXPECT_GT(0, view.GetSequence()->Compare(0, bigger));
    // A property the other row lacks compares as its default.
    pBeta(view[0]).SetInt(3);
    // The stored 3 is compared with the default 0, so the result must be positive.
    EXPECT_LT(0, view.GetSequence()->Compare(0, FreeRow(pAlpha[1])));
}

TEST(TableTest, HandlersHoldPropertyReferencesUntilCleared) {
    IntProperty local("t_local_ref");
    // Taken once the property exists, so the later checks measure only what the view adds.
    uint32_t before = PropertyRegistry::Instance().RefCount(local.Id());
    {
        View view;
        // Adding an empty FreeRow gives a row but no column; SetInt then creates the handler,
        // which takes one reference.
        local(view[view.Add(FreeRow())]).SetInt(1);
        EXPECT_EQ(before + 1, PropertyRegistry::Instance().RefCount(local.Id()));
    }
    EXPECT_EQ(before, PropertyRegistry::Instance().RefCount(local.Id()));
}

TEST(TableTest, ReplaceHandlerKeepsTheProperty) {
    View view = Numbered(3);
    // The cast holds because a default View is built on a TableSequence.
    auto* table = static_cast<TableSequence*>(view.GetSequence());
    Handler* replacement = CreateHandler('I');
    ValueBuffer seven;
    ScalarToValue<int32_t>(7, seven);
    // The replacement is filled before it goes in, as it must hold one value for each of the three
    // rows.
    replacement->InsertValues(0, seven, 3);
    // The old handler is handed back to the caller, who has to delete it.
    Handler* old = table->ReplaceHandler(0, replacement);
    EXPECT_EQ(pAlpha.Id(), old->PropId());
    delete old;
    // CreateHandler got only a type letter, so the property id can only have come from
    // ReplaceHandler.
    EXPECT_EQ(pAlpha.Id(), replacement->PropId());
    EXPECT_EQ((std::vector<int32_t>{7, 7, 7}), Column(view, pAlpha));
}

// A dependent that records what it hears.
class Recorder : public ForwardingSequence {
  public:
    // The log is borrowed and shared between recorders, so it must outlive them; the tests declare
    // it before the views.
    Recorder(Sequence* wrapped, std::vector<std::string>* out, const char* name)
        : ForwardingSequence(wrapped), log(out), tag(name) {}
    ChangeNotice* PrepareChange(const ChangeNotice& n) override {
        log->push_back(tag + " prepare " + Describe(n));
        // The base class result is passed on unchanged, so recording does not alter how the notice
        // is handled.
        return ForwardingSequence::PrepareChange(n);
    }
    void FinishChange(const ChangeNotice& n) override {
        // NumRows() is read when the change is done, so the entry shows the new row count.
        log->push_back(tag + " finish " + Describe(n) + " rows=" + std::to_string(NumRows()));
    }
    static std::string Describe(const ChangeNotice& n) {
        return std::to_string(n.kind) + ":" + std::to_string(n.index) + ":" +
               std::to_string(n.count);
    }

  private:
    std::vector<std::string>* log;
    std::string tag;
};

TEST(ChangeNoticeTest, DependentsHearBeforeAndAfterDepthFirst) {
    std::vector<std::string> log;
    View base = Numbered(3);
    View first(new Recorder(base.GetSequence(), &log, "A"));
    View nested(new Recorder(first.GetSequence(), &log, "A1"));
    View second(new Recorder(base.GetSequence(), &log, "B"));

    base.InsertAt(1, pAlpha[9], 2);
    // Every dependent prepares before the first one finishes, and A1, which hangs on A, comes
    // before B. Two rows inserted into three give rows=5 at the finish.
    const std::vector<std::string> insert = {
        "A prepare 2:1:2",       "A1 prepare 2:1:2",       "B prepare 2:1:2",
        "A finish 2:1:2 rows=5", "A1 finish 2:1:2 rows=5", "B finish 2:1:2 rows=5",
    };
    EXPECT_EQ(insert, log);

    log.clear();
    base.RemoveAt(0, 1);
    pAlpha(base[0]).SetInt(4);
    base.GetSequence()->MoveRow(0, 2);
    base[1] = base[2];
    // Four changes, six entries each: a removal, a single value, a move and a whole row. For the
    // move 0 to 2 the last number is the destination, not a count.
    const std::vector<std::string> rest = {
        "A prepare 3:0:1",       "A1 prepare 3:0:1",       "B prepare 3:0:1",
        "A finish 3:0:1 rows=4", "A1 finish 3:0:1 rows=4", "B finish 3:0:1 rows=4",
        "A prepare 5:0:0",       "A1 prepare 5:0:0",       "B prepare 5:0:0",
        "A finish 5:0:0 rows=4", "A1 finish 5:0:0 rows=4", "B finish 5:0:0 rows=4",
        "A prepare 4:0:2",       "A1 prepare 4:0:2",       "B prepare 4:0:2",
        "A finish 4:0:2 rows=4", "A1 finish 4:0:2 rows=4", "B finish 4:0:2 rows=4",
        "A prepare 1:1:0",       "A1 prepare 1:1:0",       "B prepare 1:1:0",
        "A finish 1:1:0 rows=4", "A1 finish 1:1:0 rows=4", "B finish 1:1:0 rows=4",
    };
    EXPECT_EQ(rest, log);
}

TEST(ChangeNoticeTest, ReleasingTheLastViewUnregistersAndReleasesTheBase) {
    Sequence* base = new TableSequence;
    std::vector<std::string> log;
    {
        View forward(new Recorder(base, &log, "A"));
        EXPECT_EQ(1, base->NumDependents());
        // The recorder holds the only reference, as a new sequence starts without one.
        EXPECT_EQ(1, base->RefCount());
        base->AddRef();  // keep it to look at it afterwards
    }
    // Destroying the recorder removed it from the dependents and gave its reference back, leaving
    // the one taken above.
    EXPECT_FALSE(base->HasDependents());
    EXPECT_EQ(1, base->RefCount());
    base->Release();  // destroyed here
}

TEST(ChangeNoticeTest, RemovingTheOnlyDependentDeletesTheList) {
    TableSequence table;
    TableSequence other;
    table.AddDependent(&other);
    table.RemoveDependent(&table);  // not registered: nothing happens
    EXPECT_EQ(1, table.NumDependents());
    table.RemoveDependent(&other);
    EXPECT_FALSE(table.HasDependents());
}

}  // namespace
}  // namespace ravlin
