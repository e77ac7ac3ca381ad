// Wrappers of host dialog items: each holds a dialog handle and an item id and turns the
// host's status into a boolean (status 0 is true). Usually a local object of one callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "saa.h"

class CDialogItem {
public:
    CDialogItem(SAA_Dialog dialog, int item) : dialog_(dialog), item_(item) {}
    virtual ~CDialogItem() = default;

    // Re-reads the item's state from the host.
    virtual bool refresh() = 0;
    virtual void attach(SAA_Dialog dialog, int item);
    // Retargets the wrapper to another item of the same dialog.
    virtual CDialogItem& setItem(int item);
    virtual bool setVisible(bool flag);
    // True when the host refuses the query.
    virtual bool isVisible() const;
    virtual bool setEnabled(bool flag);
    // True when the host refuses the query.
    virtual bool isEnabled() const;

    SAA_Dialog dialog() const { return dialog_; }
    int item() const { return item_; }

protected:
    SAA_Dialog dialog_;
    int item_;
};

class CPulldownItem : public CDialogItem {
public:
    // Nothing read yet: no entries, selection -1.
    CPulldownItem(SAA_Dialog dialog, int item) : CDialogItem(dialog, item) {}

    // Reads the entry count and the selected entry; false when either read fails.
    bool refresh() override;
    // The stored selection, read again first when reread; -1 after a refused read.
    int selected(bool reread);
    bool select(int index);
    // Enables or disables exactly one entry.
    bool enableEntry(int index, bool flag);
    int entryCount() const { return entryCount_; }

private:
    int entryCount_ = 0;
    int selected_ = -1;
};

// An item with a value and up to two further items of the same dialog that are enabled or
// disabled together with it (-1 for none).
class CValueItem : public CDialogItem {
public:
    CValueItem(SAA_Dialog dialog, int item, int dependent1, int dependent2)
        : CDialogItem(dialog, item), dependent1_(dependent1), dependent2_(dependent2) {}

    // The value is read on demand: nothing to do.
    bool refresh() override { return true; }
    virtual CValueItem& setItems(int item, int dependent1, int dependent2);
    // The item, then both dependents; dependents of -1 are normal, so the host's statuses
    // are not consulted and the result is always true.
    virtual bool setEnabledAll(bool itemFlag, bool flag1, bool flag2);

    int dependent1() const { return dependent1_; }
    int dependent2() const { return dependent2_; }

protected:
    int dependent1_;
    int dependent2_;
};

class CIntItem : public CValueItem {
public:
    CIntItem(SAA_Dialog dialog, int item, int dependent1 = -1, int dependent2 = -1)
        : CValueItem(dialog, item, dependent1, dependent2) {}
    // 0 when the host refuses.
    int value() const;
    bool setValue(int v);
};

class CFloatItem : public CValueItem {
public:
    CFloatItem(SAA_Dialog dialog, int item, int dependent1 = -1, int dependent2 = -1)
        : CValueItem(dialog, item, dependent1, dependent2) {}
    // 0.0 when the host refuses.
    float value() const;
    bool setValue(float v);
};

// A check item; its state is the host's 16-bit flag.
class CStateItem : public CValueItem {
public:
    CStateItem(SAA_Dialog dialog, int item, int dependent1 = -1, int dependent2 = -1)
        : CValueItem(dialog, item, dependent1, dependent2) {}
    // 0 when the host refuses.
    SAA_Boolean value() const;
    bool setValue(SAA_Boolean state);
};

class CZRContext;

// The reads of a confirmation or an edit callback: a value the host refuses to give keeps the
// setting's previous value, and the first such item is reported, so that a failed read never
// passes for a 0 the artist did not type.
class CDialogReader {
public:
    explicit CDialogReader(SAA_Dialog dialog) : dialog_(dialog) {}

    int intValue(int item, int previous);
    float floatValue(int item, float previous);
    SAA_Boolean stateValue(int item, SAA_Boolean previous);
    // Flags stored as bytes (0 or 1).
    uint8_t flagValue(int item, uint8_t previous);
    // A text item into text. A refused read keeps text and is noted as above; a text of
    // maxSize bytes or more (its NUL included) is not taken either (a cut path would name
    // another file), for the caller to say so.
    enum class TextRead { Taken, Refused, TooLong };
    TextRead textValue(int item, std::string& text, size_t maxSize);
    // The selected entry of a pulldown; a refused read, or no entry selected, keeps previous.
    int pulldownValue(int item, int previous);
    // The selected entries of a text list (ascending) into picked; false when the host refuses
    // the count or the entries, picked then unchanged and the item noted as above.
    bool listSelection(int item, std::vector<int>& picked);

    bool failed() const { return failedItem_ != -1; }
    int failedItem() const { return failedItem_; }
    // "Can't read dialog item <n>: its previous value is kept" at level 2 when a read failed;
    // true when every read succeeded.
    bool report(CZRContext& context) const;

private:
    void refused(int item);
    SAA_Dialog dialog_;
    int failedItem_ = -1;
};

class CTextListItem : public CDialogItem {
public:
    static constexpr int kSingleSelection = SAA_TEXTLIST_SINGLE;

    // Unattached: item -1, nothing selected.
    CTextListItem() : CDialogItem(0, -1) {}
    CTextListItem(SAA_Dialog dialog, int item) : CDialogItem(dialog, item) {}

    // Reads the entry count, then the selection; false when the count cannot be read.
    bool refresh() override;
    // Drops the selection read so far and binds the wrapper to another item.
    void attach(SAA_Dialog dialog, int item) override;

    // The selected entries (ascending), read again when reread; empty after a refused read.
    const std::vector<int>& selectedIndices(bool reread = false);
    // The number of selected entries, read again when reread; 0 after a refused read.
    int& selectedCount(bool reread = true);
    int itemCount() const { return itemCount_; }

    bool clear();
    bool setSelectionMode(int mode);
    bool addItem(int index, const char* text);
    // State true selects the entries, false deselects them.
    bool setSelected(int count, const int* indices, bool state);
    bool removeItem(int index);

private:
    int itemCount_ = 0;
    int selectedCount_ = 0;
    std::vector<int> selected_;
};

// Enabling, disabling, showing and hiding the items of one callback, and the entries it
// selects: a change the host refuses leaves an item the artist cannot reach (or one that
// should be out of reach), or a choice the OK would read back as another, so the first refused
// change is said.
class CDialogLayout {
public:
    explicit CDialogLayout(SAA_Dialog dialog) : dialog_(dialog) {}

    void enable(int item, bool flag);
    void show(int item, bool flag);
    // A pulldown's selected entry, and one entry enabled or disabled.
    void select(int item, int entry);
    void enableEntry(int item, int entry, bool flag);

    bool refused() const { return !refused_.empty(); }
    // "Can't enable dialog item <n>" (disable, show, hide), "Can't select entry <e> of dialog
    // item <n>" or "Can't enable entry <e> of dialog item <n>" at level 2 when a change was
    // refused; true when every change was made.
    bool report(CZRContext& context) const;

private:
    void note(const char* change, int entry, int item);
    SAA_Dialog dialog_;
    std::string refused_;
};
