// The two fetchers against loopback servers: when they download, what they
// leave in the working directory, and when they report a usable image.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"
#include "KitPlatform.h"
#include "LoopbackServers.h"
#include "TempDir.h"
#include "WithoutRoot.h"
#include "FileFixtures.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

const FirmwareEntry& kHavoc = FirmwareCatalogue::Entry(0);
const FirmwareEntry& kRelease = FirmwareCatalogue::Entry(2);
const std::string kHavocFile = "portapack-h1-havoc.bin";
const std::string kReleaseFile = "portapack-h1-firmware.bin";
const std::string kArchiveFile = "portapack-h1-firmware-20190405.zip";

const std::string kNewImage = ImageBytes(5000, 1);
const std::string kOldImage = ImageBytes(4000, 2);
const std::string kOther = ImageBytes(3000, 3);
const std::string kNotFoundPage =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

// Names the test's contents, so that a mismatch reads as words, not bytes.
std::string Label(const std::string& bytes) {
    if (bytes == kNewImage) return "new image";
    if (bytes == kOldImage) return "old image";
    if (bytes == kOther) return "other image";
    if (bytes == kNotFoundPage) return "404 page";
    if (bytes.size() < 40) return "\"" + bytes + "\"";
    return std::to_string(bytes.size()) + " bytes, md5 " + Md5Hex(bytes);
}

// A loopback base on which nothing listens: connections are refused.
std::string RefusingBase() {
    int port = 0;
    {
        SilentServer closedSoon;  // take a free port, then give it back
        port = closedSoon.Port();
    }
    return LoopbackBaseUrl(port);
}

// Answers with the head of a `total`-byte body, sends `part` and hangs up.
RequestHandler CutOffAfter(std::string part, std::size_t total) {
    return [part = std::move(part), total](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            total, "application/octet-stream",
            [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset != 0) return false;
                sink.write(part.data(), part.size());
                return true;
            });
    };
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

class FetcherTest : public ::testing::Test {
protected:
    FetcherTest() { m_dir.Enter(); }

    ServerSettings Settings() const {
        return {m_maker.BaseUrl(), m_release.BaseUrl(), "maker.test", "release.test",
                Md5Hex(kNewImage)};
    }
    std::string Local(const std::string& name) const { return m_dir.File(name); }
    Names Files() const { return Listing(m_dir.Path()); }
    // What a file holds, named after the test's images so that a mismatch
    // reads as words instead of bytes.
    std::string Holds(const std::string& name) const { return Label(ReadText(Local(name))); }

    TempDir m_dir;
    HttpServer m_maker;
    HttpServer m_release;
    CFirmwareDownloader m_downloader;
};

// ---------------------------------------------------------------------------
// Maker-server rows.

using MakerFetch = FetcherTest;

TEST_F(MakerFetch, CurrentImageStillNeedsTheDigestServer) {
    WriteText(Local(kHavocFile), kNewImage);
    ServerSettings settings = Settings();
    settings.maker_server_base = RefusingBase();

    EXPECT_FALSE(m_downloader.FetchMakerImage(kHavoc, settings));
    EXPECT_EQ(Holds(kHavocFile), Label(kNewImage));
    EXPECT_EQ(Files(), Names{kHavocFile});
}

TEST_F(MakerFetch, CurrentImageIsNotDownloadedAgain) {
    WriteText(Local(kHavocFile), kNewImage);
    m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
    m_maker.Serve(kHavoc.download_path, kNewImage);

    EXPECT_TRUE(m_downloader.FetchMakerImage(kHavoc, Settings()));
    EXPECT_EQ(m_maker.RequestedPaths(), std::vector<std::string>{kHavoc.digest_path});
    EXPECT_EQ(Holds(kHavocFile), Label(kNewImage));
}

// Both maker rows, with no local image and with a stale one.
class MakerDownload : public FetcherTest,
                      public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(MakerDownload, ReplacesTheImageWithTheVerifiedDownload) {
    const auto [row, stale] = GetParam();
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(row);
    const std::string name = entry.image_file + 1;
    if (stale) WriteText(Local(name), kOldImage);
    m_maker.Serve(entry.digest_path, Md5Hex(kNewImage));
    m_maker.Serve(entry.download_path, kNewImage);

    EXPECT_TRUE(m_downloader.FetchMakerImage(entry, Settings()));
    EXPECT_EQ(m_maker.RequestedPaths(),
              (std::vector<std::string>{entry.digest_path, entry.download_path}));
    EXPECT_EQ(Holds(name), Label(kNewImage));
    EXPECT_EQ(Files(), Names{name}) << "the download's temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Rows, MakerDownload,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool()),
                         [](const auto& info) {
                             return "Row" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Stale" : "Missing");
                         });

