// Dialog-item wrappers and context binding against the stand-in's operators: the probe
// library's operator opens a dialog whose handle the wrappers take.
#include "framework/zr_dialog_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/zr_context.h"
#include "zrhost/session.h"

namespace {

using zrhost::Session;

// The space after the name keeps a function whose name merely starts the same way out of the
// count.
int callsOf(const Session& s, const std::string& function) {
    int n = 0;
    for (const std::string& line : s.callLog()) {
        n += line.rfind(function + " ", 0) == 0 ? 1 : 0;
    }
    return n;
}

// Items of the probe dialog.
enum {
    kInt = 10,
    kFloat = 11,
    kState = 12,
    kPulldown = 13,
    kList = 14,
    kDependentInt = 20,
    kDependentFloat = 21,
    kHiddenButton = 22,
    // The dialog has no item with this number, so reads and writes aimed at it are refused.
    kMissing = 99
};

class ProbeTest : public ::testing::Test {
protected:
    ProbeTest() {
        s.loadLibrary("ZR_Probe", ZR_PROBE_LIBRARY);
        s.loadDefinitions(ZR_PROBE_DEFINITIONS);
    }
    ~ProbeTest() override {
        // The plug-in's instances go before the library's definitions do.
        s.close();
    }
    // Returns the object the host holds for the context, or null when the host refuses. The host
    // keeps only a void pointer, so the cast is valid only while a CZRContext pointer is what was
    // registered.
    static CZRContext* instance(int ctx) {
        void* data = nullptr;
        return SAA_customContextGetInstanceData(ctx, &data) == SAA_SUCCESS
                   ? static_cast<CZRContext*>(data)
                   : nullptr;
    }

    Session s;
};

TEST_F(ProbeTest, InitBindsTheInstanceToItsContextAndIcon) {
    const int ctx = s.apply("Probe");
    CZRContext* c = instance(ctx);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Session::id(c->icon), Session::id(s.icon(ctx)));
    EXPECT_EQ(c->scene.w[0], s.scene().w[0]);
    EXPECT_EQ(c->scene.w[2], s.scene().w[2]);
    // The dialog is still open after apply, so the mode reads 1; ok closes it and the same
    // instance goes back to 0.
    EXPECT_EQ(c->dialogMode, 1);
    s.ok(ctx);
    EXPECT_EQ(instance(ctx), c);
    EXPECT_EQ(c->dialogMode, 0);

    // A bare context has no use for its element and is deleted as such.
    const int bare = s.apply("BareProbe");
    CZRContext* b = instance(bare);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(zrNamesElement(b->icon));
    s.remove(bare);
    EXPECT_FALSE(s.instanceExists(bare));
}

TEST_F(ProbeTest, InitStopsAtTheFirstRefusedCall) {
    // Supplies a live context with a registered instance. The local contexts below call init on
    // that same handle, and the pointer kept here shows whether they replaced the registration.
    const int ctx = s.apply("Probe");
    CZRContext* bound = instance(ctx);
    // Listed in the order init makes the calls; the loops rely on it to tell which calls come
    // after the refused one.
    const char* steps[] = {"SAA_sceneInitInternal", "SAA_sceneGetCurrent",
                           "SAA_customContextGetIcon", "SAA_customContextSetInstanceData"};
    s.setCallLog(true);
    for (int refused = 0; refused < 4; ++refused) {
        CZRContext c;
        int before[4];
        // The log keeps growing over the rounds, so later calls are judged by the change in their
        // count and not by the total.
        for (int k = 0; k < 4; ++k) {
            before[k] = callsOf(s, steps[k]);
        }
        s.failCall(steps[refused], 1);
        EXPECT_FALSE(c.init(ctx, true)) << steps[refused];
        // Nothing after the refused step is asked, and the instance stays unregistered.
        for (int later = refused + 1; later < 4; ++later) {
            EXPECT_EQ(callsOf(s, steps[later]), before[later])
                << steps[refused] << " then " << steps[later];
        }
        EXPECT_EQ(instance(ctx), bound) << steps[refused];
        // The icon is read in step 2, so a refusal up to there leaves it unset. When only the
        // registration in step 3 is refused, the icon has already been read and is not checked.
        if (refused <= 2) {
            EXPECT_FALSE(zrNamesElement(c.icon)) << steps[refused];
        }
        s.clearFaults();
    }

    CZRContext withoutIcon;
    const int iconReads = callsOf(s, "SAA_customContextGetIcon");
    EXPECT_TRUE(withoutIcon.init(ctx, false));
    EXPECT_EQ(callsOf(s, "SAA_customContextGetIcon"), iconReads);
    EXPECT_FALSE(zrNamesElement(withoutIcon.icon));
    EXPECT_EQ(instance(ctx), &withoutIcon);
    // Puts the fixture's instance back before withoutIcon goes out of scope. Otherwise the host
    // would still hold a pointer to a destroyed local when the session closes.
    SAA_customContextSetInstanceData(ctx, bound);
}

