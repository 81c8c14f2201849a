// "/json" through the router, against a small parameter set: the reply in each connection mode,
// the entry of every kind, what a request may change, and that every reply is valid JSON.
#include "FakeInstance.h"
#include "RequestMode.h"
#include "ScriptedSource.h"
#include "audio/OldSamples.h"
#include "model/InstanceTable.h"
#include "model/Model.h"
#include "params/LMEnumList.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PCorvixKoekError.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/PWave.h"
#include "web/JsonRoute.h"
#include "web/Router.h"
#include "web/SessionTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

using kestrava::model::InstanceTable;
using kestrava::model::Model;

namespace {

using namespace kestrava::params;
using kestrava::audio::OldSamples;
using kestrava::ParamId;
using kestrava::web::ReplyOutput;
using kestrava::web::Router;
using kestrava::web::RouteRequest;

using Mode = webtest::RequestMode;

// Every plain "/json" reply starts with exactly these bytes; ask() checks this prefix and strips
// it before handing the rest to the JSON parser.
const std::string jsonOkHeader =
    "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n";

// Turns a plain number into a ParamId, so the fixture's parameters (100 to 109) match the ids
// written as strings in the request bodies.
ParamId id(int n) { return static_cast<ParamId>(n); }

// Serves paths straight through Router::serve with only the Json route plugged, against a
// FakeInstance holding one parameter of each kind, so no socket or server thread is involved.
class JsonRoutes : public testing::Test {
protected:
    // The model is registered at index 0 before anything is served, and TearDown removes it again.
    void SetUp() override {
        table.registerModel(0, &model);
        router.plug(Router::Route::Json, &json);
        // The keys "OFF", "ON" and "On" differ only in case, and the labels differ from the keys;
        // later steps use this to show that a request matches by key, with case counting, and
        // never by label.
        choices.add(0, "OFF", "Off");
        choices.add(1, "ON", "On");
        choices.add(2, "On", "Both");
        const ShortKey k("K");
        const NamePair n("N");
        // The quotes in this text make every reply for id 100 show JSON escaping.
        flag = &instance.add(std::make_unique<PBool>(instance.owner, 4, id(100), false, 0, k, n, n, "Flag \"q\""));
        number = &instance.add(
            std::make_unique<PInt>(instance.owner, 4, id(101), 6, -1000, 1000, 1000, 0, k, n, n, "Count", "%d"));
        level = &instance.add(std::make_unique<PFloat>(instance.owner, 4, id(102), 1, 0.0f, 2000.0f, 2000.0f, 5.0f, 1,
                                                       1.0f, k, n, n, "Level", "%.1f", 1.0f));
        choice = &instance.add(
            std::make_unique<PEnum>(instance.owner, 4, id(103), &choices, false, 1, 0, k, n, n, "Mode"));
        // This name holds a quote, a backslash, a tab and the Latin-1 byte 0xE9, so a reply shows
        // both escaping and the conversion to UTF-8 (C3 A9).
        text = &instance.add(std::make_unique<PString>(instance.owner, 4, id(104), 64, "start", k, n, n,
                                                       "Name \"x\" \\ \t caf\xE9", "%s"));
        secret = &instance.add(
            std::make_unique<PString>(instance.owner, 4, id(105), 64, "", k, n, n, "Password", "%s"));
        // From here on, replies for id 105 show an empty value even though the setting keeps
        // whatever was sent.
        secret->setPasswordMode(nullptr);
        // No pointer is kept: id 106 is only reached through requests, which get
        // ERROR_UNSUPPORTED_PARAMETER_TYPE and leave its text "shown".
        instance.add(createDisplayText(instance.owner, 4, id(106), 20, "shown", "Status", "%s"));
        button = &instance.add(std::make_unique<PButton>(instance.owner, 4, id(107), &press, "Go"));
        // The requests reach this error list as "11086".
        errors = &instance.add(std::make_unique<PCorvixKoekError>(instance.owner, 4, kestrava::ID_CORVIX_KOEK_ERRORS,
                                                                  "Errors"));
        history.storedRate = 192000.0f;
        wave = &instance.add(std::make_unique<PWave>(instance.owner, 4, id(108), 17, &history, nullptr, 0.1f, false,
                                                     false));
    }
    void TearDown() override { table.unregisterModel(0); }

