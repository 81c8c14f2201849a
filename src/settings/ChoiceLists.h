#pragma once

#include "audio/soundcard/SoundcardEntry.h"
#include "params/LMEnumList.h"
#include "settings/NetworkInterfaceList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava::settings {

// The machine-dependent choices of the settings tree, filled once when an instance's settings
// are built and read-only afterwards.
using SoundcardChoices = params::LMEnum_StaticLengthList<256, 256>;
using InterfaceChoices = params::LMEnum_StaticLengthList<512, 256>;
// The GPS device choices: the fixed table, with this machine's serial devices offered as well.
inline constexpr int serialDeviceLimit = 32;
using GpsDeviceChoices = params::LMEnum_StaticLengthList<17 + serialDeviceLimit, 256>;

// The value of the k-th serial device entry of the GPS device choices (k from 0). Never stored:
// choosing one makes the row "Other input" with the device's path as the device name.
inline constexpr std::int32_t firstSerialDeviceValue = -100;

inline constexpr const char* noSoundcardsText = "No sound cards found";
inline constexpr const char* automaticInterfaceText = "Automatic";

// Both fill functions expect an empty list.

// The input sound cards sorted by label, case-insensitively (ASCII letters only; equal labels
// keep the given order), or the placeholder with value -1 when there are none. Beyond the
// list's capacity the later devices are dropped.
void fillSoundcardList(SoundcardChoices& list, const std::vector<kestrava::audio::soundcard::SoundcardEntry>& devices);

// "Automatic" (value 0), then every adapter with an IPv4 address, keyed and labelled by its
// name. An adapter's value is its IPv4 address (first octet most significant); where that is 0
// (the text does not parse), already taken by an earlier entry or the reserved unknown value, it
// gets the smallest free positive number instead, so every entry's value names one adapter.
void fillInterfaceList(InterfaceChoices& list, kestrava::settings::NetworkInterfaceList& interfaces);

// The paths of the USB and ACM serial devices in `folder` ("/dev" on a real machine):
// ttyUSB* and ttyACM*, sorted by name, at most serialDeviceLimit of them.
std::vector<std::string> serialDevicePaths(const std::string& folder);

// The fixed GPS device table (same keys, values and labels), with one entry per serial device
// path right after "Other input": keyed by the path, labelled with the path and what it is, with
// the values firstSerialDeviceValue, firstSerialDeviceValue - 1, ...
void fillGpsDeviceList(GpsDeviceChoices& list, const std::vector<std::string>& devicePaths);

// The text as a list entry keeps it: control characters (below 0x20 and 0x7f) removed, since
// the settings file is line-based and the page shows labels verbatim.
std::string choiceText(std::string_view text);

// The IPv4 address text as a number, first octet most significant; 0 when it does not parse.
std::uint32_t ipv4Value(std::string_view text);

}  // namespace kestrava::settings
