#include "ServerOptions.h"

namespace vantrel::cli {

std::optional<ServerSettings> ServerSettingsFor(const ServerSettings& start,
                                                const CliOptions& options, std::string& error) {
    ServerSettings settings = start;
    if (const std::string problem = UseMakerServer(settings, options.maker_server); !problem.empty()) {
        error = "--maker-server " + problem;
        return std::nullopt;
    }
    if (const std::string problem = UseReleaseServer(settings, options.release_server);
        !problem.empty()) {
        error = "--release-server " + problem;
        return std::nullopt;
    }
    if (const std::string problem = UseGithubApi(settings, options.github_api); !problem.empty()) {
        error = "--github-api " + problem;
        return std::nullopt;
    }
    return settings;
}

}  // namespace vantrel::cli