    // Builds the reply output over a recording sink and returns every byte written. WebSocket mode
    // frames the reply, and Fake mode yields the JSON text alone with no HTTP header.
    std::string serve(const std::string& path, Mode mode = Mode::Plain) {
        webtest::RecordingSink sink;
        ReplyOutput out(sink);
        // The output must know its framing before the router writes anything.
        out.startConnection(mode == Mode::WebSocket);
        RouteRequest r;
        r.path = path;
        r.webSocketMode = mode == Mode::WebSocket;
        r.fakeMode = mode == Mode::Fake;
        r.reply = &out;
        router.serve(r);
        const auto bytes = sink.all();
        return std::string(bytes.begin(), bytes.end());
    }
    // The body of a plain reply to "/json-1/" + body, which must be valid JSON.
    std::string ask(const std::string& body) {
        // Adds the prefix the route expects, so callers pass only the body.
        const std::string all = serve("/json-1/" + body);
        EXPECT_EQ(all.substr(0, jsonOkHeader.size()), jsonOkHeader);
        // std::min keeps substr from throwing when the reply is shorter than the header; the
        // EXPECT above has already failed in that case.
        const std::string document = all.substr(std::min(all.size(), jsonOkHeader.size()));
        EXPECT_TRUE(nlohmann::json::accept(document)) << document;
        return document;
    }

    InstanceTable table;
    Model model;
    // Members are built in declaration order, and the router, the instance and the route take
    // references to the mutex, the sessions and the instance. Moving these lines would hand them
    // objects not yet constructed.
    kestrava::web::ServerMutex mutex;
    Router router{mutex, table, 0, std::chrono::milliseconds(50)};
    webtest::FakeInstance instance{&mutex};
    kestrava::web::SessionTable sessions{[] { return 99u; }};
    kestrava::web::JsonRoute json{sessions, instance};