TEST_F(ProbeTest, MessagesAreDroppedWhileTheHostRenders) {
    const int ctx = s.apply("Probe");
    s.ok(ctx);
    s.clearStatusLog();
    // Two played frames give two messages, three rendered frames add none, and the single frame
    // played afterwards brings the count to 3. This also shows that quiet mode ends with the
    // render.
    s.play(1, 2);
    EXPECT_EQ(s.countStatus("Probe update"), 2);
    s.render(3, 5);
    EXPECT_EQ(s.countStatus("Probe update"), 2);
    EXPECT_FALSE(instance(ctx)->isQuiet());
    s.play(6, 6);
    EXPECT_EQ(s.countStatus("Probe update"), 3);
}

TEST_F(ProbeTest, VisibilityAndEnabledStateReadTrueWhenRefused) {
    const int dlg = s.apply("Probe");
    CIntItem item(dlg, kInt);
    EXPECT_TRUE(item.isVisible());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(item.setVisible(false));
    EXPECT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(s.itemVisible(dlg, kInt));
    EXPECT_FALSE(s.itemEnabled(dlg, kInt));
    EXPECT_FALSE(item.isVisible());
    EXPECT_FALSE(item.isEnabled());

    // This item really is hidden and disabled, so the true answers after the armed refusals can
    // only be the fallback. A caller cannot tell that fallback from a visible, enabled item.
    CIntItem hidden(dlg, kHiddenButton);
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_FALSE(hidden.isEnabled());
    s.failCall("SAA_dialogitemGetVisibility", 1);
    s.failCall("SAA_dialogitemGetEnabledState", 1);
    EXPECT_TRUE(hidden.isVisible());
    EXPECT_TRUE(hidden.isEnabled());

    // Getters fall back to true on an unknown item, but setters report the refusal, so only the
    // setters reveal a wrong item number.
    CIntItem missing(dlg, kMissing);
    EXPECT_TRUE(missing.isVisible());
    EXPECT_TRUE(missing.isEnabled());
    EXPECT_FALSE(missing.setVisible(true));
    EXPECT_FALSE(missing.setEnabled(true));

    // Retargeted to the hidden item, the wrapper answers for it.
    EXPECT_FALSE(missing.setItem(kHiddenButton).isVisible());
    // No dialog has this handle, so a valid item number does not help: the getter falls back to
    // true and the setter fails.
    missing.attach(dlg + 1000, kInt);
    EXPECT_TRUE(missing.isVisible());
    EXPECT_FALSE(missing.setVisible(false));
}

TEST_F(ProbeTest, ValuesReadZeroWhenRefused) {
    const int dlg = s.apply("Probe");
    CIntItem i(dlg, kInt);
    CFloatItem f(dlg, kFloat);
    CStateItem st(dlg, kState);
    EXPECT_EQ(i.value(), 3);
    EXPECT_EQ(f.value(), 0.5f);
    EXPECT_EQ(st.value(), 1);
    EXPECT_TRUE(i.refresh());

    EXPECT_TRUE(i.setValue(-8));
    EXPECT_TRUE(f.setValue(2.25f));
    EXPECT_TRUE(st.setValue(0));
    EXPECT_EQ(s.itemValue(dlg, kInt), "-8");
    EXPECT_EQ(f.value(), 2.25f);
    EXPECT_EQ(s.itemValue(dlg, kState), "0");

    // Changes the item behind the wrapper's back. The next value() must see it, so the value is
    // read from the host and not remembered from setValue(0).
    s.set(dlg, kState, "1");
    EXPECT_EQ(st.value(), 1);

    // The items now hold -8, 2.25 and 1, so the zeros below come from the refusals and not from
    // the dialog.
    s.failCall("SAA_dialogitemGetIntValue", 1);
    s.failCall("SAA_dialogitemGetFloatValue", 1);
    s.failCall("SAA_dialogitemGetStateValue", 1);
    EXPECT_EQ(i.value(), 0);
    EXPECT_EQ(f.value(), 0.0f);
    EXPECT_EQ(st.value(), 0);

    // Items the dialog lacks, or of another kind.
    EXPECT_EQ(CIntItem(dlg, kMissing).value(), 0);
    EXPECT_EQ(CFloatItem(dlg, kInt).value(), 0.0f);
    EXPECT_EQ(CStateItem(dlg, kFloat).value(), 0);
    EXPECT_FALSE(CIntItem(dlg, kFloat).setValue(1));
    EXPECT_FALSE(CFloatItem(dlg, kMissing).setValue(1.0f));
    EXPECT_FALSE(CStateItem(dlg, kInt).setValue(1));
}

