/*
 * Checks OperatorInstance directly, without a session or a plug-in library. Each test builds an
 * instance from one parsed definition and drives its result slots, custom values or dialog stack.
 * The tests that read custom values call declareValues first. Dialog edits go to the Dialog that
 * pushDialog returns, and copyBoundItems carries them into inst.values by the definition's bind
 * names.
 */
#include "host/src/op_instance.h"

#include <gtest/gtest.h>

namespace zrhost {
namespace {

// Parsed anew on each call, so tests share no definition. Item 13 starts at 1 while ON starts at
// 0, and item 14 differs from TINT, so a copy shows without an edit.
std::shared_ptr<const OperatorDef> sampleDef() {
    return std::make_shared<const OperatorDef>(parseDefinitions(R"(library L
operator Op
  value string OUTFILE "a"
  value float RATE 2
  value int COUNT 1
  value state ON 0
  value color TINT 1 1 1
  dialog
    item 1 button
    item 10 int 5 bind COUNT
    item 11 pulldown 3 bind RATE
    item 12 text "out" bind OUTFILE
    item 13 state 1 bind ON
    item 14 color 0 1 0 bind TINT
  end
  popup "Files"
    item 1 button
    item 20 int 9
  end
end
)",
                                                                "i.def")[0]);
}

// Records differ in their id word alone, which is how a test tells which write a slot holds.
SAA_Elem rec(int id) {
    SAA_Elem e{{8, 0, id, -1, SAA_ELEM_CHECK}};
    return e;
}

TEST(OperatorInstance, ResultSlotsGrowWithEmptySlots) {
    OperatorInstance inst(1, sampleDef());
    // An instance without results still gets one update.
    EXPECT_EQ(inst.updateSlots(), 1);
    // The simulations add slot 1 before slot 0.
    ASSERT_EQ(inst.addResult(1, rec(7)), SAA_SUCCESS);
    EXPECT_EQ(inst.resultCount(), 2);
    SAA_Elem out[2];
    ASSERT_EQ(inst.getResults(2, out), SAA_SUCCESS);
    EXPECT_EQ(out[0].w[SAA_ELEM_ID_WORD], SAA_ELEM_NONE_ID);
    EXPECT_EQ(out[1].w[SAA_ELEM_ID_WORD], 7);
    // Asking for more slots than exist fails as a whole; out has room for two.
    EXPECT_EQ(inst.getResults(3, out), SAA_FAILURE);
    EXPECT_EQ(inst.replaceResult(2, rec(9)), SAA_FAILURE);  // replace needs an existing slot
    ASSERT_EQ(inst.replaceResult(0, rec(9)), SAA_SUCCESS);
    ASSERT_EQ(inst.setResult(0, rec(8)), SAA_SUCCESS);
    inst.getResults(1, out);
    EXPECT_EQ(out[0].w[SAA_ELEM_ID_WORD], 8);
    EXPECT_EQ(inst.updateSlots(), 2);
    // Valid slots run from 0 to kMaxResultSlots - 1.
    EXPECT_EQ(inst.setResult(-1, rec(1)), SAA_FAILURE);
    EXPECT_EQ(inst.setResult(kMaxResultSlots, rec(1)), SAA_FAILURE);
}

TEST(OperatorInstance, CustomValuesAreTyped) {
    OperatorInstance inst(1, sampleDef());
    inst.declareValues();
    float f = 0;
    EXPECT_EQ(inst.values.getFloat("RATE", f), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(f, 2.0f);
    std::string s;
    EXPECT_EQ(inst.values.getString("RATE", s), SAA_FAILURE);
    EXPECT_EQ(inst.values.setString("RATE", "x", true), SAA_FAILURE);  // another type
    // The last argument decides what happens to an unknown name: false refuses it, true makes the
    // value.
    EXPECT_EQ(inst.values.setString("NEW", "x", false), SAA_FAILURE);
    EXPECT_EQ(inst.values.setString("NEW", "x", true), SAA_SUCCESS);
    EXPECT_EQ(inst.values.getString("NEW", s), SAA_SUCCESS);
    EXPECT_EQ(s, "x");
}

TEST(OperatorInstance, BoundItemsAreCopiedIntoTheirValues) {
    OperatorInstance inst(1, sampleDef());
    inst.declareValues();
    Dialog& d = inst.pushDialog(inst.def().mainDialog, "");
    d.setInt(10, 42);
    d.pulldownSelect(11, 2);
    d.setString(12, "frames/a");
    // Items 13 and 14 were not edited, so ON and TINT take the items' defaults.
    inst.copyBoundItems(d);
    int i = 0;
    float f = 0;
    std::string s;
    SAA_Boolean b = 0;
    SAA_Color c{};
    inst.values.getInt("COUNT", i);
    inst.values.getFloat("RATE", f);
    inst.values.getString("OUTFILE", s);
    inst.values.getState("ON", b);
    inst.values.getColour("TINT", c);
    EXPECT_EQ(i, 42);
    EXPECT_FLOAT_EQ(f, 2.0f);
    EXPECT_EQ(s, "frames/a");
    EXPECT_EQ(b, 1);
    EXPECT_FLOAT_EQ(c.r, 0.0f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
}

TEST(OperatorInstance, DialogStackRemembersEachDialog) {
    OperatorInstance inst(1, sampleDef());
    inst.pushDialog(inst.def().mainDialog, "").setInt(10, 11);
    Dialog& files = inst.pushDialog(inst.def().popups.at("Files"), "Files");
    EXPECT_EQ(inst.topDialog(), &files);
    files.setInt(20, 21);
    EXPECT_EQ(inst.dialogDepth(), 2u);
    // Closing empties the stack but keeps the item values by dialog name: the pushes below read 21
    // and 11, not the defined 9 and 5.
    inst.closeAllDialogs();
    EXPECT_FALSE(inst.dialogOpen());
    int i = 0;
    inst.pushDialog(inst.def().popups.at("Files"), "Files").getInt(20, &i);
    EXPECT_EQ(i, 21);
    inst.pushDialog(inst.def().mainDialog, "").getInt(10, &i);
    EXPECT_EQ(i, 11);
}

}  // namespace
}  // namespace zrhost
