// Whole START runs: a recording view, the simulated HackRF under the real
// libhackrf, and loopback servers in place of the firmware sites. Each case
// asserts every view call in order, not only what the lines end up showing.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <climits>
#include <filesystem>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FirmwareCatalogue.h"
#include "KitPlatform.h"
#include "LoopbackServers.h"
#include "StartWorkflow.h"
#include "TempDir.h"
#include "FileFixtures.h"
#include "FirmwareImages.h"
#include "hackrf_sim.h"

// libhackrf's record of the last libusb failure; not in its header.
extern "C" int last_libusb_error;

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using Calls = std::vector<std::wstring>;
using Bytes = std::vector<std::uint8_t>;

// Records every call in one list, and keeps the lines as a dialog would.
class RecordingView : public StatusView {
public:
    explicit RecordingView(int selection) : m_selection(selection) {}

    int GetSelectedIndex() override {
        m_calls.push_back(L"GetSelectedIndex");
        return m_selection;
    }
    void SetDlgItemText(int id, const std::wstring& text) override {
        m_calls.push_back(std::to_wstring(id) + L" " + text);
        m_lines[id] = text;
    }
    void MessageBox(const std::wstring& text, const std::wstring& caption) override {
        m_calls.push_back(L"MessageBox " + text + L" | " + caption);
    }

    Calls m_calls;
    std::map<int, std::wstring> m_lines{{1003, L"..."}, {1004, L"..."}};

private:
    int m_selection;
};

const std::string kMakerImage = ImageBytes(3000, 11);
const std::string kReleaseImage = ImageBytes(2300, 12);

// Not all 0xFF, so that a skipped erase or write shows in the flash.
const Bytes& OldFlash() {
    static const Bytes flash = [] {
        const std::string bytes = ImageBytes(hackrf_sim::kFlashSize, 13);
        return Bytes(bytes.begin(), bytes.end());
    }();
    return flash;
}

// The flash after `image` was written over an erased chip.
Bytes ErasedThen(const std::string& image) {
    Bytes flash(hackrf_sim::kFlashSize, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin());
    return flash;
}

DeviceConfig Device(int unplugAtOpen = 0, std::uint16_t apiVersion = 0x0106, int eraseError = 0) {
    DeviceConfig config;
    config.flash = OldFlash();
    config.unplug_at_open = unplugAtOpen;
    config.usb_api_version = apiVersion;
    config.erase_error = eraseError;
    return config;
}

// A HackRF One r9 or a HackRF Pro, whose firmware tells its revision.
DeviceConfig NewerBoard(std::uint8_t board_id, std::uint8_t board_rev) {
    DeviceConfig config = Device();
    config.board_id = board_id;
    config.board_rev = board_rev;
    return config;
}

// A HackRF One whose flash holds a stable release.
DeviceConfig RunningMayhem() {
    DeviceConfig config = Device();
    config.flash = MayhemImage("v2.3.1", 14);
    return config;
}

// Acknowledges the erase and the pages and keeps what it holds.
DeviceConfig WriteProtected() {
    DeviceConfig config = Device();
    config.write_protected = true;
    return config;
}

// What the flash holds after the run: its old contents, the image, or (a
// write-protected chip: pages only clear bits) neither.
enum class Flash { Untouched, HoldsImage, NotTheImage };

// What the servers and the build offer beyond a plain answer.
enum class Serving {
    Right,              // the right digest and image
    Down,               // nothing listens at either base
    WrongDigest,        // the maker's digest file names another image
    UnpinnedRelease,    // the build holds no release digest
    NoWorkingDirectory, // the working directory was removed
};

// How the (last) run ended, as RunStart returns it.
struct Outcome {
    RunStage stage;
    int probe_result = 0;
    FetchFailure fetch = FetchFailure::None;
    int flash_result = 0;
};

struct RunCase {
    const char* name;
    int selection;
    std::optional<DeviceConfig> device;  // nullopt: no HackRF on the bus
    Serving serving;
    bool second_run_without_device;      // a further run after the bus was emptied
    Calls calls;                         // every view call of every run, in order
    bool downloads;                      // some request reached a server
    Flash flash;
    Outcome outcome;
};

const std::wstring kGet = L"GetSelectedIndex";
const std::wstring kInit = L"1003 Init.";
const std::wstring kOk = L"1003 ok.";
const std::wstring kNoHackrf = L"1003 HackRF not found";
const std::wstring kDone = L"1004 All Done.";

const Outcome kFlashed{RunStage::Flashed};

