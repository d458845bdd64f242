#pragma once

#include <optional>
#include <string>

#include "Options.h"
#include "ServerBase.h"
#include "ServerSettings.h"

namespace vantrel::cli {

// `start` (the compiled-in servers, or those of the settings file) with the
// mirrors given for this invocation in their place. nullopt with `error` set
// when a URL is not acceptable (see UseMakerServer).
std::optional<ServerSettings> ServerSettingsFor(const ServerSettings& start,
                                                const CliOptions& options, std::string& error);

}  // namespace vantrel::cli
