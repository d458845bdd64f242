// vantrel-cli.exe on Windows, run under wine against the simulated HackRF
// (built as the libusb-1.0.dll beside it): what differs from POSIX is files
// (binary mode, replacing an existing file, backslashes), the console's stop
// events and child processes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "WindowsKit.h"
#include "hackrf_sim.h"

namespace vantrel::wintest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// --- write and read, byte for byte, under several spellings of a path ---

struct PathCase {
    const char* name;
    const char* folder;    // made inside the scratch folder; "" for none
    const char* file;
    bool forward_slashes;  // spell the path with '/' instead of '\'
    bool existing;         // the read's destination exists already
};

class WindowsFiles : public ::testing::TestWithParam<PathCase> {
protected:
    std::string PathOf(const std::string& name) const {
        const PathCase& c = GetParam();
        fs::path path = m_dir.Path();
        if (*c.folder != '\0') path /= Utf8Path(c.folder);
        fs::create_directories(path);
        path /= Utf8Path(name);
        return c.forward_slashes ? Utf8Name(fs::path(path.generic_u8string())) : Utf8Name(path.make_preferred());
    }
    ScratchFolder m_dir;
};

TEST_P(WindowsFiles, WriteThenReadIsByteExact) {
    const PathCase& c = GetParam();
    const Bytes image = TextTrapImage(70000);
    const std::string image_path = PathOf(c.file);
    const std::string dump_path = PathOf(std::string("dump of ") + c.file);
    const std::string flash_out = m_dir.File("flash-after-write.bin");
    WriteAll(image_path, image);
    if (c.existing) WriteAll(dump_path, Bytes(123, 'o'));

    const ProgramResult written = RunCli({"write", image_path}, {{"VANTREL_SIM_FLASH_OUT", flash_out}});
    ASSERT_EQ(written.code, 0) << written.err;
    EXPECT_THAT(written.out, HasSubstr("is written"));
    ASSERT_EQ(ReadAll(flash_out), FlashHolding(image)) << "the flash differs from the image";

    if (c.existing) {
        // Kept unless the user says otherwise.
        const ProgramResult refused = RunCli({"read", dump_path}, {{"VANTREL_SIM_FLASH_IN", flash_out}});
        EXPECT_EQ(refused.code, 1) << refused.err;
        EXPECT_THAT(refused.err, HasSubstr("--overwrite"));
        EXPECT_EQ(ReadAll(dump_path), Bytes(123, 'o')) << "the existing file changed";
    }
    std::vector<std::string> read_args{"read", dump_path};
    if (c.existing) read_args.push_back("--overwrite");
    const ProgramResult read = RunCli(read_args, {{"VANTREL_SIM_FLASH_IN", flash_out}});
    ASSERT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(ReadAll(dump_path), FlashHolding(image)) << "the saved flash differs";
    EXPECT_EQ(ReadAll(image_path), image) << "the image file changed";
    EXPECT_EQ(TemporaryFilesIn(m_dir.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsFiles,
    ::testing::Values(PathCase{"Backslashes", "", "image.bin", false, false},
                      PathCase{"BackslashesAndSpaces", "my images\\portapack 1", "new image.bin", false, false},
                      PathCase{"ForwardSlashes", "sub/folder", "image.bin", true, false},
                      PathCase{"ReadReplacesAnExistingFile", "", "image.bin", false, true},
                      PathCase{"ReplacesAnExistingFileInAFolderWithSpaces", "old dumps", "image.bin", false,
                               true},
                      // Outside any ANSI code page: UTF-16 all the way to Windows.
                      PathCase{"NamesOutsideTheCodePage", "caf\u00e9 \u753b\u50cf", "\u00e9\u753b.bin", false,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- flash ROW: the dialog's START run against a loopback mirror ---

struct RowCase {
    const char* name;
    bool stale_file;      // an outdated image lies in the folder already
    bool digest_matches;  // the served digest is the served image's, not another file's
    bool from_settings;   // the server named in settings.json, not by --maker-server
    int exit_code;
};

// settings.json in the user's roaming folder (%APPDATA%\Vantrel, where the
// programs look for it through the Known Folders API) while it lives.
class UserSettingsFile {
public:
    explicit UserSettingsFile(const std::string& json) {
        PWSTR wide = nullptr;
        if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &wide)))
            m_path = fs::path(wide) / "Vantrel" / "settings.json";
        ::CoTaskMemFree(wide);
        if (m_path.empty()) throw std::runtime_error("Windows names no roaming folder");
        fs::create_directories(m_path.parent_path());
        WriteAll(m_path.string(), Bytes(json.begin(), json.end()));
    }
    ~UserSettingsFile() {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }

private:
    fs::path m_path;
};

class WindowsFlashRow : public ::testing::TestWithParam<RowCase> {
protected:
    ScratchFolder m_dir{" with space"};
    LoopbackHttp m_maker;
};

TEST_P(WindowsFlashRow, FetchesVerifiesAndFlashes) {
    const RowCase& c = GetParam();
    const Bytes image = TextTrapImage(5000);
    const Bytes stale = TextTrapImage(4000);
    const std::string local = m_dir.File("portapack-h1-havoc.bin");
    const std::string flash_out = m_dir.File("flash.out");
    m_maker.Serve("/Uploads/Download/havoc.md5", c.digest_matches ? Md5Of(image) : Md5Of({1, 2, 3}));
    m_maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));
    if (c.stale_file) WriteAll(local, stale);
    std::vector<std::string> args{"flash", "0", "--dir", fs::path(m_dir.Path()).make_preferred().string()};
    std::optional<UserSettingsFile> settings;
    if (c.from_settings)
        settings.emplace("{\"maker_server\": \"" + m_maker.BaseUrl() + "\"}\n");
    else
        args.insert(args.end(), {"--maker-server", m_maker.BaseUrl()});

    const ProgramResult result = RunCli(args, {{"VANTREL_SIM_FLASH_OUT", flash_out}});
    EXPECT_EQ(result.code, c.exit_code) << result.out << result.err;
    if (c.exit_code == 0) {
        EXPECT_THAT(result.out, HasSubstr("Status: All Done."));
        EXPECT_EQ(ReadAll(local), image);
        EXPECT_EQ(ReadAll(flash_out), FlashHolding(image));
    } else {
        EXPECT_EQ(ReadAll(local), c.stale_file ? stale : Bytes{}) << "the local file was touched";
        EXPECT_NE(ReadAll(flash_out), FlashHolding(image));
    }
    EXPECT_EQ(TemporaryFilesIn(m_dir.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowsFlashRow,
    ::testing::Values(RowCase{"Downloads", false, true, false, 0},
                      RowCase{"ReplacesAStaleImage", true, true, false, 0},
                      RowCase{"RefusesADigestMismatch", true, false, false, 3},
                      RowCase{"ServerFromTheSettingsFileInAppData", false, true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the children of flash --all ---

TEST(WindowsFlashAll, FlashesEveryHackRfThroughChildProcesses) {
    ScratchFolder dir;
    LoopbackHttp maker;
    const Bytes image = TextTrapImage(3000);
    maker.Serve("/Uploads/Download/havoc.md5", Md5Of(image));
    maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));
    const ProgramResult result =
        RunCli({"flash", "0", "--all", "--dir", fs::path(dir.Path()).make_preferred().string(), "--maker-server",
                maker.BaseUrl()},
               {{"VANTREL_SIM_DEVICES",
                 "serial=0000000000000000000000000000aaa1;serial=0000000000000000000000000000aaa2"}});
    EXPECT_EQ(result.code, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("0000000000000000000000000000aaa1  ok"));
    EXPECT_THAT(result.out, HasSubstr("0000000000000000000000000000aaa2  ok"));
}

}  // namespace
}  // namespace vantrel::wintest
