#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ServerSettings.h"

namespace vantrel {

// Longest server URL taken; a host name has at most 253 characters.
inline constexpr std::size_t kMaxServerUrlLength = 1024;

// A server URL as libcurl's parser read it.
struct ServerBase {
    std::string base;  // scheme, credentials, host, port and path, no trailing slash
    std::string host;  // the bare host, without brackets: what texts name
};

// An http:// or https:// scheme and a host with an optional port, as
// libcurl's URL parser reads it; with `path_allowed`, a path may follow (an
// API base such as https://HOST/api/v3). nullopt with `problem` set to why
// not, in words that follow the URL in a message.
std::optional<ServerBase> ParseServerBase(const std::string& text, std::string& problem,
                                          bool path_allowed = false);

// Points `servers` at a mirror of the maker's server or of the release
// server: its base, and its host as the site name, so that failure texts
// name the server that was actually tried. An empty `url` changes nothing.
// Empty when taken, else why not ("\"URL\": expected ...").
std::string UseMakerServer(ServerSettings& servers, const std::string& url);
std::string UseReleaseServer(ServerSettings& servers, const std::string& url);
// The same for the Releases API's base, which may carry a path.
std::string UseGithubApi(ServerSettings& servers, const std::string& url);

// Whether the server URL's host lies in a top-level domain reserved never to
// resolve (".example", ".invalid"): the compiled-in placeholder of a build
// that was given no server. A fetch from it could only fail to look the
// host up, so it is said that no server is configured instead.
bool IsPlaceholderServer(const std::string& url);

// A URL as messages show it: without a user name or password, and cut
// short when it is very long.
std::string ShownUrl(const std::string& url);

}  // namespace vantrel
