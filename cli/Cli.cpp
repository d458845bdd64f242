#include "Cli.h"

#include <CLI/CLI.hpp>
#include <curl/curl.h>
#include <vantrel/ServerSettings.generated.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "DeviceReport.h"
#include "ExitCodes.h"
#include "HelpFormatter.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Options.h"
#include "ServerOptions.h"
#include "SettingsFile.h"
#include "Utf8Path.h"

namespace vantrel::cli {

namespace {

std::string VersionText() {
    std::ostringstream text;
    text << "vantrel-cli " << VANTREL_VERSION << "\n"
         << "libhackrf " << LibraryRelease() << " (" << LibraryVersion() << ")\n"
         << curl_version();
    return text.str();
}

std::string Footer() {
    std::ostringstream text;
    text << "A command's argument follows its name; options go before or after it,\n"
            "e.g. vantrel-cli flash 0 --backup old.bin. ROW is a row's index, label or id,\n"
            "as `list` shows them: vantrel-cli flash mayhem-stable puts today's Mayhem\n"
            "on the HackRF. `vantrel-cli COMMAND --help` lists the options that COMMAND\n"
            "takes.\n\nExit codes:\n";
    for (const ExitCodeRow& row : kExitCodeTable)
        text << "  " << std::setw(2) << row.code << "  " << row.meaning << "\n";
    return text.str();
}

// Makes relative FILE and --backup paths name what the user meant before
// --dir changed the working directory.
std::string Absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(PathOfUtf8(path), error);
    return error ? path : Utf8OfPath(absolute);
}

// Returns to the caller's directory when a command changed it with --dir.
class DirectoryGuard {
public:
    DirectoryGuard() {
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
    }
    ~DirectoryGuard() {
        std::error_code error;
        if (changed_) std::filesystem::current_path(previous_, error);
    }
    DirectoryGuard(const DirectoryGuard&) = delete;
    DirectoryGuard& operator=(const DirectoryGuard&) = delete;

    bool Enter(const std::string& dir) {
        std::error_code error;
        std::filesystem::current_path(PathOfUtf8(dir), error);
        changed_ = !error;
        return changed_;
    }

private:
    std::filesystem::path previous_;
    bool changed_ = false;
};

// The first word that is neither an option nor an option's value: what
// the user meant as the command.
std::string FirstWord(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") return i + 1 < argc ? argv[i + 1] : std::string();
        if (word.size() < 2 || word[0] != '-') return word;
        if (word.find('=') != std::string::npos) continue;
        for (const OptionRow& option : OptionTable()) {
            if (option.value != nullptr && word == option.long_name) {
                ++i;  // its value
                break;
            }
        }
    }
    return {};
}