// Everything that fails once the digest text has been downloaded: digest
// texts that never match exactly, and downloads that are cut off or wrong.
// The local image must come out exactly as it went in, and no temporary file
// may stay behind.
struct MakerFailure {
    const char* name;
    std::function<void(HttpServer&)> serve;
    bool image_requested = true;  // else the digest's answer stops the fetch first
};

const MakerFailure kMakerFailures[] = {
    {"DigestWithLineEnd",
     [](HttpServer& s) {
         s.Serve(kHavoc.digest_path, Md5Hex(kNewImage) + "\n");
         s.Serve(kHavoc.download_path, kNewImage);
     }},
    {"DigestWithFileName",
     [](HttpServer& s) {
         s.Serve(kHavoc.digest_path, Md5Hex(kNewImage) + "  " + kHavocFile);
         s.Serve(kHavoc.download_path, kNewImage);
     }},
    {"UppercaseDigest",
     [](HttpServer& s) {
         s.Serve(kHavoc.digest_path, Upper(Md5Hex(kNewImage)));
         s.Serve(kHavoc.download_path, kNewImage);
     }},
    // An error page is no digest text: the image is not downloaded for it.
    {"DigestNotFoundPage",
     [](HttpServer& s) {
         s.Serve(kHavoc.digest_path, kNotFoundPage, 404, "text/html");
         s.Serve(kHavoc.download_path, kNewImage);
     },
     false},
    {"ImageCutOff",
     [](HttpServer& s) {
         s.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
         s.Handle(kHavoc.download_path, CutOffAfter(kNewImage.substr(0, 2000), kNewImage.size()));
     }},
    {"ImageNotFoundPage",
     [](HttpServer& s) {
         s.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
         s.Serve(kHavoc.download_path, kNotFoundPage, 404, "text/html");
     }},
    {"ImageRedirectNotFollowed",
     [](HttpServer& s) {
         s.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
         s.Redirect(kHavoc.download_path, "/mirror/portapack-h1-havoc.bin");
         s.Serve("/mirror/portapack-h1-havoc.bin", kNewImage);
     }},
};

void PrintTo(const MakerFailure& c, std::ostream* os) { *os << c.name; }

class MakerFailureAfterDownload
    : public FetcherTest,
      public ::testing::WithParamInterface<std::tuple<MakerFailure, bool>> {};

