/*
 * Links the password button to the rows: hashPassword copies the typed text into the settings
 * buffer, then runs a StreamPasswordAction whose callbacks write the key into the key row and
 * empty the password row.
 */
#include "model/StreamKeyRows.h"

#include "model/StreamPasswordAction.h"
#include "params/PString.h"
#include "settings/EncoderSettings.h"
#include "settings/TreeSources.h"

#include <algorithm>
#include <cstring>


namespace kestrava::model {

StreamKeyRows::StreamKeyRows(params::ParamTable& table_, settings::EncoderSettings& settings_,
                             kestrava::logging::InstanceLog& log_, kestrava::logging::EngineSettings& engine_)
    : table(table_), settings(settings_), log(log_), engine(engine_),
      action(params::ButtonFunction::withoutArgument([this] { hashPassword(); })) {}

void StreamKeyRows::fillSources(settings::TreeSources& sources) const { sources.hashStreamPassword = &action; }

bool StreamKeyRows::hashPassword() {
    auto* passwordRow = dynamic_cast<params::PString*>(table.findParam(NOSAVEPARAM_KVRA_Password));
    auto* keyRow = dynamic_cast<params::PString*>(table.findParam(PARAM_KVRA_Key));
    if (passwordRow != nullptr) {
        const std::string typed = passwordRow->current();
        // Cut to the buffer size minus one so the NUL always fits; without the password row the
        // buffer keeps its earlier text.
        const std::size_t n = std::min(typed.size(), sizeof settings.newStreamPassword - 1);
        std::memcpy(settings.newStreamPassword, typed.data(), n);
        settings.newStreamPassword[n] = '\0';
    }
    // applySettings and onSettingsPending are copied as they are at this moment, so they must be
    // set before the button is pressed.
    StreamPasswordAction run{
        settings,
        log,
        engine,
        applySettings,
        [keyRow](const std::string& key) {
            if (keyRow != nullptr) keyRow->setValue(key);
        },
        [passwordRow] {
            if (passwordRow != nullptr) passwordRow->setValue("");
        },
        onSettingsPending,
    };
    return run.run();
}

}  // namespace kestrava::model
