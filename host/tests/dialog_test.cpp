/*
 * Tests Dialog on its own, without a session, starting from one sample definition. The calls a
 * plug-in makes return an SAA status, while userSet and userPick stand for the user and return an
 * empty string on success or a non-empty one on refusal. The two sides follow different rules: a
 * disabled item still answers the plug-in but refuses the user. The last test carries state from
 * one Dialog to another through remember, as happens when a dialog is opened again.
 */
#include "host/src/dialog.h"

#include <gtest/gtest.h>

namespace zrhost {
namespace {

// Parses a library with one operator and returns that operator's main dialog by value, so it
// outlives the parse result. The tests rely on its starting values: item 10 holds 3, item 11 is
// disabled, item 12 is hidden, and item 14 has four entries with entry 1 selected.
DialogDef sampleDialog() {
    return parseDefinitions(R"(library L
operator Op
  dialog
    item 1 button
    item 10 int 3
    item 11 float 0.5 disabled
    item 12 state 0 hidden
    item 13 text "abcdef"
    item 14 pulldown 4 1
    item 15 textlist
    item 16 color 0.1 0.2 0.3 0.4
  end
end
)",
                            "d.def")[0]
        .mainDialog;
}

TEST(Dialog, ItemCallsCheckTheItemAndItsKind) {
    // The null second argument means there are no remembered values, so the items start as the
    // definition sets them.
    Dialog d(sampleDialog(), nullptr);
    int i = 0;
    float f = 0;
    EXPECT_EQ(d.getInt(10, &i), SAA_SUCCESS);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(d.getInt(99, &i), SAA_FAILURE);    // no such item
    EXPECT_EQ(d.getInt(11, &i), SAA_FAILURE);    // a float item
    EXPECT_EQ(d.getFloat(11, &f), SAA_SUCCESS);  // disabled items still answer the plug-in
    // Setters check the kind as getters do: item 10 holds a whole number and takes no string.
    EXPECT_EQ(d.setString(10, "x"), SAA_FAILURE);
    SAA_Boolean b = 1;
    EXPECT_EQ(d.getVisible(12, &b), SAA_SUCCESS);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(d.getEnabled(11, &b), SAA_SUCCESS);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(d.getVisible(98, &b), SAA_FAILURE);
    SAA_Color c{};
    EXPECT_EQ(d.getColour(16, &c), SAA_SUCCESS);
    EXPECT_FLOAT_EQ(c.a, 0.4f);
}

TEST(Dialog, TextIsCutToTheBufferAndTerminated) {
    Dialog d(sampleDialog(), nullptr);
    int n = 0;
    ASSERT_EQ(d.getStringLength(13, &n), SAA_SUCCESS);
    EXPECT_EQ(n, 6);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // Four bytes hold three characters and the terminator, so "abcdef" becomes "abc". A size of 0,
    // tried below, has no room even for the terminator and fails.
    ASSERT_EQ(d.getString(13, sizeof buf, buf), SAA_SUCCESS);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(d.getString(13, 0, buf), SAA_FAILURE);
}

TEST(Dialog, PulldownEntriesAndTheirEnabledFlags) {
    Dialog d(sampleDialog(), nullptr);
    int n = 0, s = 0;
    ASSERT_EQ(d.pulldownCount(14, &n), SAA_SUCCESS);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(d.pulldownSelected(14, &s), SAA_SUCCESS);
    EXPECT_EQ(s, 1);
    // Entries count from 0, so 4 is one past the last and is refused while 3 is taken.
    EXPECT_EQ(d.pulldownSelect(14, 4), SAA_FAILURE);
    EXPECT_EQ(d.pulldownSelect(14, 3), SAA_SUCCESS);
    // The entries to change are passed as an array with its length, here one index each time; 7 is
    // outside the four entries.
    const int two = 2, bad = 7;
    EXPECT_EQ(d.pulldownSetEnabled(14, SAA_FALSE, 1, &bad), SAA_FAILURE);
    EXPECT_EQ(d.pulldownSetEnabled(14, SAA_FALSE, 1, &two), SAA_SUCCESS);
    EXPECT_NE(d.userSet(14, "2"), "");  // a user cannot pick a disabled entry
    EXPECT_EQ(d.userSet(14, "0"), "");
    EXPECT_EQ(d.pulldownSelected(14, &s), SAA_SUCCESS);
    EXPECT_EQ(s, 0);
}

TEST(Dialog, TextListSelectionFollowsItsModeAndEntries) {
    Dialog d(sampleDialog(), nullptr);
    // Each insert is at the current end of the list, so an index equal to the count is allowed.
    // Index 9 in a list of four, tried next, is not.
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(d.textlistInsert(15, k, ("e" + std::to_string(k)).c_str()), SAA_SUCCESS);
    EXPECT_EQ(d.textlistInsert(15, 9, "far"), SAA_FAILURE);
    const int pair[2] = {1, 3};
    // Single mode: selecting two leaves the last one.
    ASSERT_EQ(d.textlistSelect(15, SAA_TRUE, 2, pair), SAA_SUCCESS);
    int n = 0, sel[4] = {};
    d.textlistSelectedCount(15, &n);
    ASSERT_EQ(n, 1);
    d.textlistSelected(15, 1, sel);
    EXPECT_EQ(sel[0], 3);
    // The user is held to single mode more strictly than the plug-in: picking two entries is
    // refused outright instead of keeping the last.
    EXPECT_NE(d.userPick(15, {0, 1}), "");
    ASSERT_EQ(d.textlistSetMode(15, SAA_TEXTLIST_MULTIPLE), SAA_SUCCESS);
    ASSERT_EQ(d.textlistSelect(15, SAA_TRUE, 2, pair), SAA_SUCCESS);
    d.textlistSelectedCount(15, &n);
    EXPECT_EQ(n, 2);
    // Asking for three selected entries when two are selected fails instead of filling part of the
    // array.
    EXPECT_EQ(d.textlistSelected(15, 3, sel), SAA_FAILURE);
    // Removing entry 1 drops it from the selection and moves entry 3 to 2.
    ASSERT_EQ(d.textlistRemove(15, 1), SAA_SUCCESS);
    d.textlistSelectedCount(15, &n);
    ASSERT_EQ(n, 1);
    d.textlistSelected(15, 1, sel);
    EXPECT_EQ(sel[0], 2);
    // Inserting at the front moves it on again.
    ASSERT_EQ(d.textlistInsert(15, 0, "first"), SAA_SUCCESS);
    d.textlistSelected(15, 1, sel);
    EXPECT_EQ(sel[0], 3);
    const int one = 3;
    // SAA_FALSE takes the listed entries out of the selection. The index must be the current one,
    // 3, which the entry has again after the removal and the insertion.
    ASSERT_EQ(d.textlistSelect(15, SAA_FALSE, 1, &one), SAA_SUCCESS);
    d.textlistSelectedCount(15, &n);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(d.textlistClear(15), SAA_SUCCESS);
    d.textlistCount(15, &n);
    EXPECT_EQ(n, 0);
}

TEST(Dialog, UserActionsRespectEnabledVisibleAndKinds) {
    Dialog d(sampleDialog(), nullptr);
    EXPECT_NE(d.userSet(11, "1.0"), "");  // disabled
    EXPECT_NE(d.userSet(12, "1"), "");    // hidden
    EXPECT_NE(d.userSet(10, "1.5"), "");  // not a whole number
    EXPECT_NE(d.userSet(1, "1"), "");     // a button is pressed, not set
    EXPECT_NE(d.userSet(42, "1"), "");
    EXPECT_EQ(d.userSet(10, "-12"), "");
    // Three components are enough for a colour; alpha then becomes 1 and does not keep the 0.4 of
    // the definition.
    EXPECT_EQ(d.userSet(16, "1 0 0"), "");
    SAA_Color c{};
    d.getColour(16, &c);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    // Once the item is enabled, the same kind of input that was refused at the start of the test
    // is accepted.
    d.setEnabled(11, SAA_TRUE);
    EXPECT_EQ(d.userSet(11, "2.5"), "");
    float f = 0;
    d.getFloat(11, &f);
    EXPECT_FLOAT_EQ(f, 2.5f);

    // A pulldown of four entries takes 0 to 3; its entry count is one past the last.
    EXPECT_NE(d.userSet(14, "4"), "");
    EXPECT_NE(d.userSet(14, "-1"), "");
    int selected = -1;
    d.pulldownSelected(14, &selected);
    // The refused values leave the selection at entry 1, where the definition put it.
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(d.userSet(14, "3"), "");
    d.pulldownSelected(14, &selected);
    EXPECT_EQ(selected, 3);
}

TEST(Dialog, ReopeningRestoresRememberedValuesWithoutCallbacks) {
    const DialogDef def = sampleDialog();
    Dialog first(def, nullptr);
    // Each change differs from the definition, where item 10 is 3, item 12 is hidden and the list
    // is empty. Finding the new values in the second dialog therefore proves that they came from
    // the remembered state.
    first.setInt(10, 77);
    first.setVisible(12, SAA_TRUE);
    first.textlistInsert(15, 0, "kept");
    first.addCallback(
        10, [](SAA_Dialog, int, void*) { return 0; }, nullptr);
    const RememberedDialog r = first.remember();
    Dialog second(def, &r);
    int i = 0;
    second.getInt(10, &i);
    EXPECT_EQ(i, 77);
    SAA_Boolean v = 0;
    second.getVisible(12, &v);
    EXPECT_EQ(v, 1);
    int n = 0;
    second.textlistCount(15, &n);
    EXPECT_EQ(n, 1);
    // A callback belongs to the dialog it was added to, so a plug-in has to add it again after
    // reopening.
    EXPECT_TRUE(second.item(10)->callbacks.empty());
}

}  // namespace
}  // namespace zrhost
