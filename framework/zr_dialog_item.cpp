/*
 * Wraps the host's dialog calls for three jobs: handling single items, reading settings back and
 * changing a dialog's layout. The item wrappers keep only a dialog handle and an item id and ask
 * the host on each call, except that pulldowns and text lists also store what they last read.
 * CDialogReader and CDialogLayout carry on after a refusal and remember just the first one. Their
 * report then turns it into a single warning through the context's showStatus, so a caller makes
 * all its reads or changes first and reports once at the end.
 */
#include "framework/zr_dialog_item.h"

#include <cstddef>
#include <cstdio>
#include <new>
#include <utility>

#include "framework/zr_context.h"

namespace {

SAA_Boolean flag16(bool flag) {
    return flag ? SAA_TRUE : SAA_FALSE;
}

}  // namespace

// ---- CDialogItem -------------------------------------------------------------------------

void CDialogItem::attach(SAA_Dialog dialog, int item) {
    dialog_ = dialog;
    item_ = item;
}

CDialogItem& CDialogItem::setItem(int item) {
    item_ = item;
    return *this;
}

bool CDialogItem::setVisible(bool flag) {
    return SAA_dialogitemSetVisibility(dialog_, item_, flag16(flag)) == SAA_SUCCESS;
}

bool CDialogItem::isVisible() const {
    SAA_Boolean visible = SAA_FALSE;
    if (SAA_dialogitemGetVisibility(dialog_, item_, &visible) != SAA_SUCCESS) {
        return true;
    }
    // Any non-zero state counts as visible, not just SAA_TRUE.
    return visible != SAA_FALSE;
}

bool CDialogItem::setEnabled(bool flag) {
    return SAA_dialogitemSetEnabledState(dialog_, item_, flag16(flag)) == SAA_SUCCESS;
}

bool CDialogItem::isEnabled() const {
    SAA_Boolean enabled = SAA_FALSE;
    if (SAA_dialogitemGetEnabledState(dialog_, item_, &enabled) != SAA_SUCCESS) {
        return true;
    }
    return enabled != SAA_FALSE;
}

// ---- CPulldownItem -----------------------------------------------------------------------

bool CPulldownItem::refresh() {
    // A refused count leaves the stored count and selection as they were. A refused selection
    // keeps the new count but resets the selection to -1.
    int count = 0;
    if (SAA_pulldownGetNb(dialog_, item_, &count) != SAA_SUCCESS) {
        return false;
    }
    entryCount_ = count;
    int entry = -1;
    if (SAA_pulldownGetSelected(dialog_, item_, &entry) != SAA_SUCCESS) {
        selected_ = -1;
        return false;
    }
    selected_ = entry;
    selected(true);
    return true;
}

int CPulldownItem::selected(bool reread) {
    if (reread) {
        int entry = -1;
        // A refused read overwrites the stored entry with -1, so an outdated selection is never
        // returned as a fresh one.
        selected_ = SAA_pulldownGetSelected(dialog_, item_, &entry) == SAA_SUCCESS ? entry : -1;
    }
    return selected_;
}

bool CPulldownItem::select(int index) {
    // The stored selection is not updated: selected(false) still gives the earlier entry until a
    // reread.
    return SAA_pulldownSetSelected(dialog_, item_, index) == SAA_SUCCESS;
}

bool CPulldownItem::enableEntry(int index, bool flag) {
    // The host takes a list of entries; the count of 1 and the address of index form a list of
    // one.
    return SAA_pulldownSetEnabledState(dialog_, item_, flag16(flag), 1, &index) == SAA_SUCCESS;
}

// ---- Value items -------------------------------------------------------------------------

CValueItem& CValueItem::setItems(int item, int dependent1, int dependent2) {
    // Item and dependents move together here. The inherited setItem changes the item alone and
    // would leave the dependents of the previous one in place.
    item_ = item;
    dependent1_ = dependent1;
    dependent2_ = dependent2;
    return *this;
}

bool CValueItem::setEnabledAll(bool itemFlag, bool flag1, bool flag2) {
    // The three flags are independent: (true, true, false) enables the item and its first
    // dependent and disables the second.
    setEnabled(itemFlag);
    SAA_dialogitemSetEnabledState(dialog_, dependent1_, flag16(flag1));
    SAA_dialogitemSetEnabledState(dialog_, dependent2_, flag16(flag2));
    return true;
}

int CIntItem::value() const {
    // A refusal looks the same as a real 0 here. Where a setting must survive a refused read,
    // CDialogReader::intValue takes the previous value instead.
    int v = 0;
    return SAA_dialogitemGetIntValue(dialog_, item_, &v) == SAA_SUCCESS ? v : 0;
}

bool CIntItem::setValue(int v) {
    return SAA_dialogitemSetIntValue(dialog_, item_, v) == SAA_SUCCESS;
}