TEST_P(MakerFailureAfterDownload, LeavesTheLocalImageAsItWas) {
    const auto& [failure, stale] = GetParam();
    if (stale) WriteText(Local(kHavocFile), kOldImage);
    failure.serve(m_maker);

    EXPECT_FALSE(m_downloader.FetchMakerImage(kHavoc, Settings()));
    EXPECT_EQ(m_maker.RequestCount(kHavoc.download_path), failure.image_requested ? 1u : 0u);
    if (stale) {
        EXPECT_EQ(Holds(kHavocFile), Label(kOldImage));
        EXPECT_EQ(Files(), Names{kHavocFile});
    } else {
        EXPECT_EQ(Files(), Names{});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MakerFailureAfterDownload,
                         ::testing::Combine(::testing::ValuesIn(kMakerFailures), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Stale" : "Missing");
                         });

TEST_F(MakerFetch, ReadOnlyStaleImageFailsBeforeDownloading) {
    WriteText(Local(kHavocFile), kOldImage);
    ASSERT_EQ(::chmod(Local(kHavocFile).c_str(), 0444), 0);
    // The directory itself stays writable, so only the image stops the fetch.
    ASSERT_EQ(::chmod(m_dir.Path().string().c_str(), 0777), 0);
    m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
    m_maker.Serve(kHavoc.download_path, kNewImage);
    const ServerSettings settings = Settings();

    const auto fetched =
        RunWithoutRoot([&] { return CFirmwareDownloader().FetchMakerImage(kHavoc, settings); });
    if (!fetched) GTEST_SKIP() << "cannot run the fetch as a user other than root";

    EXPECT_FALSE(*fetched);
    EXPECT_EQ(m_maker.RequestedPaths(), std::vector<std::string>{kHavoc.digest_path});
    EXPECT_EQ(Holds(kHavocFile), Label(kOldImage));
    EXPECT_EQ(Files(), Names{kHavocFile});
}

TEST_F(FetcherTest, UnreadableWorkingDirectoryFailsBothFetches) {
    m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
    m_maker.Serve(kHavoc.download_path, kNewImage);
    if (kOnWindows) GTEST_SKIP() << "Windows removes no folder that is a working directory";
    fs::create_directory(m_dir.Path() / "gone");
    fs::current_path(m_dir.Path() / "gone");
    fs::remove(m_dir.Path() / "gone");

    EXPECT_FALSE(m_downloader.FetchMakerImage(kHavoc, Settings()));
    EXPECT_FALSE(m_downloader.FetchRelease(Settings()));
    EXPECT_EQ(m_maker.RequestCount(), 0u);
    EXPECT_EQ(m_release.RequestCount(), 0u);
}

// The compiled-in placeholder names a host that can never resolve: the
// fetch says so without asking anyone, and leaves the image as it was.
TEST_F(MakerFetch, PlaceholderServerIsNoServer) {
    WriteText(Local(kHavocFile), kOldImage);
    ServerSettings settings = Settings();
    settings.maker_server_base = "https://firmware.vantrel.example";
    EXPECT_EQ(m_downloader.FetchMakerImageOutcome(kHavoc, settings).failure, FetchFailure::NoServer);
    EXPECT_EQ(Holds(kHavocFile), Label(kOldImage));
    EXPECT_EQ(Files(), Names{kHavocFile});
}

TEST_F(MakerFetch, ReleaseRowIsNotAMakerRow) {
    m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
    EXPECT_FALSE(m_downloader.FetchMakerImage(kRelease, Settings()));
    EXPECT_EQ(m_maker.RequestCount(), 0u);
}

// ---------------------------------------------------------------------------
// The release row.

using ReleaseFetch = FetcherTest;

TEST_F(ReleaseFetch, CurrentImageUsesNoNetwork) {
    WriteText(Local(kReleaseFile), kNewImage);

    EXPECT_TRUE(m_downloader.FetchRelease(Settings()));
    EXPECT_EQ(m_release.RequestCount(), 0u);
    EXPECT_EQ(m_maker.RequestCount(), 0u);
    EXPECT_EQ(Files(), Names{kReleaseFile});
}

TEST_F(ReleaseFetch, UnpinnedDigestMatchesNothing) {
    WriteText(Local(kReleaseFile), kNewImage);
    m_release.Serve(kRelease.download_path, MakeZip({{kReleaseFile, kNewImage}}));
    ServerSettings settings = Settings();
    settings.release_image_md5.clear();

    EXPECT_FALSE(m_downloader.FetchRelease(settings));
    EXPECT_EQ(m_release.RequestCount(kRelease.download_path), 1u);
}

TEST_F(ReleaseFetch, ArchiveThatCannotBeCreatedFailsWithoutDownloading) {
    fs::create_directory(Local(kArchiveFile));
    m_release.Serve(kRelease.download_path, MakeZip({{kReleaseFile, kNewImage}}));

    EXPECT_FALSE(m_downloader.FetchRelease(Settings()));
    EXPECT_EQ(m_release.RequestCount(), 0u);
    EXPECT_EQ(Files(), Names{kArchiveFile});
}

// What an archive's entries turn into in the working directory.
using FileMap = std::map<std::string, std::string>;

struct ArchiveCase {
    const char* name;
    std::vector<ZipEntry> entries;
    FileMap before;  // in the working directory before the fetch
    bool fetched;
    FileMap after;   // every file afterwards, the archive aside
    std::vector<std::string> skipped = {};  // entries named as left out
};

// With "/notes.txt" a 257-byte name: listed, and skipped as too long.
const std::string kLongFolder(247, 'd');

const ArchiveCase kArchiveCases[] = {
    {"ImageAtTopLevel", {{kReleaseFile, kNewImage}}, {}, true, {{kReleaseFile, kNewImage}}},
    {"ImageInsideFolder",
     {{"portapack-h1-firmware-20190405/", ""},
      {"portapack-h1-firmware-20190405/" + kReleaseFile, kNewImage},
      {"portapack-h1-firmware-20190405/README.txt", "read me"}},
     {{kReleaseFile, kOldImage}},
     true,
     {{kReleaseFile, kNewImage}, {"README.txt", "read me"}}},
    {"ImageBehindBackslash",
     {{"firmware\\" + kReleaseFile, kNewImage}},
     {},
     true,
     {{kReleaseFile, kNewImage}}},
    // Two entries of the image's name: there is no telling which one the
    // release meant, so neither is taken and nothing at all is unpacked.
    {"ImageNamedTwiceIsAmbiguous",
     {{"old/" + kReleaseFile, kOther}, {"new/" + kReleaseFile, kNewImage}},
     {},
     false,
     {}},
    {"ImageNamedTwiceUnpacksNothingElse",
     {{"new/" + kReleaseFile, kNewImage}, {"old/" + kReleaseFile, kOther}, {"README.txt", "r"}},
     {},
     false,
     {}},
    // Names are matched case included: this is no image of that name.
    {"ImageNameInOtherCaseIsNoImage",
     {{"PORTAPACK-H1-FIRMWARE.BIN", kNewImage}},
     {{kReleaseFile, kOldImage}},
     false,
     {{kReleaseFile, kOldImage}}},
    // Beside the image it would be the same file on an SD card's FAT, so it
    // is left out and named, and so is a second spelling of another name.
    {"NamesThatDifferOnlyInCaseKeepTheFirst",
     {{kReleaseFile, kNewImage}, {"x/Portapack-H1-Firmware.bin", kOther}, {"README.txt", "first"},
      {"readme.TXT", "second"}},
     {},
     true,
     {{kReleaseFile, kNewImage}, {"README.txt", "first"}},
     {"x/Portapack-H1-Firmware.bin", "readme.TXT"}},
    // Control characters and broken UTF-8 never become file names.
    {"UnsafeNamesAreNotWritten",
     {{kReleaseFile, kNewImage}, {"evil\x1b[31m.txt", "e"}, {"csi\xc2\x9b.txt", "c"},
      {"bad\xff.txt", "b"}, {"del\x7f.txt", "d"}, {"caf\xc3\xa9.txt", "fine"}},
     {},
     true,
     {{kReleaseFile, kNewImage}, {"caf\xc3\xa9.txt", "fine"}},
     {"evil\x1b[31m.txt", "csi\xc2\x9b.txt", "bad\xff.txt", "del\x7f.txt"}},
    // 255 bytes are a name, 256 are not, wherever its folders end.
    {"NamesOf256BytesAreSkipped",
     {{kReleaseFile, kNewImage}, {std::string(255, 'a'), "fits"}, {std::string(256, 'b'), "long"},
      {"d/" + std::string(254, 'c'), "long too"}},
     {},
     true,
     {{kReleaseFile, kNewImage}, {std::string(255, 'a'), "fits"}},
     {std::string(256, 'b'), "d/" + std::string(254, 'c')}},
    {"EntryNamedAsAnotherRowsImageIsRefused",
     {{kReleaseFile, kNewImage}, {"extras/" + kHavocFile, kOther}},
     {{kHavocFile, kOldImage}},
     true,
     {{kReleaseFile, kNewImage}, {kHavocFile, kOldImage}},
     {"extras/" + kHavocFile}},
    {"UnopenableEntryLeavesNoFile",
     {{kLongFolder + "/notes.txt", "never read"}, {kReleaseFile, kNewImage}},
     {{"notes.txt", "kept"}},
     true,
     {{"notes.txt", "kept"}, {kReleaseFile, kNewImage}},
     {kLongFolder + "/notes.txt"}},
    // Names that point elsewhere land flat in the working directory, or not
    // at all when nothing is left of them.
    {"EntriesNamedOutsideStayInside",
     {{"../escape.bin", kOther}, {"/abs/rooted.bin", "rooted"}, {"..", "dots"},
      {"sub\\..", "dots"}, {kReleaseFile, kNewImage}},
     {},
     true,
     {{"escape.bin", kOther}, {"rooted.bin", "rooted"}, {kReleaseFile, kNewImage}},
     {"..", "sub\\.."}},
    {"ArchiveWithoutImage",
     {{"other.bin", kOther}},
     {{kReleaseFile, kOldImage}},
     false,
     {{kReleaseFile, kOldImage}}},
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

class ReleaseArchive : public FetcherTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ReleaseArchive, ExtractsFlatIntoTheWorkingDirectory) {
    const ArchiveCase& c = GetParam();
    for (const auto& [name, bytes] : c.before) WriteText(Local(name), bytes);
    const std::string archive = MakeZip(c.entries);
    m_release.Serve(kRelease.download_path, archive);

    const FetchOutcome outcome = m_downloader.FetchReleaseOutcome(Settings());
    EXPECT_EQ(outcome.Succeeded(), c.fetched);
    std::vector<std::string> skipped;
    for (const auto& entry : outcome.skipped_entries) skipped.push_back(entry.name);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(Holds(kArchiveFile), Label(archive));
    FileMap after;
    for (const auto& name : Files())
        if (name != kArchiveFile) after[name] = Holds(name);
    FileMap expected;
    for (const auto& [name, bytes] : c.after) expected[name] = Label(bytes);
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(fs::exists(m_dir.Path().parent_path() / "escape.bin"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseArchive, ::testing::ValuesIn(kArchiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// How the archive's server answers. `serve` returns the base to fetch from.
// Only a complete archive, answered with 2xx, replaces the older archive and
// is unpacked.
struct ReleaseAnswer {
    const char* name;
    std::function<std::string(HttpServer&, std::unique_ptr<SocketServer>&, const std::string& zip)>
        serve;
    bool fetched;
    bool archive_replaced;  // else the older archive stays as it was
    bool image_extracted;   // else the old image stays
};

const ReleaseAnswer kReleaseAnswers[] = {
    {"Redirected",
     [](HttpServer& s, auto&, const std::string& zip) {
         s.Redirect(kRelease.download_path, "/objects/release.zip");
         s.Serve("/objects/release.zip", zip);
         return s.BaseUrl();
     },
     true, true, true},
    {"ErrorPage",
     [](HttpServer& s, auto&, const std::string&) {
         s.Serve(kRelease.download_path, kNotFoundPage, 404, "text/html");
         return s.BaseUrl();
     },
     false, false, false},
    {"CutOffPartWay",
     [](HttpServer&, std::unique_ptr<SocketServer>& other, const std::string& zip) {
         other = CutOffServer::Short(zip.substr(0, zip.size() / 2), zip.size());
         return other->BaseUrl();
     },
     false, false, false},
    // The whole archive arrived before the connection broke, but a transfer
    // that failed is not unpacked.
    {"CutOffAfterWholeArchive",
     [](HttpServer&, std::unique_ptr<SocketServer>& other, const std::string& zip) {
         other = CutOffServer::Short(zip, zip.size() + 100);
         return other->BaseUrl();
     },
     false, false, false},
    {"ServerDown", [](HttpServer&, auto&, const std::string&) { return RefusingBase(); }, false,
     false, false},
};

void PrintTo(const ReleaseAnswer& c, std::ostream* os) { *os << c.name; }

class ReleaseServerAnswer : public FetcherTest,
                            public ::testing::WithParamInterface<ReleaseAnswer> {
protected:
    std::unique_ptr<SocketServer> m_other;
};

TEST_P(ReleaseServerAnswer, DecidesWhatIsLeft) {
    const ReleaseAnswer& answer = GetParam();
    WriteText(Local(kReleaseFile), kOldImage);
    // A larger archive from an earlier fetch.
    const std::string older = MakeZip({{kReleaseFile, kOldImage}, {"padding.bin", kOther}});
    WriteText(Local(kArchiveFile), older);
    const std::string zip = MakeZip({{"portapack-h1-firmware-20190405/" + kReleaseFile, kNewImage}});
    ServerSettings settings = Settings();
    settings.release_server_base = answer.serve(m_release, m_other, zip);

    EXPECT_EQ(m_downloader.FetchRelease(settings), answer.fetched);
    EXPECT_EQ(Holds(kArchiveFile), Label(answer.archive_replaced ? zip : older));
    EXPECT_EQ(Holds(kReleaseFile), Label(answer.image_extracted ? kNewImage : kOldImage));
    EXPECT_EQ(Files(), (Names{kArchiveFile, kReleaseFile}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseServerAnswer, ::testing::ValuesIn(kReleaseAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