TEST_F(ProbeTest, SetEnabledAllSwitchesTheDependentItems) {
    const int dlg = s.apply("Probe");
    // The two extra numbers name dependent items. The arguments of setEnabledAll follow the same
    // order: the item itself, the first dependent, the second.
    CFloatItem f(dlg, kFloat, kDependentInt, kDependentFloat);
    EXPECT_TRUE(f.setEnabledAll(false, false, true));
    EXPECT_FALSE(s.itemEnabled(dlg, kFloat));
    EXPECT_FALSE(s.itemEnabled(dlg, kDependentInt));
    EXPECT_TRUE(s.itemEnabled(dlg, kDependentFloat));
    EXPECT_TRUE(f.setEnabledAll(true, true, false));
    EXPECT_TRUE(s.itemEnabled(dlg, kFloat));
    EXPECT_TRUE(s.itemEnabled(dlg, kDependentInt));
    EXPECT_FALSE(s.itemEnabled(dlg, kDependentFloat));

    // No dependents, and a host that refuses everything: still true.
    CStateItem st(dlg, kState);
    EXPECT_TRUE(st.setEnabledAll(false, true, true));
    EXPECT_FALSE(s.itemEnabled(dlg, kState));
    // Unlike failCall, this refuses until clearFaults is called, which is why the faults are
    // cleared before the next wrapper is tried.
    s.failEveryCall("SAA_dialogitemSetEnabledState");
    // The return value is true although nothing changed, as the next check shows. Code that must
    // know whether the switch worked has to read the state back.
    EXPECT_TRUE(st.setEnabledAll(true, true, true));
    EXPECT_FALSE(s.itemEnabled(dlg, kState));
    s.clearFaults();

    CIntItem i(dlg, kMissing);
    // Replaces the item and both dependents at once; -1 stands for no dependent. The third flag
    // below then has nothing to act on.
    i.setItems(kInt, kDependentFloat, -1);
    EXPECT_EQ(i.item(), kInt);
    EXPECT_EQ(i.dependent1(), kDependentFloat);
    EXPECT_EQ(i.dependent2(), -1);
    EXPECT_TRUE(i.setEnabledAll(false, true, true));
    EXPECT_FALSE(s.itemEnabled(dlg, kInt));
    EXPECT_TRUE(s.itemEnabled(dlg, kDependentFloat));
}

TEST_F(ProbeTest, PulldownSelection) {
    const int dlg = s.apply("Probe");
    CPulldownItem p(dlg, kPulldown);
    EXPECT_EQ(p.selected(false), -1);  // nothing read yet
    ASSERT_TRUE(p.refresh());
    EXPECT_EQ(p.entryCount(), 4);
    EXPECT_EQ(p.selected(false), 2);

    EXPECT_TRUE(p.select(3));
    EXPECT_EQ(p.selected(false), 2);  // the stored entry until re-read
    EXPECT_EQ(p.selected(true), 3);
    // With four entries the valid indices are 0 to 3.
    EXPECT_FALSE(p.select(4));
    s.set(dlg, kPulldown, "1");
    EXPECT_EQ(p.selected(true), 1);

    EXPECT_TRUE(p.enableEntry(0, false));
    EXPECT_FALSE(p.enableEntry(4, false));

    // A refused re-read overwrites the stored entry with -1, so selected(false) gives -1 as well
    // until a later read succeeds and brings back entry 1.
    s.failCall("SAA_pulldownGetSelected", 1);
    EXPECT_EQ(p.selected(true), -1);
    EXPECT_EQ(p.selected(false), -1);
    EXPECT_EQ(p.selected(true), 1);

    s.failCall("SAA_pulldownGetSelected", 1);
    EXPECT_FALSE(p.refresh());
    EXPECT_EQ(p.selected(false), -1);
    s.failCall("SAA_pulldownGetNb", 1);
    EXPECT_FALSE(p.refresh());

    CPulldownItem missing(dlg, kMissing);
    EXPECT_FALSE(missing.refresh());
    EXPECT_EQ(missing.selected(true), -1);
    EXPECT_FALSE(missing.select(0));
    EXPECT_FALSE(missing.enableEntry(0, true));
}

