#pragma once

#include <string>
#include <vector>

namespace vantrel::cli {

// What the command line was told, before it is checked and put to use.
struct CliOptions {
    std::string command;   // list, flash, fetch, write, read, info, recover, sdcard
    std::string row;       // flash, fetch, recover, sdcard
    std::string to;        // sdcard: the folder the card's content goes to
    std::string sdcard;    // flash: the card to fill from the same release first
    std::string file;      // write, read; recover's --image
    std::string dir;
    std::string serial;
    std::string backup;
    std::string maker_server;
    std::string release_server;
    std::string github_api;  // the Releases API base, for release rows
    std::string catalogue;   // a catalogue file for this run
    bool refresh = false;    // list: ask the Releases API first
    bool verify = false;     // accepted for older scripts: reading back is the default
    bool no_verify = false;
    bool force = false;
    bool rewrite = false;
    bool check = false;      // info: read the whole flash for its checksum    // flash, write, recover: erase and write an image already installed
    bool quiet = false;
    bool overwrite = false;  // --backup FILE and read FILE may replace an existing file
    std::string dfu_image;  // recover
    std::string board;      // recover: the board family whose DFU file a release row gives
    std::string wait;       // recover: --wait as given
    int wait_seconds = 20;  // recover: how long the HackRF may take to come up
    bool all = false;      // flash: every attached HackRF
};

// The commands, one bit each, so that an option can name where it applies.
enum CommandBit : unsigned {
    kCommandList = 1u << 0,
    kCommandFlash = 1u << 1,
    kCommandFetch = 1u << 2,
    kCommandWrite = 1u << 3,
    kCommandRead = 1u << 4,
    kCommandInfo = 1u << 5,
    kCommandRecover = 1u << 6,
    kCommandSdcard = 1u << 7,
    kEveryCommand = (1u << 8) - 1,
};

struct CommandRow {
    const char* name;
    CommandBit bit;
    const char* argument;       // "ROW", "FILE", or null
    const char* argument_help;  // what the argument is
    const char* summary;        // its line in the top-level help
    const char* description;    // the first line of its own help
    bool argument_required = true;
};

// One option: its names, where its value goes, which commands take it and
// the two help texts. Both the help and the check for misplaced options
// are made from this table.
struct OptionRow {
    const char* names;        // as CLI11 takes them: "-q,--quiet"
    const char* long_name;    // "--quiet"
    const char* value;        // the value's name ("DIR"), or null for a flag
    std::string CliOptions::*text;  // where a value goes
    bool CliOptions::*flag;         // where a flag goes
    unsigned commands;        // CommandBit mask
    const char* summary;      // its line in the top-level help
    const char* help;         // its line in a command's help
};

const std::vector<CommandRow>& CommandTable();
const std::vector<OptionRow>& OptionTable();

// The command of that name, or null.
const CommandRow* FindCommand(const std::string& name);

// "flash and write", "list, flash and fetch": the commands of a mask.
std::string CommandNames(unsigned commands);

}  // namespace vantrel::cli
