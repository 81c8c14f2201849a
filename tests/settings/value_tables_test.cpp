/*
 * Checks the fixed value tables the settings use: how many entries each list holds and what
 * sampled entries contain, the label buffer size of static entries, how enum rows save and load
 * those tables' keys, and the section name table. expectEntries compares a whole list in order.
 * Each load and save case builds its own FactoryTree, so no value carries from one case into the
 * next.
 */
#include "FactoryTree.h"

#include "params/PEnum.h"
#include "params/ids/ParamIdName.h"
#include "settings/SectionNames.h"
#include "settings/ValueTables.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrava;
using namespace kestrava::params;
using settingstest::FactoryTree;

// One expected entry: the stored value, the key a save writes, and the label shown.
struct Entry {
    std::int32_t value;
    const char* key;
    const char* label;
};

void expectEntries(const LMEnumList& list, std::initializer_list<Entry> want) {
    // The count is asserted first so that getEntry(i) below never reads past a list shorter than
    // expected; SCOPED_TRACE names the failing index.
    ASSERT_EQ(list.getCount(), static_cast<int>(want.size()));
    int i = 0;
    for (const Entry& e : want) {
        SCOPED_TRACE(i);
        const LMEnumType* got = list.getEntry(i++);
        EXPECT_EQ(got->value.load(), e.value);
        EXPECT_EQ(got->getKey(), e.key);
        EXPECT_EQ(got->getLabel(), e.label);
    }
}

TEST(ValueTables, SizesAndSampledEntries) {
    EXPECT_EQ(settings::bitrateV0List().getCount(), 5);
    EXPECT_EQ(settings::bitrateV1List().getCount(), 12);
    EXPECT_EQ(settings::bitrateV4PlusList().getCount(), 14);
    EXPECT_EQ(settings::vbrQualityList().getCount(), 15);
    EXPECT_EQ(settings::vbrBitsList().getCount(), 17);
    EXPECT_EQ(settings::gpsDeviceList().getCount(), 17);
    EXPECT_EQ(settings::gpsBaudrateList().getCount(), 11);
    // Each key is one above its stored value: the stored 0 saves as "1".
    expectEntries(settings::versionList(), {{0, "1", "1"}, {1, "2", "2"}, {2, "3", "3"}, {3, "4", "4"}});
    // Version 0 codes these rates only (its level tables exist for no others).
    expectEntries(settings::bitrateV0List(), {{320, "320", "320 kbit/s (standard)"},
                                              {340, "340", "340 kbit/s"},
                                              {360, "360", "360 kbit/s"},
                                              {384, "384", "384 kbit/s"},
                                              {400, "400", "400 kbit/s"}});
    // The noise step in 16-bit steps: 2^(16 - n) at n bits, the levels between as listed.
    expectEntries(settings::vbrBitsList(),
                  {{256, "-48 dB", "-48 dB (8 bits, cassette tape without noise reduction)"},
                   {192, "-51 dB", "-51 dB"},
                   {128, "-54 dB", "-54 dB (9 bits)"},
                   {96, "-57 dB", "-57 dB"},
                   {80, "-58 dB", "-58 dB (cassette tape with Dolby B noise reduction)"},
                   {64, "-60 dB", "-60 dB (10 bits, LP)"},
                   {48, "-63 dB", "-63 dB (cassette tape with Dolby C noise reduction)"},
                   {32, "-66 dB", "-66 dB (11 bits)"},
                   {24, "-69 dB", "-69 dB"},
                   {16, "-72 dB", "-72 dB (12 bits)"},
                   {12, "-75 dB", "-75 dB"},
                   {8, "-78 dB", "-78 dB (13 bits)"},
                   {6, "-81 dB", "-81 dB"},
                   {4, "-84 dB", "-84 dB (14 bits)"},
                   {3, "-86 dB", "-86 dB"},
                   {2, "-90 dB", "-90 dB (15 bits)"},
                   {1, "-96 dB", "-96 dB (16 bits, CD)"}});
    // The stored values skip 2, so "Edit" is stored as 3; the key and the label differ for 0 and
    // 3.
    expectEntries(settings::adminMaskLevelList(), {{0, "No", "Hide"}, {1, "View", "View"}, {3, "Edit", "Modify"}});
    expectEntries(settings::quickMaskLevelList(), {{0, "No", "Hide"}, {1, "View", "View"}, {3, "Edit", "Modify"}});
    // Both lists hold equal entries but must be separate objects.
    EXPECT_NE(&settings::adminMaskLevelList(), &settings::quickMaskLevelList());

    // Entry 0 (-1) and entry 16 (-2) sit around the serial ports, which take entries 1 to 15.
    const LMEnumList& gps = settings::gpsDeviceList();
    EXPECT_EQ(gps.getEntry(0)->value.load(), -1);
    EXPECT_EQ(gps.getEntry(0)->getKey(), "Other input");
    EXPECT_EQ(gps.getEntry(15)->getKey(), "COM15");
    // The serial ports keep their stored words and name the device each opens.
    EXPECT_EQ(gps.getEntry(1)->getLabel(), "COM1 (/dev/ttyS0)");
    // Each label names the device one below the port number: COM15 opens /dev/ttyS14.
    EXPECT_EQ(gps.getEntry(15)->getLabel(), "COM15 (/dev/ttyS14)");
    EXPECT_EQ(gps.getEntry(16)->value.load(), -2);
    EXPECT_EQ(gps.getEntry(16)->getLabel(), "Use system clock (must be accurate within 0.5 seconds)");
    const LMEnumList& plus = settings::bitrateV4PlusList();
    EXPECT_EQ(plus.getEntry(0)->getLabel(),
              "176 kbit/s (low quality, may exceed ITU-R.1268), requires decoder support");
    // Entry 13 is the last of the 14 entries.
    EXPECT_EQ(plus.getEntry(13)->value.load(), 800);
    EXPECT_EQ(settings::bitrateV1List().getEntry(8)->getLabel(), "640 kbit/s (Version 4+)");
    EXPECT_EQ(settings::vbrBitsList().getEntry(16)->getKey(), "-96 dB");
    EXPECT_EQ(settings::gpsBaudrateList().getEntry(10)->value.load(), 256000);
}

