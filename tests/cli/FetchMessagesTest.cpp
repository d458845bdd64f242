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

    o = Outcome(FetchFailure::HttpStatus, "havoc.md5");
    o.http_status = 404;
    add("DigestNotFound", 0, o,
        "vantrel-cli: havoc.md5 from firmware.example.org: the server answered 404 Not Found\n");

    o = Outcome(FetchFailure::HttpStatus, "portapack-h1-havoc.bin");
    o.http_status = 302;
    add("MakerRedirect", 0, o,
        "vantrel-cli: portapack-h1-havoc.bin from firmware.example.org: the server answered 302 "
        "Found (redirects are not followed from this server)\n");

    o = Outcome(FetchFailure::HttpStatus, "portapack-h1-firmware-20190405.zip");
    o.http_status = 418;
    add("UnknownStatus", 2, o,
        "vantrel-cli: portapack-h1-firmware-20190405.zip from github.com: the server answered 418\n");

    o = Outcome(FetchFailure::ImageTransfer, "portapack-h1-firmware-20190405.zip");
    o.curl_code = CURLE_PEER_FAILED_VERIFICATION;
    o.curl_text = "SSL certificate problem: self-signed certificate";
    add("TlsFailure", 2, o,
        "vantrel-cli: portapack-h1-firmware-20190405.zip from github.com: SSL certificate problem: "
        "self-signed certificate (libcurl error 60)\n");

    o = Outcome(FetchFailure::DigestTransfer, "havoc.md5");
    o.curl_code = CURLE_COULDNT_CONNECT;
    o.curl_text = "Failed to connect to https://user:secret@firmware.example.org/x port 443";
    add("CredentialsAreMasked", 0, o,
        "vantrel-cli: havoc.md5 from firmware.example.org: Failed to connect to "
        "https://firmware.example.org/x port 443 (libcurl error 7)\n");

    o = Outcome(FetchFailure::DigestTransfer, "havoc_gps.md5");
    o.curl_code = CURLE_OPERATION_TIMEDOUT;
    add("LibcurlTextWhenNoneCame", 1, o,
        std::string("vantrel-cli: havoc_gps.md5 from firmware.example.org: ") +
            curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + " (libcurl error 28)\n");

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
        "it says \"<html>?[31m\", the download's MD5 is 0123456789abcdef0123456789abcdef\n");

    o = Outcome(FetchFailure::DigestMismatch, "portapack-h1-firmware.bin");
    o.expected_digest = "ffffffffffffffffffffffffffffffff";
    o.computed_digest = "0123456789abcdef0123456789abcdef";
    add("ReleaseDigestMismatch", 2, o,
        "vantrel-cli: portapack-h1-firmware.bin in portapack-h1-firmware-20190405.zip from "
        "github.com does not match the pinned digest: expected ffffffffffffffffffffffffffffffff, "
        "got 0123456789abcdef0123456789abcdef\n");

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
              "vantrel-cli: skipped \"evil?]0;x?.txt\" from portapack-h1-firmware-20190405.zip: its "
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
