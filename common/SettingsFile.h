#pragma once

#include <cstddef>
#include <string>

#include "ServerSettings.h"

namespace vantrel {

// The largest settings file read; three URLs fit many times over.
inline constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;

// What a settings file can change: the compiled-in values, with the file's
// in their place.
struct UserSettings {
    ServerSettings servers = CompiledServerSettings();
    std::string github_api;  // base of the releases API; empty: the built-in one
};

// What reading the settings file came to.
struct SettingsFileOutcome {
    UserSettings settings;  // the defaults wherever the file gave nothing or was refused
    std::string path;       // the file looked for; empty when there is no place for one
    bool found = false;     // the file is there (a missing file is no problem)
    std::string problem;    // why the file was refused as a whole, to follow its path and a
                            // colon ("not JSON: ..."); empty when taken

    bool Refused() const { return !problem.empty(); }
};

// $XDG_CONFIG_HOME/vantrel/settings.json, or ~/.config/vantrel/settings.json
// where XDG_CONFIG_HOME is unset, empty or relative (the XDG rule); empty
// when HOME is not set either.
std::string SettingsFilePath();

// Reads a settings file: a JSON object with any of "maker_server",
// "release_server" (each checked as --maker-server and --release-server
// are) and "github_api" (the same, with a path allowed); an empty string
// keeps the default. A missing file gives the defaults and no problem.
// Anything else that is wrong (not a regular file, unreadable, too large,
// not JSON, an unknown key, a value that is no string or no acceptable URL)
// refuses the whole file: the defaults are used and `problem` says why. A
// FIFO or a device is refused without being read, so that no start waits
// on it.
SettingsFileOutcome ReadSettingsFile(const std::string& path);

// The same for SettingsFilePath().
SettingsFileOutcome ReadUserSettings();

}  // namespace vantrel
