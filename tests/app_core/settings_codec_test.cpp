/*
 * Tests the favorite.ini record codec and its file handling. EncodeSettings lays out a
 * SettingsRecord's fourteen fields in a fixed order, with its texts stored as CP949 bytes behind a
 * 16-bit count. DecodeSettings reads them back one field at a time into a record the caller
 * supplies and reports how many fields it read. LoadSettings and SaveSettings carry that record to
 * and from disk, and WriteFileAtomically's file modes are checked under several umasks. Tests that
 * touch disk work inside a TempFolder, and ScopedUmask puts the process umask back afterwards.
 */
#include "app_core/settings_codec.h"

#include "system/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fav {
namespace {

// Narrows each int to char, so a value above 127 such as 0xFF lands as that raw byte in the
// string.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Reads in binary mode, so the file's bytes, CR and NUL included, compare exactly against an
// encoding.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// mkdtemp replaces the XXXXXX with a unique name and creates the folder, which is why the pattern
// lives in a writable std::string.
class TempFolder final {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "favini-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Removes the folder together with everything a test left in it.
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A boolean takes two bytes, 0xFFFF for true and 0 for false. Numbers are stored low byte first,
// as the MainWidth bytes against its noted value show. Each text is a two-byte count followed by
// its bytes. With both texts empty the record is 8+4+2+2+2+16+2+4 = 40 bytes, which is
// kSettingsBytesWithoutTexts. WindowAlpha defaults to 255.
TEST(EncodeSettings, DefaultsAreFortyBytesInStorageOrder) {
    SettingsRecord s;
    s.AutoRun = true;
    s.LoginTray = true;
    s.AutoLogoutTime = 10;
    s.MainWidth = 4500.0f;  // 0x458CA000
    s.MainWindowState = 2;
    const std::string expected = Bytes({
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,  // AutoRun AlwaysTop ExitTray LoginTray
        0x0A, 0x00, 0x00, 0x00,                          // AutoLogoutTime
        0x00, 0x00,                                      // DefaultUrl: 0 bytes
        0x00, 0x00,                                      // UseAutoLogin
        0x00, 0x00,                                      // SavedId: 0 bytes
        0x00, 0xA0, 0x8C, 0x45,                          // MainWidth
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // MainHeight MainTop
        0x00, 0x00, 0x00, 0x00,                          // MainLeft
        0x02, 0x00,                                      // MainWindowState
        0xFF, 0x00, 0x00, 0x00,                          // WindowAlpha
    });
    EXPECT_EQ(EncodeSettings(s), expected);
    EXPECT_EQ(expected.size(), kSettingsBytesWithoutTexts);
}

// Offsets 0 to 15 hold the four flags, AutoLogoutTime, the empty DefaultUrl count and
// UseAutoLogin. The SavedId count therefore sits at 16 and 17, and the five letters follow at 18,
// giving 40 + 5 bytes.
TEST(EncodeSettings, FiveLetterSavedIdGivesFortyFiveBytesWithItsCountAtSixteen) {
    SettingsRecord s;
    s.SavedId = "alice";
    const std::string bytes = EncodeSettings(s);
    ASSERT_EQ(bytes.size(), 45u);
    EXPECT_EQ(bytes.substr(16, 2), Bytes({0x05, 0x00}));
    EXPECT_EQ(bytes.substr(18, 5), "alice");
}

// In memory the record holds UTF-8, but on disk the text is CP949. The three UTF-8 bytes of the
// syllable become two, and the count at offset 12 holds the CP949 length. Decoding converts the
// text back to the same UTF-8.
TEST(EncodeSettings, KoreanDefaultAddressIsStoredInCp949) {
    SettingsRecord s;
    s.DefaultUrl = "http://가.kr";  // 가 is B0 A1 in CP949
    const std::string bytes = EncodeSettings(s);
    const std::string url = "http://" + Bytes({0xB0, 0xA1}) + ".kr";
    ASSERT_EQ(bytes.size(), kSettingsBytesWithoutTexts + url.size());
    EXPECT_EQ(bytes.substr(12, 2), Bytes({static_cast<int>(url.size()), 0x00}));
    EXPECT_EQ(bytes.substr(14, url.size()), url);

    SettingsRecord back;
    EXPECT_TRUE(DecodeSettings(bytes, back).complete);
    EXPECT_EQ(back.DefaultUrl, "http://가.kr");
}

// 80000 bytes cannot fit in a 16-bit count, and 65535 would split a two-byte character. The
// encoder therefore stops at 65534 bytes, which is 32767 whole syllables. These decode to 32767
// three-byte UTF-8 sequences. WindowAlpha still reads back as 200, so the fields after the cut
// text stay aligned.
TEST(EncodeSettings, TextBeyondTheCountIsCutBetweenCharacters) {
    SettingsRecord s;
    for (int i = 0; i < 40000; ++i)
        s.DefaultUrl += "가";  // 80 000 CP949 bytes, more than a 16-bit count holds
    s.WindowAlpha = 200;
    const std::string bytes = EncodeSettings(s);
    EXPECT_EQ(bytes.substr(12, 2), Bytes({0xFE, 0xFF}));  // 65 534: whole characters only
    SettingsRecord back;
    ASSERT_TRUE(DecodeSettings(bytes, back).complete);
    EXPECT_EQ(back.DefaultUrl.size(), 32767u * 3);  // UTF-8 syllables of 3 bytes
    EXPECT_EQ(back.WindowAlpha, 200);
}

// Every field is set away from its default, including a negative AutoLogoutTime and a SavedId
// whose CP949 size differs from its UTF-8 size. A round trip that dropped or swapped any field
// would therefore show up.
SettingsRecord Sample() {
    SettingsRecord s;
    s.AutoRun = true;
    s.AlwaysTop = true;
    s.ExitTray = true;
    s.LoginTray = true;
    s.AutoLogoutTime = -5;
    s.DefaultUrl = "http://www.example.com/";
    s.UseAutoLogin = true;
    s.SavedId = "홍길동";
    s.MainWidth = 6000;
    s.MainHeight = 7500;
    s.MainTop = 150;
    s.MainLeft = 300;
    s.MainWindowState = 2;
    s.WindowAlpha = 180;
    return s;
}

TEST(DecodeSettings, WholeRecordRoundTrips) {
    const SettingsRecord original = Sample();
    SettingsRecord back;
    const SettingsDecodeResult result = DecodeSettings(EncodeSettings(original), back);
    EXPECT_TRUE(result.complete);
    // All fourteen stored fields are counted.
    EXPECT_EQ(result.fieldsRead, 14u);
    EXPECT_EQ(back, original);
}

// Every prefix of a good file: the fields it holds whole are read, the rest
// keep their defaults, and the opacity is never left at 0.
TEST(DecodeSettings, ShortFileLeavesLaterFieldsAtTheirDefaults) {
    const SettingsRecord original = Sample();
    const std::string full = EncodeSettings(original);
    const std::size_t l1 = original.DefaultUrl.size();
    // The offsets use the stored CP949 size of SavedId, not the size of its UTF-8 text in the
    // record.
    const std::size_t l2 = std::string("\xC8\xAB\xB1\xE6\xB5\xBF").size();  // 홍길동 in CP949
    ASSERT_EQ(full.size(), kSettingsBytesWithoutTexts + l1 + l2);
    // The end offset of each field in storage order.
    const std::size_t ends[] = {2,
                                4,
                                6,
                                8,
                                12,
                                14 + l1,
                                16 + l1,
                                18 + l1 + l2,
                                22 + l1 + l2,
                                26 + l1 + l2,
                                30 + l1 + l2,
                                34 + l1 + l2,
                                36 + l1 + l2,
                                40 + l1 + l2};
    // Tries each prefix length from 0 up to the whole record. A field cut short is not read, and
    // complete holds only for the full length.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        SettingsRecord back;
        const SettingsDecodeResult result = DecodeSettings(full.substr(0, length), back);
        std::size_t expectedFields = 0;
        // Counts the end offsets within the prefix. For example, length 13 passes 2, 4, 6, 8 and
        // 12 and stops at 14 + l1, expecting 5 fields.
        while (expectedFields < std::size(ends) && ends[expectedFields] <= length)
            ++expectedFields;
        SCOPED_TRACE("length " + std::to_string(length));
        EXPECT_EQ(result.fieldsRead, expectedFields);
        EXPECT_EQ(result.complete, length == full.size());
        EXPECT_EQ(back.AutoRun, expectedFields >= 1);
        EXPECT_EQ(back.AutoLogoutTime, expectedFields >= 5 ? -5 : 0);
        EXPECT_EQ(back.DefaultUrl, expectedFields >= 6 ? original.DefaultUrl : "");
        EXPECT_EQ(back.SavedId, expectedFields >= 8 ? original.SavedId : "");
        EXPECT_EQ(back.MainLeft, expectedFields >= 12 ? 300.0f : 0.0f);
        // WindowAlpha keeps its default of 255 until all four of its own bytes are present.
        EXPECT_EQ(back.WindowAlpha, expectedFields >= 14 ? 180 : 255);
    }
}

// Decoding stops at the first field it cannot read whole. That field and every later one keep
// whatever the caller put there, as the preset "kept" shows. A count of 0xFFFF over one byte, and
// a count cut after its first byte, both stop at field 6 with 5 fields read.
TEST(DecodeSettings, DamagedBytesAreReadWithoutHarm) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t fieldsRead;
    };
    const Case cases[] = {
        {"text count past the end", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 'a'}),
         5},
        {"count byte cut in half", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x05}), 5},
        {"empty file", "", 0},
        {"one odd byte", Bytes({0x7F}), 0},
    };
    for (const Case& c : cases) {
        SettingsRecord back;
        back.DefaultUrl = "kept";
        const SettingsDecodeResult result = DecodeSettings(c.bytes, back);
        EXPECT_EQ(result.fieldsRead, c.fieldsRead) << c.name;
        EXPECT_EQ(back.DefaultUrl, "kept") << c.name;
        EXPECT_EQ(back.WindowAlpha, 255) << c.name;
    }
}

