/*
 * Turns a chosen serial device entry into the row value -1 plus that device's key in the name row.
 * Any other value, or a missing name row or choice list, is stored as given.
 */
#include "settings/GpsDeviceRow.h"

#include "settings/ChoiceLists.h"

namespace kestrava::settings {

bool GpsDeviceRow::setValue(std::int32_t v) {
    params::PString* name = nameRow.load();
    const params::LMEnumList* list = choices();
    if (name == nullptr || list == nullptr || v > firstSerialDeviceValue || v <= unknownValue) return PEnum::setValue(v);
    const params::LMEnumType* device = nullptr;
    for (int i = 0; i < list->getCount(); ++i) {
        const params::LMEnumType* e = list->getEntry(i);
        // The loop does not stop at a match, so the last entry holding v is the one used.
        if (e != nullptr && e->value.load() == v) device = e;
    }
    if (device == nullptr) return PEnum::setValue(v);
    const bool nameChanged = name->applyChecked(device->getKey());
    const bool changed = PEnum::setValue(-1);
    // The client that chose the device shows it until told the value that stays.
    if (!changed) markValueChangedAll();
    return changed || nameChanged;
}

}  // namespace kestrava::settings
