// zrhost: runs a session script against the host stand-in.
//   zrhost [-D NAME=VALUE]... [--fail-call N] [--count-calls] [--keep-going]
//          [--report FILE] <script>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "zrhost/script.h"

namespace {

int usage() {
    std::cerr << "usage: zrhost [-D NAME=VALUE]... [--fail-call N] [--count-calls] [--keep-going]\n"
                 "              [--report FILE] <script>\n"
                 "  -D NAME=VALUE   replaces ${NAME} in the script by VALUE\n"
                 "  --fail-call N   the N-th host call of the run fails, whatever its name\n"
                 "  --count-calls   tallies the host calls by function and entry point\n"
                 "  --keep-going    a failing line is reported and the script goes on\n"
                 "  --report FILE   writes the calls, status lines, refusals and scene there\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        zrhost::ScriptVariables variables;
        zrhost::ScriptOptions options;
        std::string script;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "-D" || (arg.size() > 2 && arg.compare(0, 2, "-D") == 0)) {
                std::string def = arg.size() > 2 ? arg.substr(2) : (++i < argc ? argv[i] : "");
                const size_t eq = def.find('=');
                if (eq == std::string::npos || eq == 0)
                    return usage();
                variables[def.substr(0, eq)] = def.substr(eq + 1);
            } else if (arg == "--fail-call" && i + 1 < argc) {
                char* end = nullptr;
                options.failCall = std::strtol(argv[++i], &end, 10);
                if (*end != '\0' || options.failCall < 1)
                    return usage();
            } else if (arg == "--count-calls") {
                options.countCalls = true;
            } else if (arg == "--keep-going") {
                options.keepGoing = true;
            } else if (arg == "--report" && i + 1 < argc) {
                options.report = argv[++i];
            } else if (arg == "-h" || arg == "--help") {
                usage();
                return 0;
            } else if (script.empty() && !arg.empty() && arg[0] != '-') {
                script = arg;
            } else {
                return usage();
            }
        }
        if (script.empty())
            return usage();
        return zrhost::runScript(script, variables, std::cout, std::cerr, options);
    } catch (const std::exception& e) {
        std::cerr << "zrhost: " << e.what() << '\n';
        return 1;
    }
}