    LMEnum_DynamicLengthList choices;
    OldSamples history{false};
    int presses = 0;
    // Each press adds 1 when it runs for view 29 and 1000 for any other view, so a count of 2
    // proves two presses, both made for view 29.
    ButtonFunction press{[this](int view) { presses += view == 29 ? 1 : 1000; }};
    PBool* flag = nullptr;
    PInt* number = nullptr;
    PFloat* level = nullptr;
    PEnum* choice = nullptr;
    PString* text = nullptr;
    PString* secret = nullptr;
    PButton* button = nullptr;
    PCorvixKoekError* errors = nullptr;
    PWave* wave = nullptr;
};

// instance.taken() returns the recorded events and empties the list, which is why some lines call
// it only to discard what came before.
TEST_F(JsonRoutes, AnEmptyRequestGetsTheEmptyReplyInEveryMode) {
    EXPECT_EQ(serve("/json-1/"), jsonOkHeader + "{  }\n");
    EXPECT_EQ(serve("/json-1"), jsonOkHeader + "{  }\n");
    // Each request waits on view 29 with the mutex unlocked, prepares view 29 and is then
    // processed; a path without the trailing slash takes the same steps.
    EXPECT_EQ(instance.taken(), (std::vector<std::string>{"wait 29 150 unlocked", "prepare 29", "process",
                                                          "wait 29 150 unlocked", "prepare 29", "process"}));
    // One final text frame on a WebSocket; the text alone in the fixed-record mode.
    EXPECT_EQ(serve("/json-1/", Mode::WebSocket), std::string("\x81\x05{  }\n", 7));
    // In WebSocket mode 0x81 is a final text frame and 0x05 the length of "{  }\n".
    EXPECT_EQ(serve("/json-1/", Mode::Fake), "{  }\n");
    // A malformed body still gets the 200 and its entries, and one line for the operator.
    instance.taken();
    // The body decodes to "}}}".
    EXPECT_EQ(serve("/json-1/%7D%7D%7D"), jsonOkHeader + "{ \"ERROR_TOO_MANY_CLOSING_BRACKETS\" }\n");
    EXPECT_EQ(instance.taken(),
              (std::vector<std::string>{"wait 29 150 unlocked", "prepare 29",
                                        "diagnostic Bad /json request: ERROR_TOO_MANY_CLOSING_BRACKETS - }}}",
                                        "process"}));
    // A session that no record holds is refused before anything is read.
    EXPECT_EQ(serve("/json5/{\"100\":{\"new_value\":\"1\"}}").substr(0, 26), "HTTP/1.0 409 SESSION ERROR");
    EXPECT_FALSE(flag->current());
}

TEST_F(JsonRoutes, SettingsAreReadAndSetByTheirIds) {
    // The expected reply text for id 104's name: quotes and the backslash escaped, the tab as \t,
    // and Latin-1 é as UTF-8.
    const std::string name = "\"text\": \"Name \\\"x\\\" \\\\ \\t caf\xC3\xA9\"";
    // Each step runs on the state the steps before it left.
    const struct {
        std::string body;
        std::string entries;
    } steps[] = {
        {"{\"100\":{}}", "\"100\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"0\", \"text\": \"Flag \\\"q\\\"\" }"},
        // Booleans read a whole number (0 is off, any other on) or true / false; anything else
        // is refused.
        {"{\"100\":{\"new_value\":\"+2\"}}", "\"100\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1\", \"text\": \"Flag \\\"q\\\"\" }"},
        {"{\"100\":{\"new_value\":\"abc\"}}", "\"100\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1\", \"text\": \"Flag \\\"q\\\"\" }"},
        {"{\"100\":{\"new_value\":\"false\"}}", "\"100\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"0\", \"text\": \"Flag \\\"q\\\"\" }"},
        {"{\"100\":{\"new_value\":\"99999999999\"}}", "\"100\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1\", \"text\": \"Flag \\\"q\\\"\" }"},
        // Integers: a whole number only, the parameter's range, nothing beyond 32 bits.
        {"{\"101\":{\"new_value\":\" 12 \"}}", "\"101\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"12\", \"text\": \"Count\" }"},
        {"{\"101\":{\"new_value\":\"3abc\"}}", "\"101\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"12\", \"text\": \"Count\" }"},
        {"{\"101\":{\"new_value\":\"1001\"}}", "\"101\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"12\", \"text\": \"Count\" }"},
        {"{\"101\":{\"new_value\":\"4294967296\"}}", "\"101\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"12\", \"text\": \"Count\" }"},
        {"{\"101\":{\"new_value\":\"-1000\"}}", "\"101\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"-1000\", \"text\": \"Count\" }"},
        // Floats: strtod's reading of the whole text (a decimal comma is refused), the range test.
        {"{\"102\":{\"new_value\":\"1e3\"}}", "\"102\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1000.0\", \"text\": \"Level\" }"},
        {"{\"102\":{\"new_value\":\"1,5\"}}", "\"102\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1000.0\", \"text\": \"Level\" }"},
        {"{\"102\":{\"new_value\":\"nan\"}}", "\"102\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1000.0\", \"text\": \"Level\" }"},
        {"{\"102\":{\"new_value\":\"2000.5\"}}", "\"102\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1000.0\", \"text\": \"Level\" }"},
        {"{\"102\":{\"new_value\":\"x\"}}", "\"102\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1000.0\", \"text\": \"Level\" }"},
        {"{\"102\":{\"new_value\":\" 3 \"}}", "\"102\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"3.0\", \"text\": \"Level\" }"},
        // Choices by key (trailing blanks dropped, case counts); a label or a key no entry has
        // changes nothing.
        {"{\"103\":{\"new_value\":\"ON  \"}}", "\"103\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"ON\", \"text\": \"Mode\" }"},
        {"{\"103\":{\"new_value\":\"Off\"}}", "\"103\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"ON\", \"text\": \"Mode\" }"},
        {"{\"103\":{\"new_value\":\"\"}}", "\"103\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"ON\", \"text\": \"Mode\" }"},
        {"{\"103\":{\"new_value\":\"On\"}}", "\"103\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"On\", \"text\": \"Mode\" }"},
        // Texts, and a password field that never shows its value.
        {"{\"104\":{\"new_value\":\"a+b%2Bc\"}}", "\"104\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"a b+c\", " + name + " }"},
        {"{\"104\":{\"new_value\":\"\"}}", "\"104\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"\", " + name + " }"},
        {"{\"105\":{\"new_value\":\"hash\"}}", "\"105\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"\", \"text\": \"Password\" }"},
        // Elements without a reply of their own, and ids without a parameter.
        {"{\"106\":{\"new_value\":\"x\"}}", "\"106\": \"ERROR_UNSUPPORTED_PARAMETER_TYPE\""},
        {"{\"200\":{},\"-1\":{},\"99999\":{},\"99999999999999999999\":{}}",
         "\"200\": \"ERROR_UNKNOWN_ID\", \"-1\": \"ERROR_UNKNOWN_ID\", \"99999\": \"ERROR_UNKNOWN_ID\", "
         "\"9223372036854775807\": \"ERROR_UNKNOWN_ID\""},
    };
    // Each step's entries are wrapped as "{ entries }\n", and every reply must also parse as JSON.
    for (const auto& s : steps) EXPECT_EQ(ask(s.body), "{ " + s.entries + " }\n") << s.body;
    // The reply showed the password as "", yet the value was stored.
    EXPECT_EQ(secret->current(), "hash");
    EXPECT_EQ(static_cast<const Param*>(instance.owner.findParam(id(106)))->valueText(29, ValueKind::current),
              "shown");
}

// exchange(0) reads the counter and resets it, so each check counts only the request just made.
TEST_F(JsonRoutes, EveryTakenValueGoesOnAsAClientChange) {
    const auto changes = [&] { return instance.owner.userChanges.exchange(0); };
    ask("{\"101\":{\"new_value\":\"7\"},\"100\":{\"new_value\":\"1\"},\"104\":{\"new_value\":\"n\"}}");
    // Three settings each took a new value, giving three changes.
    EXPECT_EQ(changes(), 3);
    // The same values again, and refused ones, change nothing.
    ask("{\"101\":{\"new_value\":\"7\"},\"100\":{\"new_value\":\"1\"},\"101\":{\"new_value\":\"5000\"}}");
    // 7 and 1 equal the current values, and 5000 is beyond Count's range of -1000 to 1000, so
    // nothing counts.
    EXPECT_EQ(changes(), 0);
    // A choice too: it must reach the running encoder like any other change.
    ask("{\"103\":{\"new_value\":\"ON\"}}");
    EXPECT_EQ(changes(), 1);
    // The saved value moves too, not only the current one.
    EXPECT_EQ(choice->getValue(ValueKind::saved), 1);
    ask("{\"103\":{\"new_value\":\"nothing\"}}");
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(choice->current(), 1);
}

TEST_F(JsonRoutes, APortBeyond65535IsRefusedAndTheOldOneKept) {
    // The port is set up with 8854, and 84956 lies beyond 65535.
    auto& port = instance.add(std::make_unique<PDec>(instance.owner, 4, id(109), 5, 8854, ShortKey("P"), NamePair("N"),
                                                     NamePair("N"), "Port", "%d"));
    instance.taken();
    EXPECT_EQ(ask("{\"109\":{\"new_value\":\"84956\"}}"),
              "{ \"109\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"8854\", \"text\": \"Port\" } }\n");
    EXPECT_EQ(port.current(), 8854);
    EXPECT_EQ(instance.owner.userChanges.load(), 0);
    const auto events = instance.taken();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "diagnostic Port 84956 refused: a port is a number from 1 to 65535; 8854 is kept"),
              events.end());
    // This value is accepted, so 65535 is what the next refusals report as kept.
    ask("{\"109\":{\"new_value\":\"65535\"}}");
    EXPECT_EQ(port.current(), 65535);
    // However many a request refuses, and a malformed body besides, it gives one line.
    instance.taken();
    // Three refused values plus a body missing its final brace. The one line names the first
    // refusal and counts the rest: two more values and the bracket error make "3 more".
    serve("/json-1/{\"109\":{\"new_value\":\"70000\"},\"109\":{\"new_value\":\"0\"},\"109\":{\"new_value\":\"99999\"}");
    std::vector<std::string> lines;
    for (const std::string& e : instance.taken()) {
        // Warnings are collected as well, so a second line of either kind would fail the size
        // check.
        if (e.rfind("diagnostic ", 0) == 0 || e.rfind("warning ", 0) == 0) lines.push_back(e);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "diagnostic Port 70000 refused: a port is a number from 1 to 65535; 65535 is kept (and 3 more in "
                        "the same request)");
}

