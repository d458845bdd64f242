// Each command's main path against the simulated HackRF (and, for fetch and
// list, a loopback server), with the options that change what reaches the
// device: --serial, --backup, --verify, --force, --quiet, and Ctrl-C.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "CliSupport.h"
#include "DeviceTools.h"
#include "FirmwareImages.h"
#include "FlashRead.h"
#include "FlashWriter.h"
#include "LoopbackServers.h"
#include "SimProcess.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using ::testing::HasSubstr;
using ::testing::Not;

// Looks only at the kind of request, not at its order or its outcome. The interrupt tests also
// call it from a second thread while the command is still running, to learn how far the command
// has come.
bool Sent(int device, std::uint8_t request) {
    const auto requests = hackrf_sim::Requests(device);
    return std::any_of(requests.begin(), requests.end(),
                       [&](const auto& r) { return r.request == request; });
}

class CliCommands : public DeviceTest {
protected:
    // Writes into the test's own directory and returns the full path. Two calls with the default
    // name write the same file, so a test that needs two images at once must name them.
    std::string Image(const Bytes& bytes, const std::string& name = "image.bin") {
        const std::string path = m_dir.File(name);
        WriteFile(path, bytes);
        return path;
    }
};

TEST_F(CliCommands, WriteFlashesARealLookingImageAndRestarts) {
    hackrf_sim::AddDevice();
    // 70000 is no multiple of the 256-byte flash page: 273 pages take 69888 bytes and the last
    // page holds 112. The comparison below covers the entire flash, so the part after the image
    // counts too.
    const Bytes image = RealLookingImage(70000);
    const CliResult result = RunCli({"write", Image(image)});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(image));
    EXPECT_TRUE(Sent(0, hackrf_sim::kReset));
    // The erase line is looked for in console.out and the closing "Done" in out; the result keeps
    // the two apart, and a line that moved from one to the other would fail here.
    EXPECT_THAT(result.console.out, HasSubstr("Erasing SPI flash.\n"));
    EXPECT_THAT(result.out, HasSubstr("Done"));
}

TEST_F(CliCommands, WriteOfTheInstalledImageSaysSoAndWritesNothing) {
    hackrf_sim::AddDevice();
    const Bytes image = MayhemImage("v2.3.1", 45);
    const std::string path = Image(image, "stable.bin");
    // An assertion that ends the test, because the second run says nothing about an installed
    // image unless the first one installed it.
    ASSERT_EQ(RunCli({"write", path}).code, 0);
    const CliResult again = RunCli({"write", path});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "Done: already installed: " + path +
                             " (v2.3.1); nothing was erased or written, and the HackRF restarts.\n");
    EXPECT_THAT(again.console.out, Not(HasSubstr("Erasing")));
    EXPECT_TRUE(Sent(0, hackrf_sim::kReset));
    // Compared without ErasedThen, which can only match when the image is as long as the flash
    // itself.
    EXPECT_EQ(hackrf_sim::Flash(), image);
}

struct CheckCase {
    const char* name;
    // A function instead of the bytes: the table is built before the tests start, while the file's
    // contents are made only when its own case runs. The lambdas in the table capture nothing, so
    // they convert to this pointer.
    Bytes (*file)();
    int expected;
    // Must be set in each row whose expected code isn't 0, since the refusal branch appends it to
    // a std::string, and that must not be given a null pointer.
    const char* says = nullptr;  // a refusal's first words, in plain terms
};

// CliCommands already is a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base class.
class CliWriteCheck : public CliCommands, public ::testing::WithParamInterface<CheckCase> {};

// What cannot be firmware is refused before any request reaches the HackRF;
// an image that looks like firmware is written.
TEST_P(CliWriteCheck, ChecksTheFileBeforeTheDeviceIsAsked) {
    DeviceConfig used;
    // Random contents make any erase or write visible. On a blank chip an erase would leave no
    // trace to compare.
    used.flash = RandomBytes(hackrf_sim::kFlashSize, 13);
    hackrf_sim::AddDevice(used);
    const Bytes file = GetParam().file();
    const CliResult result = RunCli({"write", Image(file)});
    EXPECT_EQ(result.code, GetParam().expected) << result.err;
    if (GetParam().expected == 0) {
        EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(file));
        EXPECT_TRUE(Sent(0, hackrf_sim::kReset));
    } else {
        EXPECT_THAT(result.err, HasSubstr(std::string("image.bin ") + GetParam().says));
        // The technical detail after the plain words.
        EXPECT_LT(result.err.find(GetParam().says), result.err.find("Cortex-M vector table"));
        EXPECT_THAT(result.err, HasSubstr("Nothing was written"));
        // An empty list means that not even the board id was asked for: the file alone decided.
        EXPECT_EQ(RequestLines(), std::vector<std::string>{});
        EXPECT_EQ(hackrf_sim::Flash(), used.flash);
    }
}

