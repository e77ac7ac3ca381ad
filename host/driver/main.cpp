// zrhost: runs a session script against the host stand-in.
//   zrhost [-q] [-D NAME=VALUE]... [--fail-call N] [--fail-every F] [--count-calls]
//          [--keep-going] [--report FILE] <script>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "host/driver/console.h"
#include "host/driver/frame_dump.h"
#include "zrhost/script.h"

namespace {

// Turns the command line into a script path, a set of name/value variables and run options, then
// hands them to runScript, whose return value becomes the exit status. Arguments are read once,
// left to right, and the first malformed one ends the program with the usage text and status 2.
// The console and the frame dumper are attached to the options only after parsing succeeds,
// because the console depends on the final quiet flag. Exceptions derived from std::exception end
// the run with a message and status 1.
const char kUsage[] =
    "usage: zrhost [-q] [-D NAME=VALUE]... [--fail-call N] [--fail-every F] [--count-calls]\n"
    "              [--keep-going] [--report FILE] <script>\n";

int usage() {
    std::cerr << kUsage << "zrhost --help lists the options and the script commands\n";
    return 2;
}

void help() {
    std::cout
        << kUsage
        << "Runs a session script against a fresh, empty scene, one command a line.\n"
           "\n"
           "  -D NAME=VALUE  replaces ${NAME} in the script by VALUE\n"
           "  -q             shows only error lines (level 3) of the status bar, no progress\n"
           "  -h, --help     this text\n"
           "  --fail-call N  the N-th host call of the run fails, whatever its name\n"
           "  --fail-every F every call of the host function F fails\n"
           "  --count-calls  tallies the host calls by function and entry point or callback\n"
           "  --keep-going   a failing line is reported and the script goes on\n"
           "  --report FILE  writes the calls, status lines, refusals and scene there\n"
           "\n"
           "Status-bar lines show on the error stream as plug-ins set them (\"status <level>\n"
           "<info|warning|error>: <text>\"), and so does an operator's progress dialog.\n"
           "\n"
           "Commands (README.md, \"Session scripts\", says what each one does):\n"
           "  scene     null, mesh, icon, parent, unparent, translate, rotate, scale, key,\n"
           "            matkey, shaderkey, extrapolate, shape, name, prefix, revision, wirecolor,\n"
           "            hide, show, tag, destroy, destroybranch, relate, unrelate, select,\n"
           "            userdata, nouserdata\n"
           "  time      fps, frame, range, autoupdate, play, render\n"
           "  files     save, load, close, env, unenv\n"
           "  operators library, definitions, apply, set, press, pick, ok, cancel, popup, edit,\n"
           "            opkey, eval, delete, purge\n"
           "  output    print, dump scene|status|events|frame <file>, clearstatus, clearevents\n"
           "  checks    expect ... (status, userdata, file, item, result, event and more)\n"
           "  faults    fail <SAA_function> <n>|every, failnth <n>, nofail\n"
           "Elements are named by name, by id as #<id>, or as <alias>.result<N>.\n";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        zrhost::ScriptVariables variables;
        zrhost::ScriptOptions options;
        std::string script;
        bool quiet = false;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            // Both spellings are accepted: "-DA=1" carries the definition in the same argument,
            // while a bare "-D" consumes the next one. A bare "-D" at the end yields an empty
            // definition, which the check for '=' below rejects.
            if (arg == "-D" || (arg.size() > 2 && arg.compare(0, 2, "-D") == 0)) {
                std::string def = arg.size() > 2 ? arg.substr(2) : (++i < argc ? argv[i] : "");
                const size_t eq = def.find('=');
                if (eq == std::string::npos || eq == 0)
                    return usage();
                // The split is at the first '=', so "A=b=c" sets A to "b=c" and "A=" sets A to an
                // empty value.
                variables[def.substr(0, eq)] = def.substr(eq + 1);
            } else if (arg == "-q") {
                quiet = true;
            } else if (arg == "--fail-call" && i + 1 < argc) {
                char* end = nullptr;
                options.failCall = std::strtol(argv[++i], &end, 10);
                // The whole argument must be a number of at least 1: "12x" stops at 'x', and an
                // empty argument parses as 0, so both are rejected.
                if (*end != '\0' || options.failCall < 1)
                    return usage();
            } else if (arg == "--fail-every" && i + 1 < argc) {
                options.failEvery = argv[++i];
            } else if (arg == "--count-calls") {
                options.countCalls = true;
            } else if (arg == "--keep-going") {
                options.keepGoing = true;
            } else if (arg == "--report" && i + 1 < argc) {
                options.report = argv[++i];
            } else if (arg == "-h" || arg == "--help") {
                // Help wins over anything after it, and needs no script, but a bad argument before
                // it has already returned 2.
                help();
                return 0;
            } else if (script.empty() && !arg.empty() && arg[0] != '-') {
                script = arg;
            } else {
                // Also reached by a second script name, an empty argument, and an option such as
                // --report that is last and so lacks its value.
                return usage();
            }
        }
        if (script.empty())
            return usage();
        zrhost::StreamConsole console(std::cerr, ::isatty(STDERR_FILENO) == 1, quiet ? 3 : 1,
                                      !quiet);
        // The options hold only a pointer, so the console must stay alive until runScript returns;
        // both are locals of this block.
        options.console = &console;
        options.dumpFrame = zrhost::dumpParticleFile;
        return zrhost::runScript(script, variables, std::cout, std::cerr, options);
    } catch (const std::exception& e) {
        std::cerr << "zrhost: " << e.what() << '\n';
        return 1;
    }
}
