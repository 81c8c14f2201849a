// Logins and account changes of an instance as a browser makes them: "/objects.js" and "/update"
// through the web routes into the instance's declared settings tree, and a restart of the
// instance from the settings file it saved.
#include "DeclaredInstance.h"
#include "FakeEngineParts.h"
#include "app/EncoderWebInstance.h"
#include "app/ModelCommon.h"
#include "model/InstanceAccounts.h"
#include "model/InstanceTable.h"
#include "model/Model.h"
#include "model/ParSet.h"
#include "model/SettingsText.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "web/ObjectsJsRoute.h"
#include "web/ReplyOutput.h"
#include "web/Router.h"
#include "web/SessionTable.h"
#include "web/UpdateRoute.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

using kestrava::app::EncoderWebInstance;
using kestrava::app::ModelCommon;

using kestrava::model::InstanceTable;
using kestrava::model::Model;
using kestrava::model::ParSet;

namespace {

using namespace kestrava;
using model::MarkedField;

// The digests a browser sends for a password field: SHA-256 of "<user>@~%<password>/3^^" in
// lower-case hex, worked out with sha256sum.
constexpr const char* adminSecret = "f84a68c3858986dcb621590ce732699029c0c5358491a3c22108977b29a34a6d";
constexpr const char* opsPw1 = "70e486a45735e8b2ba3e75c1fa7ab67e0feb8b8b1fe01670aa660dbf3f2ef9af";
constexpr const char* adminWrong = "8a5ad72c9c9a7811be1691bb52414d0b0e9cb77237ff0339a75d78aa60c3b49b";

constexpr std::uint32_t clientA = 0xC0000207;  // 192.0.2.7
constexpr std::uint32_t clientB = 0xC6336401;  // 198.51.100.1

ParamId nth(ParamId first, int n) { return static_cast<ParamId>(first + n); }

// What the browser's protocol sends for one widget.
std::string text(ParamId id, std::string_view value) {
    std::string g = fmt::format("{:X},{}", static_cast<int>(id), value.size());
    for (unsigned char c : value) g += fmt::format(",{}", c);
    return g + "/";
}
std::string flag(ParamId id, bool on) { return fmt::format("{:X},{}/", static_cast<int>(id), on ? 1 : 0); }
std::string choice(ParamId id, int value) { return fmt::format("{:X},{},0/", static_cast<int>(id), value); }
std::string press(ParamId id) { return fmt::format("{:X},1/", static_cast<int>(id)); }

class ByteCollector : public web::ByteSink {
public:
    using ByteSink::send;
    void send(const std::uint8_t* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
    std::vector<std::uint8_t> bytes;
};

// One instance as the program builds it (its whole settings tree declared, the accounts tied to
// it) and the web routes a server plugs in for it.
struct RunningInstance {
    explicit RunningInstance(const std::string& settingsPath) : path(settingsPath) {
        declared.declare();
        model.running = true;
        set->loadSettingsFile(path);
        table.registerModel(0, &model);
        router.plug(web::Router::Route::ObjectsJs, &objects);
        router.plug(web::Router::Route::Update, &update);
    }
    ~RunningInstance() { table.unregisterModel(0); }

    // One request in the fixed-record mode (no waits); the reply's bytes.
    std::vector<std::uint8_t> serve(const std::string& path, std::uint32_t address) {
        ByteCollector sink;
        web::ReplyOutput out(sink);
        out.startConnection(false);
        web::RouteRequest r;
        r.path = path;
        r.fakeMode = true;
        r.reply = &out;
        r.clientAddress = address;
        router.serve(r);
        return sink.bytes;
    }
    // A page opens a session; its first view.
    int openPage(std::uint32_t address) {
        const auto reply = serve("/objects.js", address);
        const std::string script(reply.begin(), reply.end());
        const std::size_t at = script.find("let GUI_INDEX = \"");
        EXPECT_NE(at, std::string::npos);
        const int session = std::stoi(script.substr(at + 17));
        for (int k = 0; k < web::SessionTable::recordCount; ++k) {
            if (sessions.record(k).sessionId == session) {
                pages[sessions.record(k).viewIndex] = session;
                return sessions.record(k).viewIndex;
            }
        }
        ADD_FAILURE() << "no record for session " << session;
        return -1;
    }
    void send(int view, const std::string& body, std::uint32_t address) {
        serve("/update" + std::to_string(pages.at(view)) + "/" + body, address);
    }
    // "Log in" is enabled once both fields hold text, so the page presses it in a later request.
    void logIn(int view, std::string_view user, std::string_view digest, std::uint32_t address) {
        send(view, text(nth(NOSAVEPARAM_USERNAME2_0, view), user) + text(nth(NOSAVEPARAM_PASSWORD2_0, view), digest),
             address);
        send(view, press(nth(NOSAVEPARAM_PASSWORD_LOGIN2_0, view)), address);
    }
    // Whether the page of the view is shown the row: its forced widget comes back with the
    // "shown and visible" flag.
    bool shows(int view, ParamId id) {
        const auto reply = serve(fmt::format("/update{}/{:X}/", pages.at(view), 0x10000 | static_cast<int>(id)), clientA);
        return reply.size() >= 12 && (reply[10] & 1) != 0;
    }
    std::uint32_t rights(int view) const { return set->viewRights(view); }
    bool marked(MarkedField field, int index) const { return common->accounts->rows.errorMark(field, index); }

