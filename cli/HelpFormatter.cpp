#include "HelpFormatter.h"

#include <sstream>

#include "Options.h"

namespace vantrel::cli {

namespace {

constexpr std::size_t kNameColumn = 28;

void Line(std::ostream& out, const std::string& name, const std::string& text) {
    out << "  " << name;
    if (name.size() < kNameColumn) {
        out << std::string(kNameColumn - name.size(), ' ');
    } else {
        out << "\n  " << std::string(kNameColumn, ' ');
    }
    out << text << "\n";
}

std::string OptionName(const OptionRow& option) {
    std::string name = option.names;
    if (option.value != nullptr) name += std::string(" ") + option.value;
    return name;
}

std::string TopLevel(const CLI::App& app, const std::string& footer) {
    std::ostringstream out;
    out << app.get_description() << "\n"
        << "Usage: vantrel-cli [OPTIONS] COMMAND [ARGUMENT]\n\n"
        << "Options:\n";
    Line(out, "-h,--help", "Print this help message and exit");
    Line(out, "--version", "Versions of vantrel-cli, libhackrf, libcurl");
    for (const OptionRow& option : OptionTable()) Line(out, OptionName(option), option.summary);
    out << "\nCommands:\n";
    for (const CommandRow& command : CommandTable()) Line(out, command.name, command.summary);
    out << "\n" << footer;
    return out.str();
}

std::string OfCommand(const CommandRow& command) {
    std::ostringstream out;
    out << command.description << "\n"
        << "Usage: vantrel-cli " << command.name;
    if (command.argument != nullptr) out << " " << command.argument;
    out << " [OPTIONS]\n\n";
    if (command.argument != nullptr) {
        out << "Arguments:\n";
        Line(out, command.argument, command.argument_help);
        out << "\n";
    }
    out << "Options:\n";
    Line(out, "-h,--help", "Print this help message and exit");
    for (const OptionRow& option : OptionTable()) {
        if (option.commands & command.bit) Line(out, OptionName(option), option.help);
    }
    out << "\nThe exit codes are those of `vantrel-cli --help`.\n";
    return out.str();
}

}  // namespace

std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
    if (app->get_parent() != nullptr) {
        if (const CommandRow* command = FindCommand(app->get_name())) return OfCommand(*command);
    }
    return TopLevel(*app, footer_);
}

}  // namespace vantrel::cli
