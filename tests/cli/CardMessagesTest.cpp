// What `vantrel-cli` says about a card run: the exit code of each failure,
// the numbers a space failure names, and entry names that never reach the
// terminal raw.

#include <cerrno>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CardMessages.h"
#include "ExitCodes.h"

namespace vantrel::test {
namespace {

using cli::EscapedName;

// The defaults fit failures that concern the folder itself and carry no errno; rows about an
// archive or a single file pass their own path. Every count stays at CardOutcome's default, so a
// row that needs counts wraps the result in With.
CardOutcome Failed(CardFailure failure, std::string path = "/media/card", int error = 0)
{
    CardOutcome o;
    o.failure = failure;
    o.path = std::move(path);
    o.error_number = error;
    return o;
}

// Takes the outcome by value and returns the changed copy, so a table row can set extra fields
// inside its own initializer.
CardOutcome With(CardOutcome o, const std::function<void(CardOutcome&)>& change)
{
    change(o);
    return o;
}

struct CardMessageCase {
    const char* name;
    CardOutcome outcome;
    int exitCode;
    std::string line;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of a dump of the struct's bytes.
void PrintTo(const CardMessageCase& c, std::ostream* os) { *os << c.name; }

const CardMessageCase kCardMessages[] = {
    {"Success", CardOutcome{}, cli::kExitOk, ""},
    {"FolderMissing", Failed(CardFailure::FolderMissing, "/media/card", ENOENT), cli::kExitDeviceIo,
     "vantrel-cli: /media/card: No such file or directory\n"},
    {"NotAFolder", Failed(CardFailure::NotADirectory), cli::kExitDeviceIo,
     "vantrel-cli: /media/card is not a folder\n"},
    {"ReadOnly", Failed(CardFailure::NotWritable, "/media/card", EROFS), cli::kExitDeviceIo,
     "vantrel-cli: /media/card may not be written: Read-only file system\n"},
    {"NoSpaceNamesBothNumbers",
     With(Failed(CardFailure::NoSpace),
          [](CardOutcome& o) {
              // 3 << 20 is 3 * 1048576 = 3145728, which the message gives both in bytes and as 3.0
              // MiB; the 1000 free bytes appear in bytes alone.
              o.needed = 3u << 20;
              o.available = 1000;
          }),
     cli::kExitDeviceIo,
     "vantrel-cli: not enough space on /media/card: the new and changed files need 3145728 bytes "
     "(3.0 MiB), 1000 bytes are free; nothing was written\n"},
    {"ArchiveNotZip", Failed(CardFailure::ArchiveUnreadable, "card.zip"), cli::kExitFetchFailed,
     "vantrel-cli: card.zip does not read as a zip archive\n"},
    {"TooManyEntries",
     With(Failed(CardFailure::TooManyEntries, "card.zip"),
          [](CardOutcome& o) {
              // One more than the limit, the smallest count that is too many.
              o.found = 100001;
              o.limit = 100000;
          }),
     cli::kExitFetchFailed,
     "vantrel-cli: card.zip has 100001 entries, more than the 100000 an SD card archive may have\n"},
    {"WriteFailedSaysHowFar",
     With(Failed(CardFailure::WriteFailed, "/media/card/APPS/a.ppma", EIO),
          [](CardOutcome& o) {
              // The message adds new and updated files: 2 + 1 gives "after 3 of 9".
              o.added = 2;
              o.updated = 1;
              o.to_write = 9;
          }),
     cli::kExitDeviceIo,
     "vantrel-cli: cannot write /media/card/APPS/a.ppma: Input/output error (after 3 of 9 files; "
     "each of them is whole)\n"},
    {"SyncFailed", Failed(CardFailure::SyncFailed, "/media/card", EIO), cli::kExitDeviceIo,
     "vantrel-cli: syncing /media/card failed: Input/output error; the card may not hold every "
     "file: run again before removing it\n"},
    {"InterruptedSaysHowFar",
     With(Failed(CardFailure::Interrupted, ""),
          [](CardOutcome& o) {
              // With to_write set the message counts progress, 4 of 10. The next row leaves every
              // count at its default and gets the "while comparing" text with the same exit code.
              o.added = 4;
              o.to_write = 10;
          }),
     cli::kExitInterrupted,
     "vantrel-cli: interrupted after 4 of 10 files to write; every file written is whole, run "
     "again to finish\n"},
    {"InterruptedWhileComparing", Failed(CardFailure::Interrupted, ""), cli::kExitInterrupted,
     "vantrel-cli: interrupted while comparing the folder's files; nothing was written\n"},
};

class CardMessage : public ::testing::TestWithParam<CardMessageCase> {};

TEST_P(CardMessage, NamesTheCauseAndItsExitCode)
{
    // The whole text is compared, final newline included, so the Success row also proves that
    // success prints nothing.
    std::ostringstream err;
    EXPECT_EQ(cli::ReportCardFailure(err, GetParam().outcome), GetParam().exitCode);
    EXPECT_EQ(err.str(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Failures, CardMessage, ::testing::ValuesIn(kCardMessages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardMessages, SummaryCountsAndSkippedNamesEscaped)
{
    CardOutcome o;
    o.added = 3;
    o.updated = 2;
    o.unchanged = 1900;
    // The first name holds a real ESC byte; the expected text below holds a backslash followed by
    // x1B.
    o.skipped = {{"APPS/\x1b[2Jevil", CardSkip::FatName}, {"../up", CardSkip::ParentComponent}};
    EXPECT_EQ(cli::CardSummary(o), "3 new, 2 updated, 1900 unchanged, 2 skipped");
    std::ostringstream err;
    cli::ReportCardSkipped(err, o);
    EXPECT_EQ(err.str(),
              "vantrel-cli: skipped \"APPS/\\x1B[2Jevil\": a name that FAT cannot hold\n"
              "vantrel-cli: skipped \"../up\": its name climbs out with \"..\"\n");
}

TEST(CardMessages, WarnsOnlyOffFat)
{
    CardOutcome o;
    // The fat flag keeps its default here, and 0xEF53 is the number that the warning must turn
    // into "ext4".
    o.file_system = 0xEF53;
    std::ostringstream err;
    cli::ReportCardFileSystem(err, "/srv/card", o);
    EXPECT_EQ(err.str(), "vantrel-cli: /srv/card is on ext4, not FAT or exFAT: a PortaPack reads "
                         "only a FAT32 card (going on)\n");
    // The file system number stays as it was, so the flag alone silences the warning.
    o.fat = true;
    std::ostringstream quiet;
    cli::ReportCardFileSystem(quiet, "/media/card", o);
    EXPECT_EQ(quiet.str(), "");
}

struct EscapeCase {
    const char* name;
    std::string raw;
    std::string shown;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

// Valid UTF-8 passes, but control characters and malformed sequences are escaped byte by byte. C2
// 9B is well formed yet encodes the control U+009B; E0 80 AF is an overlong form of "/" (0x2F). A
// backslash is doubled so that it can't be mistaken for an escape. Literals are split before "b"
// because a hex escape would otherwise take that letter as another digit.
const EscapeCase kEscapes[] = {
    {"Plain", "APPS/a.ppma", "APPS/a.ppma"},
    {"Utf8Kept", "Caf\xc3\xa9", "Caf\xc3\xa9"},
    {"Escape", "a\x1b" "b", "a\\x1Bb"},
    {"Newline", "a\nb", "a\\x0Ab"},
    {"Delete", "a\x7f", "a\\x7F"},
    {"C1Control", "a\xc2\x9b" "b", "a\\xC2\\x9Bb"},
    {"InvalidByte", "a\xff", "a\\xFF"},
    {"CutSequence", "a\xe2\x82", "a\\xE2\\x82"},
    {"Surrogate", "a\xed\xa0\x80", "a\\xED\\xA0\\x80"},
    {"OverlongSlash", "a\xe0\x80\xaf", "a\\xE0\\x80\\xAF"},
    {"Backslash", "a\\b", "a\\\\b"},
};

class CardNameShown : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(CardNameShown, NeverRaw)
{
    EXPECT_EQ(EscapedName(GetParam().raw), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, CardNameShown, ::testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