    std::string path;
    FakeEngine engine;
    test::DeclaredInstance declared{engine.parts()};
    Model& model = declared.model;
    ModelCommon* common = declared.common;
    ParSet*& set = declared.set;
    InstanceTable table;
    web::ServerMutex mutex;
    web::Router router{mutex, table, 0, std::chrono::milliseconds(1000)};
    EncoderWebInstance instance{nullptr, nullptr};
    web::SessionTable sessions;
    std::atomic<bool> stop{false};
    web::ObjectsJsRoute objects{sessions, instance, stop, 0};
    web::UpdateRoute update{sessions, instance};
    std::map<int, std::int32_t> pages;  // first view -> session id
};

struct InstanceLogins : testing::Test {
    test::TempDir dir;
    std::string settingsPath = dir.str() + "/Kestrava_Encoder.ini";

    // The administrator switches the protection on from a page of client A with two accounts:
    // "Admin"/"secret" (all rights) and "ops"/"pw1" (settings only).
    static void protect(RunningInstance& in, int view) {
        const auto account = [](int j, std::string_view user, std::string_view digest, int admin, int settings) {
            return flag(nth(NOSAVEPARAM_PASSWORD_PROTECTIONON_0, j), true) +
                   text(nth(NOSAVEPARAM_PASSWORD_USERNAME_0, j), user) +
                   text(nth(NOSAVEPARAM_PASSWORD_STRING_0, j), digest) +
                   text(nth(NOSAVEPARAM_PASSWORD2_STRING_0, j), digest) +
                   choice(nth(NOSAVEPARAM_PASSWORD_PROTECTION_MASK_ADMIN_0, j), admin) +
                   choice(nth(NOSAVEPARAM_PASSWORD_PROTECTION_MASK_QUICK_0, j), settings);
        };
        // The account list gets a second row (insert at 1), then the rows are filled in.
        in.send(view,
                fmt::format("{:X},2,1,0/", static_cast<int>(PARAM_LISTMANAGER_Login)) +
                    flag(NOSAVEPARAM_PASSWORD_PROTECTIONON_ANY, true) + account(0, "Admin", adminSecret, 3, 3) +
                    account(1, "ops", opsPw1, 0, 3) + text(nth(NOSAVEPARAM_USERNAME2_0, view), "Admin") +
                    text(nth(NOSAVEPARAM_PASSWORD2_0, view), adminSecret) + press(NOSAVEPARAM_PASSWORD_ACTIVATE),
                clientA);
    }
};

TEST_F(InstanceLogins, AppliedAccountsAreSavedProtectedAndLogInAfterARestart) {
    {
        RunningInstance in(settingsPath);
        const int admin = in.openPage(clientA);
        // Without protection every page sees the account rows.
        EXPECT_TRUE(in.shows(admin, nth(NOSAVEPARAM_PASSWORD_USERNAME_0, 1)));
        in.model.settingsChanged = false;
        protect(in, admin);
        EXPECT_EQ(in.rights(admin), 0x407u);
        EXPECT_TRUE(in.model.settingsChanged) << "the applied accounts wait for the autosave";
        // Another page must log in and sees no account rows until then.
        const int other = in.openPage(clientB);
        EXPECT_EQ(in.rights(other), 0x002u);
        EXPECT_FALSE(in.shows(other, nth(NOSAVEPARAM_PASSWORD_USERNAME_0, 1)));
        EXPECT_TRUE(in.set->saveSettingsFile(settingsPath));
    }
    const std::string file = test::fileText(settingsPath);
    model::SectionMap sections;
    model::parseIniText(file, sections);
    const auto& rights = sections.at("User rights");
    EXPECT_EQ(rights.at("Password protection on"), "1");
    EXPECT_EQ(rights.at("Password 0"), adminSecret);
    EXPECT_EQ(rights.at("User name 1"), "ops");
    EXPECT_EQ(rights.at("Password 1"), opsPw1);
    EXPECT_EQ(rights.at("Number of active passwords"), "2");
    for (const auto& [key, value] : rights) EXPECT_NE(key.rfind("New ", 0), 0u) << "a pending row saved: " << key;
    EXPECT_EQ(file.find("secret"), std::string::npos) << "no password in clear";

    RunningInstance restarted(settingsPath);
    const int page = restarted.openPage(clientA);
    EXPECT_EQ(restarted.rights(page), 0x002u);
    EXPECT_FALSE(restarted.shows(page, nth(NOSAVEPARAM_PASSWORD_USERNAME_0, 1)));
    restarted.logIn(page, "Admin", adminSecret, clientA);
    EXPECT_EQ(restarted.rights(page), 0x407u);
    EXPECT_TRUE(restarted.shows(page, nth(NOSAVEPARAM_PASSWORD_USERNAME_0, 1)));
    const int second = restarted.openPage(clientB);
    restarted.logIn(second, "ops", opsPw1, clientB);
    EXPECT_EQ(restarted.rights(second), 0x406u);
    EXPECT_FALSE(restarted.shows(second, nth(NOSAVEPARAM_PASSWORD_USERNAME_0, 1)));
}

TEST_F(InstanceLogins, WrongPasswordsAreRefusedMarkedAndThrottledPerAddress) {
    RunningInstance in(settingsPath);
    protect(in, in.openPage(clientA));
    const int first = in.openPage(clientA);
    in.logIn(first, "Admin", adminWrong, clientA);
    EXPECT_EQ(in.rights(first), 0x002u);
    EXPECT_TRUE(in.marked(MarkedField::loginPassword, first));
    for (int i = 1; i < model::LoginThrottle::freeFailures; ++i) in.logIn(first, "Admin", adminWrong, clientA);
    // Client A must now wait, on every page, even with the right password; client B need not.
    const int second = in.openPage(clientA);
    in.logIn(second, "Admin", adminSecret, clientA);
    EXPECT_EQ(in.rights(second), 0x002u);
    EXPECT_TRUE(in.marked(MarkedField::loginPassword, second));
    const int elsewhere = in.openPage(clientB);
    in.logIn(elsewhere, "Admin", adminSecret, clientB);
    EXPECT_EQ(in.rights(elsewhere), 0x407u);
}

TEST_F(InstanceLogins, APageThatLosesItsSessionIsLoggedOut) {
    RunningInstance in(settingsPath);
    const int admin = in.openPage(clientA);
    protect(in, admin);
    ASSERT_EQ(in.rights(admin), 0x407u);
    // Every record in use: the next page takes over the one named least recently, the admin's.
    for (int k = 1; k < web::SessionTable::recordCount; ++k) in.openPage(clientB);
    EXPECT_EQ(in.openPage(clientB), admin);
    EXPECT_EQ(in.rights(admin), 0x002u);
    EXPECT_FALSE(in.shows(admin, nth(NOSAVEPARAM_PASSWORD_USERNAME_0, 1)));
}

// Loading the settings file again into the running instance keeps the account list as long as
// the file has it: the list rows past it would be emptied, and with them the accounts.
TEST_F(InstanceLogins, LoadingTheSavedFileAgainKeepsEveryAccount) {
    RunningInstance in(settingsPath);
    protect(in, in.openPage(clientA));
    ASSERT_TRUE(in.set->saveSettingsFile(settingsPath));
    in.set->loadSettingsFile(settingsPath);

    const auto* list = dynamic_cast<const params::PListManager*>(in.set->findParam(PARAM_LISTMANAGER_Login));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->current(), 2);
    const auto* user = dynamic_cast<const params::PString*>(in.set->findParam(nth(PARAM_PASSWORD_USERNAME_0, 1)));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->current(), "ops");
    ASSERT_TRUE(in.set->saveSettingsFile(settingsPath));
    model::SectionMap sections;
    model::parseIniText(test::fileText(settingsPath), sections);
    EXPECT_EQ(sections.at("User rights").at("User name 1"), "ops");
    EXPECT_EQ(sections.at("User rights").at("Number of active passwords"), "2");
    const int page = in.openPage(clientB);
    in.logIn(page, "ops", opsPw1, clientB);
    EXPECT_EQ(in.rights(page), 0x406u);
}

}  // namespace