// The two HTML rows differ in letter case and in leading white space, so the check has to ignore
// both. The last row expects 0 and therefore gives no refusal text.
INSTANTIATE_TEST_SUITE_P(
    Files, CliWriteCheck,
    ::testing::Values(
        CheckCase{"HtmlErrorPage",
                  [] {
                      return BytesOf("<!DOCTYPE html>\n<html><head><title>404 Not Found</title>"
                                     "</head>\n<body><h1>Not Found</h1></body></html>\n");
                  },
                  4, "is an HTML page, not a firmware image"},
        CheckCase{"LowerCaseHtmlAfterWhiteSpace",
                  [] { return BytesOf("\r\n  <html><body>Moved</body></html>\n"); }, 4,
                  "is an HTML page, not a firmware image"},
        CheckCase{"ZipArchive", [] { return ZipOf(RealLookingImage(8192), "portapack-h1-havoc.bin"); },
                  4, "is a zip archive, not a firmware image: unpack it first"},
        CheckCase{"SomethingElse", [] { return RandomBytes(5000, 4); }, 4,
                  "does not look like HackRF firmware"},
        CheckCase{"RealLookingImage", [] { return RealLookingImage(40000, 3); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCommands, WriteOfAFileTooLargeForTheFlashNamesTheFile) {
    hackrf_sim::AddDevice();
    // One byte over the flash: 1048576 + 1 = 1048577. The --force shows that the size limit holds
    // even where the check of the contents is overridden.
    const CliResult result = RunCli({"write", "--force", Image(RealLookingImage(hackrf_sim::kFlashSize + 1))});
    EXPECT_EQ(result.code, 4);
    EXPECT_THAT(result.err, HasSubstr("image.bin is larger than the 1 MiB flash"));
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

// `info` is the command that lists devices: its own "not found" must point
// somewhere else, while every other command's points at it.
struct NotFoundCase {
    const char* name;
    std::vector<std::string> args;
    bool device;          // one HackRF attached (whose serial does not match)
    bool points_at_info;  // the text names `vantrel-cli info`
};

const NotFoundCase kNotFoundCases[] = {
    {"InfoWithNone", {"info"}, false, false},
    {"InfoWithAnotherSerial", {"info", "--serial", "ffff"}, true, false},
    {"ReadWithNone", {"read", "@dir/dump.bin"}, false, true},
    {"ReadWithAnotherSerial", {"read", "@dir/dump.bin", "--serial", "ffff"}, true, true},
};

void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.name; }

class CliNotFound : public CliCommands, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(CliNotFound, PointsAtInfoOnlyFromAnotherCommand) {
    const NotFoundCase& c = GetParam();
    if (c.device) hackrf_sim::AddDevice();
    std::vector<std::string> args;
    // The table is built before the test's directory exists, so it holds a placeholder that is
    // swapped here for a path inside that directory. Only an argument equal to the whole
    // placeholder is replaced.
    for (const auto& arg : c.args) args.push_back(arg == "@dir/dump.bin" ? m_dir.File("dump.bin") : arg);
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, 2) << result.err;
    // The attached HackRF doesn't match the serial "ffff", so the text must speak of the serial;
    // with nothing attached it must speak of the cable.
    EXPECT_THAT(result.err, HasSubstr(c.device ? "no HackRF whose serial ends with" : "Check the cable"));
    // Comparing the two booleans checks both directions: the hint must be there for `read` and
    // must be absent for `info`.
    EXPECT_EQ(result.err.find("vantrel-cli info") != std::string::npos, c.points_at_info) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, CliNotFound, ::testing::ValuesIn(kNotFoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCommands, WriteWithForceTakesWhatTheCheckRefuses) {
    hackrf_sim::AddDevice();
    // The kind of page that CliWriteCheck sees refused with exit code 4; here it has to arrive in
    // the flash byte for byte.
    const Bytes page = BytesOf("<!DOCTYPE html><html><body>404</body></html>\n");
    const CliResult result = RunCli({"write", "--force", Image(page)});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(page));
}

TEST_F(CliCommands, WriteRefusesAnImageForOtherBoardsAfterAskingTheBoard) {
    DeviceConfig one;
    one.board_id = 2;  // HackRF One before r9
    hackrf_sim::AddDevice(one);
    // The information block names only the r9, while the simulated board reports id 2, so the two
    // can't agree.
    const Bytes image = ImageWithPlatforms(HACKRF_PLATFORM_HACKRF1_R9);
    const CliResult result = RunCli({"write", Image(image)});
    EXPECT_EQ(result.code, 4);
    EXPECT_THAT(result.err, HasSubstr("HACKRFFW"));
    // The complete list of requests: the board has to be asked before the image can be judged, and
    // any read or erase in between would show up as an extra entry.
    EXPECT_EQ(RequestLines(), (std::vector<std::string>{"board id", "board rev", "platforms", "off"}));
}

struct BoardRefusalCase {
    const char* name;
    std::uint8_t board_id;
    Bytes (*image)();
    std::vector<std::string> extra;
    int code;
    std::vector<std::string> says;  // on stderr
    // False only in the row where the file's own checksum already refuses it. The other rows need
    // the board's answer, or go on to write because of --force.
    bool device_asked;
};

// Carries no platform information (the nullopt) and no version. The table below expects it to be
// written to board id 2 and to be refused on ids 4 and 5.
Bytes LegacyImage() { return FirmwareImage({0x5000, std::nullopt, "", false, 0, 41}); }
Bytes DamagedImage() {
    Bytes image = MayhemImage("v2.3.1", 42);
    // XOR flips a single bit, so the byte changes whatever it held before. The length and
    // everything else stay as they were, which leaves the checksum to notice the damage.
    image[0x9000] ^= 0x04;
    return image;
}

class CliWriteForTheBoard : public CliCommands, public ::testing::WithParamInterface<BoardRefusalCase> {};

// Each refusal exits 4 with the board and the way out named, and leaves the
// flash as it was; --force writes and names what it overrode.
TEST_P(CliWriteForTheBoard, RefusesOrOverrides) {
    const BoardRefusalCase& c = GetParam();
    DeviceConfig board;
    board.board_id = c.board_id;
    // Id 4 gets the revision that the `info` tests pair with the r9; the other boards report 0.
    board.board_rev = c.board_id == 4 ? 0x84 : 0x00;
    // Random contents let the comparison below tell an untouched flash from an erased one.
    board.flash = RandomBytes(hackrf_sim::kFlashSize, 43);
    hackrf_sim::AddDevice(board);
    const Bytes image = c.image();
    std::vector<std::string> args{"write", Image(image)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, c.code) << result.err;
    for (const std::string& text : c.says) EXPECT_THAT(result.err, HasSubstr(text));
    // Success has to leave exactly the image on an erased chip, and a refusal has to leave every
    // old byte in place. LegacyOnR8 takes the first path without --force.
    EXPECT_EQ(hackrf_sim::Flash(), c.code == 0 ? ErasedThen(image) : board.flash);
    EXPECT_EQ(!hackrf_sim::Requests().empty(), c.device_asked);
}

// The same legacy image appears with board ids 4, 5 and 2, so the board alone makes the difference
// between those rows. The forced rows still expect the refusal's reason on stderr, although they
// exit 0.
INSTANTIATE_TEST_SUITE_P(
    Boards, CliWriteForTheBoard,
    ::testing::Values(
        BoardRefusalCase{"LegacyOnR9", 4, LegacyImage, {}, 4,
                         {"image.bin was not flashed. This image predates the HackRF One r9 and cannot run "
                          "on this board (HackRF One r9, id 4). Use the mayhem-stable row, or --force.\n",
                          "Nothing was erased.\n"},
                         true},
        BoardRefusalCase{"LegacyOnPro", 5, LegacyImage, {}, 4, {"(HackRF Pro, id 5)"}, true},
        BoardRefusalCase{"LegacyOnR9Forced", 4, LegacyImage, {"--force"}, 0,
                         {"vantrel-cli: --force: ", "image.bin is flashed although the check refused it. "
                          "This image predates the HackRF One r9"},
                         true},
        BoardRefusalCase{"LegacyOnR8", 2, LegacyImage, {}, 0, {}, true},
        BoardRefusalCase{"Damaged", 2, DamagedImage, {}, 4,
                         {"The image's checksum is wrong: the file is damaged", "Fetch or copy the image again, "
                          "or --force."},
                         false},
        BoardRefusalCase{"DamagedForced", 2, DamagedImage, {"--force"}, 0,
                         {"--force: ", "checksum is wrong"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is opened once, so the bytes checked are the bytes flashed, and
// the board is asked in the flash's own session: one libhackrf start.
TEST_F(CliCommands, WriteAcceptsAnImageWhoseBlockNamesTheBoardInOneSession) {
    DeviceConfig r9;
    r9.board_id = 4;
    hackrf_sim::AddDevice(r9);
    // Two platforms are named and the board is one of them. One match is enough: the image needn't
    // be made for this board alone.
    const Bytes image = ImageWithPlatforms(HACKRF_PLATFORM_HACKRF1_OG | HACKRF_PLATFORM_HACKRF1_R9);
    const std::string path = Image(image);

    // Non-blocking, so that the read loop after the command ends once the queue is empty instead
    // of waiting for another event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set after Image() has written the file, so that open isn't counted, and before
    // the command runs, so that none of the command's own opens is missed.
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
    const CliResult result = RunCli({"write", path});
    int opens = 0;
    // The buffer is read through inotify_event pointers and so needs that type's alignment, which
    // a plain char array doesn't promise.
    alignas(inotify_event) char events[4096];
    // One read may return several events. The loop goes on until read gives -1 because nothing is
    // left, or 0.
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char* p = events; p < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->mask & IN_OPEN) ++opens;
            // Records vary in length: a fixed header followed by len bytes of name. Stepping by
            // the header alone would go wrong whenever a name is present.
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);

    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(image));
    EXPECT_EQ(opens, 1) << "the image file was opened more than once";
    EXPECT_EQ(hackrf_sim::InitCount(), 1) << "libhackrf was started more than once";
    const auto lines = RequestLines();
    // The board, one read that finds the erased flash differing, the erase.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "board id");
    // Entries 1 and 2 are the rest of the board's answers. The length 255 is no multiple of 64,
    // which matters to firmware that fails such reads.
    EXPECT_EQ(lines[3], "read 0x00000 255");
    // The erase follows after a single read: the first chunk already differs from the image, so
    // comparing the rest of the flash would only cost time.
    EXPECT_EQ(lines[4], "erase");
}

// A write-protected chip acknowledges the erase and the pages and keeps its
// contents: only the read-back, on unless --no-verify, notices.
struct ProtectedCase {
    const char* name;
    std::vector<std::string> extra;
    int code;
};

class CliWriteProtected : public CliCommands, public ::testing::WithParamInterface<ProtectedCase> {};

TEST_P(CliWriteProtected, OnlyTheReadBackNotices) {
    DeviceConfig guarded;
    guarded.write_protected = true;
    // The old contents must differ from the image, or a write that the chip ignored would still
    // pass the read-back.
    guarded.flash = RandomBytes(hackrf_sim::kFlashSize, 3);
    hackrf_sim::AddDevice(guarded);
    std::vector<std::string> args{"write", Image(RealLookingImage(5000))};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, GetParam().code) << result.err;
    if (GetParam().code == 6) {
        EXPECT_THAT(result.err, HasSubstr("differs from the image at offset 0x"));
        EXPECT_THAT(result.err, HasSubstr("write-protected"));
        // The reset is held back until the read-back has passed; a restart here would boot
        // whatever the protected chip still holds.
        EXPECT_FALSE(Sent(0, hackrf_sim::kReset)) << "restarted into a wrong image";
    } else {
        const auto requests = hackrf_sim::Requests();
        // Reads before the erase are allowed, because the command compares the flash with the
        // image to see whether it is installed already. The search for a read-back therefore
        // begins at the erase.
        const auto erase = std::find_if(requests.begin(), requests.end(),
                                        [](const auto& r) { return r.request == hackrf_sim::kSpiflashErase; });
        EXPECT_TRUE(std::none_of(erase, requests.end(),
                                 [](const auto& r) { return r.request == hackrf_sim::kSpiflashRead; }))
            << "read back despite --no-verify";
        // Without a read-back the command can't know what the chip holds, so its output must not
        // claim that the flash was verified.
        EXPECT_THAT(result.out, Not(HasSubstr("verified")));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliWriteProtected,
                         ::testing::Values(ProtectedCase{"ByDefault", {}, 6},
                                           ProtectedCase{"WithVerify", {"--verify"}, 6},
                                           ProtectedCase{"WithNoVerify", {"--no-verify"}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCommands, BackupHoldsTheOldContents) {
    DeviceConfig used;
    used.flash = RandomBytes(hackrf_sim::kFlashSize, 11);
    hackrf_sim::AddDevice(used);
    const Bytes image = RealLookingImage(3000);
    const std::string backup = m_dir.File("old-flash.bin");
    const CliResult result = RunCli({"write", Image(image), "--backup", backup, "--verify"});
    EXPECT_EQ(result.code, 0) << result.err;
    // The file has to hold what was in the flash before the erase, all of it and not just the 3000
    // bytes that the new image covers.
    EXPECT_EQ(ReadFile(backup), used.flash);
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(image));
    // The mode a newly created file gets, not the temporary file's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // umask of 022, for example, 0666 & ~022 gives 0644.
    EXPECT_EQ(std::filesystem::status(backup).permissions(),
              static_cast<std::filesystem::perms>(0666 & ~mask));
}

// The destination is tried before the flash is read: a backup that cannot be
// saved costs no 1 MiB read and erases nothing.
TEST_F(CliCommands, BackupIntoAMissingDirectoryReadsAndErasesNothing) {
    DeviceConfig used;
    used.flash = RandomBytes(hackrf_sim::kFlashSize, 12);
    hackrf_sim::AddDevice(used);
    const std::string image = Image(RealLookingImage(3000));
    const std::string backup = m_dir.File("no/such/dir/old-flash.bin");

    // The flash function is called directly first, since its error code and the flash_touched
    // field can't be seen through the command; the command then has to turn the same failure into
    // exit code 5 and a message.
    FlashOptions options;
    options.backup_path = backup;
    FlashReport report;
    Console console;
    const int result = CaptureConsole(console, [&] { return FlashImageFile(image, options, &report); });
    EXPECT_EQ(result, FLASH_ERROR_BACKUP_FAILED);
    EXPECT_FALSE(report.flash_touched);

    const CliResult cli = RunCli({"write", image, "--backup", backup});
    EXPECT_EQ(cli.code, 5);
    EXPECT_THAT(cli.err, HasSubstr("the backup could not be made; the flash was not touched"));

    // Checked after both calls, so neither of them may have sent a read or an erase.
    EXPECT_FALSE(Sent(0, hackrf_sim::kSpiflashRead));
    EXPECT_FALSE(Sent(0, hackrf_sim::kSpiflashErase));
    EXPECT_EQ(hackrf_sim::Flash(), used.flash);
}

TEST_F(CliCommands, SerialChoosesTheSecondOfTwoDevices) {
    DeviceConfig first;
    first.serial = "0000000000000000111111111111aaaa";
    DeviceConfig second;
    second.serial = "0000000000000000222222222222bbbb";
    hackrf_sim::AddDevice(first);
    hackrf_sim::AddDevice(second);
    const Bytes image = RealLookingImage(1000);
    // The last eight digits are enough to choose a device. They match the end of the second serial
    // number only.
    const CliResult result = RunCli({"write", Image(image), "--serial", "2222bbbb"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(hackrf_sim::Flash(1), ErasedThen(image));
    // The first device starts blank, so an erase wouldn't change its contents. That is why the
    // request itself is looked for in addition to the comparison below.
    EXPECT_FALSE(Sent(0, hackrf_sim::kSpiflashErase));
    EXPECT_EQ(hackrf_sim::Flash(0), Bytes(hackrf_sim::kFlashSize, 0xFF));
}

TEST_F(CliCommands, ReadSavesTheWholeFlashInChunksOffTheMultiplesOf64) {
    DeviceConfig picky;
    // With this set, a read whose length is a multiple of 64 fails, so a wrong chunk size breaks
    // the command as well as the check of the lengths below.
    picky.fail_reads_multiple_of_64 = true;  // firmware 2026.01.1-3
    picky.flash = RandomBytes(hackrf_sim::kFlashSize, 5);
    hackrf_sim::AddDevice(picky);
    const std::string file = m_dir.File("dump.bin");
    const CliResult result = RunCli({"read", file});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(ReadFile(file), picky.flash);
    for (const auto& r : hackrf_sim::Requests()) {
        if (r.request == hackrf_sim::kSpiflashRead) {
            // The rule holds for the last, shorter chunk too. If 1 MiB is cut into pieces of 255
            // bytes, 4112 of them cover 1048560 bytes and the last one has 16.
            EXPECT_NE(r.length % 64, 0);
        }
    }
}

TEST_F(CliCommands, ReadIntoAnUnwritableFileTouchesNoDevice) {
    hackrf_sim::AddDevice();
    // The parent directories don't exist, so the destination can't be created. The command has to
    // find that out before it talks to the device, which is attached and would answer.
    const CliResult result = RunCli({"read", m_dir.File("no/such/dir/dump.bin")});
    EXPECT_EQ(result.code, 5);
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

TEST_F(CliCommands, InfoListsEveryAttachedHackrf) {
    DeviceConfig first;
    first.serial = "0000000000000000111111111111aaaa";
    DeviceConfig second;
    second.serial = "0000000000000000222222222222bbbb";
    second.board_id = 4;
    second.firmware_version = "2024.02.1";
    // The version is written in hexadecimal digits: the high byte 0x01 gives "1" and the low byte
    // 0x08 gives "08", hence "1.08".
    second.usb_api_version = 0x0108;
    hackrf_sim::AddDevice(first);
    hackrf_sim::AddDevice(second);
    const CliResult result = RunCli({"info"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Serial number: " + first.serial));
    EXPECT_THAT(result.out, HasSubstr("Serial number: " + second.serial));
    EXPECT_THAT(result.out, HasSubstr("Firmware version: 2024.02.1"));
    EXPECT_THAT(result.out, HasSubstr("USB API version: 1.08"));
    EXPECT_THAT(result.out, HasSubstr("(id 4)"));

    // The filter compares the end of the serial number. Only the first device ends in "aaaa", so
    // the second must vanish from the output.
    const CliResult one = RunCli({"info", "--serial", "aaaa"});
    EXPECT_THAT(one.out, HasSubstr(first.serial));
    EXPECT_THAT(one.out, Not(HasSubstr(second.serial)));
}

// What `info` says of the board and of what its flash holds, read from the
// first 4 KiB; with --check from all of it, with the checksum's verdict.
struct InfoCase {
    const char* name;
    std::uint8_t board_id;
    std::uint8_t board_rev;
    Bytes (*flash)();
    bool check;
    std::vector<std::string> lines;  // in this order, among the device's lines
    // An exact total: 4096 bytes for the plain command, and 0x100000 = 1048576 bytes, the entire
    // flash, with --check.
    std::size_t reads;               // bytes of flash read
};

Bytes Stable() { return MayhemImage("v2.3.1", 46); }
Bytes StableDamaged() {
    Bytes image = MayhemImage("v2.3.1", 46);
    // Offset 0x80000 is 524288, far behind the first 4 KiB. The version therefore still reads as
    // v2.3.1, and only a pass over the whole flash can find the flipped bit.
    image[0x80000] ^= 0x01;
    return image;
}
Bytes Erased() { return Bytes(hackrf_sim::kFlashSize, 0xFF); }
// Here 0x0A has to come out as "for HackRF One", while the 0x10 of the next image has to come out
// as "for HackRF Pro"; the table below holds both texts.
Bytes HackrfFirmware() { return FirmwareImage({0x8000, 0x0Au, "2024.02.1", false, 0, 47}); }
Bytes ProFirmware() { return FirmwareImage({kImageFlashSize, 0x10u, "n_260105", true, 0, 48}); }
Bytes Noise() { return RandomBytes(hackrf_sim::kFlashSize, 49); }

class CliInfo : public CliCommands, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(CliInfo, NamesTheBoardAndWhatItsFlashHolds) {
    const InfoCase& c = GetParam();
    DeviceConfig device;
    device.board_id = c.board_id;
    device.board_rev = c.board_rev;
    device.flash = c.flash();
    hackrf_sim::AddDevice(device);
    std::vector<std::string> args{"info"};
    if (c.check) args.push_back("--check");
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, 0) << result.err;
    // Each search starts where the last line was found, which enforces the order of the lines. A
    // missing line leaves the position alone, so the lines after it are still checked and
    // reported.
    std::size_t from = 0;
    for (const std::string& line : c.lines) {
        const std::size_t at = result.out.find(line + "\n", from);
        EXPECT_NE(at, std::string::npos) << "\"" << line << "\" missing from:\n" << result.out;
        if (at != std::string::npos) from = at;
    }
    // The comparison works both ways: the checksum line has to appear with --check and must stay
    // away without it, when too little was read to judge.
    EXPECT_EQ(result.out.find("Image checksum:") != std::string::npos, c.check) << result.out;
    // The requests are added up because a read may be split into chunks. The sum doesn't depend on
    // the chunk size, yet any extra read changes it.
    std::size_t read = 0;
    for (const auto& r : hackrf_sim::Requests())
        if (r.request == hackrf_sim::kSpiflashRead) read += r.length;
    EXPECT_EQ(read, c.reads);
    // FlashHolding is needed because some rows give an image shorter than the flash, such as the
    // legacy one of 0x9000 bytes.
    EXPECT_EQ(hackrf_sim::Flash(), FlashHolding(device.flash)) << "info changed the flash";
}

INSTANTIATE_TEST_SUITE_P(
    Contents, CliInfo,
    ::testing::Values(
        InfoCase{"StableOnR9", 4, 0x84, Stable, false,
                 {"Board: HackRF One r9 (id 4)", "Installed image: PortaPack firmware v2.3.1, for HackRF One"},
                 4096},
        InfoCase{"StableChecked", 4, 0x84, Stable, true,
                 {"Installed image: PortaPack firmware v2.3.1, for HackRF One", "Image checksum: checksum ok"},
                 0x100000},
        InfoCase{"DamagedChecked", 2, 0x83, StableDamaged, true,
                 {"Board: HackRF One r8 (id 2)", "Installed image: PortaPack firmware v2.3.1, for HackRF One",
                  "Image checksum: checksum wrong: the flash is damaged; flash it again"},
                 0x100000},
        InfoCase{"Legacy", 2, 0x83, [] { return RealLookingImage(0x9000, 9); }, false,
                 {"Installed image: legacy image (no information block)"}, 4096},
        InfoCase{"LegacyChecked", 2, 0x83, [] { return RealLookingImage(0x9000, 9); }, true,
                 {"Installed image: legacy image (no information block)",
                  "Image checksum: no checksum (the image carries none)"},
                 0x100000},
        InfoCase{"Empty", 5, 0x00, Erased, false, {"Board: HackRF Pro (id 5)", "Installed image: empty (erased)"},
                 4096},
        InfoCase{"HackrfFirmwareAlone", 2, 0x83, HackrfFirmware, false,
                 {"Installed image: HackRF firmware 2024.02.1, for HackRF One"}, 4096},
        InfoCase{"NightlyForThePro", 5, 0x00, ProFirmware, false,
                 {"Installed image: PortaPack firmware n_260105, for HackRF Pro"}, 4096},
        InfoCase{"NoFirmware", 2, 0x83, Noise, false,
                 {"Installed image: no firmware (no vector table at its start)"}, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

struct PermissionCase {
    const char* name;
    // A libusb error code makes that step fail, and 0 lets it pass. Opening and claiming are
    // separate steps, and a refusal at either one has to lead to the same advice.
    int open_error;
    int claim_error;
    std::vector<std::string> args;
};

class CliPermission : public CliCommands, public ::testing::WithParamInterface<PermissionCase> {};

// Debian's udev rule, the plugdev group and a replug are what fix it.
TEST_P(CliPermission, NamesTheFixForADeviceThatMayNotBeOpened) {
    DeviceConfig locked;
    locked.open_error = GetParam().open_error;
    locked.claim_error = GetParam().claim_error;
    hackrf_sim::AddDevice(locked);
    std::vector<std::string> args = GetParam().args;
    // `write` still lacks its image and `read` its destination; `info` takes neither. Appending
    // works for the rows with --serial too, because the option already has its value.
    if (args[0] == "write") args.push_back(Image(RealLookingImage(600)));
    if (args[0] == "read") args.push_back(m_dir.File("dump.bin"));
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, 2);
    EXPECT_THAT(result.err, HasSubstr("libhackrf0"));
    EXPECT_THAT(result.err, HasSubstr("plugdev"));
    EXPECT_THAT(result.err, HasSubstr("plug it in again"));
    EXPECT_FALSE(Sent(0, hackrf_sim::kSpiflashErase));
}

// One row adds --force, which overrides the check of the image but can't make up for a missing
// permission.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliPermission,
    ::testing::Values(
        PermissionCase{"InfoWhenOpenIsRefused", LIBUSB_ERROR_ACCESS, 0, {"info"}},
        PermissionCase{"WriteWhenOpenIsRefused", LIBUSB_ERROR_ACCESS, 0, {"write", "--force"}},
        PermissionCase{"WriteWhenClaimIsRefused", 0, LIBUSB_ERROR_ACCESS, {"write"}},
        PermissionCase{"ReadWhenClaimIsRefused", 0, LIBUSB_ERROR_ACCESS, {"read"}},
        // The serial of a HackRF that may not be opened cannot be read, so
        // it is no "no HackRF whose serial ends with ...".
        PermissionCase{"ReadBySerialWhenOpenIsRefused", LIBUSB_ERROR_ACCESS, 0,
                       {"read", "--serial", "5b2f"}},
        PermissionCase{"InfoBySerialWhenOpenIsRefused", LIBUSB_ERROR_ACCESS, 0,
                       {"info", "--serial", "5b2f"}},
        PermissionCase{"WriteBySerialWhenClaimIsRefused", 0, LIBUSB_ERROR_ACCESS,
                       {"write", "--serial", "5b2f"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCommands, NoDeviceIsNotTakenForAMissingPermission) {
    // No device has been added. The user should then read about a missing HackRF, without advice
    // on groups or on DFU mode that doesn't fit the case.
    const CliResult result = RunCli({"write", Image(RealLookingImage(600))});
    EXPECT_EQ(result.code, 2);
    EXPECT_THAT(result.err, HasSubstr("no HackRF found"));
    EXPECT_THAT(result.err, Not(HasSubstr("plugdev")));
    EXPECT_THAT(result.err, Not(HasSubstr("DFU")));
}

struct DfuCase {
    const char* name;
    bool hackrf;                    // a working HackRF besides the one in DFU mode
    std::vector<std::string> args;  // "@image" and "@dir" are filled in
    int expected;
    std::vector<std::string> says;  // in stdout and stderr
};

class CliDfuMode : public CliCommands, public ::testing::WithParamInterface<DfuCase> {};

// A HackRF whose flash is broken starts in the LPC43xx's DFU mode, where
// libhackrf does not see it; the bus does, and the user learns that it is
// there and how to bring it back.
TEST_P(CliDfuMode, NoticesTheDeviceAndPointsAtTheRecovery) {
    const DfuCase& c = GetParam();
    // The working HackRF comes in addition to the one in DFU mode, which is attached in every row.
    if (c.hackrf) hackrf_sim::AddDevice();
    DeviceConfig dfu;
    dfu.dfu_mode = true;
    hackrf_sim::AddDevice(dfu);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        if (arg == "@image") {
            args.push_back(Image(RealLookingImage(600)));
        } else if (arg.rfind("@dir", 0) == 0) {
            // Cuts off the four characters of "@dir" and keeps the rest: "@dir/dump.bin" becomes a
            // file inside the test's directory, and "@dir" alone becomes the directory.
            args.push_back(m_dir.Path().string() + arg.substr(4));
        } else {
            args.push_back(arg);
        }
    }
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, c.expected) << result.err;
    // Both outputs are joined because the commands differ in where they report: a listing goes to
    // one stream and an error to the other, and the user sees both.
    for (const std::string& text : c.says) EXPECT_THAT(result.out + result.err, HasSubstr(text));
    EXPECT_THAT(result.out + result.err, HasSubstr("DFU mode"));
    EXPECT_THAT(result.out + result.err, HasSubstr("(USB 1fc9:000c"));
    // The opening backtick is part of the text but no closing one is, so options may follow the
    // command's name in the message.
    EXPECT_THAT(result.out + result.err, HasSubstr("`vantrel-cli recover"));
}

// `info` exits 0 once a working HackRF is there as well, but still has to mention the one in DFU
// mode. The rows without one exit 2.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliDfuMode,
    ::testing::Values(
        DfuCase{"InfoWithOnlyIt", false, {"info"}, 2,
                {"Found a HackRF in DFU mode", "no HackRF runs firmware"}},
        DfuCase{"InfoBesideAHackRF", true, {"info"}, 0, {"Serial number: "}},
        DfuCase{"Write", false, {"write", "@image"}, 2, {"no HackRF found"}},
        DfuCase{"ReadBySerial", false, {"read", "@dir/dump.bin", "--serial", "5b2f"}, 2,
                {"no HackRF whose serial ends with \"5b2f\""}},
        DfuCase{"FlashRow", false, {"flash", "0", "--dir", "@dir"}, 2,
                {"HackRF One Status: HackRF not found"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuietCase {
    const char* name;
    std::vector<std::string> args;  // "@image", "@dir" and "@mirror" are filled in
};

class CliQuiet : public CliCommands, public ::testing::WithParamInterface<QuietCase> {};

// --quiet on success: not a line anywhere, from any command that flashes or fetches.
TEST_P(CliQuiet, ShowsNothingOnSuccess) {
    hackrf_sim::AddDevice();
    const Bytes image = RealLookingImage(2000);
    HttpServer maker;
    // The rows that fetch need both answers, the checksum and an image that matches it. The server
    // runs for `write` and `read` too, which have no use for it.
    maker.Serve("/Uploads/Download/havoc.md5", Md5Of(image), 200, "text/plain");
    maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        if (arg == "@image") {
            args.push_back(Image(image));
        } else if (arg.rfind("@dir", 0) == 0) {
            args.push_back(m_dir.Path().string() + arg.substr(4));
        } else if (arg == "@mirror") {
            // The server's address is known only once it runs, so the table can't hold it.
            args.push_back(maker.BaseUrl());
        } else {
            args.push_back(arg);
        }
    }
    const CliResult ok = RunCli(args);
    // The code is checked as well as the silence, since a command that failed without a word would
    // otherwise pass.
    EXPECT_EQ(ok.code, 0) << ok.err;
    // Joins the command's two streams with the two captured from the console, so one comparison
    // shows a stray line from any of the four.
    EXPECT_EQ(ok.out + ok.err + ok.console.out + ok.console.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliQuiet,
    ::testing::Values(
        QuietCase{"Write", {"write", "--quiet", "@image"}},
        QuietCase{"FlashRow", {"flash", "0", "-q", "--dir", "@dir", "--maker-server", "@mirror"}},
        QuietCase{"FetchRow", {"fetch", "0", "--quiet", "--dir", "@dir", "--maker-server", "@mirror"}},
        QuietCase{"Read", {"read", "@dir/dump.bin", "-q"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCommands, QuietStillShowsErrors) {
    hackrf_sim::AddDevice();
    // An empty file is refused with code 4. With -q the command still has to say why, or the user
    // would be left with a bare exit code.
    const CliResult refused = RunCli({"write", "-q", Image(Bytes{})});
    EXPECT_EQ(refused.code, 4);
    EXPECT_THAT(refused.err, HasSubstr("empty"));
}

TEST_F(CliCommands, ProgressIsMilestoneLinesWithoutATerminalAndABarWithOne) {
    hackrf_sim::AddDevice();
    const std::string image = Image(RealLookingImage(20000));
    const CliResult plain = RunCli({"write", "--verify", image}, /*terminal=*/false);
    EXPECT_THAT(plain.err, HasSubstr("Writing 20000 bytes...\n"));
    EXPECT_THAT(plain.err, HasSubstr("Writing: done\n"));
    EXPECT_THAT(plain.err, HasSubstr("Verifying: done\n"));
    // Without a terminal the output may go to a log, where a carriage return wouldn't redraw
    // anything; each milestone is a line of its own instead.
    EXPECT_THAT(plain.err, Not(HasSubstr("\r")));

    // The image is installed now: only --rewrite writes it again.
    const CliResult bar = RunCli({"write", "--verify", "--rewrite", image}, /*terminal=*/true);
    // With a terminal the bar begins with a carriage return, so each update overwrites the one
    // before it on the same line.
    EXPECT_THAT(bar.err, HasSubstr("\rWriting     ["));
    EXPECT_THAT(bar.err, HasSubstr("100%"));
}

// Ctrl-C between two page writes: the writer stops at the next request and
// the user learns that the flash is incomplete.
TEST_F(CliCommands, InterruptDuringTheWriteSaysTheFlashIsIncomplete) {
    DeviceConfig slow;
    slow.realistic_timing = true;  // 0.7 ms a page: the write lasts seconds
    hackrf_sim::AddDevice(slow);
    const std::string image = Image(RealLookingImage(kFlashImageLimit));

    // Tells the thread that the command has returned. Without it a command that fails early would
    // leave the thread waiting for a page write that never comes, and join would hang.
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done && !Sent(0, hackrf_sim::kSpiflashWrite)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The signal goes to the whole process, as a Ctrl-C would. It is skipped when the command
        // is already over, since a late SIGINT could end the test program itself.
        if (!done) ::kill(::getpid(), SIGINT);
    });
    const CliResult result = RunCli({"write", image});
    // Has to come before the join, so that the thread leaves its loop even if the awaited request
    // was never sent.
    done = true;
    interrupter.join();

    EXPECT_EQ(result.code, 7);
    EXPECT_THAT(result.err, HasSubstr("flash is incomplete"));
    EXPECT_THAT(result.err, HasSubstr("DFU"));
    // A restart would boot a half-written image, so the device has to be left running.
    EXPECT_FALSE(Sent(0, hackrf_sim::kReset));
    const auto lines = RequestLines();
    // Filling the 1 MiB flash takes 4096 pages of 256 bytes. Fewer write requests mean that the
    // command stopped early and didn't finish the job before it reported the interrupt.
    EXPECT_LT(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("write", 0) == 0; }),
              4096);
}

// Ctrl-C while the chip erase runs (about 2 s here): the writer stops
// polling, writes no page, and the user learns that the flash is empty.
TEST_F(CliCommands, InterruptDuringTheEraseSaysTheFlashIsIncomplete) {
    DeviceConfig slow;
    slow.realistic_timing = true;
    // Old contents other than 0xFF, so that the blank flash at the end can only come from this
    // erase.
    slow.flash = RandomBytes(hackrf_sim::kFlashSize, 14);
    hackrf_sim::AddDevice(slow);
    const std::string image = Image(RealLookingImage(60000));

    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // The first status poll shows the erase under way.
        while (!done && !Sent(0, hackrf_sim::kSpiflashStatus)) {
            // A short pause keeps the thread from spinning, and is small against an erase that
            // lasts about two seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!done) ::kill(::getpid(), SIGINT);
    });
    const CliResult result = RunCli({"write", image});
    done = true;
    interrupter.join();

    EXPECT_EQ(result.code, 7) << result.err;
    EXPECT_THAT(result.err, HasSubstr("flash is incomplete"));
    EXPECT_THAT(result.err, HasSubstr("DFU"));
    // Together with the next check this fixes the moment of the stop: after the erase was sent and
    // before the first page.
    EXPECT_TRUE(Sent(0, hackrf_sim::kSpiflashErase));
    EXPECT_FALSE(Sent(0, hackrf_sim::kSpiflashWrite));
    EXPECT_FALSE(Sent(0, hackrf_sim::kReset));
    // The interrupt doesn't take back an erase that was already sent: the old contents are gone,
    // which is why the message has to call the flash incomplete.
    EXPECT_EQ(hackrf_sim::Flash(), Bytes(hackrf_sim::kFlashSize, 0xFF));
}

TEST_F(CliCommands, FetchBringsTheImageUpToDateAndListShowsIt) {
    const Bytes image = RealLookingImage(4000);
    HttpServer maker;
    maker.Serve("/Uploads/Download/havoc_gps.md5", Md5Of(image), 200, "text/plain");
    maker.Serve("/Uploads/Download/portapack-havoc-gps.bin", Text(image));
    const std::string dir = m_dir.Path().string();

    const CliResult before = RunCli({"list", "--dir", dir});
    // Row 1 is the one fetched below. at() throws if the listing is too short, where operator[]
    // would read past the end.
    EXPECT_THAT(Lines(before.out).at(1), HasSubstr("missing"));

    // The row is chosen by its name here, while the DFU and --quiet tests use the number 0; the
    // command takes either.
    const CliResult fetched = RunCli({"fetch", "havoc/gpssim", "--dir", dir, "--maker-server",
                                      maker.BaseUrl()});
    EXPECT_EQ(fetched.code, 0) << fetched.err;
    EXPECT_EQ(ReadFile(m_dir.File("portapack-havoc-gps.bin")), image);
    EXPECT_TRUE(hackrf_sim::Requests().empty());

    const auto rows = Lines(RunCli({"list", "--dir", dir}).out);
    // Ends the test when the count is wrong, before the rows are indexed.
    ASSERT_EQ(rows.size(), 5u);  // rows 0-2, then the release rows
    EXPECT_THAT(rows[0], HasSubstr("havoc/master"));
    EXPECT_THAT(rows[0], HasSubstr("missing"));
    EXPECT_THAT(rows[1], HasSubstr("portapack-havoc-gps.bin"));
    // The listing has to show the MD5 of the file in the directory, and here that is the image the
    // server sent.
    EXPECT_THAT(rows[1], HasSubstr("present, MD5 " + Md5Of(image)));
    EXPECT_THAT(rows[2], HasSubstr("sharebrained/20190405"));
}

TEST_F(CliCommands, RelativeFilesNameWhatTheUserMeantDespiteDir) {
    hackrf_sim::AddDevice();
    TempDir here;
    // Makes this directory the current one. The image exists only here, so a relative name
    // resolved against the --dir directory would not be found.
    here.Enter();
    WriteFile(here.File("image.bin"), RealLookingImage(900));
    const CliResult result = RunCli({"write", "image.bin", "--dir", m_dir.Path().string()});
    EXPECT_EQ(result.code, 0) << result.err;
    // The command shares the test's process, so a directory change that it didn't undo would carry
    // over to whatever runs next.
    EXPECT_EQ(std::filesystem::current_path(), here.Path()) << "--dir outlived the command";
}

// A path that names no regular file is refused at once and by its kind,
// before anything waits on it: a FIFO without a writer would hang the
// command for ever, and Ctrl-C could not end an open that never returns.
struct NotAFileCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the odd path
    const char* kind;
    int code;
};

// The exit code tells which file was at fault: 4 for the image and 10 for the DFU file. In the row
// where both are the FIFO the result is 4, so the image is judged first.
const NotAFileCase kNotAFileCases[] = {
    {"WriteFromAFifo", {"write", "@"}, "a FIFO", 4},
    {"WriteFromADevice", {"write", "/dev/zero"}, "a character device", 4},
    {"WriteFromADirectory", {"write", "@dir"}, "a directory", 4},
    {"RecoverWithAFifoAsImage", {"recover", "--image", "@", "--dfu-image", "@"}, "a FIFO", 4},
    {"RecoverWithAFifoAsDfuFile", {"recover", "--image", "@image", "--dfu-image", "@"}, "a FIFO", 10},
};

void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.name; }

class CliNotAFile : public CliCommands, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(CliNotAFile, IsRefusedAtOnceByItsKind) {
    const NotAFileCase& c = GetParam();
    // A HackRF is attached so that the empty request list at the end means something: the command
    // could have reached a device and didn't.
    hackrf_sim::AddDevice();
    const std::string fifo = m_dir.File("pipe");
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // without end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(m_dir.File("folder"));
    WriteFile(m_dir.File("image.bin"), RealLookingImage(900));
    std::vector<std::string> args;
    for (const auto& arg : c.args)
        args.push_back(arg == "@" ? fifo : arg == "@dir" ? m_dir.File("folder")
                                   : arg == "@image" ? m_dir.File("image.bin") : arg);
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_THAT(result.err, HasSubstr(std::string(c.kind) + ", not a regular file"));
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, CliNotAFile, ::testing::ValuesIn(kNotAFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCommands, ListNamesWhatIsNoRegularFile) {
    // The directory and the FIFO take the file names that rows 0 and 1 look for. Row 2 finds
    // nothing under its own name and stays "missing".
    std::filesystem::create_directory(m_dir.File("portapack-h1-havoc.bin"));
    ASSERT_EQ(::mkfifo(m_dir.File("portapack-havoc-gps.bin").c_str(), 0600), 0);
    const CliResult result = RunCli({"list", "--dir", m_dir.Path().string()});
    // An odd file is something to report and no failure of the listing, so the exit code stays 0.
    EXPECT_EQ(result.code, 0) << result.err;
    const auto rows = Lines(result.out);
    ASSERT_EQ(rows.size(), 5u);  // rows 0-2, then the release rows
    EXPECT_THAT(rows[0], HasSubstr("not a regular file (a directory)"));
    EXPECT_THAT(rows[1], HasSubstr("not a regular file (a FIFO)"));
    EXPECT_THAT(rows[2], HasSubstr("missing"));
}

// The files that a run reads on the way (--catalogue, the user's catalogue,
// the settings file) are taken only when they are regular files: anything
// else is named by its kind and left out, and the command goes on. The
// program runs as a child with a time limit, so that an open that waits for
// a writer fails the test instead of hanging it.
enum class UserFile { CatalogueOption, UserCatalogue, Settings };

struct OddUserFileCase {
    const char* name;
    UserFile file;
    const char* path;  // "@fifo", "@dir" or a device
    const char* said;  // in stderr
};

const OddUserFileCase kOddUserFileCases[] = {
    {"CatalogueOptionFifo", UserFile::CatalogueOption, "@fifo", "a FIFO, not a regular file"},
    {"CatalogueOptionDevice", UserFile::CatalogueOption, "/dev/null", "a character device, not a regular file"},
    {"CatalogueOptionDirectory", UserFile::CatalogueOption, "@dir", "a directory, not a regular file"},
    {"UserCatalogueFifo", UserFile::UserCatalogue, "@fifo", "a FIFO, not a regular file"},
    {"SettingsFifo", UserFile::Settings, "@fifo", "a FIFO, not a regular file"},
};

void PrintTo(const OddUserFileCase& c, std::ostream* os) { *os << c.name; }

// Needs no simulated device fixture: the program runs as a process of its own and only lists
// files.
class CliOddUserFile : public ::testing::TestWithParam<OddUserFileCase> {};

TEST_P(CliOddUserFile, IsNamedByItsKindWithoutWaiting) {
    const OddUserFileCase& c = GetParam();
    TempDir dir;
    // The user's files are looked for in "vantrel" below XDG_CONFIG_HOME, which the child gets
    // pointed at this config directory. The folder has to exist before a link can be made in it.
    std::filesystem::create_directories(dir.Path() / "config/vantrel");
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.File("folder"));
    // The std::string on one side makes this a comparison of text. Between two char pointers, ==
    // would compare addresses.
    const std::string odd = c.path == std::string("@fifo")  ? fifo
                            : c.path == std::string("@dir") ? dir.File("folder")
                                                            : c.path;
    std::vector<std::string> argv{std::string(CLI_BINARY_DIR) + "/vantrel-cli", "list", "--dir",
                                  dir.Path().string()};
    if (c.file == UserFile::CatalogueOption) {
        argv.insert(argv.end(), {"--catalogue", odd});
    } else {
        const char* name = c.file == UserFile::Settings ? "settings.json" : "catalogue.json";
        // These two files are found by a fixed name, so a symbolic link puts the FIFO under that
        // name. The check has to judge what the link leads to.
        std::filesystem::create_symlink(odd, dir.Path() / "config/vantrel" / name);
    }
    // The child gets its configuration directory through the environment, and with it a limit of
    // 30 seconds.
    const auto result = hackrf_sim::RunProcess(argv, {{"XDG_CONFIG_HOME", dir.File("config")}},
                                               std::chrono::seconds(30));
    // Whether it started and whether it ran out of time come first, since the exit status and the
    // output mean little in either case.
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timed_out) << "waited on " << odd;
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr(": " + std::string(c.said)));
    EXPECT_EQ(Lines(result.out).size(), 5u) << result.out;  // the built-in rows, none added
}

INSTANTIATE_TEST_SUITE_P(Files, CliOddUserFile, ::testing::ValuesIn(kOddUserFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that the flash is saved into is new unless --overwrite says
// otherwise: a second run must not destroy the first backup. "@saved" is a
// file that exists already, "@link" a link that points nowhere.
struct SavedFileCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    // Chooses what "@saved" must hold afterwards: the flash, or the 5000 bytes that were there
    // before.
    bool replaced;  // the file at "@saved" holds the flash afterwards
};

// Each command appears with and without --overwrite on the same existing file, so the option alone
// makes the difference.
const SavedFileCase kSavedFileCases[] = {
    {"ReadKeepsAnExistingFile", {"read", "@saved"}, 1, false},
    {"ReadOverwrites", {"read", "@saved", "--overwrite"}, 0, true},
    {"BackupKeepsAnExistingFile", {"write", "@image", "--backup", "@saved"}, 1, false},
    {"BackupOverwrites", {"write", "@image", "--backup", "@saved", "--overwrite"}, 0, true},
    {"ReadKeepsALinkToNothing", {"read", "@link"}, 1, false},
};

void PrintTo(const SavedFileCase& c, std::ostream* os) { *os << c.name; }

class CliSavedFile : public CliCommands, public ::testing::WithParamInterface<SavedFileCase> {};

TEST_P(CliSavedFile, IsNewUnlessOverwriteIsGiven) {
    const SavedFileCase& c = GetParam();
    DeviceConfig used;
    used.flash = RandomBytes(hackrf_sim::kFlashSize, 21);
    hackrf_sim::AddDevice(used);
    const std::string saved = m_dir.File("saved.bin");
    const std::string link = m_dir.File("link.bin");
    const Bytes earlier = RandomBytes(5000, 22);
    WriteFile(saved, earlier);
    // The target is never created. A check that follows links would take the name for free,
    // although something already stands there.
    ASSERT_EQ(::symlink(m_dir.File("nowhere.bin").c_str(), link.c_str()), 0);
    std::vector<std::string> args;
    for (const auto& arg : c.args)
        args.push_back(arg == "@saved" ? saved : arg == "@link" ? link
                       : arg == "@image" ? Image(RealLookingImage(900)) : arg);

    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, c.code) << result.err;
    // Checked in the "@link" row as well, where the saved file isn't named and has to stay as it
    // was.
    EXPECT_EQ(ReadFile(saved), c.replaced ? used.flash : earlier);
    // Saving through the link would have created its target, so the absence of that file shows
    // that the link wasn't followed.
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("nowhere.bin")));
    if (c.code != 0) {
        EXPECT_THAT(result.err, HasSubstr(" exists; choose another name or add --overwrite."));
        // Refused before the device is opened.
        EXPECT_TRUE(hackrf_sim::Requests().empty());
        // Matters most for the backup rows: without a saved copy the old contents must not be
        // erased.
        EXPECT_EQ(hackrf_sim::Flash(), used.flash);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CliSavedFile, ::testing::ValuesIn(kSavedFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliCommands, OverwriteWithoutABackupIsAUsageError) {
    hackrf_sim::AddDevice();
    // Without --backup there is no file that --overwrite could apply to. The command says so and
    // stops before it asks the device for anything.
    const CliResult result = RunCli({"write", Image(RealLookingImage(900)), "--overwrite"});
    EXPECT_EQ(result.code, 1);
    EXPECT_THAT(result.err, HasSubstr("--overwrite goes with --backup FILE"));
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

// Makes a file under the name while the flash is being read: someone else's
// file, which the finished save must leave alone.
class FileMadeMeanwhile : public ProgressObserver {
public:
    // The path is the destination of the save under test, so each save needs an observer of its
    // own.
    explicit FileMadeMeanwhile(std::string path) : m_path(std::move(path)) {}
    // Progress is reported while the flash is being read, after the command has found the name
    // free and before it puts the finished file there. That gap is what the test needs. The
    // exists() check keeps later calls from writing again.
    void OnProgress(ProgressPhase, std::uint64_t, std::uint64_t) override {
        if (!std::filesystem::exists(m_path)) WriteFile(m_path, Bytes{'m', 'i', 'n', 'e'});
    }

private:
    std::string m_path;
};

TEST_F(CliCommands, AFileThatAppearsDuringTheReadIsNotReplaced) {
    DeviceConfig used;
    used.flash = RandomBytes(hackrf_sim::kFlashSize, 23);
    hackrf_sim::AddDevice(used);
    const std::string dump = m_dir.File("dump.bin");
    FileMadeMeanwhile intruder(dump);
    // The name was free at the start, so the early check passes and the error has to come from the
    // last step, when the finished file is put in place.
    EXPECT_EQ(ReadFlashToFile(dump, {}, &intruder), FLASH_ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFile(dump), (Bytes{'m', 'i', 'n', 'e'}));

    // The same for a backup, which then erases nothing.
    const std::string backup = m_dir.File("backup.bin");
    FileMadeMeanwhile other(backup);
    FlashOptions options;
    options.backup_path = backup;
    // The observer creates the backup's file as soon as the first progress is reported, which
    // happens during the backup's read because that comes before the erase.
    options.progress = &other;
    FlashReport report;
    Console console;
    const std::string image = Image(RealLookingImage(900));
    EXPECT_EQ(CaptureConsole(console, [&] { return FlashImageFile(image, options, &report); }),
              FLASH_ERROR_FILE_EXISTS);
    // A backup that couldn't be put in place counts as no backup, so the flash has to be left
    // alone even though it was read successfully.
    EXPECT_FALSE(report.flash_touched);
    EXPECT_EQ(ReadFile(backup), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(hackrf_sim::Flash(), used.flash);
    // No temporary file is left beside them.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) ++files;
    // The three are dump.bin, backup.bin and image.bin; one more would be a temporary file that a
    // failed save left behind.
    EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace vantrel::test
