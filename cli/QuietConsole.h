#pragma once

#include <string>

#include "WriteWorkflow.h"

namespace vantrel::cli {

// With --quiet the flash writer's information lines ("File size ...",
// "Erasing SPI flash.") are dropped; its error lines stay on stderr.
class QuietFlashConsole final : public FlashConsole {
public:
    void Info(const std::string&) override {}
    void Error(const std::string& line) override { StandardFlashConsole().Error(line); }
};

// The console the writer gets: null (the standard streams) unless quiet.
inline FlashConsole* FlashConsoleFor(bool quiet) {
    static QuietFlashConsole quiet_console;
    return quiet ? &quiet_console : nullptr;
}

}  // namespace vantrel::cli
