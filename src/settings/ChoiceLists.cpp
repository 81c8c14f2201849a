/*
 * Builds the machine-dependent choice lists of the settings tree (sound cards, network interfaces
 * and serial GPS devices) and the text helpers they share. Every key and label passes through
 * choiceText, and each list grows through insertAt on a fixed-capacity list.
 */
#include "settings/ChoiceLists.h"

#include "params/PEnum.h"
#include "settings/ValueTables.h"

#include <arpa/inet.h>

#include <algorithm>
#include <filesystem>
#include <set>

using kestrava::settings::NetworkInterfaceList;

using kestrava::audio::soundcard::SoundcardEntry;

namespace kestrava::settings {

namespace {

// Only A to Z are folded; bytes outside ASCII pass through unchanged.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Unsigned byte order; a prefix is the smaller text.
bool greaterBytes(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x > y;
    }
    return a.size() > b.size();
}

}  // namespace

std::string choiceText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) out.push_back(c);
    }
    return out;
}

std::uint32_t ipv4Value(std::string_view text) {
    // Text longer than 65 characters is cut before parsing; a dotted IPv4 address never needs that
    // many.
    const std::string s(text.substr(0, std::min<std::size_t>(text.size(), 65)));
    in_addr address{};
    if (inet_pton(AF_INET, s.c_str(), &address) != 1) return 0;
    return ntohl(address.s_addr);
}

std::vector<std::string> serialDevicePaths(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // An iteration error ends the scan and keeps the names found so far; a folder that cannot be
    // opened gives an empty result.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Sorting happens before the cut, so the names kept are the lowest in byte order.
    if (names.size() > static_cast<std::size_t>(serialDeviceLimit)) names.resize(serialDeviceLimit);
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(choiceText(folder + "/" + name));
    return paths;
}

void fillGpsDeviceList(GpsDeviceChoices& list, const std::vector<std::string>& devicePaths) {
    const params::LMEnumList& table = gpsDeviceList();
    for (int i = 0; i < table.getCount(); ++i) {
        const params::LMEnumType& e = *table.getEntry(i);
        list.insertAt(list.getCount(), e.value.load(), e.getKey(), e.getLabel(), e.level.load(), e.selectable.load());
        // Only the entry with value -1 gets the device entries inserted right after it.
        if (e.value.load() != -1) continue;
        // Right after "Other input", which they fill in.
        std::int32_t value = firstSerialDeviceValue;
        for (const std::string& path : devicePaths) {
            // The loop stops after serialDeviceLimit entries: with a limit of 32 the values run
            // -100, -101 and so on down to -131.
            if (value <= firstSerialDeviceValue - serialDeviceLimit) break;
            list.insertAt(list.getCount(), value--, path, path + " (USB serial device)", 0, true);
        }
    }
}

void fillSoundcardList(SoundcardChoices& list, const std::vector<SoundcardEntry>& devices) {
    if (devices.empty()) {
        list.insertAt(0, -1, noSoundcardsText, noSoundcardsText, 0, false);
        return;
    }
    for (const SoundcardEntry& d : devices) {
        const std::string label = choiceText(d.displayName);
        const std::string key = choiceText(d.name);
        const std::string lowered = lowerAscii(label);
        // The new entry goes before the first entry whose lowered label is strictly greater, so
        // equal labels land after earlier ones. For example, with "Alpha" and "Delta" already in
        // the list, "beta" goes to position 1.
        int position = list.getCount();
        for (int i = 0; i < list.getCount(); ++i) {
            if (greaterBytes(lowerAscii(list.getEntry(i)->getLabel()), lowered)) {
                position = i;
                break;
            }
        }
        list.insertAt(position, d.deviceIndex, key, label, 0, true);
    }
}

void fillInterfaceList(InterfaceChoices& list, NetworkInterfaceList& interfaces) {
    list.insertAt(0, 0, automaticInterfaceText, automaticInterfaceText, 0, true);
    // 0 and the unknown value count as taken from the start, so no adapter can be given either of
    // them.
    std::set<std::int32_t> taken{0, params::PEnum::unknownValue};
    std::int32_t nextFree = 1;
    const std::int32_t n = interfaces.networkInterfaceCount();
    for (std::int32_t i = 0; i < n; ++i) {
        const net::NetworkInterface adapter = interfaces.getNetworkInterface(i);
        if (adapter.ipv4Address.empty()) continue;
        // After the cast, addresses whose first octet is 128 or more become negative values.
        auto value = static_cast<std::int32_t>(ipv4Value(adapter.ipv4Address));
        if (taken.count(value) != 0) {
            while (taken.count(nextFree) != 0) ++nextFree;
            value = nextFree;
        }
        const std::string name = choiceText(adapter.name);
        // A failed insert ends the walk; a value is marked taken only after its insert succeeds.
        if (!list.insertAt(list.getCount(), value, name, name, 0, true)) break;
        taken.insert(value);
    }
}

}  // namespace kestrava::settings
