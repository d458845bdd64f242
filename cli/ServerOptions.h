#pragma once

#include <optional>
#include <string>

#include "Options.h"
#include "ServerSettings.h"

namespace vantrel::cli {

// Longest mirror URL taken; a host name has at most 253 characters.
inline constexpr std::size_t kMaxServerUrlLength = 1024;

// The compiled-in servers, with the mirrors given for this invocation in
// their place. A mirror must be an http:// or https:// scheme and a host
// (optional port, no path), as libcurl's URL parser reads it; the site name
// becomes the mirror's host, so that failure texts name the server that was
// actually tried. nullopt with `error` set when a URL is not acceptable.
std::optional<ServerSettings> ServerSettingsFor(const CliOptions& options, std::string& error);

// A URL as messages show it: without a user name or password, and cut
// short when it is very long.
std::string ShownUrl(const std::string& url);

}  // namespace vantrel::cli
