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

// What the driver adds to a run beyond the script's own output, and how the fault sweep
// (tools/fault-sweep) and the fuzz targets run a script.
struct ScriptOptions {
    // Shows status lines and progress as the plug-ins set them; null shows nothing.
    Console* console = nullptr;
    // Prints what a frame file or a BPF file holds, for "dump frame <file>"; throws
    // std::runtime_error for a file it cannot read. Unset, the command fails.
    std::function<void(const std::string& path, std::ostream& out)> dumpFrame;
    long failCall = 0;        // the host call of this serial number fails (0: none)
    std::string failEvery;    // every call of this host function fails (empty: none)
    bool countCalls = false;  // tally the host calls by function and origin
    bool keepGoing = false;   // a failing line is written to err and the script goes on
    // For scripts from outside (fuzzing): env and unenv are refused, library and definitions
    // lines pass (the libraries are loaded before), file names must stay inside the script's
    // folder, frame numbers within -10 to 10.
    bool sandbox = false;
    // Written after the last line: "calls <n>", "failed <serial> <function>\t<origin>" (or
    // "failed none"), "count <function>\t<origin>\t<count>\t<first>\t<last>", "status
    // <level> <text>" (every line shown while counting), "refused <entry> <status>", "error
    // <line> <message>", then "dump" followed by the scene listing.
    std::string report;
};

// Runs the script at path. Stops at the first bad command, bad number, missing file or failed
// check, writing "<path>:<line>: <message>" to err and returning 1 (with keepGoing it goes on,
// and still returns 1); returns 0 after the last line. Relative file names in the script are
// taken from the script's folder.
ZRHOST_API int runScript(const std::string& path, const ScriptVariables& variables,
                         std::ostream& out, std::ostream& err);
ZRHOST_API int runScript(const std::string& path, const ScriptVariables& variables,
                         std::ostream& out, std::ostream& err, const ScriptOptions& options);

}  // namespace zrhost