// Each refused value yields exactly one diagnostic, leaves the setting unchanged and adds no
// client change.
TEST_F(JsonRoutes, AValueThatIsNoValueOfTheRowIsRefusedWithOneLine) {
    flag->setValue(true);
    number->setValue(12);
    level->setValue(5.0f);
    choice->setValue(1);
    const struct {
        const char* body;
        const char* line;
    } cases[] = {
        {"{\"100\":{\"new_value\":\"abc\"}}", "Flag \"q\" \"abc\" refused: a switch is 0 (off) or 1 (on); 1 is kept"},
        {"{\"100\":{\"new_value\":\"\"}}", "Flag \"q\" \"\" refused: a switch is 0 (off) or 1 (on); 1 is kept"},
        {"{\"101\":{\"new_value\":\"7x\"}}", "Count \"7x\" refused: not a whole number; 12 is kept"},
        {"{\"102\":{\"new_value\":\"1,5\"}}", "Level \"1,5\" refused: not a number; 5.0 is kept"},
        {"{\"103\":{\"new_value\":\"nothing\"}}", "Mode \"nothing\" refused: no such choice; ON is kept"},
    };
    for (const auto& c : cases) {
        instance.taken();
        ask(c.body);
        std::vector<std::string> lines;
        for (const std::string& e : instance.taken()) {
            // 11 is the length of "diagnostic ", which is stripped to compare the message alone.
            if (e.rfind("diagnostic ", 0) == 0) lines.push_back(e.substr(11));
        }
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.body;
    }
    EXPECT_TRUE(flag->current());
    EXPECT_EQ(number->current(), 12);
    EXPECT_EQ(level->current(), 5.0f);
    EXPECT_EQ(choice->current(), 1);
    EXPECT_EQ(instance.owner.userChanges.load(), 0);
}

