/*
 * Checks how the settings choice lists for sound cards, network adapters and GPS input devices are
 * filled from what a machine reports, and how rows built on them behave. Each list test fills a
 * fresh list through the matching fill function and reads it back by label, key and value. The
 * labels and keys helpers flatten a list into its entries' texts in list order. Two tests build
 * the factory tree with FactoryTree and work on its rows, one after handing it a GPS list through
 * its sources. FakeDeviceFolder gives the serial-device scan a throwaway folder to read.
 */
#include "FactoryTree.h"

#include "params/PEnum.h"
#include "params/PString.h"
#include "settings/ChoiceLists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

using kestrava::audio::soundcard::SoundcardEntry;

namespace {

using namespace kestrava;
using settingstest::FixedInterfaces;

// Collects each entry's display label in list order, so a whole list can be compared with one
// vector.
std::vector<std::string> labels(const params::LMEnumList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.getCount(); ++i) out.push_back(list.getEntry(i)->getLabel());
    return out;
}

TEST(SoundcardChoices, SortedByLabelIgnoringCaseWithEqualLabelsInDeviceOrder) {
    auto list = std::make_unique<settings::SoundcardChoices>();
    // Labels compare ignoring case, and ties keep input order: "A" (device 2) and "a" (device 3)
    // are equal ignoring case, so device 2 stays first; "ab" follows "a" as the longer text.
    settings::fillSoundcardList(*list, {{1, "b", "kb"}, {2, "A", "kA"}, {3, "a", "ka"}, {4, "ab", "kab"}});
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"A", "a", "ab", "b"}));
    // The value is the device number from the input, not the list position, and the key is the
    // device's key text.
    EXPECT_EQ(list->getEntry(0)->value.load(), 2);
    EXPECT_EQ(list->getEntry(0)->getKey(), "kA");
    EXPECT_TRUE(list->getEntry(0)->selectable.load());
}

TEST(SoundcardChoices, NoDeviceGivesThePlaceholderAndControlCharactersAreDropped) {
    auto empty = std::make_unique<settings::SoundcardChoices>();
    // With no device the list still holds one entry, value -1, so a row built on it has something
    // to show.
    settings::fillSoundcardList(*empty, {});
    ASSERT_EQ(empty->getCount(), 1);
    EXPECT_EQ(empty->getEntry(0)->value.load(), -1);
    EXPECT_EQ(empty->getEntry(0)->getKey(), "No sound cards found");

    auto list = std::make_unique<settings::SoundcardChoices>();
    // Carriage returns, line feeds and tabs are removed with no space put in their place, from
    // label and key alike; the ordinary space in the key stays.
    settings::fillSoundcardList(*list, {{0, "Line\r\nIn\t(x)", "Line\nIn (x)"}});
    EXPECT_EQ(list->getEntry(0)->getLabel(), "LineIn(x)");
    EXPECT_EQ(list->getEntry(0)->getKey(), "LineIn (x)");
}

TEST(SoundcardChoices, SurplusDevicesAreDropped) {
    std::vector<SoundcardEntry> many;
    // All labels "card 1000" to "card 1299" have the same length, so sorting keeps input order and
    // entry 255 is the 256th card.
    for (int i = 0; i < 300; ++i) many.push_back({i, "card " + std::to_string(1000 + i), "k"});
    auto list = std::make_unique<settings::SoundcardChoices>();
    settings::fillSoundcardList(*list, many);
    EXPECT_EQ(list->getCount(), 256);
    EXPECT_EQ(list->getEntry(255)->getLabel(), "card 1255");
}

TEST(InterfaceChoices, AutomaticFirstThenAdaptersWithIpv4AndDistinctValues) {
    FixedInterfaces machine({
        {"eth0", "192.168.1.2", "fe80::1", 2},
        {"v6only", "", "fe80::2", 3},
        {"bad\naddr", "not an address", "", 4},
        {"eth0:copy", "192.168.1.2", "", 5},
        {"zero", "0.0.0.0", "", 6},
    });
    auto list = std::make_unique<settings::InterfaceChoices>();
    settings::fillInterfaceList(*list, machine);
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"Automatic", "eth0", "badaddr", "eth0:copy", "zero"}));
    EXPECT_EQ(list->getEntry(0)->value.load(), 0);
    // Read as unsigned, eth0's value is its IPv4 address as a number: 192·2^24 + 168·2^16 + 1·2^8
    // + 2 = 3232235778.
    EXPECT_EQ(static_cast<std::uint32_t>(list->getEntry(1)->value.load()), 3232235778u);
    std::set<std::int32_t> values;
    for (int i = 0; i < list->getCount(); ++i) values.insert(list->getEntry(i)->value.load());
    // eth0 and eth0:copy share an address yet get different values.
    EXPECT_EQ(values.size(), 5u) << "every entry's value names one adapter";
    EXPECT_EQ(values.count(params::PEnum::unknownValue), 0u);
}

