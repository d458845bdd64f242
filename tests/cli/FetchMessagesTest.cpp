// What `vantrel-cli` says about a failed fetch: one line per reason, naming
// the file and the server's site (never its URL) or the local path.

#include <cerrno>
#include <sstream>
#include <string>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CliSupport.h"
#include "ExitCodes.h"
#include "FetchMessages.h"
#include "LoopbackServers.h"
#include "SettingsFile.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;

const ServerSettings kServers{"https://user:secret@firmware.example.org", "https://github.com",
                              "firmware.example.org", "github.com", ""};

FetchOutcome Outcome(FetchFailure failure, std::string file) {
    FetchOutcome o;
    o.failure = failure;
    o.file = std::move(file);
    return o;
}

struct MessageCase {
    const char* name;
    int row;
    FetchOutcome outcome;
    std::string lines;  // all of stderr
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

std::vector<MessageCase> Cases() {
    std::vector<MessageCase> cases;
    auto add = [&](const char* name, int row, FetchOutcome o, std::string lines) {
        cases.push_back({name, row, std::move(o), std::move(lines)});
    };
    FetchOutcome o;
    // Where a row's server is set, as the next steps name it.
    const std::string maker = "(\"maker_server\" in " + SettingsFilePath() + ", or --maker-server URL)";
    const std::string release = "(\"release_server\" in " + SettingsFilePath() + ", or --release-server URL)";

    o = Outcome(FetchFailure::HttpStatus, "havoc.md5");
    o.http_status = 404;
    add("DigestNotFound", 0, o,
        "vantrel-cli: havoc.md5 from firmware.example.org: the server answered 404 Not Found\n"
        "The server has no such file: check its address " + maker + ", or try again later.\n");

    o = Outcome(FetchFailure::HttpStatus, "portapack-h1-havoc.bin");
    o.http_status = 302;
    add("MakerRedirect", 0, o,
        "vantrel-cli: portapack-h1-havoc.bin from firmware.example.org: the server answered 302 "
        "Found (redirects are not followed from this server)\n");

    o = Outcome(FetchFailure::NoServer, "");
    add("NoServerConfigured", 1, o,
        "vantrel-cli: no server is configured for row 1 (firmware.example.org is this build's "
        "placeholder, so nothing was fetched): set \"maker_server\" in " + SettingsFilePath() +
            ", or give --maker-server URL\n");

    o = Outcome(FetchFailure::HttpStatus, "portapack-h1-firmware-20190405.zip");
    o.http_status = 418;
    add("UnknownStatus", 2, o,
        "vantrel-cli: portapack-h1-firmware-20190405.zip from github.com: the server answered 418\n"
        "Try again later; if it keeps failing, use a mirror " + release + ".\n");

    o = Outcome(FetchFailure::ImageTransfer, "portapack-h1-firmware-20190405.zip");
    o.curl_code = CURLE_PEER_FAILED_VERIFICATION;
    o.curl_text = "SSL certificate problem: self-signed certificate";
    add("TlsFailure", 2, o,
        "vantrel-cli: portapack-h1-firmware-20190405.zip from github.com: SSL certificate problem: "
        "self-signed certificate (libcurl error 60)\n"
        "Check the network connection and the server's address " + release + ".\n");

    o = Outcome(FetchFailure::DigestTransfer, "havoc.md5");
    o.curl_code = CURLE_COULDNT_CONNECT;
    o.curl_text = "Failed to connect to https://user:secret@firmware.example.org/x port 443";
    add("CredentialsAreMasked", 0, o,
        "vantrel-cli: havoc.md5 from firmware.example.org: Failed to connect to "
        "https://firmware.example.org/x port 443 (libcurl error 7)\n"
        "Check the network connection and the server's address " + maker + ".\n");

    o = Outcome(FetchFailure::DigestTransfer, "havoc_gps.md5");
    o.curl_code = CURLE_OPERATION_TIMEDOUT;
    add("LibcurlTextWhenNoneCame", 1, o,
        std::string("vantrel-cli: havoc_gps.md5 from firmware.example.org: ") +
            curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + " (libcurl error 28)\n"
            "Check the network connection and the server's address " + maker + ".\n");

    o = Outcome(FetchFailure::SizeLimit, "havoc.md5");
    o.size_limit = 4096;
    add("DigestTooLarge", 0, o,
        "vantrel-cli: havoc.md5 from firmware.example.org: the download passed its limit of 4 KiB "
        "and was stopped\n");

    o = Outcome(FetchFailure::DigestMismatch, "portapack-h1-havoc.bin");
    o.expected_digest = "<html>\x1b[31m";
    o.computed_digest = "0123456789abcdef0123456789abcdef";
    add("MakerDigestMismatch", 0, o,
        "vantrel-cli: portapack-h1-havoc.bin from firmware.example.org does not match havoc.md5: "
        "it says \"<html>\\x1B[31m\", the download's MD5 is 0123456789abcdef0123456789abcdef\n"
        "Nothing was flashed. The download was cut or changed on the way, or the server's image and "
        "digest disagree: try again later, or use a mirror " + maker + ".\n");

    o = Outcome(FetchFailure::DigestMismatch, "portapack-h1-firmware.bin");
    o.expected_digest = "ffffffffffffffffffffffffffffffff";
    o.computed_digest = "0123456789abcdef0123456789abcdef";
    add("ReleaseDigestMismatch", 2, o,
        "vantrel-cli: portapack-h1-firmware.bin in portapack-h1-firmware-20190405.zip from "
        "github.com does not match the pinned digest: expected ffffffffffffffffffffffffffffffff, "
        "got 0123456789abcdef0123456789abcdef\n"
        "Nothing was flashed. The download is not the release this build was made for, or it was "
        "changed on the way: try again later, or check the release server " + release + ".\n");

    add("Unpinned", 2, Outcome(FetchFailure::DigestNotPinned, "portapack-h1-firmware.bin"),
        "vantrel-cli: this build holds no digest for portapack-h1-firmware.bin, so it cannot be "
        "checked; see \"Pinning the release digest\" in the README\n");

    add("NotAZip", 2, Outcome(FetchFailure::ArchiveUnreadable, "portapack-h1-firmware-20190405.zip"),
        "vantrel-cli: portapack-h1-firmware-20190405.zip from github.com is not a zip archive\n");

    add("NoImage", 2, Outcome(FetchFailure::ImageNotInArchive, "portapack-h1-firmware-20190405.zip"),
        "vantrel-cli: portapack-h1-firmware-20190405.zip from github.com holds no "
        "portapack-h1-firmware.bin\n");

    o = Outcome(FetchFailure::ImageNotInArchive, "portapack-h1-firmware-20190405.zip");
    o.skipped_entries = {{"fw/portapack-h1-firmware.bin", EntrySkip::TooLarge}};
    add("ImageTooLarge", 2, o,
        "vantrel-cli: portapack-h1-firmware-20190405.zip from github.com: its "
        "portapack-h1-firmware.bin could not be extracted, because it is larger than 64 MiB\n");

    o = Outcome(FetchFailure::WorkingDirectory, "portapack-h1-havoc.bin");
    o.error_number = EACCES;
    o.local_path = "/home/pi/portapack-h1-havoc.bin";
    add("ImageNotWritable", 0, o,
        "vantrel-cli: cannot write /home/pi/portapack-h1-havoc.bin: Permission denied\n");

    o = Outcome(FetchFailure::WorkingDirectory, "portapack-h1-havoc.bin");
    o.error_number = EACCES;
    o.local_path = "/home/pi";
    add("DirectoryNotWritable", 0, o,
        "vantrel-cli: cannot write portapack-h1-havoc.bin in /home/pi: Permission denied\n");

    o = Outcome(FetchFailure::WorkingDirectory, "");
    o.error_number = ENOENT;
    add("DirectoryGone", 0, o,
        "vantrel-cli: cannot read the working directory: No such file or directory\n");

    o = Outcome(FetchFailure::WriteFailed, "portapack-h1-havoc.bin");
    o.error_number = ENOSPC;
    o.local_path = "/home/pi";
    add("DiskFull", 0, o,
        "vantrel-cli: cannot write portapack-h1-havoc.bin in /home/pi: No space left on device\n");

    o = Outcome(FetchFailure::NotRegularFile, "portapack-h1-havoc.bin");
    o.local_path = "/home/pi/portapack-h1-havoc.bin";
    o.file_kind = FileKind::Fifo;
    add("ImageNameIsAFifo", 0, o,
        "vantrel-cli: /home/pi/portapack-h1-havoc.bin is a FIFO, not a regular file: nothing was "
        "opened or replaced; move it away or use another --dir\n");

    o = Outcome(FetchFailure::UnsafeRewrite, "portapack-h1-havoc.bin");
    o.local_path = "/srv/ro/portapack-h1-havoc.bin";
    o.file_kind = FileKind::SymbolicLink;
    add("ReadOnlyFolderImageIsALink", 0, o,
        "vantrel-cli: the working directory may not be written, and /srv/ro/portapack-h1-havoc.bin "
        "is a symbolic link, which may point outside it: it was not rewritten in place and stays "
        "as it was; replace it by a regular file or use a --dir that may be written\n");

    o = Outcome(FetchFailure::AmbiguousImage, "portapack-h1-firmware-20190405.zip");
    add("ImageTwiceInTheArchive", 2, o,
        "vantrel-cli: portapack-h1-firmware-20190405.zip from github.com holds "
        "portapack-h1-firmware.bin more than once, so there is no telling which is meant; nothing "
        "was unpacked\n");
    return cases;
}

class FetchMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FetchMessage, NamesTheFileTheServerAndTheReason) {
    const MessageCase& c = GetParam();
    std::ostringstream err;
    EXPECT_EQ(cli::ReportFetchFailure(err, c.outcome, c.row, kServers), cli::kExitFetchFailed);
    EXPECT_EQ(err.str(), c.lines);
    EXPECT_EQ(err.str().find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Reasons, FetchMessage, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The new reasons name what the user needs: the other spelling, the length,
// the cap; a long name is cut and an unsafe one escaped.
TEST(FetchMessages, SkippedNamesSayWhy) {
    FetchOutcome o;
    o.skipped_entries = {{"docs/readme.TXT", EntrySkip::CaseClash, 0, "README.txt"},
                         {std::string(300, 'n'), EntrySkip::NameTooLong},
                         {"csi\xc2\x9b.txt", EntrySkip::UnsafeName},
                         {"entry-100000.txt", EntrySkip::PastEntryLimit}};
    std::ostringstream err;
    cli::ReportSkippedEntries(err, o);
    const std::string z = " from portapack-h1-firmware-20190405.zip: ";
    EXPECT_EQ(err.str(),
              "vantrel-cli: skipped \"docs/readme.TXT\"" + z +
                  "its name differs only in case from \"README.txt\", which was written; on a "
                  "case-insensitive file system they would be one file\n"
                  "vantrel-cli: skipped \"" + std::string(80, 'n') + "... (300 bytes)\"" + z +
                  "its name is 300 bytes long (at most 255 are taken)\n"
                  "vantrel-cli: skipped \"csi\\xC2\\x9B.txt\"" + z +
                  "its name holds a control character or is not valid UTF-8 (shown escaped)\n"
                  "vantrel-cli: skipped \"entry-100000.txt\"" + z +
                  "the archive holds more than 100000 entries; neither this one nor any after it "
                  "was unpacked\n");
}

TEST(FetchMessages, SkippedEntriesAreNamedOneALine) {
    FetchOutcome o;
    o.skipped_entries = {{".bashrc", EntrySkip::HiddenName},
                         {"extras/portapack-h1-havoc.bin", EntrySkip::ReservedName},
                         {"evil\x1b]0;x\a.txt", EntrySkip::Damaged}};
    std::ostringstream err;
    cli::ReportSkippedEntries(err, o);
    EXPECT_EQ(err.str(),
              "vantrel-cli: skipped \".bashrc\" from portapack-h1-firmware-20190405.zip: its name "
              "begins with \".\"\n"
              "vantrel-cli: skipped \"extras/portapack-h1-havoc.bin\" from "
              "portapack-h1-firmware-20190405.zip: it would replace another firmware image or the "
              "archive\n"
              "vantrel-cli: skipped \"evil\\x1B]0;x\\x07.txt\" from portapack-h1-firmware-20190405.zip: its "
              "data is damaged\n");
}

// The whole way, from a server's answer to the line on stderr.
TEST(FetchMessages, FetchCommandPrintsTheServersAnswer) {
    HttpServer maker;
    maker.Serve("/Uploads/Download/havoc.md5", "<html>404</html>", 404, "text/html");
    TempDir dir;
    const CliResult result =
        RunCli({"fetch", "0", "--dir", dir.Path().string(), "--maker-server", maker.BaseUrl()});
    EXPECT_EQ(result.code, cli::kExitFetchFailed);
    EXPECT_THAT(result.err, HasSubstr("vantrel-cli: havoc.md5 from 127.0.0.1: the server answered "
                                      "404 Not Found\n"));
}

}  // namespace
}  // namespace vantrel::test
