/*
 * Shares one output stream between status lines and a progress display without letting them
 * overwrite each other. Opening a dialog stores its context, updates from any other context are
 * dropped, and closing it ends the line. The link between the two is drawn_, set while an
 * unfinished terminal line stands: status() wipes and redraws that line, and endLine() finishes
 * it.
 */
#include "host/driver/console.h"

#include <cmath>

namespace zrhost {
namespace {

const char* levelName(int level) {
    switch (level) {
        case 1:
            return "info";
        case 2:
            return "warning";
        case 3:
            return "error";
        default:
            return "level";
    }
}

}  // namespace

StreamConsole::StreamConsole(std::ostream& out, bool terminal, int minLevel, bool showProgress)
    : out_(out), terminal_(terminal), minLevel_(minLevel), showProgress_(showProgress) {}

StreamConsole::~StreamConsole() {
    endLine();
}

std::string StreamConsole::progressText() const {
    return (title_.empty() ? std::string("working") : title_) + " " +
           std::to_string(percent_ < 0 ? 0 : percent_) + "%";
}

void StreamConsole::endLine() {
    if (drawn_) {
        out_ << '\n' << std::flush;
        drawn_ = false;
    }
}

void StreamConsole::status(const StatusLine& line) {
    if (line.level < minLevel_)
        return;
    // Returns to the start of the line and erases it, so the status text doesn't land behind the
    // percentage.
    if (drawn_)
        out_ << "\r\033[K";
    // Plug-ins often end their texts with a line break of their own; the console gives one.
    size_t end = line.text.size();
    while (end > 0 && (line.text[end - 1] == '\n' || line.text[end - 1] == '\r'))
        --end;
    out_ << "status " << line.level << ' ' << levelName(line.level) << ": "
         << line.text.substr(0, end) << '\n';
    if (drawn_)
        out_ << progressText();
    out_ << std::flush;
}

void StreamConsole::progressOpened(int ctx) {
    if (!showProgress_)
        return;
    endLine();
    progressCtx_ = ctx;
    title_.clear();
    // -1 differs from any first update of 0%, so that one is shown even with an empty title.
    percent_ = -1;
}

void StreamConsole::progress(int ctx, const std::string& title, float percent) {
    if (!showProgress_ || ctx != progressCtx_)
        return;
    // Rounding NaN or infinity has no usable result, so these count as 0; 49.6 shows as 50.
    const int whole = std::isfinite(percent) ? static_cast<int>(std::lround(percent)) : 0;
    if (title == title_ && whole == percent_)
        return;
    title_ = title;
    percent_ = whole;
    if (terminal_) {
        out_ << "\r\033[K" << progressText() << std::flush;
        drawn_ = true;
    } else {
        out_ << "progress: " << progressText() << '\n' << std::flush;
    }
}

void StreamConsole::progressClosed(int ctx) {
    if (ctx != progressCtx_)
        return;
    endLine();
    progressCtx_ = 0;
}

}  // namespace zrhost