float CFloatItem::value() const {
    float v = 0.0f;
    return SAA_dialogitemGetFloatValue(dialog_, item_, &v) == SAA_SUCCESS ? v : 0.0f;
}

bool CFloatItem::setValue(float v) {
    return SAA_dialogitemSetFloatValue(dialog_, item_, v) == SAA_SUCCESS;
}

SAA_Boolean CStateItem::value() const {
    // The host's flag is returned as it comes; CDialogReader::flagValue is the read that reduces
    // it to 0 or 1.
    SAA_Boolean v = SAA_FALSE;
    return SAA_dialogitemGetStateValue(dialog_, item_, &v) == SAA_SUCCESS ? v : SAA_FALSE;
}

void CDialogReader::refused(int item) {
    // -1 marks that nothing was refused yet, so only the first refusal is stored: items 12 and
    // then 15 failing leave 12.
    if (failedItem_ == -1) {
        failedItem_ = item;
    }
}

int CDialogReader::intValue(int item, int previous) {
    int v = 0;
    if (SAA_dialogitemGetIntValue(dialog_, item, &v) != SAA_SUCCESS) {
        // Callers pass the current setting as previous and can assign the result straight back,
        // whether or not the read worked.
        refused(item);
        return previous;
    }
    return v;
}

float CDialogReader::floatValue(int item, float previous) {
    float v = 0.0f;
    if (SAA_dialogitemGetFloatValue(dialog_, item, &v) != SAA_SUCCESS) {
        refused(item);
        return previous;
    }
    return v;
}

SAA_Boolean CDialogReader::stateValue(int item, SAA_Boolean previous) {
    SAA_Boolean v = SAA_FALSE;
    if (SAA_dialogitemGetStateValue(dialog_, item, &v) != SAA_SUCCESS) {
        refused(item);
        return previous;
    }
    return v;
}

uint8_t CDialogReader::flagValue(int item, uint8_t previous) {
    // previous goes in as a host flag and comes out through the same test, so the result is 0 or 1
    // even after a refused read.
    return stateValue(item, previous ? SAA_TRUE : SAA_FALSE) != 0 ? 1 : 0;
}

