// A settings file is outside input (hand-edited, copied between machines, cut short by a full
// disk): any bytes must load without a crash, rows the file does not name keep their defaults,
// and the text a save writes loads back to the same values.
#include "model/Model.h"
#include "model/ParSet.h"
#include "model/SettingsText.h"
#include "settings/ChoiceLists.h"
#include "settings/EncoderSettings.h"
#include "settings/EncoderSettingsTree.h"
#include "settings/NetworkInterfaceList.h"
#include "settings/TreeSources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using kestrava::model::Model;
using kestrava::model::ParSet;

using kestrava::settings::NetworkInterfaceList;

using namespace kestrava;
using params::Param;

namespace {

class OneInterface final : public NetworkInterfaceList {
public:
    std::int32_t networkInterfaceCount() override { return 1; }
    net::NetworkInterface getNetworkInterface(std::int32_t n) override { return {"eth0", "192.168.1.20", "::0", n}; }
};

// The choice lists every tree borrows: made once, read-only afterwards.
struct Lists {
    settings::SoundcardChoices cards;
    settings::InterfaceChoices interfaces;
    Lists() {
        OneInterface nic;
        settings::fillSoundcardList(cards, {{3, "Line In (ALSA)", "Line In (ALSA)"}});
        settings::fillInterfaceList(interfaces, nic);
    }
};

// The encoder's whole settings tree in a settings store, as the program declares it.
struct Instance {
    Instance() {
        static const Lists lists;
        set.reportProblem = [](std::string_view) {};
        set.onWarning = [](std::string_view) {};
        settings::TreeSources sources;
        sources.settings = &live;
        sources.programVersion = "1.0.0.0 fuzz";
        sources.soundcards = &lists.cards;
        sources.interfaces = &lists.interfaces;
        for (auto& row : settings::buildEncoderSettings(set, sources)) set.appendParam(std::move(row));
        set.finishDeclaration();
    }
    settings::EncoderSettings live{192000};
    Model model;
    ParSet set{model};
};

std::vector<std::string> texts(const ParSet& set) {
    std::vector<std::string> t;
    for (const auto& p : set.params()) t.push_back(p->saveText(0));
    return t;
}

void load(ParSet& set, std::string_view text) {
    kestrava::model::SectionMap m;
    kestrava::model::parseIniText(text, m);
    if (!set.applySettingsMap(m)) std::abort();
}

// Saving and loading again settles after one round: a file this program wrote loads back to the
// values it was written from. (The first round may still normalise: a float too small for nine
// decimals is written as 0, which then reads as the row's special value.) A text that loads back
// to itself has settled already.
void checkRoundTrip(const std::string& once) {
    Instance first;
    load(first.set, once);
    const std::string second = first.set.buildIniText();
    if (second != once) {
        Instance again;
        load(again.set, second);
        if (again.set.buildIniText() != second) std::abort();
    }
}

// What a fresh instance holds and saves; its file settles too.
struct Defaults {
    std::vector<std::string> texts;
    std::string file;
    Defaults() {
        const Instance fresh;
        texts = ::texts(fresh.set);
        file = fresh.set.buildIniText();
        checkRoundTrip(file);
    }
};

}  // namespace

// Building the whole tree takes most of a run, and most inputs name no row at all: the instance a
// run loads into is kept while loading left it holding and saving what a fresh one does, and built
// anew after a run that changed it. Such a run's file is the defaults' file, whose round trip is
// checked once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    kestrava::model::SectionMap sections;
    kestrava::model::parseIniText(file, sections);
    const kestrava::model::SectionMap named = sections;

    // The file is read in pieces of whatever size the reads give: pieces cut anywhere (also
    // inside a line, or a CR LF) parse to the same sections as the whole text.
    kestrava::model::SectionMap pieced;
    kestrava::model::IniReader reader(pieced);
    const std::size_t step = size == 0 ? 1 : 1 + data[0] % 61;
    for (std::size_t at = 0; at < size; at += step) reader.feed(file.substr(at, step));
    reader.finish();
    if (pieced != sections) std::abort();

    static const Defaults defaults;
    static std::unique_ptr<Instance> loaded;
    if (!loaded) loaded = std::make_unique<Instance>();
    if (!loaded->set.applySettingsMap(sections)) std::abort();
    const std::vector<std::string> after = texts(loaded->set);
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Param& p = *loaded->set.params()[i];
        const auto s = named.find(p.sectionName());
        const bool inFile = s != named.end() && s->second.count(p.keyName(0)) != 0;
        if (!inFile && after[i] != defaults.texts[i]) std::abort();
    }

    const std::string once = loaded->set.buildIniText();
    if (once == defaults.file && after == defaults.texts) return 0;
    loaded.reset();
    checkRoundTrip(once);
    return 0;
}
