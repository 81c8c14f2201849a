#pragma once

#include "settings/RowTable.h"
#include "settings/TreeSources.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrava::params {
class Param;
}

namespace kestrava::settings {

// The two typed fields of a client view's login slot.
enum class LoginField : std::uint8_t { userNameEntry, passwordEntry };

// The live values of an instance that are not in EncoderSettings, as the walks over the settings
// tree read and write them (by their row-table field), the login state the account page follows,
// and the few actions the walks start. The values of the accounts and login slots are not among
// them: they travel between their rows and the instance's account records by one route only, the
// account rows of the model. The instance implements this over its own records; InstanceFields
// below is a plain one.
class LiveFields {
public:
    virtual ~LiveFields() = default;

    virtual bool getBool(Field f) const = 0;
    virtual void setBool(Field f, bool v) = 0;
    virtual std::int32_t getInt(Field f) const = 0;
    virtual void setInt(Field f, std::int32_t v) = 0;
    virtual std::string getText(Field f) const = 0;
    virtual void setText(Field f, std::string_view v) = 0;

    // Read by the visibility and enabled-state walks before every request: must not allocate.
    virtual bool loggedIn(int slot) const = 0;

    // A new stream key reached the live settings: the instance takes it and applies at once.
    virtual void setStreamKey(const char* key) = 0;
    // The pending rows of an account changed: their error marks are evaluated again.
    virtual void checkAccountRow(int account) = 0;
    // The value of a login field changed: its error mark, when set, is cleared and the field
    // redrawn (redrawField).
    virtual void clearLoginErrorMark(LoginField field, int slot) = 0;
};

// Sends a field's state to every client again without telling the walks of a change: views 0 to
// 29 are marked, the flag of view 30 keeps its state.
void redrawField(params::Param& p);

// The values kept as plain members, starting from those the tree's defaults came from, and the
// login state as a plain set of slots (nobody logged in at first).
class InstanceFields : public LiveFields, public LiveValues {
public:
    explicit InstanceFields(const LiveValues& values) : LiveValues(values) {}

    bool getBool(Field f) const override;
    void setBool(Field f, bool v) override;
    std::int32_t getInt(Field f) const override;
    void setInt(Field f, std::int32_t v) override;
    std::string getText(Field f) const override;
    void setText(Field f, std::string_view v) override;
    bool loggedIn(int slot) const override;
    void setStreamKey(const char* key) override;
    void checkAccountRow(int account) override;
    void clearLoginErrorMark(LoginField field, int slot) override;

    std::bitset<loginSlotCount> loggedInSlots;
};

}  // namespace kestrava::settings