CDialogReader::TextRead CDialogReader::textValue(int item, std::string& text, size_t maxSize) {
    // The length is asked first to size the buffer, and it leaves out the NUL. With maxSize 256 a
    // length of 255 is taken and 256 is TooLong. TooLong is not noted as a refusal, so failed()
    // and report() do not show it.
    int length = 0;
    if (SAA_dialogitemGetStringLength(dialog_, item, &length) != SAA_SUCCESS) {
        refused(item);
        return TextRead::Refused;
    }
    if (length < 0 || static_cast<size_t>(length) >= maxSize) {
        return TextRead::TooLong;
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    if (SAA_dialogitemGetStringValue(dialog_, item, static_cast<int>(buffer.size()),
                                     buffer.data()) != SAA_SUCCESS) {
        refused(item);
        return TextRead::Refused;
    }
    // Ends the text inside the buffer even if the host filled every byte.
    buffer.back() = '\0';
    text = buffer.data();
    return TextRead::Taken;
}

int CDialogReader::pulldownValue(int item, int previous) {
    int entry = -1;
    if (SAA_pulldownGetSelected(dialog_, item, &entry) != SAA_SUCCESS) {
        refused(item);
        return previous;
    }
    // A successful read with no entry selected is not a refusal: previous is kept and nothing is
    // noted.
    return entry >= 0 ? entry : previous;
}

bool CDialogReader::listSelection(int item, std::vector<int>& picked) {
    int count = 0;
    if (SAA_textlistGetNbSelected(dialog_, item, &count) != SAA_SUCCESS) {
        refused(item);
        return false;
    }
    // The entries go into a local list first, so that picked stays untouched on every failing
    // path.
    std::vector<int> read;
    try {
        read.resize(static_cast<size_t>(count > 0 ? count : 0));
    } catch (const std::bad_alloc&) {
        // Too little memory for the reported count is treated like a refusal by the host.
        refused(item);
        return false;
    }
    // With nothing selected the second host call is skipped, and picked becomes empty with a
    // result of true.
    if (count > 0 && SAA_textlistGetSelected(dialog_, item, count, read.data()) != SAA_SUCCESS) {
        refused(item);
        return false;
    }
    picked = std::move(read);
    return true;
}

bool CDialogReader::report(CZRContext& context) const {
    if (failedItem_ == -1) {
        return true;
    }
    char line[96];
    std::snprintf(line, sizeof line, "Can't read dialog item %d: its previous value is kept",
                  failedItem_);
    // The result tells whether a read failed, not whether the warning was shown: it is false even
    // when a quiet context drops the message. The noted item is not cleared, so a second call
    // warns again.
    context.showStatus(line, SAA_STATUS_WARNING);
    return false;
}

bool CStateItem::setValue(SAA_Boolean state) {
    return SAA_dialogitemSetStateValue(dialog_, item_, state) == SAA_SUCCESS;
}

// ---- CTextListItem -----------------------------------------------------------------------

bool CTextListItem::refresh() {
    // Cleared before the query, so a refused read leaves 0 and not the count of an earlier state.
    itemCount_ = 0;
    int count = 0;
    if (SAA_textlistGetNb(dialog_, item_, &count) != SAA_SUCCESS) {
        return false;
    }
    itemCount_ = count;
    // A refused selection does not change the result; it only leaves the selection empty.
    selectedIndices(true);
    return true;
}

void CTextListItem::attach(SAA_Dialog dialog, int item) {
    // No host call is made here: counts and selection stay empty until refresh or a reread.
    selected_.clear();
    selected_.shrink_to_fit();
    CDialogItem::attach(dialog, item);
    itemCount_ = 0;
    selectedCount_ = 0;
}

const std::vector<int>& CTextListItem::selectedIndices(bool reread) {
    if (!reread) {
        return selected_;
    }
    // Count and indices are emptied together and the count is set last, once the indices are in,
    // so every early return leaves both empty. The result refers to the member, so a later reread
    // changes what an earlier caller still holds.
    selectedCount_ = 0;
    selected_.clear();
    int count = 0;
    if (SAA_textlistGetNbSelected(dialog_, item_, &count) != SAA_SUCCESS || count < 1) {
        return selected_;
    }
    try {
        selected_.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        selected_.clear();
        return selected_;
    }
    if (SAA_textlistGetSelected(dialog_, item_, count, selected_.data()) != SAA_SUCCESS) {
        // A count without its indices would send callers past the buffer.
        selected_.clear();
        return selected_;
    }
    selectedCount_ = count;
    return selected_;
}

int& CTextListItem::selectedCount(bool reread) {
    // Rereading the count also rereads the indices, which keeps the two in step.
    selectedIndices(reread);
    return selectedCount_;
}

bool CTextListItem::clear() {
    // Like the other edits below, this changes the host's list only; itemCount and the stored
    // selection stay as they were until refresh.
    return SAA_textlistClear(dialog_, item_) == SAA_SUCCESS;
}

bool CTextListItem::setSelectionMode(int mode) {
    return SAA_textlistSetSelectionMode(dialog_, item_, mode) == SAA_SUCCESS;
}

bool CTextListItem::addItem(int index, const char* text) {
    return SAA_textlistCreateItem(dialog_, item_, index, text) == SAA_SUCCESS;
}

bool CTextListItem::setSelected(int count, const int* indices, bool state) {
    return SAA_textlistSetSelected(dialog_, item_, flag16(state), count, indices) == SAA_SUCCESS;
}

bool CTextListItem::removeItem(int index) {
    return SAA_textlistDestroyItem(dialog_, item_, index) == SAA_SUCCESS;
}

// ---- CDialogLayout -------------------------------------------------------------------------

void CDialogLayout::note(const char* change, int entry, int item) {
    // The first refused change is kept and later ones are dropped.
    if (!refused_.empty()) {
        return;
    }
    char line[80];
    // A negative entry means the change concerns the item itself. For example, "disable", 3, 40
    // gives "Can't disable entry 3 of dialog item 40", and with entry -1 it gives "Can't disable
    // dialog item 40".
    if (entry < 0) {
        std::snprintf(line, sizeof line, "Can't %s dialog item %d", change, item);
    } else {
        std::snprintf(line, sizeof line, "Can't %s entry %d of dialog item %d", change, entry,
                      item);
    }
    refused_ = line;
}

void CDialogLayout::enable(int item, bool flag) {
    // CDialogItem is abstract, so a temporary CStateItem stands in for it. The inherited call uses
    // only the handle and the id and therefore serves items of other kinds too.
    if (!CStateItem(dialog_, item).setEnabled(flag)) {
        note(flag ? "enable" : "disable", -1, item);
    }
}

void CDialogLayout::show(int item, bool flag) {
    if (!CStateItem(dialog_, item).setVisible(flag)) {
        note(flag ? "show" : "hide", -1, item);
    }
}

void CDialogLayout::select(int item, int entry) {
    if (!CPulldownItem(dialog_, item).select(entry)) {
        note("select", entry, item);
    }
}

void CDialogLayout::enableEntry(int item, int entry, bool flag) {
    if (!CPulldownItem(dialog_, item).enableEntry(entry, flag)) {
        note(flag ? "enable" : "disable", entry, item);
    }
}

bool CDialogLayout::report(CZRContext& context) const {
    if (refused_.empty()) {
        return true;
    }
    // The refusal stays stored after the report, so refused() remains true for this object.
    context.showStatus(refused_.c_str(), SAA_STATUS_WARNING);
    return false;
}