TEST_F(ProbeTest, TextListEntriesAndSelection) {
    const int dlg = s.apply("Probe");
    CTextListItem t(dlg, kList);
    EXPECT_TRUE(t.clear());
    EXPECT_TRUE(t.setSelectionMode(SAA_TEXTLIST_MULTIPLE));
    for (const char* text : {"b", "c", "d"}) {
        // Each text goes in at the count last read, and the refresh brings that count up to date
        // for the next pass, giving b, c, d. Inserting "a" at 0 afterwards moves them all up by
        // one.
        EXPECT_TRUE(t.addItem(t.itemCount(), text));
        ASSERT_TRUE(t.refresh());
    }
    EXPECT_TRUE(t.addItem(0, "a"));
    EXPECT_FALSE(t.addItem(9, "z"));
    ASSERT_TRUE(t.refresh());
    EXPECT_EQ(t.itemCount(), 4);
    EXPECT_EQ(t.selectedCount(), 0);
    EXPECT_TRUE(t.selectedIndices().empty());

    // Picked out of order on purpose: the indices come back ascending, as 1 and 3.
    const int pick[] = {3, 1};
    EXPECT_TRUE(t.setSelected(2, pick, true));
    EXPECT_EQ(s.itemValue(dlg, kList), "a|b|c|d [1 3]");
    EXPECT_EQ(t.selectedCount(true), 2);
    // This is a reference to the wrapper's own vector, not a copy, as the address comparison below
    // confirms. Code that needs an older selection after a re-read should copy it.
    const std::vector<int>& read = t.selectedIndices(false);
    EXPECT_EQ(read, (std::vector<int>{1, 3}));

    // Without a re-read the wrapper keeps what it read, whatever the user does meanwhile.
    s.pick(dlg, kList, {0});
    EXPECT_EQ(&t.selectedIndices(false), &read);
    EXPECT_EQ(t.selectedIndices(false), (std::vector<int>{1, 3}));
    EXPECT_EQ(t.selectedCount(false), 2);
    EXPECT_EQ(t.selectedCount(true), 1);

    const int first = 0;
    // Entry 0 is the user's only pick at this point, so deselecting it leaves nothing selected.
    EXPECT_TRUE(t.setSelected(1, &first, false));
    EXPECT_EQ(t.selectedCount(true), 0);
    EXPECT_TRUE(t.setSelected(2, pick, true));
    // With entries 1 and 3 selected, removing entry 0 shifts the texts and their selection down
    // together, to 0 and 2. Three entries remain, so index 3 is now refused.
    EXPECT_TRUE(t.removeItem(0));
    EXPECT_FALSE(t.removeItem(3));
    EXPECT_EQ(s.itemValue(dlg, kList), "b|c|d [0 2]");

    // A refused index read leaves no count without its indices.
    s.failCall("SAA_textlistGetSelected", 1);
    EXPECT_EQ(t.selectedCount(true), 0);
    EXPECT_TRUE(t.selectedIndices().empty());
    // The refusal lasts for one call: the count reads 0 once, and the next re-read finds both
    // entries again.
    s.failCall("SAA_textlistGetNbSelected", 1);
    EXPECT_EQ(t.selectedCount(true), 0);
    EXPECT_EQ(t.selectedCount(true), 2);
    // A failed refresh resets the entry count to 0 instead of keeping the last good one.
    s.failCall("SAA_textlistGetNb", 1);
    EXPECT_FALSE(t.refresh());
    EXPECT_EQ(t.itemCount(), 0);

    // Attaching elsewhere drops the selection read so far.
    t.attach(dlg, kMissing);
    EXPECT_EQ(t.selectedCount(false), 0);
    EXPECT_TRUE(t.selectedIndices(false).empty());
    EXPECT_FALSE(t.refresh());
    EXPECT_FALSE(t.clear());
    EXPECT_FALSE(t.addItem(0, "x"));

    // A wrapper without a dialog answers with item -1 and an empty selection. Once attached it
    // reports two entries, because the selection lives in the dialog and outlasts the other
    // wrapper's move elsewhere.
    CTextListItem unattached;
    EXPECT_EQ(unattached.item(), -1);
    EXPECT_EQ(unattached.selectedCount(), 0);
    unattached.attach(dlg, kList);
    EXPECT_EQ(unattached.selectedCount(), 2);
}

}  // namespace
