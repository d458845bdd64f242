#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace vantrel::cli {

// The help texts, laid out here rather than by CLI11, whose layout changes
// between its versions (2.5 did): the README's copy of `--help` stays
// equal to the program's whichever CLI11 builds it. A command's help lists
// the options that apply to it, from the option table.
class HelpFormatter : public CLI::FormatterBase {
public:
    explicit HelpFormatter(std::string footer) : footer_(std::move(footer)) {}

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;

private:
    std::string footer_;  // of the top-level help
};

}  // namespace vantrel::cli
