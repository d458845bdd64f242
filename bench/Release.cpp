#include "Release.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <zip.h>

#include "Catalogue.h"
#include "FirmwareImages.h"
#include "ReleaseClient.h"
#include "ReleasesApi.h"

namespace vantrel::bench {

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool AddEntry(zipFile zip, const char* name, const std::vector<std::uint8_t>& bytes, int method) {
    zip_fileinfo info{};
    return zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, method,
                                 Z_DEFAULT_COMPRESSION, 1) == ZIP_OK &&
           zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
           zipCloseFileInZip(zip) == ZIP_OK;
}

}  // namespace

bool WriteReleaseZip(const std::string& zipPath, const std::string& imagePath, std::size_t size) {
    const std::vector<std::uint8_t> image = vantrel::test::MayhemImage("v2.3.1");
    {
        std::ofstream out(imagePath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!out) return false;
    }
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = AddEntry(zip, "portapack-mayhem-firmware.bin", image, Z_DEFLATED);
    // The rest of a release zip (drivers, tools, the DFU files) as stored noise.
    const std::size_t filler = size > image.size() ? size - image.size() : 0;
    std::vector<std::uint8_t> noise(filler);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (auto& byte : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state);
    }
    ok = ok && AddEntry(zip, "utils/tools.bin", noise, 0);
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

int ServeReleaseApi(const std::string& zip, const std::string& urls, unsigned max_seconds) {
    vantrel::test::ReleasesApi api;
    const std::string name = "mayhem_v2.3.1_FIRMWARE.zip";
    api.Publish({"v2.3.1", false, false, {{name, ReadAll(zip), {}, {}, {}}}});
    {
        std::ofstream out(urls + ".part");
        out << api.Base() << "\n" << api.DownloadUrl("v2.3.1", name) << "\n";
        if (!out) return 1;
    }
    if (std::rename((urls + ".part").c_str(), urls.c_str()) != 0) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(max_seconds));
    return 0;
}

int FetchRelease(const std::string& api) {
    const Catalogue catalogue = Catalogue::BuiltIn();
    ReleaseClientSettings settings;
    settings.api_base = api;
    settings.cache_folder = DefaultCacheFolder().value_or(std::string{});
    settings.user_agent = "vantrel-bench";
    TransferTuning tuning;
    tuning.receive_buffer_bytes = 100 * 1024;  // as vantrel-cli and curl ask for
    const ReleaseOutcome outcome = ReleaseClient(settings, nullptr, tuning).Fetch(*catalogue.Find("mayhem-stable"));
    if (!outcome.Succeeded()) std::fprintf(stderr, "release fetch: failure %d\n", int(outcome.failure));
    return outcome.Succeeded() ? 0 : 1;
}

}  // namespace vantrel::bench
