/*
 * Builds the fixed choice lists of the settings: bit rates per codec version, variable-rate
 * quality and noise levels, codec versions, access levels, and the time-source device and baud
 * rate. Each getter keeps its rows in a function-local static table and wraps them in a static
 * list, so the first call constructs both and every later call returns the same list object. Each
 * row holds the numeric value, the word stored in settings files and the label shown to users.
 * buildValueTables calls every getter, so all lists are constructed at the point it runs.
 */
#include "settings/ValueTables.h"

#include "codec/BitRateRange.h"

#include <array>
#include <string>
#include <utility>

namespace kestrava::settings {

using params::LMEnum_Compiletime;
using params::LMEnumType_Static;

namespace {

// The rates the codec offers for version 0, keyed by their number; the first is the standard one.
template <std::size_t... I>
std::array<LMEnumType_Static, sizeof...(I)> legacyRateTable(std::index_sequence<I...>) {
    // Only index 0 of the codec's rate array gets the standard mark; every other entry gets the
    // plain unit suffix, so a rate of 360 at index 2 is labelled "360 kbit/s".
    const auto label = [](std::size_t i) {
        return std::to_string(codec::legacyBitRates[i]) + (i == 0 ? " kbit/s (standard)" : " kbit/s");
    };
    // The pack expansion yields one row per index, in array order: the rate as value, its decimal
    // text as the stored word, and the label. The returned array's length equals the sequence
    // length.
    return {LMEnumType_Static(codec::legacyBitRates[I], std::to_string(codec::legacyBitRates[I]), label(I))...};
}

}  // namespace

LMEnum_Compiletime& bitrateV0List() {
    // The index sequence is made from the size of codec::legacyBitRates, so this list grows or
    // shrinks with that array. The table is static so it lives as long as the list built on it.
    static auto table = legacyRateTable(std::make_index_sequence<codec::legacyBitRates.size()>{});
    static LMEnum_Compiletime list{table};
    return list;
}

// The first row carries the "(standard)" mark, as index 0 does in the generated version 0 list;
// the rows from 640 up are labelled as needing version 4+.
LMEnum_Compiletime& bitrateV1List() {
    static LMEnumType_Static table[] = {
        {320, "320", "320 kbit/s (standard)"},
        {340, "340", "340 kbit/s"},
        {360, "360", "360 kbit/s"},
        {384, "384", "384 kbit/s"},
        {400, "400", "400 kbit/s"},
        {448, "448", "448 kbit/s"},
        {512, "512", "512 kbit/s"},
        {576, "576", "576 kbit/s"},
        {640, "640", "640 kbit/s (Version 4+)"},
        {704, "704", "704 kbit/s (Version 4+)"},
        {768, "768", "768 kbit/s (Version 4+)"},
        {800, "800", "800 kbit/s (Version 4+)"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

// Unlike the version 1 list, this one starts below 320 and carries no standard mark; rows run in
// ascending value order, and those below 320 are labelled as requiring decoder support.
LMEnum_Compiletime& bitrateV4PlusList() {
    static LMEnumType_Static table[] = {
        {176, "176", "176 kbit/s (low quality, may exceed ITU-R.1268), requires decoder support"},
        {192, "192", "192 kbit/s (medium quality, may exceed ITU-R.1268), requires decoder support"},
        {224, "224", "224 kbit/s (medium quality, may exceed ITU-R.1268), requires decoder support"},
        {256, "256", "256 kbit/s (may exceed ITU-R.1268), requires decoder support"},
        {288, "288", "288 kbit/s (may exceed ITU-R.1268), requires decoder support"},
        {320, "320", "320 kbit/s (may exceed ITU-R.1268), compatible with non-Kestrava+ decoders"},
        {384, "384", "384 kbit/s, compatible with non-Kestrava+ decoders"},
        {448, "448", "448 kbit/s, compatible with non-Kestrava+ decoders"},
        {512, "512", "512 kbit/s, compatible with non-Kestrava+ decoders"},
        {576, "576", "576 kbit/s, compatible with non-Kestrava+ decoders"},
        {640, "640", "640 kbit/s, compatible with non-Kestrava+ decoders"},
        {704, "704", "704 kbit/s, compatible with non-Kestrava+ decoders"},
        {768, "768", "768 kbit/s, compatible with non-Kestrava+ decoders"},
        {800, "800", "800 kbit/s, compatible with non-Kestrava+ decoders"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

// Value 0 is the entry that follows the main setting instead of naming a rate; the other rows
// repeat the rates of the version 4+ list, from 176 to 800.
LMEnum_Compiletime& vbrQualityList() {
    static LMEnumType_Static table[] = {
        {0, "0", "Follow main"},
        {176, "176", "176 kbit/s (low quality)"},
        {192, "192", "192 kbit/s (medium quality)"},
        {224, "224", "224 kbit/s (medium quality)"},
        {256, "256", "256 kbit/s"},
        {288, "288", "288 kbit/s"},
        {320, "320", "320 kbit/s"},
        {384, "384", "384 kbit/s"},
        {448, "448", "448 kbit/s"},
        {512, "512", "512 kbit/s"},
        {576, "576", "576 kbit/s"},
        {640, "640", "640 kbit/s"},
        {704, "704", "704 kbit/s"},
        {768, "768", "768 kbit/s"},
        {800, "800", "800 kbit/s"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

// Values fall from 256 to 1 as the stored words go from -48 dB to -96 dB, so this list runs in
// descending value order, unlike the rate lists.
LMEnum_Compiletime& vbrBitsList() {
    static LMEnumType_Static table[] = {
        {256, "-48 dB", "-48 dB (8 bits, cassette tape without noise reduction)"},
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
        {1, "-96 dB", "-96 dB (16 bits, CD)"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

// The stored words and labels count from 1 while the values count from 0, so value 3 is stored and
// shown as "4".
LMEnum_Compiletime& versionList() {
    static LMEnumType_Static table[] = {
        {0, "1", "1"},
        {1, "2", "2"},
        {2, "3", "3"},
        {3, "4", "4"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

// The two access-level lists hold the same rows but are separate objects: a translation or a
// label change of one must not reach the other.
LMEnum_Compiletime& quickMaskLevelList() {
    // Values are 0, 1 and 3; no row holds 2.
    static LMEnumType_Static table[] = {
        {0, "No", "Hide"},
        {1, "View", "View"},
        {3, "Edit", "Modify"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

LMEnum_Compiletime& adminMaskLevelList() {
    static LMEnumType_Static table[] = {
        {0, "No", "Hide"},
        {1, "View", "View"},
        {3, "Edit", "Modify"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

// The serial ports keep their stored words ("COM1" ...) and are labelled with the device that
// each opens on this system.
LMEnum_Compiletime& gpsDeviceList() {
    // The two negative values are the entries that are not serial ports, a custom device name and
    // the system clock; every COMn row has value n.
    static LMEnumType_Static table[] = {
        {-1, "Other input", "Custom device name"},
        {1, "COM1", "COM1 (/dev/ttyS0)"},
        {2, "COM2", "COM2 (/dev/ttyS1)"},
        {3, "COM3", "COM3 (/dev/ttyS2)"},
        {4, "COM4", "COM4 (/dev/ttyS3)"},
        {5, "COM5", "COM5 (/dev/ttyS4)"},
        {6, "COM6", "COM6 (/dev/ttyS5)"},
        {7, "COM7", "COM7 (/dev/ttyS6)"},
        {8, "COM8", "COM8 (/dev/ttyS7)"},
        {9, "COM9", "COM9 (/dev/ttyS8)"},
        {10, "COM10", "COM10 (/dev/ttyS9)"},
        {11, "COM11", "COM11 (/dev/ttyS10)"},
        {12, "COM12", "COM12 (/dev/ttyS11)"},
        {13, "COM13", "COM13 (/dev/ttyS12)"},
        {14, "COM14", "COM14 (/dev/ttyS13)"},
        {15, "COM15", "COM15 (/dev/ttyS14)"},
        {-2, "System clock", "Use system clock (must be accurate within 0.5 seconds)"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

// Value, stored word and label are the same number for every baud rate.
LMEnum_Compiletime& gpsBaudrateList() {
    static LMEnumType_Static table[] = {
        {2400, "2400", "2400"},       {4800, "4800", "4800"},       {9600, "9600", "9600"},
        {14400, "14400", "14400"},    {19200, "19200", "19200"},    {38400, "38400", "38400"},
        {56000, "56000", "56000"},    {57600, "57600", "57600"},    {115200, "115200", "115200"},
        {128000, "128000", "128000"}, {256000, "256000", "256000"},
    };
    static LMEnum_Compiletime list{table};
    return list;
}

// Each call only constructs its list the first time; calling this again adds nothing, and the
// order does not matter since no getter calls another.
void buildValueTables() {
    bitrateV0List();
    bitrateV1List();
    bitrateV4PlusList();
    vbrQualityList();
    vbrBitsList();
    versionList();
    quickMaskLevelList();
    adminMaskLevelList();
    gpsDeviceList();
    gpsBaudrateList();
}

}  // namespace kestrava::settings
