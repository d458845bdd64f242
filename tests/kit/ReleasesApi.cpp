/*
 * Imitates the GitHub releases API and its downloads with three loopback servers. Publish adds a
 * release to the list and registers two routes per asset: a download path that redirects, and an
 * object path that serves the bytes. AnswerApi turns the list into JSON, with paging, ETags and
 * failures set by the test. m_mutex guards the list, the settings and the records; Record takes it
 * too, so it must be called without the lock held.
 */
#include "ReleasesApi.h"

#include <nlohmann/json.hpp>

#include "KitPlatform.h"

namespace vantrel::test {

namespace {

using Json = nlohmann::json;

// Only these headers are copied into a SeenRequest; a test that checks another one has to add it
// here.
const char* kSeenHeaders[] = {"Accept", "X-GitHub-Api-Version", "User-Agent", "If-None-Match",
                              "Authorization"};

}  // namespace

std::string Sha256Hex(const std::string& bytes) { return DigestHex(KitDigest::Sha256, bytes); }

// Both routes share one handler; AnswerApi tells them apart by the end of the path.
ReleasesApi::ReleasesApi(std::string repository) : m_repository(std::move(repository)) {
    const std::string releases = "/repos/" + m_repository + "/releases";
    auto api = [this](const httplib::Request& request, httplib::Response& response) {
        AnswerApi(request, response);
    };
    m_api.Handle(releases, api);
    m_api.Handle(releases + "/latest", api);
}

// The asset routes are registered before the release enters the list, so a client that sees an
// asset can already fetch it. New releases go to the front, which keeps the list newest first.
void ReleasesApi::Publish(FakeRelease release) {
    for (std::size_t i = 0; i < release.assets.size(); ++i) {
        const FakeAsset& asset = release.assets[i];
        const std::string path =
            "/" + m_repository + "/releases/download/" + release.tag + "/" + asset.name;
        // Hashing the tag together with the name gives assets with the same name in different
        // releases separate objects.
        const std::string object = "/objects/" + Sha256Hex(release.tag + "/" + asset.name);
        m_downloads.Handle(path, [this, location = m_objects.Url(object)](
                                     const httplib::Request& request, httplib::Response& response) {
            // Both hops go into the same list, so a download that follows the redirect leaves two
            // entries there but adds one to m_byteRequests.
            Record(m_downloadSeen, request);
            response.status = 302;
            response.set_header("Location", location);
        });
        m_objects.Handle(object, [this, bytes = asset.bytes](const httplib::Request& request,
                                                              httplib::Response& response) {
            Record(m_downloadSeen, request);
            {
                std::lock_guard lock(m_mutex);
                ++m_byteRequests;
            }
            response.set_content(bytes, "application/zip");
        });
    }
    std::lock_guard lock(m_mutex);
    m_releases.insert(m_releases.begin(), std::move(release));
}

void ReleasesApi::Clear() {
    std::lock_guard lock(m_mutex);
    // The asset routes stay registered, so links handed out earlier still work.
    m_releases.clear();
}

// The status applies to all API requests until it is changed; 0 brings back normal answers.
// Dropping the reset time makes this a plain failure even after RateLimit.
void ReleasesApi::FailWith(int status) {
    std::lock_guard lock(m_mutex);
    m_failStatus = status;
    m_rateReset.reset();
}

void ReleasesApi::RateLimit(std::int64_t resetTime) {
    std::lock_guard lock(m_mutex);
    m_failStatus = 403;
    m_rateReset = resetTime;
}

std::vector<SeenRequest> ReleasesApi::ApiRequests() const {
    std::lock_guard lock(m_mutex);
    return m_apiSeen;
}

std::vector<SeenRequest> ReleasesApi::DownloadRequests() const {
    std::lock_guard lock(m_mutex);
    return m_downloadSeen;
}

std::size_t ReleasesApi::ByteRequests() const {
    std::lock_guard lock(m_mutex);
    return m_byteRequests;
}

std::size_t ReleasesApi::NotModifiedAnswers() const {
    std::lock_guard lock(m_mutex);
    return m_notModified;
}

// The entry is built before the lock is taken, so the mutex is held just for the insertion. A
// header the client did not send gets no entry, which lets a test tell it from an empty one.
void ReleasesApi::Record(std::vector<SeenRequest>& into, const httplib::Request& request) {
    SeenRequest seen;
    seen.path = request.path;
    for (const auto& [name, value] : request.params) seen.params[name] = value;
    for (const char* name : kSeenHeaders)
        if (request.has_header(name)) seen.headers[name] = request.get_header_value(name);
    std::lock_guard lock(m_mutex);
    into.push_back(std::move(seen));
}

// Size, URL and digest come from the asset's bytes and name unless the test overrides them, so a
// release can be published whose data contradicts its files.
std::string ReleasesApi::ReleaseJson(const FakeRelease& release, std::size_t id) const {
    Json assets = Json::array();
    for (const FakeAsset& asset : release.assets) {
        Json entry{{"name", asset.name},
                   {"size", asset.size.value_or(asset.bytes.size())},
                   {"state", "uploaded"},
                   {"content_type", "application/zip"},
                   {"browser_download_url",
                    asset.url.value_or(DownloadUrl(release.tag, asset.name))}};
        // Three cases: an unset digest is computed from the bytes, an empty one leaves the field
        // out, and other text is passed on as it is.
        if (!asset.digest)
            entry["digest"] = "sha256:" + Sha256Hex(asset.bytes);
        else if (!asset.digest->empty())
            entry["digest"] = *asset.digest;
        assets.push_back(std::move(entry));
    }
    return Json{{"id", id},
                {"tag_name", release.tag},
                {"name", "Release " + release.tag},
                {"draft", release.draft},
                {"prerelease", release.prerelease},
                {"published_at", "2026-12-30T10:00:00Z"},
                {"assets", std::move(assets)}}
        .dump();
}

void ReleasesApi::AnswerApi(const httplib::Request& request, httplib::Response& response) {
    // Recorded before the failure check, so refused requests show up in ApiRequests as well.
    Record(m_apiSeen, request);
    std::lock_guard lock(m_mutex);
    if (m_failStatus != 0) {
        response.status = m_failStatus;
        if (m_rateReset) {
            response.set_header("X-RateLimit-Limit", "60");
            response.set_header("X-RateLimit-Remaining", "0");
            response.set_header("X-RateLimit-Reset", std::to_string(*m_rateReset));
            response.set_content(R"({"message": "API rate limit exceeded"})", "application/json");
        } else {
            response.set_content(R"({"message": "Server Error"})", "application/json");
        }
        return;
    }

    std::string body;
    if (request.path.size() >= 7 && request.path.compare(request.path.size() - 7, 7, "/latest") == 0) {
        // As the service does: the newest release that is neither a draft nor a prerelease.
        for (std::size_t i = 0; i < m_releases.size(); ++i) {
            if (!m_releases[i].draft && !m_releases[i].prerelease) {
                // Ids count up from the oldest: of three releases the newest gets 3 and the oldest
                // 1, and publishing a fourth leaves those unchanged.
                body = ReleaseJson(m_releases[i], m_releases.size() - i);
                break;
            }
        }
        if (body.empty()) {
            response.status = 404;
            response.set_content(R"({"message": "Not Found"})", "application/json");
            return;
        }
    } else {
        std::size_t perPage = 30, page = 1;
        if (request.has_param("per_page")) perPage = std::stoul(request.get_param_value("per_page"));
        if (request.has_param("page")) page = std::stoul(request.get_param_value("page"));
        // Lets a test force several pages even if the client asks for a large one.
        perPage = std::min(perPage, m_pageLimit);
        std::string list = "[";
        // With 5 releases and 2 per page, page 2 starts at index 2 and lists indexes 2 and 3. As 2
        // + 2 is less than 5, it links to page 3, which starts at 4 and has no next link.
        const std::size_t first = (page - 1) * perPage;
        for (std::size_t i = first; i < m_releases.size() && i < first + perPage; ++i) {
            if (i != first) list += ",";
            list += ReleaseJson(m_releases[i], m_releases.size() - i);
        }
        body = list + "]";
        if (first + perPage < m_releases.size()) {
            // Carries the capped page size, not the requested one, so the next page starts where
            // this one ended.
            const std::string next = m_api.Url(request.path + "?per_page=" + std::to_string(perPage) +
                                               "&page=" + std::to_string(page + 1));
            response.set_header("Link", "<" + next + ">; rel=\"next\"");
        }
    }
    // Derived from the body, so the tag changes when the answer does, and different pages get
    // different tags.
    const std::string etag = "\"" + Sha256Hex(body).substr(0, 16) + "\"";
    response.set_header("ETag", etag);
    response.set_header("X-RateLimit-Remaining", "59");
    // Must equal the whole tag, quotes included. The 304 goes out with the ETag header but no
    // body.
    if (request.has_header("If-None-Match") && request.get_header_value("If-None-Match") == etag) {
        ++m_notModified;
        response.status = 304;
        return;
    }
    response.set_content(body, "application/json");
}

}  // namespace vantrel::test