const RunCase kRunCases[] = {
    {"NoSelection", -1, Device(), Serving::Right, false,
     {kGet, L"MessageBox Please Select Firmware! | error"}, false, Flash::Untouched,
     {RunStage::NoSelection}},
    {"NoHackrf", 0, std::nullopt, Serving::Right, false, {kGet, kInit, kNoHackrf}, false,
     Flash::Untouched, {RunStage::ProbeFailed, HACKRF_ERROR_NOT_FOUND}},
    {"ReleaseRowWithoutServer", 2, Device(), Serving::Down, false,
     {kGet, kInit, kOk, L"1004 Unable to connect to release.test!"}, false, Flash::Untouched,
     {RunStage::FetchFailed, 0, FetchFailure::ImageTransfer}},
    {"MakerRowWithoutServer", 1, Device(), Serving::Down, false,
     {kGet, kInit, kOk, L"1004 Unable to connect to maker.test!"}, false, Flash::Untouched,
     {RunStage::FetchFailed, 0, FetchFailure::DigestTransfer}},
    {"IndexFiveWithoutServerNamesTheReleaseSite", 5, Device(), Serving::Down, false,
     {kGet, kInit, kOk, L"1004 Unable to connect to release.test!"}, false, Flash::Untouched,
     {RunStage::FetchFailed, 0, FetchFailure::ImageTransfer}},
    {"MakerDigestNamesAnotherImage", 0, Device(), Serving::WrongDigest, false,
     {kGet, kInit, kOk, L"1004 Unable to connect to maker.test!"}, true, Flash::Untouched,
     {RunStage::FetchFailed, 0, FetchFailure::DigestMismatch}},
    {"UnpinnedReleaseDigest", 2, Device(), Serving::UnpinnedRelease, false,
     {kGet, kInit, kOk, L"1004 Unable to connect to release.test!"}, true, Flash::Untouched,
     {RunStage::FetchFailed, 0, FetchFailure::DigestNotPinned}},
    {"RemovedWorkingDirectory", 0, Device(), Serving::NoWorkingDirectory, false,
     {kGet, kInit, kOk, L"1004 Unable to connect to maker.test!"}, false, Flash::Untouched,
     {RunStage::FetchFailed, 0, FetchFailure::WorkingDirectory}},
    {"UnplugAfterProbe", 0, Device(/*unplugAtOpen=*/2), Serving::Right, false,
     {kGet, kInit, kOk, L"1004 HackRF not found"}, true, Flash::Untouched,
     {RunStage::Flashed, 0, FetchFailure::None, HACKRF_ERROR_NOT_FOUND}},
    {"OldFirmwareCannotRestart", 0, Device(0, /*apiVersion=*/0x0101), Serving::Right, false,
     {kGet, kInit, kOk, L"1004 Auto Reset is not supported."}, true, Flash::HoldsImage,
     {RunStage::Flashed, 0, FetchFailure::None, FLASH_ERROR_NO_AUTO_RESET}},
    {"MakerRowSucceeds", 0, Device(), Serving::Right, false, {kGet, kInit, kOk, kDone}, true,
     Flash::HoldsImage, kFlashed},
    // The probe reads what the flash holds, and the device line names it.
    {"InstalledVersionBesideTheStatus", 0, RunningMayhem(), Serving::Right, false,
     {kGet, kInit, L"1003 ok. (installed: PortaPack v2.3.1)", kDone}, true, Flash::HoldsImage, kFlashed},
    {"GpsRowSucceeds", 1, Device(), Serving::Right, false, {kGet, kInit, kOk, kDone}, true,
     Flash::HoldsImage, kFlashed},
    {"ReleaseRowSucceeds", 2, Device(), Serving::Right, false, {kGet, kInit, kOk, kDone}, true,
     Flash::HoldsImage, kFlashed},
    {"IndexFiveFlashesTheReleaseRow", 5, Device(), Serving::Right, false,
     {kGet, kInit, kOk, kDone}, true, Flash::HoldsImage, kFlashed},
    {"FailedProbeKeepsTheEarlierOutcome", 0, Device(), Serving::Right, true,
     {kGet, kInit, kOk, kDone, kGet, kInit, kNoHackrf}, true, Flash::HoldsImage,
     {RunStage::ProbeFailed, HACKRF_ERROR_NOT_FOUND}},
    {"WriteProtectedFlashFailsTheReadBack", 0, WriteProtected(), Serving::Right, false,
     {kGet, kInit, kOk, L"1004 Verify failed."}, true, Flash::NotTheImage,
     {RunStage::Flashed, 0, FetchFailure::None, FLASH_ERROR_VERIFY_MISMATCH}},
    // The rows' images carry no information block: they predate the newer boards.
    {"LegacyImageOnR9IsRefusedAndExplained", 0, NewerBoard(4, 0x84), Serving::Right, false,
     {kGet, kInit, kOk, L"1004 Firmware too old for this board.",
      L"MessageBox havoc/master: This image predates the HackRF One r9 and cannot run on this board "
      L"(HackRF One r9, id 4).\n\nUse the mayhem-stable row instead. Nothing was erased. | Firmware refused"},
     true, Flash::Untouched, {RunStage::Flashed, 0, FetchFailure::None, FLASH_ERROR_LEGACY_IMAGE}},
    {"LegacyImageOnProIsRefusedAndExplained", 2, NewerBoard(5, 0x00), Serving::Right, false,
     {kGet, kInit, kOk, L"1004 Firmware too old for this board.",
      L"MessageBox sharebrained/20190405: This image predates the HackRF Pro and cannot run on this "
      L"board (HackRF Pro, id 5).\n\nUse the mayhem-stable row instead. Nothing was erased. | Firmware refused"},
     true, Flash::Untouched, {RunStage::Flashed, 0, FetchFailure::None, FLASH_ERROR_LEGACY_IMAGE}},
    {"EraseFailureShowsTheLibraryText", 0, Device(0, 0x0106, /*eraseError=*/LIBUSB_ERROR_IO),
     Serving::Right, false, {kGet, kInit, kOk, L"1004 Input/Output Error"}, true,
     Flash::Untouched, {RunStage::Flashed, 0, FetchFailure::None, HACKRF_ERROR_LIBUSB}},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// A refused connection: bind an ephemeral port, then let it go.
std::string RefusingBase() {
    HttpServer server;
    return server.BaseUrl();
}

class StartRun : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        hackrf_sim::Reset();
        last_libusb_error = 0;
        m_dir.Enter();
    }
    void TearDown() override {
        EXPECT_EQ(hackrf_sim::OpenHandles(), 0) << "a device handle stayed open";
        EXPECT_EQ(hackrf_sim::ClaimedInterfaces(), 0) << "an interface stayed claimed";
        EXPECT_EQ(hackrf_sim::LiveContexts(), 0) << "the library was not ended";
    }

    TempDir m_dir;
    HttpServer m_maker;
    HttpServer m_release;
};

