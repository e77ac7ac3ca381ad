// ZR_Tolmix: a tool that lives in its setup dialog. The artist lists BPF files and
// frame-file sequences, picks a frame range and merges them into one BPF file or one
// frame-file sequence. Nothing is kept in the scene.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "converter/tolmix_convert.h"
#include "framework/zr_context.h"
#include "framework/zr_dialog_item.h"
#include "framework/zr_export.h"
#include "framework/zr_host_glue.h"
#include "saa.h"

namespace {

constexpr char kOperatorName[] = "ZR_Tolmix";
constexpr char kModuleName[] = "Actor";
constexpr char kVersion[] = "1.00";
constexpr char kMsgNameTooLong[] = "The file name is too long!";
// What the dialog callbacks say when the host refuses a read or a list entry: the host shows
// no callback's status.
constexpr char kMsgSourceNotAdded[] = "Cannot read or list the file to add: it is not added";
constexpr char kMsgOutputNotRead[] = "Cannot read the output file name: nothing is converted";

// Dialog items.
enum : int {
    kItemSequenceToAdd = 13,
    kItemStartFrame = 15,
    kItemEndFrame = 17,
    kItemFrameStep = 19,
    kItemBpfToAdd = 21,
    kItemFrameOffset = 23,
    kItemAddBpf = 26,
    kItemAddSequence = 27,
    kItemSourceList = 28,
    kItemRemove = 29,
    kItemConvertToBpf = 30,
    kItemConvertToZrp = 31,
    kItemOutput = 32,
    kItemBySource = 36,
};

// Longest text taken from an item; a path is far shorter, so anything longer is refused
// before any buffer is sized for it.
constexpr int kMaxItemText = 1 << 16;

class CTolmixOperator : public CZRContext {
public:
    int startFrame = 1;
    int endFrame = 100;
    int frameStep = 1;
    int frameOffset = 0;
    std::string typedBpfPath;
    std::vector<SourceFileEntry> sourceFiles;  // parallel to text list 28
};

// The text of an item; the host's status (95 for a length the host cannot mean).
SAA_Status readItemText(SAA_Dialog dlg, int item, std::string& out) {
    int length = 0;
    SAA_Status st = SAA_dialogitemGetStringLength(dlg, item, &length);
    if (st != SAA_SUCCESS) {
        return st;
    }
    if (length < 0 || length > kMaxItemText) {
        return SAA_FAILURE;
    }
    std::vector<char> buf(static_cast<size_t>(length) + 1, '\0');
    st = SAA_dialogitemGetStringValue(dlg, item, length + 1, buf.data());
    if (st != SAA_SUCCESS) {
        return st;
    }
    buf.back() = '\0';
    out.assign(buf.data());
    return SAA_SUCCESS;
}

// Messages through the operator, progress through the dialog of the pressed button.
class CHostReport : public CTolmixReport {
public:
    CHostReport(CTolmixOperator& op, SAA_Dialog dlg) : op_(op), dlg_(dlg) {}
    void status(const char* message, int level) override { op_.showStatus(message, level); }
    void progressOpen() override { SAA_dialogPopup(dlg_, SAA_DIALOG_IN_PROGRESS); }
    void progressTitle(const char* title) override {
        SAA_dialogitemSetStringValue(dlg_, SAA_PROGRESS_TITLE_ITEM, 0, title);
    }
    void progressPercent(float percent) override {
        SAA_dialogitemSetFloatValue(dlg_, SAA_PROGRESS_PERCENT_ITEM, percent);
    }

private:
    CTolmixOperator& op_;
    SAA_Dialog dlg_;
};

// A button has no state of its own to read.
class CButtonItem : public CDialogItem {
public:
    using CDialogItem::CDialogItem;
    bool refresh() override { return true; }
};

// A button the host will not enable leaves the artist no way to remove a source: said.
void updateRemoveButton(SAA_Dialog dlg, CTolmixOperator& op) {
    CDialogLayout layout(dlg);
    layout.enable(kItemRemove, !op.sourceFiles.empty());
    layout.report(op);
}

// Reads the run settings into the operator and the run. A read the host refuses keeps the
// setting as it was; one of the output name stops the run. Either is said on the status bar,
// since the host shows no callback's status. The host's status of the output name's read.
SAA_Status readRun(SAA_Dialog dlg, CTolmixOperator& op, TolmixRun& run, bool withBySource) {
    CDialogReader in(dlg);
    op.startFrame = in.intValue(kItemStartFrame, op.startFrame);
    op.endFrame = in.intValue(kItemEndFrame, op.endFrame);
    if (op.endFrame < op.startFrame) {
        op.endFrame = op.startFrame;
    }
    op.frameStep = in.intValue(kItemFrameStep, op.frameStep);
    if (op.frameStep <= 0) {
        op.frameStep = 1;
    }
    op.frameOffset = in.intValue(kItemFrameOffset, op.frameOffset);
    run.startFrame = op.startFrame;
    run.endFrame = op.endFrame;
    run.frameStep = op.frameStep;
    run.frameOffset = op.frameOffset;
    run.bySource = withBySource && in.stateValue(kItemBySource, SAA_FALSE) != 0;
    in.report(op);
    const SAA_Status st = readItemText(dlg, kItemOutput, run.output);
    if (st != SAA_SUCCESS) {
        op.showStatus(kMsgOutputNotRead, SAA_STATUS_ERROR);
    }
    return st;
}

int convert(SAA_Dialog dlg, void* data, bool toBpf) {
    CTolmixOperator* op = static_cast<CTolmixOperator*>(data);
    if (!op) {
        return SAA_FAILURE;
    }
    if (op->sourceFiles.empty()) {
        op->showStatus(kMsgEmptyList, SAA_STATUS_INFO);
        return SAA_SUCCESS;
    }
    TolmixRun run;
    SAA_Status st = readRun(dlg, *op, run, !toBpf);
    if (st != SAA_SUCCESS) {
        return st;
    }
    CHostReport report(*op, dlg);
    if (toBpf) {
        convertToBpf(op->sourceFiles, run, report);
    } else {
        convertToZrp(op->sourceFiles, run, report);
    }
    return SAA_SUCCESS;
}

// ---- dialog callbacks --------------------------------------------------------------------

int convertToBpfCallback(SAA_Dialog dlg, int, void* data) {
    return zrGuard([&] { return convert(dlg, data, true); });
}

int convertToZrpCallback(SAA_Dialog dlg, int, void* data) {
    return zrGuard([&] { return convert(dlg, data, false); });
}

int onTolmixPathChanged(SAA_Dialog dlg, int item, void* data) {
    return zrGuardCallback<CTolmixOperator>(data, [&](CTolmixOperator& op) -> int {
        std::string text;
        SAA_Status st = readItemText(dlg, item, text);
        if (st == SAA_SUCCESS && text.size() < kZRMaxPath) {
            op.typedBpfPath = text;
        }
        return st;
    });
}

int addSource(SAA_Dialog dlg, CTolmixOperator& op, CTextListItem& list, int textItem,
              uint8_t kind) {
    std::string text;
    SAA_Status st = readItemText(dlg, textItem, text);
    if (st != SAA_SUCCESS) {
        op.showStatus(kMsgSourceNotAdded, SAA_STATUS_WARNING);
        return st;
    }
    if (text.empty()) {
        return SAA_SUCCESS;
    }
    // A cut path would name another file, so a path that does not fit is refused.
    if (text.size() >= kZRMaxPath) {
        op.showStatus(kMsgNameTooLong, SAA_STATUS_WARNING);
        return SAA_SUCCESS;
    }
    if (!list.addItem(list.itemCount(), text.c_str())) {
        // The list and the entries stay parallel.
        op.showStatus(kMsgSourceNotAdded, SAA_STATUS_WARNING);
        return SAA_SUCCESS;
    }
    SourceFileEntry e;
    std::memcpy(e.path, text.c_str(), text.size() + 1);
    e.kind = kind;
    op.sourceFiles.push_back(e);
    return SAA_SUCCESS;
}

int onTolmixListButton(SAA_Dialog dlg, int item, void* data) {
    return zrGuardCallback<CTolmixOperator>(data, [&](CTolmixOperator& op) -> int {
        CTextListItem list(dlg, kItemSourceList);
        list.refresh();
        int st = SAA_SUCCESS;
        if (item == kItemAddBpf) {
            st = addSource(dlg, op, list, kItemBpfToAdd, kSourceBpf);
        } else if (item == kItemAddSequence) {
            st = addSource(dlg, op, list, kItemSequenceToAdd, kSourceSequence);
        } else if (item == kItemRemove && list.selectedCount(true) > 0) {
            const std::vector<int>& sel = list.selectedIndices(true);
            if (!sel.empty() && sel[0] >= 0 &&
                static_cast<size_t>(sel[0]) < op.sourceFiles.size() && list.removeItem(sel[0])) {
                op.sourceFiles.erase(op.sourceFiles.begin() + sel[0]);
            }
        }
        if (st != SAA_SUCCESS) {
            return st;
        }
        updateRemoveButton(dlg, op);
        return SAA_SUCCESS;
    });
}

const ZRCallbackRow kCallbacks[] = {
    {convertToBpfCallback, {kItemConvertToBpf, 0}},
    {convertToZrpCallback, {kItemConvertToZrp, 0}},
    {onTolmixPathChanged, {kItemBpfToAdd, 0}},
    {onTolmixListButton, {kItemAddSequence, kItemAddBpf, kItemRemove, 0}},
};

int setup(SAA_CustomContext ctx) {
    SAA_errorSetFilter(SAA_ERROR_FILTER_PLUGIN);
    zrAnnounceOperator(kOperatorName, kModuleName, kVersion);
    CTolmixOperator* op = zrBindNewInstance<CTolmixOperator>(ctx, false);
    if (op == nullptr) {
        return SAA_FAILURE;
    }
    // From here the instance is the context's: cleanup deletes it, also after a refusal.
    SAA_Status st = zrAddCallbacks(ctx, kCallbacks, op);
    if (st != SAA_SUCCESS) {
        return st;
    }
    CTextListItem list(ctx, kItemSourceList);
    list.clear();
    list.setSelectionMode(CTextListItem::kSingleSelection);
    updateRemoveButton(ctx, *op);
    return SAA_SUCCESS;
}

}  // namespace

ZR_EXPORT int setupTolmix(SAA_CustomContext ctx) {
    return zrGuarded<setup>(ctx);
}

// Also when the host cannot give the instance back: what setup made is freed.
ZR_EXPORT int cleanupTolmix(SAA_CustomContext ctx) {
    return zrGuarded<zrCleanupEntry<CTolmixOperator>>(ctx);
}