TEST(DecodeSettings, StoredValuesAreReadAsTheFormatMeansThem) {
    SettingsRecord zeroAlpha;
    zeroAlpha.WindowAlpha = 0;
    SettingsRecord back;
    DecodeSettings(EncodeSettings(zeroAlpha), back);
    // A stored opacity of 0 must not come back as 0.
    EXPECT_EQ(back.WindowAlpha, 255) << "an opacity of 0 reads as opaque";

    // Any non-zero 16-bit value is True, as the format's readers always took it.
    std::string bytes = EncodeSettings(SettingsRecord{});
    // Offset 2 is the low byte of AlwaysTop. The value 0x0001 is neither of the two values the
    // encoder writes.
    bytes[2] = 1;
    SettingsRecord flags;
    DecodeSettings(bytes, flags);
    EXPECT_TRUE(flags.AlwaysTop);

    // Text bytes that are no CP949 still give a text.
    std::string broken = EncodeSettings(SettingsRecord{});
    // Replaces the empty SavedId count at 16 and 17 with a count of 2 followed by two 0xFF bytes.
    // Every later field shifts by two, so the record still decodes as complete.
    broken.replace(16, 2, Bytes({0x02, 0x00, 0xFF, 0xFF}));
    SettingsRecord replaced;
    EXPECT_TRUE(DecodeSettings(broken, replaced).complete);
    EXPECT_FALSE(replaced.SavedId.empty());
}

