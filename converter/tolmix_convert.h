// A whole conversion: the source list merged frame by frame into one BPF file or one
// frame-file sequence, with messages and progress going to a report the caller provides
// (the host's status bar and progress dialog in the plug-in, a log in the tests).
#pragma once

#include <string>
#include <vector>

#include "converter/tolmix_merge.h"

class CTolmixReport {
public:
    virtual ~CTolmixReport() = default;
    virtual void status(const char* message, int level) = 0;
    // The progress dialog comes up once per conversion, before its first title.
    virtual void progressOpen() = 0;
    virtual void progressTitle(const char* title) = 0;
    virtual void progressPercent(float percent) = 0;
};

struct TolmixRun {
    int startFrame = 1;
    int endFrame = 100;  // raised to startFrame when below
    int frameStep = 1;   // 0 or below becomes 1
    int frameOffset = 0;
    std::string output;     // the BPF file, or the frame-file base
    bool bySource = false;  // frame-file output: one object per source group
};

enum class TolmixResult {
    Done,
    EmptyList,
    OutputNamesSource,
    SourceUnreadable,
    OutputFailed,
};

constexpr char kMsgEmptyList[] = "The files list is empty!";
constexpr char kMsgInProgress[] = "Conversion in progress...";
constexpr char kMsgCannotReadBpf[] = "Cannot read BPF";
constexpr char kMsgCannotReadFrame[] = "File: %s. Cannot read Frame #: %i !";
constexpr char kMsgConvertFrame[] = "Convert frame %i...";
constexpr char kMsgDone[] = "Conversion Done!";
constexpr char kMsgCannotWrite[] = "Cannot write output file!";
constexpr char kMsgOutputIsSource[] = "The output file is one of the source files!";

// Merge into one BPF file of 60-byte records with frames startFrame + frameOffset onwards.
TolmixResult convertToBpf(const std::vector<SourceFileEntry>& sources, const TolmixRun& run,
                          CTolmixReport& report);
// Merge into "<output>.<frame>.zrp" files of record type 2, by group id or by source.
TolmixResult convertToZrp(const std::vector<SourceFileEntry>& sources, const TolmixRun& run,
                          CTolmixReport& report);
