/*
 * Test helper that builds a new instance's encoder settings tree on a made-up machine: the given
 * sound cards and an empty interface list. The constructor fills the choice lists and points
 * sources at the owned settings and lists. A test may change sources and then calls build(), which
 * creates the rows and registers each one in owner. indexOf and row are only useful after build.
 */
#pragma once

#include "params/ParamTable.h"
#include "settings/ChoiceLists.h"
#include "settings/EncoderSettings.h"
#include "settings/EncoderSettingsTree.h"

#include <memory>
#include <vector>

namespace settingstest {

// The interface list of a machine given as a table.
class FixedInterfaces final : public kestrava::settings::NetworkInterfaceList {
public:
    explicit FixedInterfaces(std::vector<kestrava::net::NetworkInterface> list = {}) : list(std::move(list)) {}
    std::int32_t networkInterfaceCount() override { return static_cast<std::int32_t>(list.size()); }
    kestrava::net::NetworkInterface getNetworkInterface(std::int32_t n) override {
        // An index out of range gives a placeholder entry that carries the index asked for.
        if (n < 0 || n >= networkInterfaceCount()) return {"Invalid index", "0.0.0.0", "::0", n};
        return list[static_cast<std::size_t>(n)];
    }

private:
    std::vector<kestrava::net::NetworkInterface> list;
};

// A new instance's settings tree, on a machine with the given sound cards and no adapters
// unless told otherwise. `prepare` may change the sources before the declaration.
struct FactoryTree {
    std::unique_ptr<kestrava::settings::EncoderSettings> settings =
        std::make_unique<kestrava::settings::EncoderSettings>(192000);
    std::unique_ptr<kestrava::settings::SoundcardChoices> cards = std::make_unique<kestrava::settings::SoundcardChoices>();
    std::unique_ptr<kestrava::settings::InterfaceChoices> nics = std::make_unique<kestrava::settings::InterfaceChoices>();
    kestrava::params::ParamTable owner;
    kestrava::settings::TreeSources sources;
    std::vector<std::unique_ptr<kestrava::params::Param>> rows;

    explicit FactoryTree(const std::vector<kestrava::audio::soundcard::SoundcardEntry>& devices = {}) {
        // The interface list is filled from an empty table, so the tree sees no network adapters.
        FixedInterfaces none;
        kestrava::settings::fillSoundcardList(*cards, devices);
        kestrava::settings::fillInterfaceList(*nics, none);
        sources.settings = settings.get();
        sources.programVersion = "1.2.3.4 test";
        sources.soundcards = cards.get();
        sources.interfaces = nics.get();
    }
    FactoryTree& build() {
        // rows owns the parameters and owner holds them by registration, so both stay members and
        // live as long as the tree.
        rows = kestrava::settings::buildEncoderSettings(owner, sources);
        for (auto& p : rows) owner.registerParam(*p);
        return *this;
    }
    // Gives the position in the order buildEncoderSettings returned, or -1 when the id is not
    // there.
    int indexOf(kestrava::ParamId id) const {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->id() == id) return static_cast<int>(i);
        }
        return -1;
    }
    template <typename P = kestrava::params::Param>
    P& row(kestrava::ParamId id) const {
        auto* p = dynamic_cast<P*>(owner.findParam(id));
        // This is reached both when no row has the id and when the row is not of type P.
        if (p == nullptr) throw std::runtime_error("no such row");
        return *p;
    }
};

}  // namespace settingstest
