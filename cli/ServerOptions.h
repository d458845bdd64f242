#pragma once

#include <optional>
#include <string>

#include "Options.h"
#include "ServerSettings.h"

namespace vantrel::cli {

// The compiled-in servers, with the mirrors given for this invocation in
// their place. A mirror must be an http:// or https:// scheme and a host
// (optional port, no path); the site name becomes the mirror's host, so that
// failure texts name the server that was actually tried. nullopt with
// `error` set when a URL is not acceptable.
std::optional<ServerSettings> ServerSettingsFor(const CliOptions& options, std::string& error);

}  // namespace vantrel::cli
