#include "ServerOptions.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace vantrel::cli {

namespace {

constexpr std::size_t kShownUrlLength = 80;

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlCleanup>;

struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

// One part of a parsed URL; nullopt when the URL has none.
std::optional<std::string> Part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    const std::unique_ptr<char, TextFree> text(raw);
    return std::string(text.get());
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    const std::string other = b;
    if (a.size() != other.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(other[i]))) {
            return false;
        }
    }
    return true;
}

// Why `text` is no server base, or empty when it is one; fills the base
// (scheme, credentials, host and port, no trailing slash) and the bare host.
std::string ParseBase(const std::string& text, std::string& base, std::string& host) {
    if (text.size() > kMaxServerUrlLength) {
        return "is " + std::to_string(text.size()) + " characters long; at most " +
               std::to_string(kMaxServerUrlLength) + " are taken";
    }
    const std::string expected =
        "expected http:// or https:// followed by a host and an optional port, without a path";
    // libcurl takes a URL with spaces or a fragment in ways a base cannot use.
    if (text.find_first_of(" \t\r\n?#") != std::string::npos) return expected;
    const Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return expected;
    }
    const auto scheme = Part(url.get(), CURLUPART_SCHEME);
    const auto parsed_host = Part(url.get(), CURLUPART_HOST);
    const auto path = Part(url.get(), CURLUPART_PATH);
    if (!scheme || !(EqualsIgnoringCase(*scheme, "http") || EqualsIgnoringCase(*scheme, "https"))) {
        return expected;
    }
    if (!parsed_host || parsed_host->empty()) return expected;
    if (path && !path->empty() && *path != "/") return expected;
    if (Part(url.get(), CURLUPART_QUERY) || Part(url.get(), CURLUPART_FRAGMENT)) return expected;

    // Built from the parts, so that what is fetched is what was checked.
    base = *scheme + "://";
    if (const auto user = Part(url.get(), CURLUPART_USER)) {
        base += *user;
        if (const auto password = Part(url.get(), CURLUPART_PASSWORD)) base += ":" + *password;
        base += "@";
    }
    base += *parsed_host;
    if (const auto port = Part(url.get(), CURLUPART_PORT)) base += ":" + *port;
    host = *parsed_host;
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    return {};
}

bool ApplyMirror(const char* option, const std::string& url, std::string& base,
                 std::string& site, std::string& error) {
    if (url.empty()) return true;
    std::string host;
    const std::string problem = ParseBase(url, base, host);
    if (!problem.empty()) {
        error = std::string(option) + " \"" + ShownUrl(url) + "\": " + problem;
        return false;
    }
    site = host;
    return true;
}

}  // namespace

std::optional<ServerSettings> ServerSettingsFor(const CliOptions& options, std::string& error) {
    ServerSettings settings = CompiledServerSettings();
    if (!ApplyMirror("--maker-server", options.maker_server, settings.maker_server_base,
                     settings.maker_site_name, error) ||
        !ApplyMirror("--release-server", options.release_server, settings.release_server_base,
                     settings.release_site_name, error)) {
        return std::nullopt;
    }
    return settings;
}

std::string ShownUrl(const std::string& url) {
    // Plain text work, not the URL parser: this must also serve texts that
    // the parser refuses.
    std::string shown = url;
    const auto scheme_end = shown.find("://");
    const std::size_t authority = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const auto authority_end = shown.find_first_of("/?#", authority);
    const auto at = shown.rfind('@', authority_end == std::string::npos ? std::string::npos
                                                                        : authority_end);
    if (at != std::string::npos && at >= authority) shown.erase(authority, at + 1 - authority);
    if (shown.size() > kShownUrlLength) {
        shown = shown.substr(0, kShownUrlLength) + "... (" + std::to_string(url.size()) +
                " characters)";
    }
    return shown;
}

}  // namespace vantrel::cli