TEST(InterfaceChoices, FullListStopsAt512Entries) {
    std::vector<net::NetworkInterface> many;
    for (int i = 0; i < 600; ++i) many.push_back({"if" + std::to_string(i), "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), "", i});
    FixedInterfaces machine(many);
    auto list = std::make_unique<settings::InterfaceChoices>();
    settings::fillInterfaceList(*list, machine);
    EXPECT_EQ(list->getCount(), 512);
    // Entry 0 is "Automatic", so the 512 entries are it plus the first 511 adapters, if0 to if510.
    EXPECT_EQ(list->getEntry(511)->getKey(), "if510");
}

TEST(InterfaceChoices, DestinationRowsAcceptValuesOutsideTheList) {
    settingstest::FactoryTree t;
    t.build();
    auto& nic = t.row<params::PEnum>(static_cast<ParamId>(PARAM_KVRA_Interface_0 + 3));
    // 12345 names no entry in the list, yet the row takes and keeps it instead of refusing it.
    EXPECT_TRUE(nic.setValue(12345));
    EXPECT_EQ(nic.current(), 12345);
}

// A folder standing in for /dev, removed again at the end of the test.
struct FakeDeviceFolder {
    // The process id and a per-object count keep folders of parallel runs and of several objects
    // in one run apart.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kv-dev-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    explicit FakeDeviceFolder(const std::vector<std::string>& names) {
        std::filesystem::create_directories(path);
        for (const std::string& n : names) std::ofstream(path / n).put('\n');
    }
    ~FakeDeviceFolder() { std::filesystem::remove_all(path); }
    std::string text() const { return path.string(); }
    static inline int counter = 0;
};

std::vector<std::string> keys(const params::LMEnumList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.getCount(); ++i) out.push_back(list.getEntry(i)->getKey());
    return out;
}

TEST(GpsDeviceChoices, OfferTheMachinesUsbAndAcmSerialDevicesAfterOtherInput) {
    const FakeDeviceFolder dev({"ttyUSB1", "ttyS0", "ttyACM0", "ttyUSB0", "console", "ttyAMA0"});
    // Of the six names only ttyACM* and ttyUSB* are kept, as full paths in name order; ttyS0,
    // ttyAMA0 and console are not offered.
    const std::vector<std::string> paths = settings::serialDevicePaths(dev.text());
    const std::string d = dev.text();
    EXPECT_EQ(paths, (std::vector<std::string>{d + "/ttyACM0", d + "/ttyUSB0", d + "/ttyUSB1"}));
    EXPECT_TRUE(settings::serialDevicePaths(d + "/missing").empty());

    auto list = std::make_unique<settings::GpsDeviceChoices>();
    settings::fillGpsDeviceList(*list, paths);
    std::vector<std::string> expected{"Other input", d + "/ttyACM0", d + "/ttyUSB0", d + "/ttyUSB1"};
    // COM1 to COM15 follow the scanned devices, then "System clock".
    for (int n = 1; n <= 15; ++n) expected.push_back("COM" + std::to_string(n));
    expected.push_back("System clock");
    EXPECT_EQ(keys(*list), expected);
    EXPECT_EQ(list->getEntry(2)->getLabel(), d + "/ttyUSB0 (USB serial device)");
    // The second scanned device, at index 2, holds firstSerialDeviceValue - 1.
    EXPECT_EQ(list->getEntry(2)->value.load(), settings::firstSerialDeviceValue - 1);
    // COM ports keep small fixed values, COM1 being 1, and their labels name the serial device
    // behind them.
    EXPECT_EQ(list->getEntry(4)->getLabel(), "COM1 (/dev/ttyS0)");
    EXPECT_EQ(list->getEntry(4)->value.load(), 1);
    // Index 19 = 1 + 3 scanned + 15 COM ports is "System clock", at -2.
    EXPECT_EQ(list->getEntry(19)->value.load(), -2);
}

TEST(GpsDeviceChoices, ChoosingASerialDeviceStoresOtherInputWithItsPath) {
    settingstest::FactoryTree t;
    auto list = std::make_unique<settings::GpsDeviceChoices>();
    // The paths keep the order given, unsorted, so value firstSerialDeviceValue - 1 is the second
    // one, "/fake/ttyACM3".
    settings::fillGpsDeviceList(*list, {"/fake/ttyUSB0", "/fake/ttyACM3"});
    // Set before build so the tree's GPS rows are built on this list.
    t.sources.gpsDevices = list.get();
    t.build();
    auto& device = t.row<params::PEnum>(PARAM_KVRA_GpsNmeaDeviceSelection);
    auto& name = t.row<params::PString>(PARAM_KVRA_GpsNmeaDeviceName);
    // Starts from COM3, so choosing a scanned device is a real change of the stored value.
    device.setValue(3);
    // As a client chooses (the list offers it), and as "/json" names it by its key.
    EXPECT_TRUE(device.applyChecked(settings::firstSerialDeviceValue - 1));
    // A scanned device is not stored as its own value: the row holds -1 ("Other input") and its
    // path goes into the name row.
    EXPECT_EQ(device.current(), -1);
    EXPECT_EQ(name.current(), "/fake/ttyACM3");
    EXPECT_EQ(device.saveText(0), "Other input");
    EXPECT_TRUE(device.setFromSaveText(0, "/fake/ttyUSB0"));
    EXPECT_EQ(device.current(), -1);
    EXPECT_EQ(name.current(), "/fake/ttyUSB0");
    // Already "Other input": the name alone changes, and every client is sent the value that stays.
    device.valueChanged.take(0);
    EXPECT_TRUE(device.applyChecked(settings::firstSerialDeviceValue - 1));
    EXPECT_EQ(name.current(), "/fake/ttyACM3");
    EXPECT_TRUE(device.valueChanged.take(0));
    // The fixed entries keep their meaning.
    EXPECT_TRUE(device.applyChecked(-2));
    EXPECT_EQ(device.saveText(0), "System clock");
}

}  // namespace
