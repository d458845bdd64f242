#include <unistd.h>

#include <iostream>

#include "Cli.h"

int main(int argc, char** argv) {
    vantrel::cli::CliStreams streams{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    return vantrel::cli::Run(argc, argv, streams);
}
