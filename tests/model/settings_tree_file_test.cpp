// The whole settings tree through the settings file: every row the file stores, set away from
// its default, loads back from the saved file to the same value in a fresh tree.
#include "model/Model.h"
#include "model/ParSet.h"
#include "model/SettingsText.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "settings/ChoiceLists.h"
#include "settings/EncoderSettings.h"
#include "settings/EncoderSettingsTree.h"
#include "settings/NetworkInterfaceList.h"
#include "settings/TreeSources.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using kestrava::model::Model;
using kestrava::model::ParSet;

using kestrava::settings::NetworkInterfaceList;

using namespace kestrava;
using params::Param;

namespace {

class TwoInterfaces final : public NetworkInterfaceList {
public:
    std::int32_t networkInterfaceCount() override { return 2; }
    net::NetworkInterface getNetworkInterface(std::int32_t n) override {
        return n == 0 ? net::NetworkInterface{"eth0", "192.168.1.20", "::0", 0}
                      : net::NetworkInterface{"eth1", "10.0.0.7", "::0", 1};
    }
};

// A new instance's whole tree in a settings store, as the program declares it.
struct Tree {
    Model model;
    settings::EncoderSettings settings{192000};
    settings::SoundcardChoices cards;
    settings::InterfaceChoices interfaces;
    ParSet set{model};

    Tree() {
        TwoInterfaces nics;
        settings::fillSoundcardList(cards, {{3, "Line In (ALSA)", "Line In (ALSA)"}, {5, "USB (ALSA)", "USB (ALSA)"}});
        settings::fillInterfaceList(interfaces, nics);
        settings::TreeSources sources;
        sources.settings = &settings;
        sources.programVersion = "1.2.3.4 test";
        sources.soundcards = &cards;
        sources.interfaces = &interfaces;
        set.reportProblem = [](std::string_view) {};
        set.onWarning = [](std::string_view) {};
        for (auto& row : settings::buildEncoderSettings(set, sources)) set.appendParam(std::move(row));
        set.finishDeclaration();
    }

    std::string load(const std::string& text) {
        model::SectionMap sections;
        model::parseIniText(text, sections);
        return set.applySettingsMap(sections) ? "" : "not applied";
    }
    // Section and key of every stored row with its text.
    std::map<std::string, std::string> stored() const {
        std::map<std::string, std::string> out;
        for (const auto& p : set.params()) {
            if (isStored(*p)) out[p->sectionName() + "/" + p->keyName(0)] = p->saveText(0);
        }
        return out;
    }
    static bool isStored(const Param& p) {
        return p.isPersistentInView(-1) && p.isLoadableInView(true, -1) && p.valueCount() >= 1 &&
               !p.keyName(0).empty();
    }
};

// Moves a row off its default with a value of its own kind inside its range: a text with the
// characters the file escapes, another number, another entry of its list. False when the row
// offers no other value.
bool moveOffDefault(Param& p, int n) {
    const std::string before = p.saveText(0);
    if (auto* text = dynamic_cast<params::PString*>(&p)) {
        std::string v = "r" + std::to_string(n) + "\\x=y\nz";
        if (text->getMaxLen() > 0 && static_cast<int>(v.size()) > text->getMaxLen()) {
            v.resize(static_cast<std::size_t>(text->getMaxLen()));
        }
        if (!text->isInRange(v)) v = "r" + std::to_string(n) + ".example";  // rows that take addresses only
        text->setValue(v);
    } else if (auto* flag = dynamic_cast<params::PBool*>(&p)) {
        flag->setValue(!flag->current());
    } else if (auto* number = dynamic_cast<params::PInt*>(&p)) {
        const std::int64_t lo = number->minimum();
        const std::int64_t hi = number->maximum();
        const std::int64_t v = lo + (hi - lo) * 37 / 100;
        number->setValue(v != number->current() ? v : hi);
    } else if (auto* real = dynamic_cast<params::PFloat*>(&p)) {
        const float lo = real->minimum();
        const float hi = real->maximum();
        const float v = lo + (hi - lo) * 0.37f;
        real->setValue(v != real->current() ? v : hi);
    } else if (auto* choice = dynamic_cast<params::PEnum*>(&p)) {
        const params::LMEnumList* list = choice->choices();
        for (int i = 0; list != nullptr && i < list->getCount(); ++i) {
            const std::int32_t v = list->getEntry(i)->value.load();
            if (v != choice->current() && choice->setValue(v) && p.saveText(0) != before) break;
        }
    }
    return p.saveText(0) != before;
}

TEST(SettingsTreeFile, EveryStoredRowLoadsBackFromTheSavedText) {
    Tree original;
    const auto defaults = original.stored();
    std::vector<std::string> unchanged;
    int n = 0;
    for (const auto& p : original.set.params()) {
        if (Tree::isStored(*p) && !moveOffDefault(*p, n++)) unchanged.push_back(p->sectionName() + "/" + p->keyName(0));
    }
    EXPECT_TRUE(unchanged.empty()) << "rows left at their default, e.g. " << unchanged.front();

    test::TempDir dir;
    const std::string path = dir.str() + "/Kestrava_Encoder.ini";
    ASSERT_TRUE(original.set.saveSettingsFile(path));
    Tree reloaded;
    ASSERT_TRUE(reloaded.set.loadSettingsFile(path));
    const auto expected = original.stored();
    const auto actual = reloaded.stored();
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(actual.at(key), value) << key;
        EXPECT_NE(value, defaults.at(key)) << key;
    }
    // And the text is the same when saved again.
    EXPECT_EQ(reloaded.set.buildIniText(), original.set.buildIniText());
}

// Rows of the families the program keeps most: a destination, a committed account, the web port.
TEST(SettingsTreeFile, DestinationAccountAndWebRowsKeepTheirValues) {
    struct Case {
        ParamId id;
        std::string text;
    };
    const std::vector<Case> cases = {
        {static_cast<ParamId>(PARAM_KVRA_Enabled_0 + 7), "1"},
        {static_cast<ParamId>(PARAM_KVRA_IP_0 + 7), "10.0.0.1"},
        {static_cast<ParamId>(PARAM_KVRA_Port_0 + 7), "9001"},
        {static_cast<ParamId>(PARAM_KVRA_Interface_0 + 7), "eth1"},
        {static_cast<ParamId>(PARAM_KVRA_NAME_0 + 7), "Site = \\north\\"},
        {static_cast<ParamId>(PARAM_PASSWORD_USERNAME_0 + 2), "operator"},
        {static_cast<ParamId>(PARAM_PASSWORD_PROTECTIONON_0 + 2), "1"},
        {PARAM_WebserverPort, "8081"},
        {PARAM_WebServer_Whitelist, "10.0.0.0/8,127.0.0.1"},
    };
    Tree original;
    for (const auto& c : cases) {
        Param* p = original.set.findParam(c.id);
        ASSERT_NE(p, nullptr) << c.id;
        ASSERT_TRUE(Tree::isStored(*p)) << c.id;
        ASSERT_TRUE(p->setFromSaveText(0, c.text)) << c.id;
    }
    Tree reloaded;
    ASSERT_EQ(reloaded.load(original.set.buildIniText()), "");
    for (const auto& c : cases) EXPECT_EQ(reloaded.set.findParam(c.id)->saveText(0), c.text) << c.id;
}

}  // namespace