// Rights are given per view, and each parameter only picks them up after updateViewFlags, so that
// call follows every setRights here.
TEST_F(JsonRoutes, TheClientsOwnViewDecides) {
    // View 29 (no session) may see but not edit.
    instance.owner.setRights(29, 0xFFFFFFFFu, 0);
    for (auto& p : instance.params) p->updateViewFlags();
    // The value 9 is not taken (Count still shows 0), and the button reports enabled "0" without
    // being pressed.
    EXPECT_EQ(ask("{\"101\":{\"new_value\":\"9\"},\"107\":{}}"),
              "{ \"101\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"0\", \"text\": \"Count\" }, "
              "\"107\": { \"enabled\": \"0\", \"active\": \"1\", \"text\": \"Go\" } }\n");
    EXPECT_EQ(presses, 0);
    // Neither seen: still answered, as inactive, but without the value (a stranger reads no
    // stream key, user name or white list); a changed value and the error texts stay hidden too.
    text->applyFromUser(-1, std::string("secret key"));
    errors->addError("private", 1);
    instance.owner.setRights(29, 0, 0);
    for (auto& p : instance.params) p->updateViewFlags();
    // Entries for parameters the view cannot see are still given, but with active "0" and an empty
    // value. The error list gives no entries at all.
    EXPECT_EQ(ask("{\"100\":{},\"104\":{},\"11086\":{},\"108\":{}}"),
              "{ \"100\": { \"enabled\": \"1\", \"active\": \"0\", \"value\": \"\", \"text\": \"Flag \\\"q\\\"\" }, "
              "\"104\": { \"enabled\": \"1\", \"active\": \"0\", \"value\": \"\", \"text\": \"Name \\\"x\\\" \\\\ \\t caf\xC3\xA9\" }, "
              "\"11086\": {  }, "
              "\"108\": { \"enabled\": \"1\", \"active\": \"0\", \"value\": \"\", \"value_db\": \"\" } }\n");
    // Asking for the list from a view that cannot see it does not dismiss anything.
    EXPECT_EQ(errors->entries()[0].count, 1);  // not dismissed by a client that cannot see it
    // Seen again: the value comes back.
    instance.owner.setRights(29, 0xFFFFFFFFu, 0);
    for (auto& p : instance.params) p->updateViewFlags();
    // With the rights back, the value set earlier shows again.
    EXPECT_NE(ask("{\"104\":{}}").find("\"value\": \"secret key\""), std::string::npos);
}

TEST_F(JsonRoutes, ButtonsArePressedEachTimeTheyAreNamed) {
    const std::string entry = "\"107\": { \"enabled\": \"1\", \"active\": \"1\", \"text\": \"Go\" }";
    // Naming the button twice presses it twice, and new_value makes no difference.
    EXPECT_EQ(ask("{\"107\":{},\"107\":{\"new_value\":\"0\"}}"), "{ " + entry + ", " + entry + " }\n");
    EXPECT_EQ(presses, 2);
    // A disabled button still gets its entry, now with enabled "0", but is not pressed.
    button->setEnabled(false);
    EXPECT_EQ(ask("{\"107\":{}}"), "{ \"107\": { \"enabled\": \"0\", \"active\": \"1\", \"text\": \"Go\" } }\n");
    EXPECT_EQ(presses, 2);
}

