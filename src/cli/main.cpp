// tessaly-cli: Tessaly's snapshots, comparisons, version strings and stale libraries on the console.
#include "cli/Commands.h"
#include "platform/OwnProcess.h"

#include <clocale>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>

int main(int argc, char** argv)
{
    // A write past the file size limit fails with EFBIG instead of killing the tool half way
    // through a file: the writer removes its temporary, keeps the old file and says why.
    platform::failWritesPastFileSizeLimit();
    std::setlocale(LC_ALL, "");
    CLI::App app{"Tessaly on the console: which shared libraries and executables are loaded, and by which processes.",
                 "tessaly-cli"};
    app.require_subcommand(1);
    // File names may begin with "/" (Wine users give Unix paths): they are no options.
    app.allow_windows_style_options(false);
    int exitCode = 0;
    addListCommands(app, exitCode);
    addVersionCommand(app, exitCode);
    addWhoCommand(app, exitCode);
    addPlatformCommands(app, exitCode);
    const auto registered = app.get_subcommands([](const CLI::App* command) { return command->get_name() == "stale"; });
    const bool hasStale = !registered.empty();
    app.footer(std::string("Run 'tessaly-cli COMMAND --help' for the options of one command.\n"
                           "Exit status: 0 done; 1 some files could not be read") +
               (hasStale ? ", or (stale) some process runs a stale library,\nor (suspicious) something was found;\n" : ";\n") + "2 bad input or usage.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A monitoring plugin answers bad usage as UNKNOWN (exit status 3), on standard output.
        bool plugin = false;
        for (int i = 1; i < argc; ++i)
            plugin = plugin || std::string(argv[i]) == "--nagios";
        if (plugin && e.get_exit_code() != 0) {
            std::string why = e.what();
            for (char& c : why)
                if (c == '\n' || c == '|')
                    c = ' ';
            std::cout << "TESSALY UNKNOWN - " << why << '\n';
            return 3;
        }
        // A mistyped command would otherwise be reported as a missing one.
        if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front().rfind('-', 0) != 0) {
            std::string commands;
            for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
                commands += (commands.empty() ? "" : ", ") + command->get_name();
            std::cerr << "tessaly-cli: \"" << app.remaining().front() << "\" is not a command (" << commands
                      << ")\nRun with --help for more information.\n";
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
