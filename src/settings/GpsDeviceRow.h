#pragma once

#include "params/PEnum.h"
#include "params/PString.h"

#include <atomic>

namespace kestrava::settings {

// The GPS device choice. Its serial device entries (see fillGpsDeviceList) are never held: one
// chosen makes the row "Other input" and puts the device's path into the device name row, so
// the settings file keeps its keys and a user picks a receiver without typing its path.
class GpsDeviceRow final : public params::PEnum {
public:
    using PEnum::PEnum;

    // The row a serial device's path goes into; set once while the rows are declared.
    void setNameRow(params::PString* row) { nameRow.store(row); }
    bool setValue(std::int32_t v) override;

private:
    std::atomic<params::PString*> nameRow{nullptr};
};

}  // namespace kestrava::settings
