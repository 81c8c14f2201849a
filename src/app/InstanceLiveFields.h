#pragma once

#include "settings/LiveFields.h"

namespace kestrava::app { class KestravaParameters; }

namespace kestrava::model {
class InstanceAccounts;
}

namespace kestrava::app {

// The live fields of a running instance as the walks over its settings tree see them: the
// web-interface members of the instance, its accounts and login slots (once the account rows
// have their records), and the stream key handed to the encoder. The status texts and the
// active destination count are kept here, as in the plain implementation.
class InstanceLiveFields final : public settings::InstanceFields {
public:
    // `sources` are the values the rows were declared with.
    InstanceLiveFields(kestrava::app::KestravaParameters& common, const settings::TreeSources& sources);

    bool getBool(settings::Field f) const override;
    void setBool(settings::Field f, bool v) override;
    std::int32_t getInt(settings::Field f) const override;
    void setInt(settings::Field f, std::int32_t v) override;
    std::string getText(settings::Field f) const override;
    void setText(settings::Field f, std::string_view v) override;

    bool accountBool(settings::AccountField f, int account, settings::Side side) const override;
    void setAccountBool(settings::AccountField f, int account, settings::Side side, bool v) override;
    std::int32_t accountInt(settings::AccountField f, int account, settings::Side side) const override;
    void setAccountInt(settings::AccountField f, int account, settings::Side side, std::int32_t v) override;
    std::string accountText(settings::AccountField f, int account, settings::Side side) const override;
    void setAccountText(settings::AccountField f, int account, settings::Side side, std::string_view v) override;

    std::string loginText(settings::LoginField f, int slot) const override;
    void setLoginText(settings::LoginField f, int slot, std::string_view v) override;
    bool loggedIn(int slot) const override;

    void setStreamKey(const char* key) override;
    void checkAccountRow(int account) override;
    void clearLoginErrorMark(settings::LoginField field, int slot) override;

private:
    model::InstanceAccounts* accounts() const;

    kestrava::app::KestravaParameters& common;
};

}  // namespace kestrava::app