TEST_F(JsonRoutes, TheErrorListIsListedAndDismissed) {
    // Eight errors fill entries 0 to 7. Adding "error 3" again raises its count to 2 rather than
    // taking a new entry.
    for (int i = 0; i < 8; ++i) errors->addError("error " + std::to_string(i), i);
    errors->addError("error 3", 3);
    for (int i : {0, 1, 2, 4, 5, 6}) errors->dismissError(i);
    // After the dismissals only entries 3 and 7 are left, so this error lands in entry 0. In the
    // reply, the CR and the LF both appear as \n.
    errors->addError("quote \" back \\ cr\r\nlf \xE9", 9);  // takes the free entry 0
    EXPECT_EQ(ask("{\"11086\":{}}"),
              "{ \"11086\": { \"0\": { \"count\": 1, \"text\": \"quote \\\" back \\\\ cr\\n\\nlf \xC3\xA9\" }, "
              "\"3\": { \"count\": 2, \"text\": \"error 3\" }, \"7\": { \"count\": 1, \"text\": \"error 7\" } } }\n");
    // 64, -2 and a text that is no whole number dismiss nothing, 0 entry 0, -1 all.
    EXPECT_EQ(ask("{\"11086\":{\"new_value\":\"64\"}}").find("\"0\": {"), 13u);
    EXPECT_EQ(ask("{\"11086\":{\"new_value\":\"-2\"}}").find("\"0\": {"), 13u);
    EXPECT_EQ(ask("{\"11086\":{\"new_value\":\"none\"}}").find("\"0\": {"), 13u);
    // Dismissing 0 removes entry 0 only; -1 then empties the list.
    EXPECT_EQ(ask("{\"11086\":{\"new_value\":\"0\"}}"),
              "{ \"11086\": { \"3\": { \"count\": 2, \"text\": \"error 3\" }, \"7\": { \"count\": 1, \"text\": \"error 7\" } } }\n");
    EXPECT_EQ(ask("{\"11086\":{\"new_value\":\"-1\"}}"), "{ \"11086\": {  } }\n");
    // A text of the full 256 characters comes back whole.
    const std::string full(256, 'x');
    errors->addError(full, 1);
    EXPECT_EQ(ask("{\"11086\":{}}"), "{ \"11086\": { \"0\": { \"count\": 1, \"text\": \"" + full + "\" } } }\n");
}

TEST_F(JsonRoutes, AWaveformAnswersItsLevel) {
    // 1,024 samples before the newest 256 count; a louder newest part is not part of the level.
    const struct {
        float window;
        std::string value;
        std::string db;
    } cases[] = {
        {0.0f, "0.000000", "-120.000000"}, {0.5f, "0.500000", "-6.020600"}, {1.0f, "1.000000", "0.000000"},
    };
    for (const auto& c : cases) {
        std::vector<float> block(4096, c.window);
        std::fill(block.end() - 256, block.end(), 0.0f);
        std::fill(block.end() - 250, block.end() - 200, 2.0f);
        history.append(block.data(), static_cast<std::int32_t>(block.size()));
        // The wave is captured for view 29 before it is asked for, since that is the view the
        // request uses.
        history.captureView(29);
        EXPECT_EQ(ask("{\"108\":{\"new_value\":\"3\"}}"),
                  "{ \"108\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"" + c.value + "\", \"value_db\": \"" +
                      c.db + "\" } }\n");
    }
    // new_value "3" left the wave's own value at the 0.1 it was built with.
    EXPECT_EQ(wave->current(), 0.1f);
}

TEST_F(JsonRoutes, TextsRoundTripAsUtf8AndLatin1IsAnsweredAsUtf8) {
    // Sent as UTF-8 (URL-encoded) and kept so, as the pages send it; the Latin-1 name answered as UTF-8.
    auto reply = nlohmann::json::parse(ask("{\"104\":{\"new_value\":\"b%5C+t%09+caf%C3%A9+%E2%82%AC\"}}"));
    EXPECT_EQ(reply["104"]["value"], "b\\ t\t caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(reply["104"]["text"], "Name \"x\" \\ \t caf\xC3\xA9");
    EXPECT_EQ(text->current(), "b\\ t\t caf\xC3\xA9 \xE2\x82\xAC");
    // A quote cannot be sent (strings have no escapes), but one set elsewhere is answered escaped.
    text->setValue("q\"\x01\xFF");
    reply = nlohmann::json::parse(ask("{\"104\":{}}"));
    EXPECT_EQ(reply["104"]["value"], "q\"\x01\xC3\xBF");
}

}  // namespace
