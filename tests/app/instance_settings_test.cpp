// The instance's settings tree as the program builds it (the whole declaration in the model's
// parameter set, the walks over the instance's fields), driven the way the web server drives it:
// a client's change, then the web instance's after-request hook; the preparation before each
// request; and the settings file at start-up.
#include "DeclaredInstance.h"
#include "FakeEngineParts.h"
#include "app/EncoderWebInstance.h"
#include "app/ModelCommon.h"
#include "gps/GpsClock.h"
#include "gps/GpsNmeaTimeReader.h"
#include "gps/SerialNmeaSource.h"
#include "logging/KestravaStatus.h"
#include "model/Model.h"
#include "model/ParSet.h"
#include "net/Sender.h"
#include "params/PBool.h"
#include "params/PCorvixKoekError.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ids/ParamIdName.h"
#include "settings/ChangePropagation.h"
#include "support/FileText.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kestrava::app::EncoderWebInstance;
using kestrava::app::ModelCommon;

using kestrava::model::Model;
using kestrava::model::ParSet;

using kestrava::logging::GpsSyncStatus;
using kestrava::app::InstanceContext;

namespace {

using namespace kestrava;
using namespace kestrava::params;

struct InstanceSettings : testing::Test {
    InstanceSettings() {
        instance.declare();
        set->applySettingsHook();
        set->propagation()->refreshEnabledStatesOnce();
        model.parametersChanged = false;
    }

    template <typename P>
    P& row(ParamId first, int n = 0) {
        return instance.row<P>(first, n);
    }
    // What the web server does after an "/update" or "/json" request.
    void afterRequest() { web.processClientChanges(model); }