// A missing file is created with zero length and the load counts as ok. Zero bytes decode as zero
// fields, so every default stays, WindowAlpha's 255 included.
TEST(SettingsFile, MissingFileIsCreatedEmptyAndGivesDefaults) {
    TempFolder folder;
    const auto file = folder.path() / "favorite.ini";
    SettingsRecord s;
    EXPECT_TRUE(LoadSettings(file, s).ok);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(s, SettingsRecord{});
    EXPECT_EQ(s.WindowAlpha, 255);
}

// The old 500-byte file is longer than the new record. Any leftover tail would make the file
// differ from the encoding, and the single folder entry shows no temporary file is left beside it.
TEST(SettingsFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const auto file = folder.path() / "favorite.ini";
    {
        std::ofstream old(file, std::ios::binary);
        old << std::string(500, 'x');  // longer than the new record
    }
    const SettingsRecord original = Sample();
    ASSERT_TRUE(SaveSettings(file, original).ok);
    EXPECT_EQ(ReadFile(file), EncodeSettings(original));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);

    SettingsRecord back;
    EXPECT_TRUE(LoadSettings(file, back).ok);
    EXPECT_EQ(back, original);
}

// Saving into a missing folder fails with a message naming the path. A directory standing where
// the file belongs makes both save and load fail. The failed load leaves s equal to Sample().
TEST(SettingsFile, FailuresAreReportedAndLeaveTheRecord) {
    TempFolder folder;
    SettingsRecord s = Sample();
    const auto nowhere = folder.path() / "missing-folder" / "favorite.ini";
    const SettingsFileResult saved = SaveSettings(nowhere, s);
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("missing-folder"), std::string::npos);

    const auto aFolder = folder.path() / "favorite.ini";
    std::filesystem::create_directory(aFolder);
    EXPECT_FALSE(SaveSettings(aFolder, s).ok);
    EXPECT_FALSE(LoadSettings(aFolder, s).ok);
    EXPECT_EQ(s, Sample());
}

