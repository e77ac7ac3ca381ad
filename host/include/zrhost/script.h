// Session scripts: one user action or check a line, run against the host stand-in.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "zrhost/session.h"

namespace zrhost {

// Values for ${NAME} in the script text.
using ScriptVariables = std::map<std::string, std::string>;

// Runs the script at path. Stops at the first bad command, bad number, missing file or failed
// check, writing "<path>:<line>: <message>" to err and returning 1; returns 0 after the last line.
// Relative file names in the script are taken from the script's folder.
ZRHOST_API int runScript(const std::string& path, const ScriptVariables& variables,
                         std::ostream& out, std::ostream& err);

// How the fault sweep (tools/fault-sweep) and the fuzz targets run a script.
struct ScriptOptions {
    long failCall = 0;        // the host call of this serial number fails (0: none)
    bool countCalls = false;  // tally the host calls by function and origin
    bool keepGoing = false;   // a failing line is written to err and the script goes on
    // For scripts from outside (fuzzing): env and unenv are refused, library and definitions
    // lines pass (the libraries are loaded before), file names must stay inside the script's
    // folder, frame numbers within -10 to 10.
    bool sandbox = false;
    // Written after the last line: "calls <n>", "failed <serial> <function>\t<origin>" (or
    // "failed none"), "count <function>\t<origin>\t<count>\t<first>\t<last>", "status
    // <level> <text>", "refused <entry> <status>", "error <line> <message>", then "dump"
    // followed by the scene listing.
    std::string report;
};
// As above, under the options; returns 1 when a line failed, also with keepGoing.
ZRHOST_API int runScript(const std::string& path, const ScriptVariables& variables,
                         std::ostream& out, std::ostream& err, const ScriptOptions& options);

}  // namespace zrhost
