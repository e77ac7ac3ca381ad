// zrhost: runs a session script against the host stand-in.
//   zrhost [-D NAME=VALUE]... <script>
#include <cstring>
#include <iostream>
#include <string>

#include "zrhost/script.h"

namespace {

int usage() {
    std::cerr << "usage: zrhost [-D NAME=VALUE]... <script>\n"
                 "  -D NAME=VALUE  replaces ${NAME} in the script by VALUE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        zrhost::ScriptVariables variables;
        std::string script;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "-D" || (arg.size() > 2 && arg.compare(0, 2, "-D") == 0)) {
                std::string def = arg.size() > 2 ? arg.substr(2) : (++i < argc ? argv[i] : "");
                const size_t eq = def.find('=');
                if (eq == std::string::npos || eq == 0)
                    return usage();
                variables[def.substr(0, eq)] = def.substr(eq + 1);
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
        return zrhost::runScript(script, variables, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "zrhost: " << e.what() << '\n';
        return 1;
    }
}