// Whether anything has the name: a file, a folder, a link even if it points nowhere.
bool NameTaken(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(PathOfUtf8(path), error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// Every line of a parser's message, under the program's name.
void PrintUsageError(std::ostream& err, const std::string& message, const std::string& command) {
    std::size_t start = 0;
    while (start < message.size()) {
        const auto end = message.find('\n', start);
        const std::string line = message.substr(start, end - start);
        if (!line.empty()) Error(err) << line << "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    Error(err) << "`vantrel-cli " << (command.empty() ? "" : command + " ")
               << "--help` shows the usage.\n";
}

// Options that only some commands use, anywhere else a mistake, and the
// values that the parser leaves to be checked (recover's --wait).
std::string MisplacedOption(const CLI::App& app, CliOptions& options) {
    const CommandRow* command = FindCommand(options.command);
    for (const OptionRow& option : OptionTable()) {
        if (app.get_option(option.long_name)->count() == 0) continue;
        if ((option.commands & command->bit) == 0) {
            return std::string(option.long_name) + " applies to " +
                   CommandNames(option.commands) + " only";
        }
    }
    if (options.all && app.get_option("--serial")->count() > 0) {
        return "--all and --serial exclude each other: --all flashes every attached HackRF";
    }
    if (options.all && app.get_option("--backup")->count() > 0) {
        return "--backup names one file, so it does not go with --all";
    }
    if (options.verify && options.no_verify) return "--verify and --no-verify exclude each other";
    if (options.overwrite && options.command != "read" && options.backup.empty()) {
        return "--overwrite goes with --backup FILE: it lets the backup replace an existing file";
    }
    if (options.command == "sdcard" && options.to.empty()) return "sdcard needs --to DIR";
    if (options.all && !options.sdcard.empty()) return "--sdcard fills one card, so it does not go with --all";
    if (options.command == "recover") {
        if (!options.wait.empty()) {
            char* end = nullptr;
            const long seconds = std::strtol(options.wait.c_str(), &end, 10);
            if (*end != '\0' || seconds < 1 || seconds > 600) {
                return "--wait takes a number of seconds from 1 to 600";
            }
            options.wait_seconds = static_cast<int>(seconds);
        }
    }
    return {};
}

}  // namespace

int Run(int argc, const char* const* argv, CliStreams& streams) {
    CliOptions options;
    CLI::App app{"Puts PortaPack firmware onto a HackRF One, from a terminal.", "vantrel-cli"};
    // Before the commands are added, which take the parent's formatter.
    app.formatter(std::make_shared<HelpFormatter>(Footer()));
    app.set_version_flag("--version", VersionText, "Versions of vantrel-cli, libhackrf, libcurl");
    app.require_subcommand(1);
    // Options may follow the command: `vantrel-cli flash 0 --verify`.
    app.fallthrough();
    // Options are spelled with dashes everywhere: on Windows CLI11 would
    // otherwise take a path such as /images/havoc.bin for an option /images.
    app.allow_windows_style_options(false);

    // Every option on the top level, so that it may stand on either side of
    // the command; the table says where each one applies.
    for (const OptionRow& option : OptionTable()) {
        if (option.value != nullptr) {
            app.add_option(option.names, options.*(option.text), option.summary)
                ->type_name(option.value);
        } else {
            app.add_flag(option.names, options.*(option.flag), option.summary);
        }
    }
    std::vector<CLI::App*> commands;
    for (const CommandRow& row : CommandTable()) {
        CLI::App* command = app.add_subcommand(row.name, row.summary);
        if (row.argument != nullptr) {
            const unsigned takesRow = kCommandFlash | kCommandFetch | kCommandRecover | kCommandSdcard;
            std::string& target = row.bit & takesRow ? options.row : options.file;
            CLI::Option* argument = command->add_option(row.argument, target, row.argument_help);
            if (row.argument_required) argument->required();
        }
        commands.push_back(command);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::ParseError& e) {
        std::string parsed;
        for (const CLI::App* command : commands) {
            if (command->parsed()) parsed = command->get_name();
        }
        const std::string word = FirstWord(argc, argv);
        if (parsed.empty() && !word.empty() && FindCommand(word) == nullptr) {
            Error(streams.err) << "unknown command \"" << word << "\"; the commands are "
                               << CommandNames(kEveryCommand) << ".\n";
            PrintUsageError(streams.err, {}, {});
        } else if (parsed.empty() && word.empty() &&
                   dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
            Error(streams.err) << "a command is needed: " << CommandNames(kEveryCommand) << ".\n";
            PrintUsageError(streams.err, {}, {});
        } else {
            PrintUsageError(streams.err, e.what(), parsed);
        }
        return kExitUsage;
    }

    for (const CLI::App* command : commands) {
        if (command->parsed()) options.command = command->get_name();
    }
    if (const std::string misplaced = MisplacedOption(app, options); !misplaced.empty()) {
        Error(streams.err) << misplaced << ".\n";
        return kExitUsage;
    }
    // The built-in rows, the user's catalogue and --catalogue; a file with a
    // problem adds nothing.
    options.catalogue = Absolute(options.catalogue);
    const Catalogue catalogue = Catalogue::LoadDefault(
        options.catalogue.empty() ? std::nullopt : std::optional<std::string>(options.catalogue));
    for (const CatalogueProblem& problem : catalogue.Problems())
        Error(streams.err) << "catalogue " << problem.Describe() << "; that file's rows are left out.\n";
    if ((options.command == "flash" || options.command == "fetch" || options.command == "sdcard") &&
        ParseRow(catalogue, options.row) < 0) {
        Error(streams.err) << UnknownRowText(catalogue, options.row) << "\n";
        return kExitUsage;
    }
    // The settings file gives the servers; a flag overrides it for this run.
    const SettingsFileOutcome file = ReadUserSettings();
    if (file.Refused()) {
        Error(streams.err) << "settings file " << file.path << ": " << file.problem
                           << "; using the built-in servers.\n";
    }
    std::string error;
    const auto servers = ServerSettingsFor(file.settings.servers, options, error);
    if (!servers) {
        Error(streams.err) << error << ".\n";
        return kExitUsage;
    }

    // Checked before anything is fetched or opened; the file is made under
    // another name and renamed only where nothing has its name, so one that
    // appears meanwhile is not replaced either.
    const std::string& saved = options.command == "read" ? options.file : options.backup;
    if (!options.overwrite && !saved.empty() && NameTaken(saved)) return ReportFileExists(streams.err, saved);

    options.file = Absolute(options.file);
    options.backup = Absolute(options.backup);
    options.dfu_image = Absolute(options.dfu_image);
    options.to = Absolute(options.to);
    options.sdcard = Absolute(options.sdcard);
    DirectoryGuard directory;
    if (!options.dir.empty() && !directory.Enter(options.dir)) {
        Error(streams.err) << "cannot change to directory \"" << options.dir << "\".\n";
        return kExitUsage;
    }

    // From here on a stop signal ends the command at its next safe point.
    InterruptGuard interrupt;
    const CommandContext context{options, *servers, catalogue, streams, interrupt.Flag()};
    static const std::map<std::string, std::function<int(const CommandContext&)>> kCommands = {
        {"list", RunList}, {"flash", RunFlash}, {"fetch", RunFetch},
        {"write", RunWrite}, {"read", RunRead}, {"info", RunInfo},
        {"recover", RunRecover}, {"sdcard", RunSdcard},
    };
    if (options.command == "flash" && options.all) return RunFlashAll(context);
    return kCommands.at(options.command)(context);
}

}  // namespace vantrel::cli