TEST_P(StartRun, ShowsEachStepInOrder) {
    const RunCase& c = GetParam();
    if (c.device) hackrf_sim::AddDevice(*c.device);

    const FirmwareEntry& entry = FirmwareCatalogue::Entry(c.selection < 0 ? 0 : c.selection);
    const bool maker = entry.source == FirmwareSource::MakerServer;
    const std::string image = maker ? kMakerImage : kReleaseImage;
    if (maker) {
        m_maker.Serve(entry.digest_path,
                      Md5Hex(c.serving == Serving::WrongDigest ? image + "x" : image));
        m_maker.Serve(entry.download_path, image);
    } else {
        m_release.Serve(entry.download_path,
                        MakeZip({{"portapack-h1-firmware-20190405/portapack-h1-firmware.bin", image}}));
    }
    RunOptions options;
    options.servers = {m_maker.BaseUrl(), m_release.BaseUrl(), "maker.test", "release.test",
                       Md5Hex(kReleaseImage)};
    if (c.serving == Serving::Down)
        options.servers.maker_server_base = options.servers.release_server_base = RefusingBase();
    if (c.serving == Serving::UnpinnedRelease) options.servers.release_image_md5.clear();
    if (c.serving == Serving::NoWorkingDirectory) {
        if (kOnWindows) GTEST_SKIP() << "Windows removes no folder that is a working directory";
        std::filesystem::create_directory(m_dir.Path() / "gone");
        std::filesystem::current_path(m_dir.Path() / "gone");
        std::filesystem::remove(m_dir.Path() / "gone");
    }

    RecordingView view(c.selection);
    RunOutcome outcome = RunStart(view, options);

    if (c.device) {
        const Bytes flash = hackrf_sim::Flash();
        if (c.flash == Flash::HoldsImage)
            EXPECT_TRUE(flash == ErasedThen(image)) << "the flash does not hold the image";
        else if (c.flash == Flash::NotTheImage)
            EXPECT_FALSE(flash == ErasedThen(image)) << "the fault did not show";
        else
            EXPECT_TRUE(flash == OldFlash()) << "the flash was changed";
    }
    if (c.second_run_without_device) {
        hackrf_sim::Reset();
        outcome = RunStart(view, options);
    }

    EXPECT_EQ(outcome.stage, c.outcome.stage);
    EXPECT_EQ(outcome.index, c.selection);
    EXPECT_EQ(outcome.probe_result, c.outcome.probe_result);
    EXPECT_EQ(outcome.fetch.failure, c.outcome.fetch);
    EXPECT_EQ(outcome.flash_result, c.outcome.flash_result);
    EXPECT_EQ(outcome.Succeeded(), c.outcome.stage == RunStage::Flashed && c.outcome.flash_result == 0);
    if (c.outcome.stage == RunStage::Flashed) {
        EXPECT_EQ(outcome.flash_report.flash_touched,
                  c.outcome.flash_result != HACKRF_ERROR_NOT_FOUND &&
                      c.outcome.flash_result != FLASH_ERROR_LEGACY_IMAGE);
    }
    if (c.flash == Flash::HoldsImage && !c.second_run_without_device) {
        // Every flash is read back before the restart, in reads that are
        // never a multiple of 64 bytes long, up to the image's last byte.
        // Before the erase, the probe reads the flash's first 4 KiB in a
        // session of its own, and the flash's session compares from the
        // start up to the first difference.
        const auto requests = hackrf_sim::Requests();
        std::uint32_t next = 0;
        bool after_reads = false;
        bool erased = false;
        for (const auto& r : requests) {
            if (r.request == hackrf_sim::kSetTransceiverMode && !erased) {
                EXPECT_EQ(next, 4096u) << "the probe's reads";
                next = 0;
            } else if (r.request == hackrf_sim::kSpiflashErase) {
                EXPECT_EQ(next, 255u) << "the comparison read beyond the first difference";
                next = 0;
                erased = true;
            } else if (r.request == hackrf_sim::kSpiflashRead) {
                EXPECT_FALSE(after_reads) << "a read after the restart";
                EXPECT_EQ(r.address(), next);
                EXPECT_NE(r.length % 64, 0);
                next += r.length;
            } else if (r.request == hackrf_sim::kSpiflashWrite) {
                EXPECT_EQ(next, 0u) << "a write after the read-back began";
            } else if (r.request == hackrf_sim::kReset) {
                after_reads = true;
            }
        }
        EXPECT_EQ(next, image.size());
        EXPECT_EQ(outcome.flash_report.verified, true);
    }

    EXPECT_EQ(view.m_calls, c.calls);
    EXPECT_EQ(m_maker.RequestCount() + m_release.RequestCount() != 0, c.downloads);
    if (c.selection < 0) {
        EXPECT_EQ(hackrf_sim::InitCount(), 0) << "the device was contacted";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The outcome line for every kind of flash result.
struct OutcomeCase {
    int result;
    const wchar_t* text;
};

const OutcomeCase kOutcomes[] = {
    {0, L"All Done."},
    {HACKRF_ERROR_NOT_FOUND, L"HackRF not found"},
    {HACKRF_ERROR_NO_MEM, L"insufficient memory"},
    {FLASH_ERROR_NO_AUTO_RESET, L"Auto Reset is not supported."},
    {FLASH_ERROR_SHORT_READ, L"Failed read file."},
    {FLASH_ERROR_TOO_LARGE, L"Request exceeds size of flash memory."},
    {FLASH_ERROR_EMPTY_FILE, L"Requested transfer of zero bytes."},
    {FLASH_ERROR_NO_FILE, L"Firmware Not Exist."},
    {FLASH_ERROR_VERIFY_MISMATCH, L"Verify failed."},
    {FLASH_ERROR_BACKUP_FAILED, L"Backup failed."},
    {FLASH_ERROR_CANCELLED, L"Cancelled."},
    {HACKRF_ERROR_LIBUSB, L"USB error"},
    {HACKRF_ERROR_NOT_LAST_DEVICE, L"one or more HackRFs still in use"},
    {-99, L"unknown error code"},
    {FLASH_ERROR_WRONG_PLATFORM, L"Firmware is for another board."},
    {FLASH_ERROR_LEGACY_IMAGE, L"Firmware too old for this board."},
    {FLASH_ERROR_BAD_CHECKSUM, L"Firmware file is damaged."},
    {-111, L"unknown error code"},
    {INT_MIN, L"unknown error code"},
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.result; }

class FlashOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(FlashOutcome, NamesTheResult) {
    last_libusb_error = 0;
    EXPECT_EQ(FlashOutcomeText(GetParam().result), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Results, FlashOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) {
                             const int r = info.param.result;
                             if (r == 0) return std::string("Success");
                             return (r < 0 ? "Minus" + std::to_string(-static_cast<long long>(r))
                                           : std::to_string(r));
                         });

}  // namespace
}  // namespace vantrel::test
