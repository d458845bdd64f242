/*
 * Gathers what stderr's terminal and the environment say about width and escapes, then hands that
 * and the UTF-8 arguments to Run, whose return value becomes the exit status.
 */
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Cli.h"
#include "PlatformConsole.h"
#include "ProgramArguments.h"

namespace {

// TERM=dumb and NO_COLOR (https://no-color.org) ask for plain text.
bool TerminalTakesEscapes() {
    const char* term = std::getenv("TERM");
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color != nullptr && *no_color != '\0') return false;
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// The terminal's own width wins over COLUMNS. atoi turns text such as "wide" into 0, which, like a
// negative value, falls through to 80.
int TerminalColumns() {
    if (const int columns = vantrel::cli::ConsoleColumns(); columns > 0) return columns;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0) return value;
    }
    return 80;
}

}  // namespace

int main(int argc, char** argv) {
    vantrel::cli::CliStreams streams{std::cout, std::cerr};
    streams.err_is_terminal = vantrel::cli::StderrIsTerminal();
    streams.err_escapes = streams.err_is_terminal && TerminalTakesEscapes();
    streams.err_columns = TerminalColumns();
    streams.executable = vantrel::cli::ExecutablePath();
    return vantrel::cli::Run(argc, vantrel::Utf8Arguments(argc, argv), streams);
}
