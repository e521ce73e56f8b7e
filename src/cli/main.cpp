// tessaly-cli: Tessaly's snapshots, comparisons, version strings and stale libraries on the console.
#include "cli/Commands.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // A write past the file size limit fails with EFBIG instead of killing the tool halfway
    // through a file, so the writer can remove its temporary and keep the old file.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"Tessaly on the console: which shared libraries and executables are loaded, and by which processes.",
                 "tessaly-cli"};
    app.require_subcommand(1);
    app.footer("Run 'tessaly-cli COMMAND --help' for the options of one command.\n"
               "Exit status: 0 done; 1 some files could not be read, or (stale) some process runs a stale library;\n"
               "2 bad input or usage.");
    int exitCode = 0;
    addListCommands(app, exitCode);
    addVersionCommand(app, exitCode);
    addStaleCommand(app, exitCode);
    addMetricsCommand(app, exitCode);
    addWhoCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A mistyped command would otherwise be reported as a missing one.
        if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front().rfind('-', 0) != 0) {
            std::cerr << "tessaly-cli: \"" << app.remaining().front()
                      << "\" is not a command (list, compare, version, stale, metrics, who)\nRun with --help for more information.\n";
            return 2;
        }
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "tessaly-cli: out of memory\n";
        return 2;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "tessaly-cli: " << e.what() << '\n';
        return 2;
    }
    std::cout.flush();
    // A full disk or a closed pipe must not pass for a complete answer.
    if (!std::cout) {
        std::cerr << "tessaly-cli: standard output could not be written\n";
        return 2;
    }
    return exitCode;
}
