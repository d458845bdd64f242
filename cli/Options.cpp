/*
 * Holds the command line's vocabulary as two constant tables, one of commands and one of options,
 * with two lookups over the command table. The tables are tied together by command bits: an
 * option's mask says which commands take it, and CommandNames turns such a mask back into words.
 * Option rows also point at the CliOptions member that receives their value, so adding an option
 * takes a member and a row that agree in type.
 */
#include "Options.h"

namespace vantrel::cli {

// Built on the first call and kept until the program ends, so references and pointers to its rows
// stay good. Each row needs a bit of its own, and kEveryCommand has to cover a new one: eight rows
// use bits 0 to 7, which makes the mask 255. `recover` alone makes its argument optional, as
// --image can stand in for ROW. `list` and `info` have a null argument yet keep argument_required
// at true, so look at `argument` first.
const std::vector<CommandRow>& CommandTable() {
    static const std::vector<CommandRow> kCommands = {
        {"list", kCommandList, nullptr, nullptr, "Firmware rows and their local image files",
         "Lists the firmware rows and the state of their image files."},
        {"flash", kCommandFlash, "ROW", "Row index, label or id, as `list` shows them",
         "ROW: fetch its image and flash it (START)",
         "Fetches a row's image and flashes it, as START does in the dialog."},
        {"fetch", kCommandFetch, "ROW", "Row index, label or id, as `list` shows them",
         "ROW: only bring its image up to date",
         "Brings a row's image up to date in the working directory."},
        {"write", kCommandWrite, "FILE", "Image file", "FILE: flash a local image file",
         "Flashes a local image file, once it passes for HackRF firmware."},
        {"read", kCommandRead, "FILE", "Output file", "FILE: save the whole SPI flash into it",
         "Saves the whole 1 MiB SPI flash into a file."},
        {"info", kCommandInfo, nullptr, nullptr, "Attached HackRFs: serial, board, firmware",
         "Lists the attached HackRFs, and a HackRF in DFU mode."},
        {"recover", kCommandRecover, "ROW", "Row index, label or id; or --image FILE",
         "ROW or --image FILE: bring back from DFU mode",
         "Loads the HackRF firmware into a HackRF held in DFU mode, then flashes an image.",
         /*argument_required=*/false},
        {"sdcard", kCommandSdcard, "ROW", "Release row: its index, label or id",
         "ROW --to DIR: put its release's SD card content into DIR",
         "Puts the SD card content of a release row's release into a folder: a mounted card,\n"
         "or any folder. Files are added or updated, never deleted; the user's own stay."},
    };
    return kCommands;
}

// In each row exactly one of the two member pointers is set: the string one together with a value
// name, or the bool one with a null value name. Code that uses a row has to test which it is
// before going through the pointer. --image stores into `file`, the member that also serves the
// FILE of `write` and `read`. --verify and --no-verify set separate flags, so both can be on at
// once and the table does not settle which wins. --wait is kept as text here; wait_seconds is a
// separate member.
const std::vector<OptionRow>& OptionTable() {
    // The masks are sums of command bits: --backup has flash (2) and write (8), which makes 10,
    // and --force adds recover (64) for 74.
    static const std::vector<OptionRow> kOptions = {
        {"--dir", "--dir", "DIR", &CliOptions::dir, nullptr, kEveryCommand,
         "Working directory of the image files", "Working directory of the image files"},
        {"--serial", "--serial", "SERIAL", &CliOptions::serial, nullptr,
         kCommandFlash | kCommandWrite | kCommandRead | kCommandInfo,
         "HackRF whose serial ends with SERIAL", "HackRF whose serial ends with SERIAL"},
        {"--all", "--all", nullptr, nullptr, &CliOptions::all, kCommandFlash,
         "flash: every attached HackRF", "Every attached HackRF, one process each"},
        {"--verify", "--verify", nullptr, nullptr, &CliOptions::verify,
         kCommandFlash | kCommandWrite, "flash, write: read back and compare (default)",
         "Read back and compare before the restart (the default)"},
        {"--no-verify", "--no-verify", nullptr, nullptr, &CliOptions::no_verify,
         kCommandFlash | kCommandWrite, "flash, write: skip the read-back",
         "Skip the read-back: the flash goes unchecked"},
        {"--backup", "--backup", "FILE", &CliOptions::backup, nullptr,
         kCommandFlash | kCommandWrite, "flash, write: save the old flash to FILE",
         "Save the old flash to FILE before the erase"},
        {"--overwrite", "--overwrite", nullptr, nullptr, &CliOptions::overwrite,
         kCommandFlash | kCommandWrite | kCommandRead, "read FILE, --backup FILE: replace an existing file",
         "Replace an existing FILE (read) or backup file"},
        {"--maker-server", "--maker-server", "URL", &CliOptions::maker_server, nullptr,
         kCommandList | kCommandFlash | kCommandFetch | kCommandRecover,
         "Mirror of the maker's server", "Mirror of the maker's server"},
        {"--release-server", "--release-server", "URL", &CliOptions::release_server, nullptr,
         kCommandList | kCommandFlash | kCommandFetch | kCommandRecover,
         "Mirror of the release server", "Mirror of the release server"},
        {"--github-api", "--github-api", "URL", &CliOptions::github_api, nullptr,
         kCommandList | kCommandFlash | kCommandFetch | kCommandRecover | kCommandSdcard,
         "Releases API for the release rows", "Releases API base, e.g. https://HOST/api/v3"},
        {"--catalogue", "--catalogue", "FILE", &CliOptions::catalogue, nullptr, kEveryCommand,
         "More release rows, from FILE", "Catalogue file whose rows add to the built-in ones"},
        {"--refresh", "--refresh", nullptr, nullptr, &CliOptions::refresh, kCommandList,
         "list: ask the Releases API first", "Bring the release rows up to date first"},
        {"--force", "--force", nullptr, nullptr, &CliOptions::force,
         kCommandFlash | kCommandWrite | kCommandRecover,
         "flash, write, recover: override the image checks",
         "Flash what the image checks refuse, and say what was overridden"},
        {"--rewrite", "--rewrite", nullptr, nullptr, &CliOptions::rewrite,
         kCommandFlash | kCommandWrite | kCommandRecover,
         "flash, write, recover: write even an image already installed",
         "Erase and write even when the flash holds the image already"},
        {"--check", "--check", nullptr, nullptr, &CliOptions::check, kCommandInfo,
         "info: read the whole flash, check its checksum",
         "Read the whole flash and check the installed image's checksum"},
        {"--image", "--image", "FILE", &CliOptions::file, nullptr, kCommandRecover,
         "recover: image file to flash", "Image file flashed after the DFU load"},
        {"--dfu-image", "--dfu-image", "FILE", &CliOptions::dfu_image, nullptr, kCommandRecover,
         "recover: RAM firmware to load", "RAM firmware to load, hackrf_one_usb.dfu (a release row has its own)"},
        {"--board", "--board", "FAMILY", &CliOptions::board, nullptr, kCommandRecover,
         "recover: hackrf-one (default) or hackrf-pro",
         "Whose DFU file a release row gives: hackrf-one (default) or hackrf-pro"},
        {"--wait", "--wait", "SECONDS", &CliOptions::wait, nullptr, kCommandRecover,
         "recover: how long to wait for it", "Seconds the HackRF may take to come up (20)"},
        {"--sdcard", "--sdcard", "DIR", &CliOptions::sdcard, nullptr, kCommandFlash,
         "flash: fill the SD card DIR first", "Put the release's SD card content into DIR first"},
        {"--to", "--to", "DIR", &CliOptions::to, nullptr, kCommandSdcard,
         "sdcard: the card's folder", "The mounted card, or a folder (required)"},
        {"-q,--quiet", "--quiet", nullptr, nullptr, &CliOptions::quiet, kEveryCommand,
         "Show errors only", "Show errors only"},
    };
    return kOptions;
}

// Compares whole names, case included: "flash" finds its row, while "Flash", "fla" and an empty
// name give null. The caller must not free the row, which belongs to the table.
const CommandRow* FindCommand(const std::string& name) {
    for (const CommandRow& command : CommandTable()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// Names come in table order, whatever order the mask was put together in. Flash, write and read (2
// + 8 + 16 = 26) give "flash, write and read". An empty mask gives an empty string, and bits
// without a row are passed over.
std::string CommandNames(unsigned commands) {
    std::vector<const char*> names;
    for (const CommandRow& command : CommandTable()) {
        if (commands & command.bit) names.push_back(command.name);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before a name, so the last name gets " and ": with two names, index 1
        // is already the last and no comma appears.
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace vantrel::cli
