// Ways to make a file write fail that hold for a root user too: a short write injected
// after n bytes, a real short write under a file-size limit in a child process, and a
// folder whose path runs through a regular file.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/zr_file_io.h"

// Writes of this binary's file layer come up short after n bytes while it lives.
struct ShortWriteAfter {
    explicit ShortWriteAfter(int64_t n) { zrInjectShortWrite(n); }
    ~ShortWriteAfter() { zrInjectShortWrite(-1); }
    ShortWriteAfter(const ShortWriteAfter&) = delete;
    ShortWriteAfter& operator=(const ShortWriteAfter&) = delete;
};

// Runs body in a child process whose files cannot grow past limit bytes (SIGXFSZ ignored,
// so the write itself fails with "File too large"); the child's exit code, or -1 when it
// did not exit normally.
inline int runWithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = limit;
        rl.rlim_max = limit;
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) {
            _exit(100);
        }
        _exit(body());
    }
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The names in a folder, sorted: shows both a missing file and a temporary left behind.
inline std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}