TEST(ValueTables, DisplayBufferFollowsTheLabelLength) {
    // Both entries must be LMEnumType_Static; the ASSERT_NE checks stop the test before a failed
    // cast is dereferenced.
    const auto* clock = dynamic_cast<const LMEnumType_Static*>(settings::gpsDeviceList().getEntry(16));
    const auto* plus512 = dynamic_cast<const LMEnumType_Static*>(settings::bitrateV4PlusList().getEntry(8));
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(plus512, nullptr);
    // These labels get 128, and a 100-character label gets 200, so the buffer grows with longer
    // labels.
    EXPECT_EQ(clock->labelCapacity(), 128);
    EXPECT_EQ(plus512->labelCapacity(), 128);
    EXPECT_EQ(LMEnumType_Static(1, "k", std::string(100, 'x')).labelCapacity(), 200);
}

// One load and save case for a single enum row.
struct SavedText {
    ParamId id;
    std::int32_t before;   // a listed value the row holds before the load
    const char* fileText;
    std::int32_t loaded;   // value after loading the text
    const char* saved;     // text the next save writes
};

// A row saves the key of its entry. Loading picks the entry whose key matches exactly once a
// trailing blank is dropped. Text that matches no key sets the row's default, not the value it
// held before: with 256 held, "-58 DB" gives 32, which saves as "-66 dB", and "COM16" gives -1,
// "Other input".
TEST(ValueTables, RowsSaveKeysAndLoadOnlyListedKeys) {
    const SavedText cases[] = {
        {PARAM_KVRA_Version, 1, "4", 3, "4"},
        {PARAM_KVRA_Version, 2, "1", 0, "1"},
        {PARAM_KVRA_VariableBitrateBits, 256, "-58 dB", 80, "-58 dB"},
        {PARAM_KVRA_VariableBitrateBits, 256, "-58 dB ", 80, "-58 dB"},  // trailing blank removed
        {PARAM_KVRA_VariableBitrateBits, 256, "-58 DB", 32, "-66 dB"},   // other case: the default
        {PARAM_KVRA_Bitrate_V0, 400, "330", 320, "320"},                 // not listed: the default
        {PARAM_KVRA_VariableBitrateQuality, 800, "0", 0, "0"},
        {PARAM_KVRA_GpsNmeaDeviceSelection, 3, "System clock", -2, "System clock"},
        {PARAM_KVRA_GpsNmeaDeviceSelection, 3, "COM16", -1, "Other input"},
    };
    for (const SavedText& c : cases) {
        SCOPED_TRACE(std::string(getParamIdName(c.id)) + " <- " + c.fileText);
        FactoryTree t;
        t.build();
        auto& row = t.row<PEnum>(c.id);
        // `before` must be a listed value, so that a load that fails can be seen to reset the row
        // rather than keep it.
        ASSERT_TRUE(row.setValue(c.before));
        row.setFromSaveText(0, c.fileText);
        EXPECT_EQ(row.current(), c.loaded);
        EXPECT_EQ(row.saveText(0), c.saved);
    }
}

// Entries in range have a count of 1. Entries out of range have a count of 0: the table holds 88,
// so 88 and -1 fall outside it.
TEST(SectionNames, TheEntriesThisProgramUses) {
    struct Case {
        int entry;
        const char* name;
    };
    for (const Case c : {Case{0, "User rights"}, Case{4, "Web interface"}, Case{10, "Input sound card"},
                         Case{14, "Corvix Kestrava Encoder"}, Case{86, "Preset info"}}) {
        const NamePair& n = settings::sectionName(c.entry);
        EXPECT_EQ(n.count, 1);
        EXPECT_EQ(n.name, c.name);
        EXPECT_TRUE(n.alternative.empty());
    }
    EXPECT_EQ(settings::sectionNames().size(), 88u);
    EXPECT_EQ(settings::sectionName(88).count, 0);
    EXPECT_EQ(settings::sectionName(-1).count, 0);
}

}  // namespace
