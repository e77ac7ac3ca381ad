// Session scripts: one user action or check a line, run against the host stand-in.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "zrhost/session.h"

namespace zrhost {

// Values for ${NAME} in the script text.
using ScriptVariables = std::map<std::string, std::string>;

// What the driver adds to a run beyond the script's own output.
struct ScriptOptions {
    // Shows status lines and progress as the plug-ins set them; null shows nothing.
    Console* console = nullptr;
    // Prints what a frame file or a BPF file holds, for "dump frame <file>"; throws
    // std::runtime_error for a file it cannot read. Unset, the command fails.
    std::function<void(const std::string& path, std::ostream& out)> dumpFrame;
};

// Runs the script at path. Stops at the first bad command, bad number, missing file or failed
// check, writing "<path>:<line>: <message>" to err and returning 1; returns 0 after the last line.
// Relative file names in the script are taken from the script's folder.
ZRHOST_API int runScript(const std::string& path, const ScriptVariables& variables,
                         std::ostream& out, std::ostream& err);
ZRHOST_API int runScript(const std::string& path, const ScriptVariables& variables,
                         std::ostream& out, std::ostream& err, const ScriptOptions& options);

}  // namespace zrhost
