/*
 * InstanceFields is the plain LiveFields implementation: it switches on the Field to read or write
 * one member for each field. A field a getter does not handle reads as false, 0 or an empty
 * string, and setters ignore it, so the cases below are the only fields these values support.
 * redrawField re-announces one row to the client views.
 */
#include "settings/LiveFields.h"

#include "params/Param.h"

namespace kestrava::settings {

void redrawField(params::Param& p) {
    p.valueChanged.raise(params::allViewBits & ~params::anyViewBit);
    p.markChanged();
}

bool InstanceFields::getBool(Field f) const {
    switch (f) {
        case Field::WebEnabled: return webEnabled;
        case Field::WebLowBandwidth: return webLowBandwidth;
        case Field::GpsLock: return gpsLockStatus;
        case Field::NmeaData: return nmeaDataStatus;
        default: return false;
    }
}

void InstanceFields::setBool(Field f, bool v) {
    switch (f) {
        case Field::WebEnabled: webEnabled = v; break;
        case Field::WebLowBandwidth: webLowBandwidth = v; break;
        case Field::GpsLock: gpsLockStatus = v; break;
        case Field::NmeaData: nmeaDataStatus = v; break;
        default: break;
    }
}

std::int32_t InstanceFields::getInt(Field f) const {
    switch (f) {
        case Field::WebPort: return webPort;
        case Field::ActiveDestinationCount: return activeDestinationCount;
        case Field::ActiveAccountCount: return activeAccountCount;
        default: return 0;
    }
}

void InstanceFields::setInt(Field f, std::int32_t v) {
    switch (f) {
        case Field::WebPort: webPort = v; break;
        case Field::ActiveDestinationCount: activeDestinationCount = v; break;
        case Field::ActiveAccountCount: activeAccountCount = v; break;
        default: break;
    }
}

std::string InstanceFields::getText(Field f) const {
    switch (f) {
        case Field::ProgramVersion: return programVersion;
        case Field::WebWhiteList: return webWhiteList;
        case Field::NmeaTimestampText: return nmeaTimestampText;
        case Field::GpsEncoderOffsetText: return gpsEncoderOffsetText;
        case Field::GpsStamperSampleRateText: return gpsStamperSampleRateText;
        case Field::AncillaryData: return ancillaryDataText;
        default: return {};
    }
}

// ProgramVersion has a case in getText but none here, so a write to the software version row
// leaves the value unchanged.
void InstanceFields::setText(Field f, std::string_view v) {
    switch (f) {
        case Field::WebWhiteList: webWhiteList = v; break;
        case Field::NmeaTimestampText: nmeaTimestampText = v; break;
        case Field::GpsEncoderOffsetText: gpsEncoderOffsetText = v; break;
        case Field::GpsStamperSampleRateText: gpsStamperSampleRateText = v; break;
        case Field::AncillaryData: ancillaryDataText = v; break;
        default: break;
    }
}

bool InstanceFields::loggedIn(int slot) const {
    // The bounds are checked before test(), because bitset::test throws std::out_of_range for a
    // position past its size. A negative or too large slot reads as logged out.
    return slot >= 0 && slot < loginSlotCount && loggedInSlots.test(static_cast<std::size_t>(slot));
}

// These three actions do nothing in the plain implementation, so a walk that calls them changes no
// state here.
void InstanceFields::setStreamKey(const char*) {}
void InstanceFields::checkAccountRow(int) {}
void InstanceFields::clearLoginErrorMark(LoginField, int) {}

}  // namespace kestrava::settings
