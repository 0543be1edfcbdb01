/*
 * Tests the punch tool settings and how they are stored. It covers the defaults of a fresh run,
 * the fixed lists of diameter texts each level picks from, the minimum factor and the hole
 * distance text. It also covers the 528-byte settings file of 22 records of 24 bytes, and the
 * table of settings whose defaults, file places, ranges, man page section and usage text must
 * agree with the rest. Settings index i is level 200 - 10·i and lives in record i + 1. The global
 * values sit in record 1 and are repeated in every later record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "punch/punch_settings_file.h"
#include "punch/punch_settings_table.h"
#include "punch/punch_tool_settings.h"
#include "support/test_support.h"

namespace tessarin {
namespace {

// Default diameters rise by 0.2 from 1.0 at level 200 to 5.0 at level 0. That is list position
// 2·i, since the lists step by 0.1. The distance is N·factor = 6 mm.
TEST(PunchToolSettings, DefaultsOfAFreshRun) {
    PunchToolSettings s;
    EXPECT_EQ(s.CellSize(), 6);
    EXPECT_EQ(s.Factor(), 1.0);
    EXPECT_EQ(s.Tolerance(), 0);
    EXPECT_FALSE(s.Negative());
    const char* expected[] = {"1.0", "1.2", "1.4", "1.6", "1.8", "2.0", "2.2", "2.4", "2.6", "2.8", "3.0",
                              "3.2", "3.4", "3.6", "3.8", "4.0", "4.2", "4.4", "4.6", "4.8", "5.0"};
    for (int i = 0; i < kPunchLevelCount; ++i) {
        EXPECT_TRUE(s.Enabled(i));
        EXPECT_EQ(s.Diameter(i), expected[i]) << PunchLevelOfIndex(i);
        EXPECT_EQ(s.ItemIndex(i), 2 * i);
    }
    EXPECT_EQ(DistanceText(s), "Abstand von Loch zu Loch = 6 mm");
}

// Each list runs from 1.0 to 12.0 in steps of 0.1, which is 111 texts. Indices 0 and 1 have only
// those; the others add an empty text at position 111. Lookups need the exact text, so "2", "02.0"
// and " 2.0" match nothing, and neither do values between or beyond the steps.
TEST(PunchToolSettings, DiameterLists) {
    EXPECT_EQ(DiameterListCount(0), 111);
    EXPECT_EQ(DiameterListCount(1), 111);
    EXPECT_EQ(DiameterListCount(2), 112);
    EXPECT_EQ(DiameterListCount(20), 112);
    EXPECT_EQ(DiameterListEntry(5, 0), "1.0");
    EXPECT_EQ(DiameterListEntry(5, 9), "1.9");
    EXPECT_EQ(DiameterListEntry(5, 110), "12.0");
    EXPECT_EQ(DiameterListEntry(10, 111), "");
    EXPECT_THROW(DiameterListEntry(0, 111), std::out_of_range);
    EXPECT_THROW(DiameterListEntry(3, -1), std::out_of_range);
    struct Case { int Level; const char* Text; int Position; };
    for (Case c : {Case{3, "1.0", 0}, {3, "12.0", 110}, {3, "5.5", 45}, {3, "", 111}, {0, "", -1}, {3, "2.35", -1},
                   {3, "2", -1}, {3, "02.0", -1}, {3, "12.1", -1}, {3, "0.9", -1}, {3, " 2.0", -1}, {3, "2.x", -1}})
        EXPECT_EQ(DiameterListIndex(c.Level, c.Text), c.Position) << c.Text;
}

// Factors below 1.0 are raised to 1.0, and others are kept as given.
TEST(PunchToolSettings, FactorKeepsItsMinimum) {
    PunchToolSettings s;
    s.SetFactor(0.5);
    EXPECT_EQ(s.Factor(), 1.0);
    s.SetFactor(2.5);
    EXPECT_EQ(s.Factor(), 2.5);
}

TEST(PunchToolSettings, DistanceTextUsesTheLocaleSeparator) {
    PunchToolSettings s;
    s.SetCellSize(8);
    s.SetFactor(1.5);
    EXPECT_EQ(DistanceText(s), "Abstand von Loch zu Loch = 12 mm");
    s.SetCellSize(7);
    EXPECT_EQ(DistanceText(s, ','), "Abstand von Loch zu Loch = 10,5 mm");
    s.SetFactor(1.1);
    EXPECT_EQ(DistanceText(s), "Abstand von Loch zu Loch = 7.7 mm");
}

// Reads four bytes at an offset in the machine's byte order; memcpy avoids an unaligned read.
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
    uint32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

// A fresh file has record 0 all zeros. Record 1 holds list position 0, the enabled byte 1 at
// offset 4, the negative byte 0 at offset 5, cell size 6 as int32 at offset 8, and factor 1.0 as a
// double at offset 16 whose last two bytes are F0 3F. Every record n repeats bytes 4 to 23 and
// starts with position 2·(n - 1).
TEST(PunchSettingsFile, BytesOfAFreshRun) {
    test::TempDir dir;
    std::string name = dir.File("Punch.hpf");
    SavePunchSettings(PunchToolSettings{}, name);
    ASSERT_EQ(std::filesystem::file_size(name), 528u);
    std::vector<uint8_t> d(528);
    std::ifstream(name, std::ios::binary).read(reinterpret_cast<char*>(d.data()), 528);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(d[size_t(i)], 0) << i;
    const uint8_t record1[24] = {0, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(0, std::memcmp(d.data() + 24, record1, 24));
    for (int n = 1; n <= 21; ++n) {
        EXPECT_EQ(U32(d, size_t(24 * n)), uint32_t(2 * (n - 1))) << n;
        EXPECT_EQ(0, std::memcmp(d.data() + 24 * n + 4, record1 + 4, 20)) << n;
    }
    EXPECT_EQ(U32(d, 24 * 21), 40u);  // "5.0"
    // EncodePunchSettings yields exactly the bytes the saved file holds.
    EXPECT_EQ(EncodePunchSettings(PunchToolSettings{}), d);
}

TEST(PunchSettingsFile, RoundTripOfChangedSettings) {
    test::TempDir dir;
    PunchToolSettings s;
    s.SetEnabled(5, false);   // level 150
    // Position 111 exists only from index 2 on, so level 100 can hold the empty text and load it
    // back as an empty diameter.
    s.SetItemIndex(10, 111);  // level 100: the empty entry
    s.SetDiameter(3, "7.3");
    s.SetNegative(true);
    s.SetCellSize(8);
    s.SetTolerance(-17);
    s.SetFactor(2.5);
    SavePunchSettings(s, dir.File("a.hpf"));
    PunchToolSettings loaded;
    LoadPunchSettings(dir.File("a.hpf"), loaded);
    EXPECT_EQ(loaded, s);
    EXPECT_FALSE(loaded.Enabled(5));
    EXPECT_EQ(loaded.Diameter(10), "");

    // Loading the defaults back restores everything.
    SavePunchSettings(PunchToolSettings{}, dir.File("d.hpf"));
    LoadPunchSettings(dir.File("d.hpf"), loaded);
    EXPECT_EQ(loaded, PunchToolSettings{});
}

// A diameter missing from its level's list is written as that level's default position. "2.35" at
// index 4 becomes 8, which is "1.8". An empty text at index 0, whose list has no empty entry,
// becomes 0, which is "1.0".
TEST(PunchSettingsFile, DiameterInNoListIsStoredAsTheDefault) {
    PunchToolSettings s;
    s.SetDiameter(4, "2.35");  // level 160
    s.SetDiameter(0, "");      // level 200 has no empty entry
    auto data = EncodePunchSettings(s);
    EXPECT_EQ(U32(data, 24 * 5), 8u);
    EXPECT_EQ(U32(data, 24 * 1), 0u);
    PunchToolSettings loaded;
    DecodePunchSettings(data, loaded);
    EXPECT_EQ(loaded.Diameter(4), "1.8");
    EXPECT_EQ(loaded.Diameter(0), "1.0");
}

// The reader takes the globals from record 1 only, and from records 2 to 21 only the list position
// and the enabled byte at offset 4. Record 0, bytes 5 to 23 of later records and bytes past 528
// are all overwritten here, and the result is still the saved settings.
TEST(PunchSettingsFile, ReaderIgnoresRecordZeroAndLaterGlobals) {
    PunchToolSettings s;
    s.SetCellSize(9);
    auto data = EncodePunchSettings(s);
    for (size_t i = 0; i < 24; ++i) data[i] = 0xAB;
    for (int n = 2; n <= 21; ++n)
        for (size_t i = 5; i < 24; ++i) data[size_t(24 * n) + i] = uint8_t(0x11 * n);
    data.resize(600, 0x77);  // bytes past the last record do not matter either
    PunchToolSettings loaded;
    DecodePunchSettings(data, loaded);
    EXPECT_EQ(loaded, s);
}

// Any non-zero flag byte reads as true: 7 for negative, 200 for enabled of index 3. A stored
// factor of 0.5 is raised to the minimum 1.0, as SetFactor does.
TEST(PunchSettingsFile, NonZeroBytesAreTrueAndFactorIsClamped) {
    auto data = EncodePunchSettings(PunchToolSettings{});
    data[24 + 5] = 7;  // Negative
    data[24 * 3 + 4] = 0;
    data[24 * 4 + 4] = 200;
    double half = 0.5;
    std::memcpy(data.data() + 24 + 16, &half, 8);
    PunchToolSettings loaded;
    DecodePunchSettings(data, loaded);
    EXPECT_TRUE(loaded.Negative());
    EXPECT_FALSE(loaded.Enabled(2));
    EXPECT_TRUE(loaded.Enabled(3));
    EXPECT_EQ(loaded.Factor(), 1.0);
}

// A damaged file changes nothing.
TEST(PunchSettingsFile, DamagedFilesLeaveEverySetting) {
    PunchToolSettings base;
    base.SetCellSize(11);
    base.SetEnabled(7, false);
    base.SetDiameter(2, "9.9");
    auto good = EncodePunchSettings(PunchToolSettings{});

    struct Case { const char* Name; std::vector<uint8_t> Data; const char* Message; };
    // Copies the good data and writes a chosen list position at the start of one record.
    auto withIndex = [&](int record, int32_t value) {
        auto d = good;
        std::memcpy(d.data() + 24 * record, &value, 4);
        return d;
    };
    auto nanFactor = good;
    double nan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(nanFactor.data() + 24 + 16, &nan, 8);
    // Record 1 is level 200, which has no empty entry, so 111 is past its end. Record 21 is level
    // 0, whose 112 entries end at 111. Record 11 is level 100.
    std::vector<Case> cases = {
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 527),
         "Punch settings file is too short: 527 bytes instead of 528"},
        {"empty", {}, "Punch settings file is too short: 0 bytes instead of 528"},
        {"level 200 has no empty entry", withIndex(1, 111), "List index out of bounds (111): diameter of level 200"},
        {"level 0 past the end", withIndex(21, 112), "List index out of bounds (112): diameter of level 0"},
        {"negative", withIndex(11, -1), "List index out of bounds (-1): diameter of level 100"},
        {"nan factor", nanFactor, "Punch settings file holds an invalid factor"},
    };
    // Each damaged input must throw and leave every field as it was. This includes fields from
    // records before the failing one, for example records 1 to 20 when record 21 is bad.
    for (const Case& c : cases) {
        PunchToolSettings s = base;
        try {
            DecodePunchSettings(c.Data, s);
            ADD_FAILURE() << c.Name;
        } catch (const EPunchSettingsError& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.Name;
        }
        EXPECT_EQ(s, base) << c.Name;
    }
}

// A missing file fails with a runtime_error, and a 3-byte file with an EPunchSettingsError naming
// the file in quotes and its size. Neither changes the settings, and saving into a folder that
// does not exist also fails.
TEST(PunchSettingsFile, FileErrors) {
    test::TempDir dir;
    PunchToolSettings s;
    EXPECT_THROW(LoadPunchSettings(dir.File("missing.hpf"), s), std::runtime_error);
    { std::ofstream(dir.File("short.hpf")) << "abc"; }
    try {
        LoadPunchSettings(dir.File("short.hpf"), s);
        ADD_FAILURE();
    } catch (const EPunchSettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("short.hpf\" is too short: 3 bytes"), std::string::npos) << e.what();
    }
    EXPECT_EQ(s, PunchToolSettings{});
    EXPECT_THROW(SavePunchSettings(s, dir.File("no/such/folder.hpf")), std::runtime_error);
}

}  // namespace
}  // namespace tessarin

namespace tessarin {

// The table of punch settings: its defaults are the settings of a fresh run, its places in the
// settings file are where the file keeps the values, and a value outside a range is refused by
// name.
TEST(PunchSettingsTable, DefaultsAndFilePlacesAgreeWithTheSettingsAndTheirFile) {
    const PunchToolSettings fresh;
    EXPECT_EQ(PunchDefaults(), fresh);
    // Values differing from every default, including a cell size above 255, so that a field's
    // width and offset are really checked: a one-byte cell field or a wrong offset would not read
    // back 321.
    PunchToolSettings odd;
    odd.SetCellSize(321);
    odd.SetFactor(7.25);
    odd.SetTolerance(-77);
    odd.SetNegative(true);
    const std::vector<uint8_t> data = EncodePunchSettings(odd);
    for (const TPunchSettingInfo& s : PunchSettings()) {
        SCOPED_TRACE(s.Id);
        EXPECT_TRUE(PunchValueValid(s, s.Default));
        EXPECT_EQ(s.Get(fresh), s.Default);
        EXPECT_FALSE(s.Label.empty());
        EXPECT_FALSE(s.Option.empty());
        // File offsets count from the start of record 1, where the globals live.
        const uint8_t* r = data.data() + kPunchRecordSize;
        switch (s.FileType) {
            case TPunchFileType::None: break;
            // Flags are written as 1 or 0 whatever non-zero value they hold.
            case TPunchFileType::Byte: EXPECT_EQ(r[s.FileOffset], s.Get(odd) != 0 ? 1 : 0); break;
            case TPunchFileType::Int32: {
                int32_t v;
                std::memcpy(&v, r + s.FileOffset, 4);
                EXPECT_EQ(v, s.Get(odd));
                break;
            }
            case TPunchFileType::Double: {
                double v;
                std::memcpy(&v, r + s.FileOffset, 8);
                EXPECT_EQ(v, s.Get(odd));
                break;
            }
        }
    }
}

// Each message names the setting and its range. An empty text means the value is accepted,
// including the factor's upper bound of 1000.
TEST(PunchSettingsTable, OutOfRangeValuesAreNamedWithTheirRange) {
    struct Case {
        const char* Id;
        double Value;
        const char* Message;
    };
    const Case cases[] = {
        {"cell", 0, "the cell size 0 is out of range: it must be from 1 to 65535"},
        {"cell", 65536, "the cell size 65536 is out of range: it must be from 1 to 65535"},
        {"factor", 1000.5, "the factor 1000.5 is out of range: it must be from 1 to 1000"},
        {"tolerance", -256, "the tolerance -256 is out of range: it must be from -255 to 255"},
        {"min-bridge", -0.25, "the minimum bridge -0.25 is out of range: it must be from 0 to 1000"},
        {"cell", 6, ""},
        {"factor", 1000, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PunchRangeError(PunchSetting(c.Id), c.Value), c.Message) << c.Id;
    // A whole number setting takes no fraction.
    EXPECT_FALSE(PunchValueValid(PunchSetting("cell"), 6.5));
}

// Saving does not check ranges, so 70000 reaches the file. The checked load refuses it, adds the
// file name in quotes and keeps the old cell size 9.
TEST(PunchSettingsTable, FileValueOutsideItsRangeIsRefusedAndLeavesTheSettings) {
    test::TempDir dir;
    PunchToolSettings far;
    far.SetCellSize(70000);
    const std::string file = dir.File("far.hpf");
    SavePunchSettings(far, file);
    PunchToolSettings kept;
    kept.SetCellSize(9);
    try {
        LoadCheckedPunchSettings(file, kept);
        ADD_FAILURE() << "no error";
    } catch (const EPunchSettingsError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the cell size 70000 is out of range: it must be from 1 to 65535 in \"" + file + "\"");
    }
    EXPECT_EQ(kept.CellSize(), 9);
}

// For the 4000-pixel side, 4000·41.943 = 167,772 mm passes and 4000·42 = 168,000 mm fails.
// LargestExactFactor returns a factor that passes.
TEST(PunchSettingsTable, SheetSizeLimitKeepsTheHundredths) {
    EXPECT_EQ(SheetSizeError(4000, 3000, 41.943), "");
    EXPECT_EQ(SheetSizeError(4000, 3000, 42),
              "4000 x 3000 pixels at 42 mm a pixel make a sheet of 168000 mm; hole positions beyond 167,772 mm lose "
              "their hundredths of a millimetre");
    EXPECT_EQ(SheetSizeError(4000, 3000, LargestExactFactor(4000, 3000)), "");
}

// The man page holds the settings section between two marker lines, and the text between them must
// equal PunchSettingsManSection. The usage text must list each option indented by two spaces.
TEST(PunchSettingsTable, ManPageSectionIsTheTables) {
    const std::string page = test::ReadAll(test::SourceDir() + "/data/tessarin-cli.1");
    const std::string begin = ".\\\" The punch settings: made from the program's table of settings (a test compares).\n";
    const std::string end = ".\\\" End of the punch settings.\n";
    const size_t a = page.find(begin), b = page.find(end);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_EQ(page.substr(a + begin.size(), b - a - begin.size()), PunchSettingsManSection());
    for (const TPunchSettingInfo& s : PunchSettings())
        EXPECT_NE(PunchSettingsUsage().find("  " + s.Option), std::string::npos) << s.Option;
}

}  // namespace tessarin
