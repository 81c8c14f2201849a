#pragma once

#include "settings/LiveFields.h"

namespace kestrava::app { class KestravaParameters; }

namespace kestrava::model {
class InstanceAccounts;
}

namespace kestrava::app {

// The live fields of a running instance as the walks over its settings tree see them: the
// web-interface members of the instance, the login state of its account records, and the stream
// key handed to the encoder. The status texts and the two list counts are kept here, as in the
// plain implementation.
class InstanceLiveFields final : public settings::InstanceFields {
public:
    // `values` are the values the rows were declared with.
    InstanceLiveFields(kestrava::app::KestravaParameters& common, const settings::LiveValues& values);

    bool getBool(settings::Field f) const override;
    void setBool(settings::Field f, bool v) override;
    std::int32_t getInt(settings::Field f) const override;
    void setInt(settings::Field f, std::int32_t v) override;
    std::string getText(settings::Field f) const override;
    void setText(settings::Field f, std::string_view v) override;

    bool loggedIn(int slot) const override;

    void setStreamKey(const char* key) override;
    void checkAccountRow(int account) override;
    void clearLoginErrorMark(settings::LoginField field, int slot) override;

private:
    model::InstanceAccounts* accounts() const;

    kestrava::app::KestravaParameters& common;
};

}  // namespace kestrava::app
