// tessaly-cli: Tessaly's snapshots, comparisons and version strings on the console.
#include "cli/Commands.h"

#include <clocale>
#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    CLI::App app{"Tessaly on the console: which shared libraries and executables are loaded, and by which processes.",
                 "tessaly-cli"};
    app.require_subcommand(1);
    app.footer("Run 'tessaly-cli COMMAND --help' for the options of one command.\n"
               "Exit status: 0 done; 1 some files could not be read; 2 bad input or usage.");
    int exitCode = 0;
    addListCommands(app, exitCode);
    addVersionCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    std::cout.flush();
    return exitCode;
}
