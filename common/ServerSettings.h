#pragma once

#include <string>

namespace vantrel {

// The public Releases API; a GitHub Enterprise "https://HOST/api/v3", a
// mirror or a test's server may stand in for it.
inline constexpr const char* kDefaultGithubApi = "https://api.github.com";

// Where the firmware comes from. The shipped programs always use
// CompiledServerSettings(); the other values exist so that tests can point a
// run at servers of their own and the command line can use a mirror.
struct ServerSettings {
    std::string maker_server_base;    // scheme and host, no trailing slash
    std::string release_server_base;  // scheme and host, no trailing slash
    std::string maker_site_name;      // shown for rows 0 and 1
    std::string release_site_name;    // shown for row 2
    std::string release_image_md5;    // digest text of the release image; empty matches nothing
    // Base of the Releases API that the release rows (3 on) are resolved
    // through: scheme, host and an optional path, no trailing slash.
    std::string github_api_base = kDefaultGithubApi;
};

// The values fixed at configure time (VANTREL_* cache variables).
const ServerSettings& CompiledServerSettings();

}  // namespace vantrel