    FakeEngine engine;
    kestrava::test::DeclaredInstance instance{engine.parts()};
    Model& model = instance.model;
    ModelCommon* common = instance.common;
    ParSet*& set = instance.set;
    EncoderWebInstance web{nullptr, nullptr};
};

TEST_F(InstanceSettings, AClientsChangeReachesTheEngineAndTheInstanceOnlyThroughTheHook) {
    InstanceContext& config = *common->config;
    ASSERT_TRUE(row<PEnum>(PARAM_KVRA_Bitrate_V1).applyChecked(384));
    ASSERT_TRUE(row<PDec>(PARAM_WebserverPort).applyChecked(8081));
    ASSERT_TRUE(row<PString>(PARAM_WebServer_Whitelist).applyChecked("10.0.0.0/8"));
    ASSERT_TRUE(row<PBool>(PARAM_WebServer_LowBandwidth).applyChecked(true));
    ASSERT_TRUE(model.parametersChanged);
    EXPECT_EQ(config.engine.bitrate.load(), 320);

    // Without its parameter set the instance keeps the change pending.
    model.parSet = nullptr;
    afterRequest();
    model.parSet = set;
    EXPECT_TRUE(model.parametersChanged);
    EXPECT_EQ(config.engine.bitrate.load(), 320);

    afterRequest();
    EXPECT_FALSE(model.parametersChanged);
    EXPECT_EQ(config.engine.bitrate.load(), 384);
    // 384 kbit/s with 4 recovery packets per 64 is 408 kbit/s: the rate limiter shows what the
    // apply computed, so the last walk ran after it.
    EXPECT_EQ(row<PInt>(PARAM_KVRA_TRPMaxBytesPerSecond).displayOffset(), 408);
    EXPECT_EQ(common->webPort.load(), 8081);
    EXPECT_EQ(common->webWhiteList, "10.0.0.0/8");
    EXPECT_TRUE(common->lowBandwidthMode);

    // A request that changed nothing runs no walk and applies nothing.
    config.engine.bitrate.store(0);
    afterRequest();
    EXPECT_EQ(config.engine.bitrate.load(), 0);
}

TEST_F(InstanceSettings, RowsAreShownAndEnabledByVersionAndKestravaPlus) {
    const struct {
        std::int32_t version;  // value of the "Version" row: 0 is version "1"
        bool plus;
        bool bitrateV0Shown, bitrateShown, plusBitrateShown, plusEnabled, vbrEnabled;
    } cases[] = {
        {0, false, true, false, false, false, false},
        {0, true, true, false, false, false, false},
        {2, true, false, true, false, false, false},
        {3, false, false, true, false, true, false},
        {3, true, false, false, true, true, true},
        {1, false, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("version value " + std::to_string(c.version) + (c.plus ? " with" : " without") + " Plus");
        row<PEnum>(PARAM_KVRA_Version).applyChecked(c.version);
        row<PBool>(PARAM_KVRA_PlusEnabled).applyChecked(c.plus);
        afterRequest();
        EXPECT_EQ(row<PEnum>(PARAM_KVRA_Bitrate_V0).isShown(), c.bitrateV0Shown);
        EXPECT_EQ(row<PEnum>(PARAM_KVRA_Bitrate_V1).isShown(), c.bitrateShown);
        EXPECT_EQ(row<PEnum>(PARAM_KVRA_Bitrate_V4PLUS).isShown(), c.plusBitrateShown);
        EXPECT_EQ(row<PBool>(PARAM_KVRA_PlusEnabled).isEnabled(), c.plusEnabled);
        EXPECT_EQ(row<PBool>(PARAM_KVRA_VariableBitrate).isEnabled(), c.vbrEnabled);
        EXPECT_EQ(common->encoderSettings->codecVersion, c.version);
    }

    // The web interface's own rows follow its switch.
    row<PBool>(PARAM_WebserverEnable).applyChecked(false);
    afterRequest();
    EXPECT_FALSE(row<PDec>(PARAM_WebserverPort).isEnabled());
    EXPECT_FALSE(common->webEnabled);
}

TEST_F(InstanceSettings, EachRequestFindsTheGpsStatusRowsEnabledByTheNmeaLight) {
    GpsSyncStatus status;
    for (const bool nmea : {true, false}) {
        SCOPED_TRACE(nmea ? "NMEA time stamps" : "none");
        status.nmeaTimestamps = nmea ? 1 : 0;
        common->config->log.storeGpsStatus(status);
        web.prepareForRedraw(model, 1);
        EXPECT_EQ(row<PBool>(NOSAVEPARAM_has_nmea_timestamps).current(), nmea);
        for (ParamId id : {NOSAVEPARAM_has_nmea_timestamps_timestamp, NOSAVEPARAM_has_gps_encoderOffset,
                           NOSAVEPARAM_gpsStatus_stamperSampleRate}) {
            EXPECT_EQ(row<PString>(id).isEnabled(), nmea) << getParamIdName(id);
        }
    }
}

TEST_F(InstanceSettings, ASettingsFileReachesTheInstanceAndTheEngine) {
    const std::string path = instance.home.str() + "/settings.ini";
    kestrava::test::writeFile(path, "[Web interface]\nPort=8099\n"
                                    "[Corvix Kestrava Encoder]\nCorvix Kestrava Bitrate V2=384\n"
                                    "Corvix Kestrava Enabled 3=1\nCorvix Kestrava IP 3=192.0.2.7\n"
                                    "Corvix Kestrava Port 3=7003\n");
    engine.drain();
    ASSERT_TRUE(set->loadSettingsFile(path));
    EXPECT_EQ(common->webPort.load(), 8099);
    EXPECT_EQ(common->config->engine.bitrate.load(), 384);
    const auto d = engine.drain();
    ASSERT_EQ(d.opened.size(), 1u);
    EXPECT_EQ(d.opened[0], "192.0.2.7:7003");
    // The load ends with the load walk: the destination's rows show their live values and are
    // marked in use, so the list shows them.
    EXPECT_TRUE(row<PBool>(PARAM_KVRA_Enabled_0, 3).isShown());
    EXPECT_FALSE(model.parametersChanged);
}

// The status messages are what the page's message list shows: those posted before the list exists
// and those posted after, with a message that replaces another taking its entry.
TEST_F(InstanceSettings, StatusMessagesReachThePagesMessageList) {
    auto& ring = common->config->log.statusMessages;
    ring.postStatusText(kestrava::logging::StatusError, "Failed to open NMEA device \"/dev/ttyUSB7\"");
    ASSERT_NE(set->statusDisplay(), nullptr);
    ring.attachDisplay(set->statusDisplay());
    common->status->onInputLevel(true, 1.4069f);

    const auto texts = [&] {
        std::vector<std::string> shown;
        for (const auto& e : row<PCorvixKoekError>(ID_CORVIX_KOEK_ERRORS).entries()) {
            if (e.count > 0) shown.push_back(e.text);
        }
        return shown;
    };
    auto shown = texts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("Failed to open NMEA device \"/dev/ttyUSB7\""), std::string::npos);
    EXPECT_NE(shown[1].find("Input level too high! Measured 140.69%"), std::string::npos) << shown[1];

    common->status->onInputLevel(false, 0.5f);
    shown = texts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("Input level is now OK. Measured 50.00%"), std::string::npos) << shown[1];
}

