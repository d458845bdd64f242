#include "Cli.h"

#include <CLI/CLI.hpp>
#include <curl/curl.h>
#include <libhackrf/hackrf.h>
#include <vantrel/ServerSettings.generated.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>
#include <system_error>

#include "Commands.h"
#include "ExitCodes.h"
#include "Messages.h"
#include "ServerOptions.h"

namespace vantrel::cli {

namespace {

std::string VersionText() {
    std::ostringstream text;
    text << "vantrel-cli " << VANTREL_VERSION << "\n"
         << "libhackrf " << hackrf_library_release() << " (" << hackrf_library_version() << ")\n"
         << curl_version();
    return text.str();
}

std::string Footer() {
    std::ostringstream text;
    text << "A command's argument follows its name; options go before or after it,\n"
            "e.g. vantrel-cli flash 0 --backup old.bin. ROW is a row index 0-2 or its label,\n"
            "as `list` shows them.\n\nExit codes:\n";
    for (const ExitCodeRow& row : kExitCodeTable)
        text << "  " << std::setw(2) << row.code << "  " << row.meaning << "\n";
    return text.str();
}

// Makes relative FILE and --backup paths name what the user meant before
// --dir changed the working directory.
std::string Absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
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
        std::filesystem::current_path(dir, error);
        changed_ = !error;
        return changed_;
    }

private:
    std::filesystem::path previous_;
    bool changed_ = false;
};

// Options that only some commands use; anywhere else they are a mistake.
std::string MisplacedOption(const CliOptions& options) {
    const std::string& c = options.command;
    const bool flashes = c == "flash" || c == "write";
    if (options.verify && !flashes) return "--verify applies to flash and write only";
    if (options.no_verify && !flashes) return "--no-verify applies to flash and write only";
    if (options.verify && options.no_verify) return "--verify and --no-verify exclude each other";
    if (!options.backup.empty() && !flashes) return "--backup applies to flash and write only";
    if (options.force && c != "write" && c != "recover") return "--force applies to write and recover only";
    if (!options.serial.empty() && (c == "list" || c == "fetch" || c == "recover")) {
        return "--serial applies to flash, write, read and info only";
    }
    const bool downloads = c == "flash" || c == "fetch" || c == "list" || c == "recover";
    if ((!options.maker_server.empty() || !options.release_server.empty()) && !downloads) {
        return "--maker-server and --release-server apply to list, flash, fetch and recover only";
    }
    return {};
}

}  // namespace

int Run(int argc, const char* const* argv, CliStreams& streams) {
    CliOptions options;
    CLI::App app{"Puts PortaPack firmware onto a HackRF One, from a terminal.", "vantrel-cli"};
    app.footer(Footer());
    app.set_version_flag("--version", VersionText, "Versions of vantrel-cli, libhackrf, libcurl");
    app.require_subcommand(1);
    // Options may follow the command: `vantrel-cli flash 0 --verify`.
    app.fallthrough();

    app.add_option("--dir", options.dir, "Working directory of the image files")->type_name("DIR");
    app.add_option("--serial", options.serial, "HackRF whose serial ends with SERIAL")
        ->type_name("SERIAL");
    app.add_flag("--verify", options.verify, "flash, write: read back and compare (default)");
    app.add_flag("--no-verify", options.no_verify, "flash, write: skip the read-back");
    app.add_option("--backup", options.backup, "flash, write: save the old flash to FILE")
        ->type_name("FILE");
    app.add_option("--maker-server", options.maker_server, "Mirror of the maker's server")
        ->type_name("URL");
    app.add_option("--release-server", options.release_server, "Mirror of the release server")
        ->type_name("URL");
    app.add_flag("--force", options.force, "write, recover: skip the firmware image check");
    app.add_flag("-q,--quiet", options.quiet, "Show errors only");

    auto* list = app.add_subcommand("list", "Firmware rows and their local image files");
    auto* flash = app.add_subcommand("flash", "ROW: fetch its image and flash it (START)");
    flash->add_option("ROW", options.row, "Row index 0-2 or label")->required();
    auto* fetch = app.add_subcommand("fetch", "ROW: only bring its image up to date");
    fetch->add_option("ROW", options.row, "Row index 0-2 or label")->required();
    auto* write = app.add_subcommand("write", "FILE: flash a local image file");
    write->add_option("FILE", options.file, "Image file")->required();
    auto* read = app.add_subcommand("read", "FILE: save the whole SPI flash into it");
    read->add_option("FILE", options.file, "Output file")->required();
    auto* info = app.add_subcommand("info", "Attached HackRFs: serial, board, firmware");
    auto* recover = app.add_subcommand("recover", "ROW or --image FILE: bring back from DFU mode");
    recover->add_option("ROW", options.row, "Row index 0-2 or label, flashed after the DFU load");
    recover->add_option("--image", options.file, "Image file flashed after the DFU load")->type_name("FILE");
    recover->add_option("--dfu-image", options.dfu_image, "RAM firmware to load, hackrf_one_usb.dfu")
        ->type_name("FILE")
        ->required();
    recover->add_option("--wait", options.wait_seconds, "Seconds the HackRF may take to come up (20)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 600));

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::ParseError& e) {
        app.exit(e, streams.out, streams.err);
        return kExitUsage;
    }

    for (auto* command : {list, flash, fetch, write, read, info, recover}) {
        if (command->parsed()) options.command = command->get_name();
    }
    if (const std::string misplaced = MisplacedOption(options); !misplaced.empty()) {
        Error(streams.err) << misplaced << ".\n";
        return kExitUsage;
    }
    if ((options.command == "flash" || options.command == "fetch") && ParseRow(options.row) < 0) {
        Error(streams.err) << "unknown row \"" << options.row
                           << "\": give 0, 1, 2 or a label that `vantrel-cli list` shows.\n";
        return kExitUsage;
    }
    std::string error;
    const auto servers = ServerSettingsFor(options, error);
    if (!servers) {
        Error(streams.err) << error << ".\n";
        return kExitUsage;
    }

    options.file = Absolute(options.file);
    options.backup = Absolute(options.backup);
    options.dfu_image = Absolute(options.dfu_image);
    DirectoryGuard directory;
    if (!options.dir.empty() && !directory.Enter(options.dir)) {
        Error(streams.err) << "cannot change to directory \"" << options.dir << "\".\n";
        return kExitUsage;
    }

    const CommandContext context{options, *servers, streams};
    static const std::map<std::string, std::function<int(const CommandContext&)>> kCommands = {
        {"list", RunList}, {"flash", RunFlash}, {"fetch", RunFetch},
        {"write", RunWrite}, {"read", RunRead}, {"info", RunInfo},
        {"recover", RunRecover},
    };
    return kCommands.at(options.command)(context);
}

}  // namespace vantrel::cli
