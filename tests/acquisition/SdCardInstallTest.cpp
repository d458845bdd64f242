// An SD card archive merged into a folder: what lands where, what is left
// alone, which entries are refused and why, and that every refusal and stop
// leaves the folder's own files as they were.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SdCardInstall.h"
#include "KitPlatform.h"
#include "TempDir.h"
#include "WithoutRoot.h"
#include "ZipFixtures.h"

namespace vantrel {
// Runs InstallCard on archives and folders made in a temporary directory and compares the outcome
// it returns with what is then on disk. A test that makes a Card gets its own work folder:
// WriteZip fills the archive, Put lays down what the folder held before, and Tree reads the result
// back in the same path-to-content form, so expected states are plain maps. Tables of cases drive
// the refused entries, the name rules, the early failures and the space check through
// parameterized tests. CountingObserver records progress and can ask for a stop. The PrintTo
// overloads stand in the namespace of the type they print, where GoogleTest looks them up.
void PrintTo(const CardSkipped& s, std::ostream* os)
{
    *os << s.name << ": " << static_cast<int>(s.reason);
}
}  // namespace vantrel

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every file and link under `root` by its path inside it, with its content
// (a link as "-> TARGET", a folder as "/").
Files Tree(const fs::path& root)
{
    Files files;
    // The iterator does not descend through links to folders by default, so a link such as "APPS
    // -> .." is listed once and the work folder behind it is not walked.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // The generic form uses "/" on every platform, so the keys match the names written in the
        // case tables.
        const std::string name = Utf8Name(fs::path(item.path().lexically_relative(root).generic_u8string()));
        // The link test has to come first: is_directory follows links, and a link to a folder
        // would otherwise be recorded as "/".
        if (item.is_symlink())
            files[name] = "-> " + fs::read_symlink(item.path()).string();
        else if (item.is_directory())
            files[name] = "/";
        else
            files[name] = ReadBytes(Utf8Name(item.path()));
    }
    return files;
}

// The inverse of Tree: content "/" makes a folder, content starting with "-> " makes a link, and
// anything else is written as the file's bytes. A file whose real content had one of those two
// forms could not be expressed.
void Put(const fs::path& root, const Files& files)
{
    // The map iterates in sorted order, so "APPS" is handled before "APPS/good.ppma". Parents are
    // also created for each file or link, so a case may leave its folders out.
    for (const auto& [name, content] : files) {
        const fs::path path = root / Utf8Path(name);
        if (content == "/") {
            fs::create_directories(path);
            continue;
        }
        fs::create_directories(path.parent_path());
        // rfind with position 0 can only match at the start, which makes it a prefix test.
        // substr(3) then drops the arrow and the space, and the target need not exist yet.
        if (content.rfind("-> ", 0) == 0)
            fs::create_symlink(content.substr(3), path);
        else
            WriteBytes(Utf8Name(path), content);
    }
}


// A card folder inside a work folder, so that a write outside the card shows.
struct Card {
    // Must stay the first member: archive and folder are initialised from it, and members are
    // initialised in the order they are declared.
    TempDir work;
    std::string archive = work.File("card.zip");
    std::string folder = work.File("card");
    // Only the folder is created here. The archive is just a path until a test writes it.
    Card() { fs::create_directory(folder); }
};

// Unix mode words in octal: the leading digits give the file type and the last three the
// permissions, so 0120777 is a link with rwx for everyone and 0100644 a plain file with rw-r--r--.
constexpr std::uint32_t kLink = 0120777;
constexpr std::uint32_t kFifo = 0010644;
constexpr std::uint32_t kCharDevice = 0020644;
constexpr std::uint32_t kBlockDevice = 0060644;
constexpr std::uint32_t kRegular = 0100644;

// ---------------------------------------------------------------------------
// Entries that are never written, next to one that is.

struct HostileCase {
    const char* name;
    // Kept in archive order, which matters for clashing names: the entry that comes first is
    // written and the later one is refused.
    std::vector<ZipItem> entries;
    // Compared as a whole vector, so an additional, missing or reordered report fails the case
    // just as a wrong reason does.
    std::vector<CardSkipped> skipped;
    Files after;  // the card's tree afterwards
    // What the folder holds before the run. It is last and has a default, so cases that start from
    // an empty folder leave it out.
    Files before = {};
};

// Without this GoogleTest would print the parameter as raw bytes in its messages.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Put next to a refused entry to show that the run goes on past it. The archive has no entry for
// its folder, so the "APPS" expected in the trees is one the install makes itself.
const ZipItem kGood{"APPS/good.ppma", "good"};

