#include "FetchWorkflow.h"

#include "FileDigest.h"
#include "FirmwareCatalogue.h"
#include "ReleaseWorkflow.h"
#include "Widen.h"
#include "WorkingDirectory.h"

namespace vantrel {

namespace {

// The file's name without the leading slash of the catalogue's stored name.
std::string LocalName(const FirmwareEntry& entry) { return entry.image_file + 1; }

// The digest of a row's image in the working directory; false when it is not there.
bool LocalDigest(const FirmwareEntry& entry, std::string& md5) {
    md5.clear();
    const auto path = WorkingPath(entry.image_file);
    return path && ComputeFileMd5(*path, md5) == 0;
}

}  // namespace

FetchRowOutcome FetchRow(const FetchRequest& request) {
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(request.index);
    FetchRowOutcome outcome;
    outcome.index = request.index;
    outcome.file = LocalName(entry);
    {
        CFirmwareDownloader downloader(request.progress, request.tuning, request.stop);
        outcome.fetch = downloader.FetchRowOutcome(request.index, request.servers);
    }
    if (outcome.fetch.Succeeded()) LocalDigest(entry, outcome.md5);
    return outcome;
}

RowList ListRows(const ServerSettings& servers, const std::atomic<bool>* cancel) {
    ListRequest request;
    request.servers = servers;
    request.cancel = cancel;
    return ListRows(request);
}

RowList ListRows(const ListRequest& request) {
    const ServerSettings& servers = request.servers;
    const std::atomic<bool>* cancel = request.cancel;
    RowList list;
    for (int index = 0; index < FirmwareCatalogue::kRowCount; ++index) {
        if (cancel != nullptr && cancel->load()) {
            list.cancelled = true;
            break;
        }
        const FirmwareEntry& entry = FirmwareCatalogue::Entry(index);
        RowState row;
        row.index = index;
        row.label = entry.label;
        row.site = FirmwareCatalogue::SiteName(index, servers);
        row.file = LocalName(entry);
        if (const auto path = WorkingPath(entry.image_file)) {
            const FileDigestResult digest = DigestFile(*path, cancel);
            if (digest.status == DigestStatus::Stopped) {
                list.cancelled = true;
                break;
            }
            row.present = digest.Computed();
            row.md5 = digest.digest;
            row.kind = digest.kind;
            if (digest.status == DigestStatus::Unreadable) row.error_number = digest.error_number;
        }
        list.rows.push_back(std::move(row));
    }
    const Catalogue builtIn = request.catalogue ? Catalogue{} : Catalogue::BuiltIn();
    const Catalogue& catalogue = request.catalogue ? *request.catalogue : builtIn;
    const ReleaseClient client(ReleaseSettingsFor(servers));
    for (const CatalogueRow& entry : catalogue.Rows()) {
        if (!entry.IsRelease() || list.cancelled) continue;
        if (cancel != nullptr && cancel->load()) {
            list.cancelled = true;
            break;
        }
        RowState row;
        row.index = entry.index;
        row.label = Widen(entry.label);
        row.site = Widen(ReleaseSiteName(entry, servers));
        row.release = true;
        row.id = entry.id;
        row.repository = entry.release->repository;
        if (request.refresh) {
            ReleaseFetchRequest fetch;
            fetch.row = &entry;
            fetch.servers = servers;
            fetch.progress = request.progress;
            fetch.tuning = request.tuning;
            row.refresh = FetchReleaseAsset(fetch);
        }
        row.resolved = client.LastResolved(entry);
        list.rows.push_back(std::move(row));
    }
    return list;
}

}  // namespace vantrel