// A destination address that can never be sent to is refused from a client, and every client is
// sent the address that stays; a well-formed name that may not resolve is taken.
TEST_F(InstanceSettings, ADestinationAddressThatCanNeverBeSentToIsRefused) {
    auto& ip = row<PString>(PARAM_KVRA_IP_0, 4);
    ASSERT_TRUE(ip.setFromTypedText("127.0.0.1", true));
    ip.valueChanged.take(1);
    for (const char* bad : {"999.1.1.1", "127.0.0.1; rm -rf /"}) {
        EXPECT_FALSE(ip.setFromTypedText(bad, true)) << bad;
        EXPECT_EQ(ip.current(), "127.0.0.1");
        EXPECT_TRUE(ip.valueChanged.take(1)) << "the clients are not sent the kept address";
    }
    EXPECT_TRUE(ip.setFromTypedText("abc.def", true));
    EXPECT_EQ(ip.current(), "abc.def");
}

// What the parts post reaches the page's message list as they post it: a GPS device that cannot be
// opened, and a destination whose name does not resolve, named by its row number only (every
// client sees the list; the address stays in the log).
TEST_F(InstanceSettings, AMissingGpsDeviceAndAnUnresolvableNameReachTheMessageList) {
    InstanceContext& config = *common->config;
    ASSERT_NE(set->statusDisplay(), nullptr);
    config.log.statusMessages.attachDisplay(set->statusDisplay());
    const auto shown = [&](std::string_view part) {
        for (const auto& e : row<PCorvixKoekError>(ID_CORVIX_KOEK_ERRORS).entries()) {
            // After the local time the message begins.
            if (e.count > 0 && e.text.find(part) != std::string::npos) return e.text.substr(e.text.find(part));
        }
        return std::string();
    };

    config.engine.gpsDevice = gps::selectNamedDevice;
    config.engine.setText(logging::EngineSettings::TextNmeaDevice, "/no-such-folder-kv/ttyUSB9");
    gps::GpsNmeaTimeReader reader(config.log, config.engine, gps::realGpsClock(), std::make_unique<gps::SerialNmeaSource>(),
                                  false);
    reader.openDevice();
    EXPECT_EQ(shown("Failed to open NMEA device"),
              "Failed to open NMEA device /no-such-folder-kv/ttyUSB9: error #2 (No such file or directory)");

    net::Sender::Options options;
    options.resolver = [](const std::string&, const std::string&) {
        net::ResolveResult r;
        r.errorText = "Name or service not known";
        return r;
    };
    net::Sender sender(&config.log, &config.engine, &config.values, options);
    sender.submitAdd("abc.def", "8854", "", false, 3);
    ASSERT_TRUE(waitUntil([&] { return !shown("Destination 3").empty(); }));
    EXPECT_EQ(shown("Destination 3"), "Destination 3: the address does not resolve (Name or service not known)");
    EXPECT_EQ(shown("abc.def"), "");
}

}  // namespace