// To follow one case: in "CardHasALinkWhereAFolderGoes" the card's APPS points to "..", which is
// the work folder. Writing through it would put good.ppma beside the card, so the entry is
// reported as PathBlocked and the link stays. PlainFileWithAUnixMode is the counterpart of the
// mode cases: it has a mode too, but nothing is skipped, so having one is no reason for refusal.
const HostileCase kHostileCases[] = {
    {"AbsoluteName", {{"/tmp/evil", "x"}, kGood},
     {{"/tmp/evil", CardSkip::AbsoluteName}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"DriveLetter", {{"C:/evil", "x"}, kGood},
     {{"C:/evil", CardSkip::AbsoluteName}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"ParentAtTheStart", {{"../evil", "x"}, kGood},
     {{"../evil", CardSkip::ParentComponent}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"ParentInTheMiddle", {{"APPS/../../evil", "x"}, kGood},
     {{"APPS/../../evil", CardSkip::ParentComponent}},
     {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"SymbolicLink", {{"APPS/link", "/etc/passwd", true, kLink}, kGood},
     {{"APPS/link", CardSkip::Link}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"Fifo", {{"APPS/pipe", "", true, kFifo}, kGood},
     {{"APPS/pipe", CardSkip::SpecialFile}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"CharacterDevice", {{"APPS/tty", "", true, kCharDevice}, kGood},
     {{"APPS/tty", CardSkip::SpecialFile}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"BlockDevice", {{"APPS/disk", "", true, kBlockDevice}, kGood},
     {{"APPS/disk", CardSkip::SpecialFile}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"PlainFileWithAUnixMode", {{"APPS/run.ppma", "mode", true, kRegular}, kGood},
     {}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}, {"APPS/run.ppma", "mode"}}},
    {"ControlCharacter", {{"APPS/a\x1b[2Jb", "x"}, kGood},
     {{"APPS/a\x1b[2Jb", CardSkip::FatName}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"ColonInAName", {{"APPS/a:b", "x"}, kGood},
     {{"APPS/a:b", CardSkip::FatName}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"NamesDifferingOnlyInCase", {kGood, {"apps/GOOD.PPMA", "twin"}},
     {{"apps/GOOD.PPMA", CardSkip::CaseTwin}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"SameNameTwice", {kGood, {"APPS/good.ppma", "again"}},
     {{"APPS/good.ppma", CardSkip::CaseTwin}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    // On FAT a file "apps" and a folder "APPS" would be one name.
    {"FileNamedAsAFolderInOtherCase", {kGood, {"apps", "file"}},
     {{"apps", CardSkip::CaseTwin}}, {{"APPS", "/"}, {"APPS/good.ppma", "good"}}},
    {"FileInsideAFile", {{"APPS", "file"}, {"apps/x", "x"}},
     {{"apps/x", CardSkip::CaseTwin}}, {{"APPS", "file"}}},
    // In the folder itself: something other than a folder or a plain file
    // where the entry goes is left as it is, and nothing goes through a link.
    {"CardHasAFileWhereAFolderGoes", {kGood, {"top.txt", "top"}},
     {{"APPS/good.ppma", CardSkip::PathBlocked}},
     {{"APPS", "mine"}, {"top.txt", "top"}}, {{"APPS", "mine"}}},
    {"CardHasALinkWhereAFolderGoes", {kGood},
     {{"APPS/good.ppma", CardSkip::PathBlocked}},
     {{"APPS", "-> .."}}, {{"APPS", "-> .."}}},
    {"CardHasALinkWhereAFileGoes", {kGood},
     {{"APPS/good.ppma", CardSkip::PathBlocked}},
     {{"APPS", "/"}, {"APPS/good.ppma", "-> ../../target"}},
     {{"APPS", "/"}, {"APPS/good.ppma", "-> ../../target"}}},
    {"CardHasAFolderWhereAFileGoes", {kGood},
     {{"APPS/good.ppma", CardSkip::PathBlocked}},
     {{"APPS", "/"}, {"APPS/good.ppma", "/"}}, {{"APPS/good.ppma", "/"}}},
};

class CardHostile : public ::testing::TestWithParam<HostileCase> {};

// A skipped entry is not a failure of the run: the outcome still says None, and the refusals
// appear only in the skipped list.
TEST_P(CardHostile, SkipsAndNamesTheEntryAndWritesTheRest)
{
    const HostileCase& c = GetParam();
    if (kOnWindows && std::any_of(c.before.begin(), c.before.end(),
                                  [](const auto& file) { return file.second.rfind("-> ", 0) == 0; }))
        GTEST_SKIP() << "making a symbolic link takes a privilege on Windows";
    Card card;
    WriteZip(card.archive, c.entries);
    Put(card.folder, c.before);
    // Lies beside the card folder, exactly where the link "APPS/good.ppma -> ../../target" leads.
    // With the archive and the card folder it makes up the 3 extra names counted below.
    WriteBytes(card.work.File("target"), "outside");

    const CardOutcome outcome = InstallCard(card.archive, card.folder);

    EXPECT_EQ(outcome.failure, CardFailure::None);
    EXPECT_EQ(outcome.skipped, c.skipped);
    EXPECT_EQ(Tree(card.folder), c.after);
    // Nothing beside the card changed.
    EXPECT_EQ(Tree(card.work.Path()).size(), Tree(card.folder).size() + 3);
    // The count of names would not notice new content in an existing file, so the target of the
    // link is read back as well.
    EXPECT_EQ(ReadBytes(card.work.File("target")), "outside");
}

// GoogleTest wants unique test names of letters and digits, which is why the case names are single
// words without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Entries, CardHostile, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The name rules on their own.

struct NameCase {
    const char* label;
    std::string name;
    // Empty when the name is accepted. The type is the one HostileName's answer is compared with,
    // so the test needs no separate branch for good names.
    std::optional<CardSkip> refused;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// Where several rules could apply, the expected reason fixes which one wins: "\Windows\evil" is
// absolute before it is a bad FAT name, and "APPS/../" is a parent component before anything else.
// "ab:c" is only a FAT name error, as a drive letter is a single letter before the colon. Some
// literals are split, as in "a\x7f" "b", because a hex escape takes every hex digit that follows
// and would swallow the b.
const NameCase kNameCases[] = {
    {"PlainPath", "FREQMAN/AIRPORTS.TXT", std::nullopt},
    {"FolderEntry", "CAPTURES/", std::nullopt},
    {"SpacesAndDotsInside", "APPS/my app.v2.ppma", std::nullopt},
    {"Utf8Accents", "FREQMAN/Caf\xc3\xa9.TXT", std::nullopt},
    {"HiddenNameIsFineOnACard", "APPS/.keep", std::nullopt},
    {"LongestFatName", std::string(255, 'a'), std::nullopt},
    {"FatNameOfSupplementaryCharacters",
     [] {
         // 127 characters of 4 bytes are 508 bytes, so this name passes only if the limit of 255
         // counts UTF-16 units and not UTF-8 bytes.
         std::string s;
         for (int i = 0; i < 127; ++i) s += "\xf0\x9f\x93\xa1";  // 254 UTF-16 units
         return s;
     }(),
     std::nullopt},
    {"TooLongForFat", std::string(256, 'a'), CardSkip::FatName},
    {"TooManySupplementaryCharacters",
     [] {
         // One character more than the accepted case. 128 is far below 255, so the name is refused
         // only if each of these characters counts as two units.
         std::string s;
         for (int i = 0; i < 128; ++i) s += "\xf0\x9f\x93\xa1";  // 256 UTF-16 units
         return s;
     }(),
     CardSkip::FatName},
    {"PastThePathLimit", std::string(2100, 'a') + "/" + std::string(2000, 'b'), CardSkip::FatName},
    {"Empty", "", CardSkip::FatName},
    {"Slash", "/", CardSkip::AbsoluteName},
    {"BackslashAbsolute", "\\Windows\\evil", CardSkip::AbsoluteName},
    {"DriveLetterBackslash", "c:\\evil", CardSkip::AbsoluteName},
    {"ParentOnly", "..", CardSkip::ParentComponent},
    {"ParentAtTheEnd", "APPS/..", CardSkip::ParentComponent},
    {"ParentFolderEntry", "APPS/../", CardSkip::ParentComponent},
    {"DotsThatAreAName", "APPS/...x", std::nullopt},
    {"DotComponent", "APPS/./x", CardSkip::FatName},
    {"EmptyComponent", "APPS//x", CardSkip::FatName},
    {"TrailingDot", "APPS/readme.", CardSkip::FatName},
    {"TrailingSpace", "APPS/readme ", CardSkip::FatName},
    {"FolderWithTrailingDot", "APPS./x", CardSkip::FatName},
    {"Backslash", "APPS\\x", CardSkip::FatName},
    {"LessThan", "a<b", CardSkip::FatName},
    {"GreaterThan", "a>b", CardSkip::FatName},
    {"Colon", "ab:c", CardSkip::FatName},
    {"Quote", "a\"b", CardSkip::FatName},
    {"Pipe", "a|b", CardSkip::FatName},
    {"QuestionMark", "a?b", CardSkip::FatName},
    {"Asterisk", "a*b", CardSkip::FatName},
    {"Newline", "a\nb", CardSkip::FatName},
    {"Delete", "a\x7f" "b", CardSkip::FatName},
    {"C1Control", "a\xc2\x9b" "b", CardSkip::FatName},
    {"InvalidUtf8", "a\xff.txt", CardSkip::FatName},
    {"CutUtf8", "a\xc3", CardSkip::FatName},
    {"OverlongUtf8Slash", "a\xc0\xaf" "b", CardSkip::FatName},
    {"Utf8Surrogate", "a\xed\xa0\x80", CardSkip::FatName},
};

class CardName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CardName, FollowsTheFatRules)
{
    EXPECT_EQ(HostileName(GetParam().name), GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(Names, CardName, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A false answer does not prove that the folder is no FAT card, only that the number does not say
// so.
TEST(CardFileSystem, FatAndExfatAreTheCardKinds)
{
    EXPECT_TRUE(IsFatFamily(0x4d44));      // vfat, msdos
    EXPECT_TRUE(IsFatFamily(0x2011BAB0));  // exfat
    EXPECT_FALSE(IsFatFamily(0xEF53));     // ext4
    EXPECT_FALSE(IsFatFamily(0x01021994)); // tmpfs
    EXPECT_FALSE(IsFatFamily(0x65735546)); // fuse: cannot tell
}

// ---------------------------------------------------------------------------
// The merge.

class CountingObserver : public ProgressObserver {
public:
    void OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) override
    {
        // Each report overwrites the one before it in the same phase, so after the run the entry
        // holds that phase's final figures.
        last[phase] = {done, total};
        // Calling an empty std::function throws, so the condition is tested for being set first.
        // Once it has held, stop remains true whatever later reports say.
        if (stopWhen && stopWhen(phase, done))
            stop = true;
    }
    bool StopRequested() override
    {
        ++stopQuestions;
        return stop;
    }
    // A phase that was never reported has no key. Test for that with count, since operator[] would
    // insert a zero pair.
    std::map<ProgressPhase, std::pair<std::uint64_t, std::uint64_t>> last;
    std::function<bool(ProgressPhase, std::uint64_t)> stopWhen;
    bool stop = false;
    int stopQuestions = 0;
};

// The options keep a pointer to the observer, so the observer has to outlive the InstallCard call
// they are passed to.
CardOptions Watched(ProgressObserver& progress)
{
    CardOptions options;
    options.progress = &progress;
    return options;
}

// Two signs of a rewrite: putting a new file in the old one's place changes the inode, while
// writing into the same file changes the modification time.
struct Stamp {
    decltype(stat::st_ino) inode;  // 0 on Windows
    fs::file_time_type modified;
};

Stamp StampOf(const std::string& path)
{
    struct stat st {};
    // EXPECT and not ASSERT, because the fatal form returns without a value and can't be used in a
    // function that returns one. The zeroed struct gives inode 0 if stat fails.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, fs::last_write_time(path)};
}

bool SameStamp(const Stamp& a, const Stamp& b)
{
    return a.inode == b.inode && a.modified == b.modified;
}

// Five files and two folder entries. Only the files are counted in added, updated and unchanged.
// The names of the APPS files tell how each differs from what the merge test puts on the card
// beforehand.
const std::vector<ZipItem> kRelease = {
    {"APPS/", ""},
    {"APPS/same.ppma", "same content"},
    {"APPS/resized.ppma", "the new, longer content"},
    {"APPS/changed.ppma", "new bytes!!"},
    {"FREQMAN/new.TXT", "f=1"},
    {"CAPTURES/", ""},
    {"EMPTY.TXT", ""},
};

// Covers each fate of a file in one run: new.TXT and EMPTY.TXT are added, resized.ppma and
// changed.ppma updated, same.ppma left unchanged, and the files that only the card has are kept.
// CAPTURES has an entry in the archive, yet its existing content survives.
TEST(CardMerge, WritesNewAndChangedFilesAndTouchesNothingElse)
{
    Card card;
    WriteZip(card.archive, kRelease);
    Put(card.folder, {{"APPS/same.ppma", "same content"},
                      {"APPS/resized.ppma", "old"},
                      {"APPS/changed.ppma", "old bytes!!"},
                      {"APPS/mine.ppma", "the user's own app"},
                      {"SETTINGS/pmem.bin", "settings"},
                      {"CAPTURES/capture.C16", "iq"}});
    // Taken before the install, since afterwards a rewrite with identical content could not be
    // told from the bytes.
    const Stamp same = StampOf(card.folder + "/APPS/same.ppma");
    CountingObserver progress;

    const CardOutcome outcome = InstallCard(card.archive, card.folder, Watched(progress));

    EXPECT_EQ(outcome.failure, CardFailure::None);
    EXPECT_EQ(outcome.added, 2u);
    EXPECT_EQ(outcome.updated, 2u);
    EXPECT_EQ(outcome.unchanged, 1u);
    EXPECT_TRUE(outcome.skipped.empty());
    EXPECT_EQ(Tree(card.folder), (Files{{"APPS", "/"},
                                        {"APPS/same.ppma", "same content"},
                                        {"APPS/resized.ppma", "the new, longer content"},
                                        {"APPS/changed.ppma", "new bytes!!"},
                                        {"APPS/mine.ppma", "the user's own app"},
                                        {"SETTINGS", "/"},
                                        {"SETTINGS/pmem.bin", "settings"},
                                        {"CAPTURES", "/"},
                                        {"CAPTURES/capture.C16", "iq"},
                                        {"FREQMAN", "/"},
                                        {"FREQMAN/new.TXT", "f=1"},
                                        {"EMPTY.TXT", ""}}));
    EXPECT_TRUE(SameStamp(StampOf(card.folder + "/APPS/same.ppma"), same))
        << "a file that held the archive's content was rewritten";
    // The bytes of resized.ppma, changed.ppma and new.TXT. EMPTY.TXT is added too but contributes
    // 0, so the total is 37.
    const std::uint64_t written = 23 + 11 + 3;
    EXPECT_EQ(outcome.bytes_written, written);
    EXPECT_EQ(progress.last[ProgressPhase::CardWrite], std::make_pair(written, written));
    // The same-size files were compared: the unchanged one and the changed one.
    EXPECT_EQ(progress.last[ProgressPhase::CardCompare].second, 12u + 11u);
}

// Names outside ASCII, and outside any one ANSI code page, land as stored.
TEST(CardMerge, NamesOutsideAsciiLandAsStored)
{
    Card card;
    WriteZip(card.archive, {{"FREQMAN/caf\u00e9.txt", "f=1"},
                            {"\u043a\u0430\u0440\u0442\u0430.txt", "map"},
                            {"APPS/\u5730\u56f3.ppma", "app"}});
    // "old" and "app" are both 3 bytes, so the sizes alone don't show that this file needs an
    // update. The name on disk also has to be matched with the archive's, or the file would not be
    // replaced.
    Put(card.folder, {{"APPS/\u5730\u56f3.ppma", "old"}});

    const CardOutcome outcome = InstallCard(card.archive, card.folder);

    EXPECT_EQ(outcome.failure, CardFailure::None);
    EXPECT_TRUE(outcome.skipped.empty());
    EXPECT_EQ(Tree(card.folder), (Files{{"FREQMAN", "/"},
                                        {"FREQMAN/caf\u00e9.txt", "f=1"},
                                        {"\u043a\u0430\u0440\u0442\u0430.txt", "map"},
                                        {"APPS", "/"},
                                        {"APPS/\u5730\u56f3.ppma", "app"}}));
}

// The first run brings the card to the archive's state, so in the second all five files, the empty
// one included, have to be recognised as unchanged.
TEST(CardMerge, ASecondRunWritesNothing)
{
    Card card;
    WriteZip(card.archive, kRelease);
    ASSERT_TRUE(InstallCard(card.archive, card.folder).Succeeded());
    std::map<std::string, Stamp> before;
    // Tree lists folders too, so their stamps are kept as well. A folder's modification time moves
    // when a file is created or removed in it, which would give away a temporary file that was
    // already deleted.
    for (const auto& [name, content] : Tree(card.folder))
        before.emplace(name, StampOf(card.folder + "/" + name));
    CountingObserver progress;

    const CardOutcome again = InstallCard(card.archive, card.folder, Watched(progress));

    EXPECT_EQ(again.failure, CardFailure::None);
    EXPECT_EQ(again.added + again.updated, 0u);
    EXPECT_EQ(again.unchanged, 5u);
    EXPECT_EQ(again.bytes_written, 0u);
    EXPECT_EQ(again.needed, 0u);
    // Nothing to copy: no copy phase is begun that would never end.
    EXPECT_EQ(progress.last.count(ProgressPhase::CardWrite), 0u);
    for (const auto& [name, stamp] : before)
        EXPECT_TRUE(SameStamp(StampOf(card.folder + "/" + name), stamp)) << name;
}

TEST(CardMerge, ADamagedEntryKeepsTheFileOfItsNameAndTheOthersAreWritten)
{
    Card card;
    // The first entry's recorded size says 4 bytes but its data holds 12, so
    // it would inflate past its size: it is stopped there and fails its CRC.
    WriteZip(card.archive, {{"APPS/long.ppma", "twelve bytes"}, {"APPS/b.ppma", "b"}});
    std::string bytes = ReadBytes(card.archive);
    // The size is recorded both in the local header and in the central directory. Both are
    // patched, so the two records agree with each other and only the data contradicts them.
    PatchLe32(bytes, LocalHeaderOffset(bytes, 0) + kLocalUncompressedSize, 4);
    PatchLe32(bytes, CentralRecordOffset(bytes, 0) + kCentralUncompressedSize, 4);
    WriteBytes(card.archive, bytes);
    // Four bytes, the same as the patched size, so the existing file can't be told from the entry
    // by size.
    Put(card.folder, {{"APPS/long.ppma", "mine"}});

    const CardOutcome outcome = InstallCard(card.archive, card.folder);

    EXPECT_EQ(outcome.failure, CardFailure::None);
    EXPECT_EQ(outcome.skipped, (std::vector<CardSkipped>{{"APPS/long.ppma", CardSkip::Damaged}}));
    EXPECT_EQ(Tree(card.folder),
              (Files{{"APPS", "/"}, {"APPS/long.ppma", "mine"}, {"APPS/b.ppma", "b"}}));
}

TEST(CardMerge, AFileTheUserMayNotWriteIsLeftAlone)
{
    Card card;
    WriteZip(card.archive, {{"APPS/a.ppma", "new"}, {"APPS/b.ppma", "b"}});
    Put(card.folder, {{"APPS/a.ppma", "old"}});
    // On POSIX, replacing a file by a rename needs write permission on its folder, not on the
    // file. With the folders open to everyone, only a look at the file's own mode can keep a.ppma
    // from being replaced.
    for (const auto& path : {card.work.Path().string(), card.folder, card.folder + "/APPS"})
        fs::permissions(path, fs::perms::all);
    fs::permissions(card.archive, fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(card.folder + "/APPS/a.ppma", fs::perms::owner_read | fs::perms::others_read);

    // Root is not held back by permission bits, so the install has to run as another user. The
    // outcome is packed into one string, with the failure first and then each skipped name with
    // its reason.
    const auto answer = RunWithoutRootFor([&] {
        const CardOutcome o = InstallCard(card.archive, card.folder);
        std::string text = std::to_string(static_cast<int>(o.failure));
        for (const auto& skipped : o.skipped)
            text += " " + skipped.name + ":" + std::to_string(static_cast<int>(skipped.reason));
        return text;
    });
    if (!answer)
        GTEST_SKIP() << "cannot run as an unprivileged user here";

    EXPECT_EQ(*answer, "0 APPS/a.ppma:" + std::to_string(static_cast<int>(CardSkip::ReadOnlyFile)));
    EXPECT_EQ(ReadBytes(card.folder + "/APPS/a.ppma"), "old");
    EXPECT_EQ(ReadBytes(card.folder + "/APPS/b.ppma"), "b");
}

// ---------------------------------------------------------------------------
// Checks that come before any write.

CardOptions Limited(std::uint64_t entries, std::uint64_t total)
{
    CardOptions options;
    // The entry cap comes first and the byte cap second. The refusal cases tighten one and pass
    // the regular constant for the other, so it is clear which check fired.
    options.limits = {entries, total};
    return options;
}

CardOptions SpaceQueryFails()
{
    CardOptions options;
    options.free_space = [](const std::string&) -> std::optional<CardFreeSpace> {
        // Mimics a system call that failed with an I/O error. The empty optional means the free
        // space is unknown, which is a different refusal from having too little.
        errno = EIO;
        return std::nullopt;
    };
    return options;
}

struct RefusalCase {
    const char* name;
    // Runs after the archive and the folder have been made, so a case can remove or overwrite
    // either of them.
    std::function<void(Card&)> prepare;
    CardOptions options;
    CardFailure failure;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Two entries of 4 and 7 bytes, 11 in all: just over the caps of 1 entry and of 10 bytes in the
// refusal cases. The space cases are worked out from the same sizes.
const std::vector<ZipItem> kSmallRelease = {{"APPS/a.ppma", "aaaa"}, {"APPS/b.ppma", "bbbbbbb"}};

const RefusalCase kRefusals[] = {
    {"FolderMissing", [](Card& c) { fs::remove(c.folder); }, {}, CardFailure::FolderMissing},
    {"FolderIsAFile",
     [](Card& c) {
         fs::remove(c.folder);
         WriteBytes(c.folder, "a file");
     },
     {}, CardFailure::NotADirectory},
    {"ArchiveIsNotZip", [](Card& c) { WriteBytes(c.archive, "<html>not found</html>"); }, {},
     CardFailure::ArchiveUnreadable},
    {"ArchiveMissing", [](Card& c) { fs::remove(c.archive); }, {},
     CardFailure::ArchiveUnreadable},
    {"MoreEntriesThanTheCap", [](Card&) {}, Limited(1, kCardSizeLimit), CardFailure::TooManyEntries},
    {"MoreBytesThanTheCap", [](Card&) {}, Limited(kCardEntryLimit, 10), CardFailure::TooLarge},
    {"FreeSpaceUnknown", [](Card&) {}, SpaceQueryFails(),
     CardFailure::SpaceUnknown},
};

class CardRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CardRefusal, WritesNothing)
{
    const RefusalCase& c = GetParam();
    Card card;
    WriteZip(card.archive, kSmallRelease);
    c.prepare(card);
    // Taken after prepare and over the whole work folder, so it also shows if a missing card
    // folder were created or anything were left beside it.
    const Files before = Tree(card.work.Path());

    const CardOutcome outcome = InstallCard(card.archive, card.folder, c.options);

    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(Tree(card.work.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Checks, CardRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardFolder, AFolderThatMayNotBeWrittenIsRefused)
{
    Card card;
    WriteZip(card.archive, kSmallRelease);
    fs::permissions(card.work.Path(), fs::perms::all);
    // Other users may list and enter the folder but not create anything in it. The work folder and
    // the archive are opened up, so the card folder itself is the only obstacle.
    fs::permissions(card.folder, fs::perms::owner_all | fs::perms::others_read |
                                     fs::perms::others_exec);
    fs::permissions(card.archive, fs::perms::all);
    const auto answer = RunWithoutRootFor([&] {
        const CardOutcome o = InstallCard(card.archive, card.folder);
        return std::to_string(static_cast<int>(o.failure)) + " " + std::to_string(o.error_number);
    });
    if (!answer)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    // The error number is checked with the failure: EACCES has to come through from the refused
    // access.
    EXPECT_EQ(*answer, std::to_string(static_cast<int>(CardFailure::NotWritable)) + " " +
                           std::to_string(EACCES));
    EXPECT_TRUE(Tree(card.folder).empty());
}

TEST(CardFolder, SaysWhetherItIsACardFileSystem)
{
    Card card;
    WriteZip(card.archive, kSmallRelease);
    const CardOutcome outcome = InstallCard(card.archive, card.folder);
    ASSERT_TRUE(outcome.Succeeded());
    // The temporary folder may be on any file system, so the test does not assume which. It asks
    // only that a number was reported and that the fat flag agrees with it.
    EXPECT_NE(outcome.file_system, 0);
    EXPECT_EQ(outcome.fat, IsFatFamily(outcome.file_system));
}

// The space check counts whole blocks of the files that need writing only.
struct SpaceCase {
    const char* name;
    Files before;
    std::uint64_t available;
    std::uint64_t block;
    std::uint64_t needed;
    bool fits;
};

void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.name; }

// Sizes are rounded up to whole blocks: 4 and 7 bytes take one block each and the new APPS folder
// a third, 12288 bytes. With a block of 1 the same sum is 4 + 7 + 1 = 12. In the last case APPS
// exists and a.ppma is unchanged, so only b.ppma's block counts, and 4095 is one byte short of it.
const SpaceCase kSpaceCases[] = {
    // Two files in two 4 KiB blocks, and one for the new folder.
    {"JustFits", {}, 3 * 4096, 4096, 3 * 4096, true},
    {"OneByteShort", {}, 3 * 4096 - 1, 4096, 3 * 4096, false},
    {"BytesWhenBlocksAreUnknown", {}, 12, 1, 12, true},
    {"UnchangedFilesNeedNoSpace",
     {{"APPS/a.ppma", "aaaa"}, {"APPS/b.ppma", "bbbbbbb"}}, 0, 4096, 0, true},
    // A changed file needs room for its new copy beside the old one.
    {"ChangedFileNeedsItsWholeSize",
     {{"APPS/a.ppma", "aaaa"}, {"APPS/b.ppma", "old"}}, 4095, 4096, 4096, false},
};

class CardSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(CardSpace, RefusesBeforeWritingWhatDoesNotFit)
{
    const SpaceCase& c = GetParam();
    Card card;
    WriteZip(card.archive, kSmallRelease);
    Put(card.folder, c.before);
    const Files before = Tree(card.folder);
    CardOptions options;
    // Stands in for the real query, so the result does not depend on the disk the test runs on. It
    // captures the case and the card by reference, and both outlive the call.
    options.free_space = [&](const std::string& folder) -> std::optional<CardFreeSpace> {
        EXPECT_EQ(folder, card.folder);
        return CardFreeSpace{c.available, c.block};
    };

    const CardOutcome outcome = InstallCard(card.archive, card.folder, options);

    // The needed and available figures are expected whether or not the files fit, so they can be
    // reported in both cases.
    EXPECT_EQ(outcome.needed, c.needed);
    EXPECT_EQ(outcome.available, c.available);
    if (c.fits) {
        EXPECT_EQ(outcome.failure, CardFailure::None);
    } else {
        EXPECT_EQ(outcome.failure, CardFailure::NoSpace);
        // The check covers all files together before the first write, so a refusal leaves no
        // partial set behind.
        EXPECT_EQ(Tree(card.folder), before);
    }
}

INSTANTIATE_TEST_SUITE_P(FreeSpace, CardSpace, ::testing::ValuesIn(kSpaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A stop between files.

TEST(CardStop, StopsAfterTheCurrentFileAndLeavesNoTemporaryFile)
{
    Card card;
    const std::string big(300 * 1024, 'x');  // several blocks, so the stop comes mid-file
    WriteZip(card.archive, {{"APPS/a.ppma", big}, {"APPS/b.ppma", "b"}, {"APPS/c.ppma", "c"}});
    CountingObserver progress;
    // A report of 0 bytes does not count, or the stop could be asked for before the first file has
    // any data.
    progress.stopWhen = [](ProgressPhase phase, std::uint64_t done) {
        return phase == ProgressPhase::CardWrite && done > 0;
    };

    const CardOutcome outcome = InstallCard(card.archive, card.folder, Watched(progress));

    // The stop is asked for while a.ppma is being written, yet that file is completed with all its
    // 307200 bytes. The two that follow are not started, which leaves 1 added out of 3 to write.
    EXPECT_EQ(outcome.failure, CardFailure::Interrupted);
    EXPECT_EQ(outcome.added, 1u);
    EXPECT_EQ(outcome.to_write, 3u);
    EXPECT_EQ(Tree(card.folder), (Files{{"APPS", "/"}, {"APPS/a.ppma", big}}));
}

// Each file has the same size as its entry, so there is content to compare. b.ppma differs and
// would be updated if the run went on, so its old content shows that the stop came before any
// write.
TEST(CardStop, AStopWhileComparingWritesNothing)
{
    Card card;
    WriteZip(card.archive, {{"APPS/a.ppma", "same"}, {"APPS/b.ppma", "news"}});
    Put(card.folder, {{"APPS/a.ppma", "same"}, {"APPS/b.ppma", "olds"}});
    CountingObserver progress;
    // Set before the call, so the first time the install asks, the answer is already to stop.
    progress.stop = true;

    const CardOutcome outcome = InstallCard(card.archive, card.folder, Watched(progress));

    EXPECT_EQ(outcome.failure, CardFailure::Interrupted);
    EXPECT_EQ(Tree(card.folder),
              (Files{{"APPS", "/"}, {"APPS/a.ppma", "same"}, {"APPS/b.ppma", "olds"}}));
}

}  // namespace
}  // namespace vantrel::test
