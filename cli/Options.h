#pragma once

#include <string>

namespace vantrel::cli {

// What the command line was told, before it is checked and put to use.
struct CliOptions {
    std::string command;   // list, flash, fetch, write, read, info, recover
    std::string row;       // flash, fetch, recover
    std::string file;      // write, read; recover's --image
    std::string dir;
    std::string serial;
    std::string backup;
    std::string maker_server;
    std::string release_server;
    bool verify = false;     // accepted for older scripts: reading back is the default
    bool no_verify = false;
    bool force = false;
    bool quiet = false;
    std::string dfu_image;  // recover
    int wait_seconds = 20;  // recover: how long the HackRF may take to come up
};

}  // namespace vantrel::cli
