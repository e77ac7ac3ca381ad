// The driver's console: status-bar lines and the progress dialog on the error stream, as a
// host shows them while plug-ins run.
#pragma once

#include <ostream>
#include <string>

#include "zrhost/session.h"

namespace zrhost {

class StreamConsole : public Console {
public:
    // terminal: the progress shows as one line drawn over and over; otherwise each change
    // of title or whole percentage is a line of its own. Status lines below minLevel and,
    // with showProgress off, the progress are not shown.
    StreamConsole(std::ostream& out, bool terminal, int minLevel, bool showProgress);
    ~StreamConsole() override;
    StreamConsole(const StreamConsole&) = delete;
    StreamConsole& operator=(const StreamConsole&) = delete;

    void status(const StatusLine& line) override;
    void progressOpened(int ctx) override;
    void progress(int ctx, const std::string& title, float percent) override;
    void progressClosed(int ctx) override;
    // Ends a progress line still drawn, so that what follows starts on a line of its own.
    void endLine();

private:
    std::string progressText() const;

    std::ostream& out_;
    bool terminal_;
    int minLevel_;
    bool showProgress_;
    int progressCtx_ = 0;  // 0: no progress dialog open
    std::string title_;
    int percent_ = -1;
    bool drawn_ = false;  // a terminal progress line stands on the last line
};

}  // namespace zrhost