// The umask for one test, put back afterwards.
class ScopedUmask final {
public:
    // umask returns the previous mask, which the destructor restores. Copying is deleted so that
    // mask is restored only once.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// Masks with 07777 so the permission bits and the setuid, setgid and sticky bits are compared. A
// failed stat gives 0, which no expected mode equals.
mode_t ModeOf(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// favorite.ini holds the remembered id, which opens every stored password:
// no other user may read it, whatever the umask, whoever made it before.
TEST(SettingsFile, OnlyItsOwnerMayReadIt) {
    // Mask 0 would leave a plain new file open to all. Both the file created by the first load and
    // the file after a save must be 0600. Modes loosened by chmod are tightened again by load and
    // save alike.
    for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        TempFolder folder;
        const auto file = folder.path() / "favorite.ini";
        SettingsRecord s;

        ASSERT_TRUE(LoadSettings(file, s).ok);  // the first start creates it
        EXPECT_EQ(ModeOf(file), 0600u);
        ASSERT_TRUE(SaveSettings(file, Sample()).ok);
        EXPECT_EQ(ModeOf(file), 0600u);

        // An earlier version's file, readable to all.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        ASSERT_TRUE(LoadSettings(file, s).ok);
        EXPECT_EQ(ModeOf(file), 0600u);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        ASSERT_TRUE(SaveSettings(file, Sample()).ok);
        EXPECT_EQ(ModeOf(file), 0600u);
    }
}

// Files the user exports are the user's: they keep the umask's mode.
TEST(WriteFileAtomically, ASharedFileFollowsTheUmaskAPrivateOneNever) {
    // With kSharedFileMode the umask narrows the mode, for example mask 002 gives 0664 and 077
    // gives 0600. With kPrivateFileMode the result is 0600 under every mask listed.
    const struct {
        mode_t mask;
        mode_t mode;
        mode_t expected;
    } cases[] = {
        {022, kSharedFileMode, 0644},  {002, kSharedFileMode, 0664}, {077, kSharedFileMode, 0600},
        {022, kPrivateFileMode, 0600}, {0, kPrivateFileMode, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mask) + " " + std::to_string(c.mode));
        ScopedUmask umask(c.mask);
        TempFolder folder;
        const auto file = folder.path() / "out.html";
        // An empty string means the write succeeded.
        ASSERT_EQ(WriteFileAtomically(file, "text", c.mode), "");
        EXPECT_EQ(ModeOf(file), c.expected);
    }
}

}  // namespace
}  // namespace fav
