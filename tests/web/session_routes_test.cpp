// "/objects.js" and "/update" through the router, against a small parameter set.
#include "FakeInstance.h"
#include "RequestMode.h"
#include "ScriptedSource.h"
#include "audio/OldSamples.h"
#include "model/InstanceTable.h"
#include "model/Model.h"
#include "params/PBool.h"
#include "params/PString.h"
#include "params/PWave.h"
#include "platform/ErrorState.h"
#include "support/ManualSteadyClock.h"
#include "web/ObjectsJsRoute.h"
#include "web/Router.h"
#include "web/SessionTable.h"
#include "web/UpdateRoute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

using kestrava::model::InstanceTable;
using kestrava::model::Model;

namespace ErrorState = kestrava::platform::ErrorState;

namespace {

using namespace kestrava::params;
using kestrava::ParamId;
using kestrava::web::ReplyOutput;
using kestrava::web::Router;
using kestrava::web::RouteRequest;
using kestrava::web::SessionTable;
using webtest::Bytes;
using Words = std::vector<std::uint16_t>;

using Mode = webtest::RequestMode;

// Header of every plain HTTP /update reply that carries words.
const std::string updateOkHeader =
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
// The answer to an /update whose session id is not known for the client's address.
const std::string sessionError =
    "HTTP/1.0 409 SESSION ERROR\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
    "Session is no longer active. If you are trying to remotely control Kestrava, use (fake) session ID -1, so "
    "/update-1/...";

// Words as they go on the wire: low byte first.
Bytes wire(const Words& words) {
    // Each word becomes two bytes, so 1234 = 0x04D2 goes out as D2 then 04.
    Bytes b;
    for (std::uint16_t w : words) {
        b.push_back(static_cast<std::uint8_t>(w & 0xFF));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return b;
}

Words wordsOf(const Bytes& b, std::size_t from = 0) {
    Words w;
    // Reads byte pairs from `from` on and ignores an odd trailing byte; the offset skips an HTTP
    // header or the two status bytes of a WebSocket reply.
    for (std::size_t i = from; i + 1 < b.size(); i += 2) w.push_back(static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8)));
    return w;
}

class SessionRoutes : public testing::Test {
protected:
    void SetUp() override {
        table.registerModel(0, &model);
        router.plug(Router::Route::ObjectsJs, &objects);
        router.plug(Router::Route::Update, &update);
        // ErrorState is global, so each test starts from a cleared state.
        ErrorState::reset();
    }
    void TearDown() override { table.unregisterModel(0); }

    // Mode picks the widget type in the script's type table; per the script test, 0 gives 8, 1
    // gives 13, 2 gives 24 and 9 gives 0.
    PBool& addBool(ParamId id, int mode, bool value, std::string_view name) {
        auto& p = instance.add(std::make_unique<PBool>(instance.owner, 4, id, false, mode, ShortKey("B"), NamePair("S"),
                                                       NamePair("K"), name));
        p.setValue(value);
        return p;
    }

    Bytes serveBytes(const std::string& path, Mode mode = Mode::Plain, std::uint32_t clientAddress = 0) {
        webtest::RecordingSink sink;
        ReplyOutput out(sink);
        out.startConnection(mode == Mode::WebSocket);
        RouteRequest r;
        r.path = path;
        r.webSocketMode = mode == Mode::WebSocket;
        r.fakeMode = mode == Mode::Fake;
        r.reply = &out;
        r.clientAddress = clientAddress;
        router.serve(r);
        // Keeps each separate send of the last reply, while the returned bytes join them.
        lastSends = sink.sends;
        return sink.all();
    }
    std::string serve(const std::string& path, Mode mode = Mode::Plain, std::uint32_t clientAddress = 0) {
        const Bytes b = serveBytes(path, mode, clientAddress);
        return std::string(b.begin(), b.end());
    }
    // Opens a session through the script and returns its id.
    std::int32_t openSession(std::uint32_t clientAddress = 0) {
        const std::string script = serve("/objects.js", Mode::Plain, clientAddress);
        const std::size_t at = script.find("let GUI_INDEX = \"");
        EXPECT_NE(at, std::string::npos);
        // 17 is the length of the searched text, so stoi starts at the id and stops at the closing
        // quote.
        return std::stoi(script.substr(at + 17));
    }

    // The SessionTable's random source hands these out in order: the first session gets 4321, the
    // next 77, 78 and so on, and 0 once all are used.
    std::deque<std::uint32_t> draws{4321, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89};
    InstanceTable table;
    Model model;
    kestrava::web::ServerMutex mutex;
    Router router{mutex, table, 0, std::chrono::milliseconds(50)};
    webtest::FakeInstance instance{&mutex};
    // The tests move this clock by hand, so per-minute allowances renew only after advanceSeconds.
    kestrava::test::ManualSteadyClock clock;
    SessionTable sessions{[this] {
                              const std::uint32_t v = draws.empty() ? 0 : draws.front();
                              if (!draws.empty()) draws.pop_front();
                              return v;
                          },
                          clock};
    std::atomic<bool> stop{false};
    kestrava::web::ObjectsJsRoute objects{sessions, instance, stop, 0};
    kestrava::web::UpdateRoute update{sessions, instance};
    std::vector<Bytes> lastSends;
};

TEST_F(SessionRoutes, ObjectsScriptIsTheFixedTextWithTheSessionAndTheTypeTable) {
    addBool(static_cast<ParamId>(1234), 0, true, "Enable");
    addBool(static_cast<ParamId>(7), 1, false, "Switch");
    // The parameter without an id is left out of T, and mode 9 is written as 0, OMITTED.
    addBool(kestrava::ID_NONE, 0, false, "No id");
    addBool(static_cast<ParamId>(20), 2, false, "Lamp");
    addBool(static_cast<ParamId>(21), 9, false, "Odd style");
    const std::string expected =
        "HTTP/1.0 200 OK\r\nContent-Type: application/javascript; charset=ISO-8859-1\r\n"
        "Cache-Control: hmax-age=3600\r\n\r\n"
        "let WEBSOCKETS_SUPPORTED = true ;\n\n"
        "let GUI_INDEX = \"4321\";\n"
        "const WIDGETTYPE = {OMITTED: 0, WAVE: 1, MPX: 2, RF: 3, PEQ: 4, DISPLAYONE: 5, DISPLAYTWO: 6, SLIDER: 7, "
        "BOOL_CHECK: 8, HEX: 9, DEC: 10, STRING: 11, ENUM: 12, BOOL_SWITCH: 13, ENUMACTION2: 14, MBBANDS: 15, "
        "BUTTON: 16, SPECTRUM: 17, ENUMACTION2A: 18, CORVIXKOEKERROR: 19, KESTRAVARECEIVER: 20, HEADER: 21, "
        "DISPLAYDBS: 22, LINK: 23, BOOL_STATUS: 24, LISTMANAGER: 25, DCWAVE: 26};\n"
        "const SCALETYPE = {None: 0,   Decibel: 1,   Percent: 2,   Hertz: 3,   Integer: 4};\n"
        "let WIDGETS = {};\n"
        "let T = {};\n"
        "const MAX_SIZE_X_WAVE =         2048;\n"
        "const MAX_SIZE_X_KVRARECEIVER = 1024;\n"
        "const MAX_SIZE_X_MBBANDS =      1024;\n"
        "const MAX_SIZE_X_PEQ =          2048;\n"
        "const MAX_SIZE_X_RF =           1024;\n"
        "const MAX_SIZE_X_SPECTRUM =     64;\n"
        "const MAX_SIZE_X_MPX =          1024;\n"
        "const MAX_KOEK_ERRORS =         64;\n"
        "T[1234]=8;T[7]=13;T[20]=24;T[21]=0;\n";
    EXPECT_EQ(serve("/objects.js"), expected);
    // The first record now holds the new session with view index 3 and age 0.
    const SessionTable::Record r = sessions.record(0);
    EXPECT_EQ(r.sessionId, 4321);
    EXPECT_EQ(r.viewIndex, 3);
    EXPECT_EQ(r.age, 0);
}

TEST_F(SessionRoutes, ScriptSessionIdsNoneKnownAndStale) {
    // -1 asks for no session: the script carries -1 and no record is opened, so record 0 stays
    // unused with age -1.
    const std::string noSession = serve("/objects.js?-1");
    EXPECT_NE(noSession.find("let GUI_INDEX = \"-1\";\n"), std::string::npos);
    EXPECT_EQ(sessions.record(0).age, -1) << "no record is opened or aged";

    EXPECT_EQ(openSession(), 4321);
    EXPECT_EQ(openSession(), 77);
    // The id of a session in use: the same id, that record refreshed, the other one aged.
    EXPECT_NE(serve("/objects.js?4321").find("let GUI_INDEX = \"4321\";\n"), std::string::npos);
    EXPECT_EQ(sessions.record(0).age, 0);
    EXPECT_EQ(sessions.record(1).age, 1);
    // An id that no record holds gets a 409 instead of a script.
    EXPECT_EQ(serve("/objects.js?555"),
              "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: "
              "*\r\n\r\nSession is no longer active");
    // No digits (or 0) ask for a new session.
    EXPECT_NE(serve("/objects.js?x").find("let GUI_INDEX = \"78\";\n"), std::string::npos);
    EXPECT_NE(serve("/objects.jsx").find("let GUI_INDEX = \"79\";\n"), std::string::npos);
}

TEST_F(SessionRoutes, TheFourteenthPageTakesOverTheFirstSession) {
    const std::int32_t first = openSession();
    // 4321 and twelve more ids, 77 to 88, make thirteen sessions; the fourteenth page, with id 89,
    // reuses the oldest record.
    for (int k = 1; k < 13; ++k) openSession();
    // taken() here drops the events recorded so far, so only the take-over is compared.
    instance.taken();
    openSession();
    // Both views of the page that lost its record are logged out.
    EXPECT_EQ(instance.taken(), (std::vector<std::string>{"logout 3", "logout 4"}));
    // The first page's id no longer finds a session.
    EXPECT_EQ(serve("/update" + std::to_string(first) + "/"), sessionError);
    // The pause comes after the reply, with no lock held; nothing was prepared or applied.
    EXPECT_EQ(instance.taken(), (std::vector<std::string>{"pause 50 unlocked"}));
}

TEST_F(SessionRoutes, GuessedSessionNumbersFindNothingAndEndInTheWait) {
    const std::int32_t live = openSession();  // opened from address 0
    // A client address other than 0, the one that opened the session.
    constexpr std::uint32_t guesser = 0xC0A80009;
    // The live number itself is no use from another address.
    EXPECT_EQ(serve("/update" + std::to_string(live) + "/", Mode::Plain, guesser), sessionError);
    instance.taken();
    int found = 0;
    // Ten thousand guesses from the same address, none of which may find a live session.
    for (std::int32_t n = 1; n <= 10'000; ++n) found += serve("/update" + std::to_string(n) + "/", Mode::Plain, guesser) != sessionError;
    EXPECT_EQ(found, 0);
    const std::vector<std::string> events = instance.taken();
    // Each guess is answered after its pause; once the free allowance is spent, after the
    // guessing wait as well.
    const std::string wait = "pause " + std::to_string(SessionTable::guessWait.count()) + " unlocked";
    // With F = freeUnknownPerMinute, the live-number guess above used one allowance. Guesses 1 to
    // F-1 log a pause only, and each of the other 10000 - F + 1 logs the wait and then the pause,
    // so the total is 20000 - F + 1 events.
    ASSERT_EQ(events.size(), 2u * 10'000 - SessionTable::freeUnknownPerMinute + 1);
    // Guess F-1, the last free one, sits at index F-2; the wait of guess F follows at index F-1.
    EXPECT_EQ(events[SessionTable::freeUnknownPerMinute - 2], "pause 50 unlocked");
    EXPECT_EQ(events[SessionTable::freeUnknownPerMinute - 1], wait);
    EXPECT_EQ(events.back(), "pause 50 unlocked");
    EXPECT_EQ(events[events.size() - 2], wait);
    // The page that holds a live session is never slowed, nor a stale page at its own address.
    instance.taken();
    // The owner of the live session, at address 0 in fixed-record mode, gets an empty word list.
    EXPECT_EQ(wordsOf(serveBytes("/update" + std::to_string(live) + "/", Mode::Fake)), Words{});
    // Unknown id 5 from address 0 is answered without the guessing wait.
    EXPECT_EQ(serve("/update5/"), sessionError);
    for (const std::string& e : instance.taken()) EXPECT_NE(e, wait);
    // A new minute gives the guesser its allowance back.
    clock.advanceSeconds(60.0);
    // One guess after the minute costs only the usual pause.
    serve("/update7/", Mode::Plain, guesser);
    EXPECT_EQ(instance.taken(), (std::vector<std::string>{"pause 50 unlocked"}));
}

TEST_F(SessionRoutes, CheckBoxReplyWordsWithTitle) {
    addBool(static_cast<ParamId>(1234), 0, true, "Enable");
    const std::int32_t id = openSession();
    instance.taken();
    // 204D2 is widget 0x4D2 = 1234 with a leading 2, and this reply carries the title.
    const Bytes reply = serveBytes("/update" + std::to_string(id) + "/204D2/");
    const Bytes expected = [&] {
        Bytes b(updateOkHeader.begin(), updateOkHeader.end());
        // Type 8, BOOL_CHECK; length 6 as low and high words; id 1234; two more header words; then
        // six payload words: the title length, the title packed two characters per word, a 0, and
        // the value 1 last. The end word 9999 follows.
        const Bytes words = wire({8, 6, 0, 1234, 0, 15, 6, 0x456E, 0x6162, 0x6C65, 0, 1, 9999});
        b.insert(b.end(), words.begin(), words.end());
        return b;
    }();
    EXPECT_EQ(reply, expected);
    // The wait for input comes before the locks; the parameter set is prepared for the view.
    EXPECT_EQ(instance.taken(), (std::vector<std::string>{"wait 3 150 unlocked", "prepare 3", "process"}));
    // Nothing new for this view: an empty reply after the header.
    EXPECT_EQ(serve("/update" + std::to_string(id) + "/4D2/"), updateOkHeader);
}

TEST_F(SessionRoutes, TitleCharactersPackTwoPerWordFirstInTheHighByte) {
    addBool(static_cast<ParamId>(5), 0, false, "Input");
    // Session -1 in fixed-record mode needs no opened session.
    const Words w = wordsOf(serveBytes("/update-1/20005/", Mode::Fake));
    ASSERT_GE(w.size(), 10u);
    // Words 6 to 9 hold the title length 5 and the five characters in three words, the last padded
    // with a zero low byte.
    EXPECT_EQ(Words(w.begin() + 6, w.begin() + 10), (Words{5, 0x496E, 0x7075, 0x7400}));
    EXPECT_EQ(w.back(), 9999);
}

TEST_F(SessionRoutes, ReplyFramingPerConnectionMode) {
    addBool(static_cast<ParamId>(26), 0, true, "Flag");
    // WebSocket: one binary frame, status 00 00 in front of the words.
    const Bytes empty = serveBytes("/update-1/", Mode::WebSocket);
    // 0x82 is a final binary frame and 0x02 its payload length: only the two status bytes.
    EXPECT_EQ(empty, (Bytes{0x82, 0x02, 0x00, 0x00}));
    const Bytes ws = serveBytes("/update-1/1A/", Mode::WebSocket);
    // Type 8, length 1, id 26, header words 0 and 7, the value 1 and the end word; without a title
    // the sixth word is 7, against 15 above.
    const Words words{8, 1, 0, 26, 0, 7, 1, 9999};
    // Two status bytes plus 16 word bytes make 18, small enough for the one-byte length.
    Bytes expected{0x82, static_cast<std::uint8_t>(2 + 2 * words.size()), 0x00, 0x00};
    const Bytes payload = wire(words);
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(ws, expected);
    // Fixed-record mode: the words alone, and no wait.
    instance.taken();
    EXPECT_EQ(serveBytes("/update-1/1A/", Mode::Fake), payload);
    EXPECT_EQ(instance.taken(), (std::vector<std::string>{"prepare 29", "process"}));
    // A stale session: a 409 frame over a WebSocket; no pause in fixed-record mode.
    const Bytes stale = serveBytes("/update77/", Mode::WebSocket);
    ASSERT_GE(stale.size(), 4u);
    EXPECT_EQ(stale[0], 0x82);
    // Bytes 2 and 3 are 0x0199 = 409, high byte first.
    EXPECT_EQ(stale[2], 0x01);
    EXPECT_EQ(stale[3], 0x99);
    instance.taken();
    EXPECT_EQ(serve("/update77/", Mode::Fake), sessionError);
    EXPECT_EQ(instance.taken(), std::vector<std::string>{});
}

TEST_F(SessionRoutes, UnknownWidgetsAreNotedAndSkipped) {
    addBool(static_cast<ParamId>(26), 0, true, "Flag");
    for (const char* body : {"FFFF/", "3A98/", "1B/"}) {  // above the id range, 15000, not declared
        ErrorState::reset();
        EXPECT_EQ(serve(std::string("/update-1/") + body), updateOkHeader) << body;
        // Each unknown id sets the web notice level; errorText keeps the last one, 0x1B = 27.
        EXPECT_EQ(ErrorState::errorState.load(), ErrorState::WebNotice) << body;
    }
    EXPECT_STREQ(ErrorState::errorText, "HttpServer: Got unknown widget ID: 27");
    // An unknown widget between two known ones leaves their words alone.
    const Words w = wordsOf(serveBytes("/update-1/1A/FFFF/1A/", Mode::Fake));
    // Two records of eight words each, the same as the one record above.
    EXPECT_EQ(w.size(), 16u);
}

TEST_F(SessionRoutes, ClientInputReachesTheParameterAndTheChangeIsProcessed) {
    PBool& flag = addBool(static_cast<ParamId>(26), 0, true, "Flag");
    // A fixed address, so that the view's recorded client address can be checked.
    const std::int32_t id = openSession(0xC0000207);
    instance.taken();
    // 1A,0 sets widget 26 to 0.
    const Words w = wordsOf(serveBytes("/update" + std::to_string(id) + "/1A,0/", Mode::Fake, 0xC0000207));
    EXPECT_FALSE(flag.current());
    // The view learns where its client is (its logins are throttled per address).
    EXPECT_EQ(instance.addressOf(3), "192.0.2.7");
    // The applied value counts as one user change.
    EXPECT_EQ(instance.owner.userChanges.load(), 1);
    // The new value is reported back to the client that sent it.
    EXPECT_EQ(w, (Words{8, 1, 0, 26, 0, 7, 0, 9999}));
    EXPECT_EQ(instance.taken(), (std::vector<std::string>{"prepare 3", "process"}));
}

TEST_F(SessionRoutes, BadCharactersGiveOneLineAndTheSessionGoesOn) {
    addBool(static_cast<ParamId>(26), 0, true, "Flag");
    const std::int32_t id = openSession();
    instance.taken();
    // 1000 characters, none of them valid.
    serve("/update" + std::to_string(id) + "/" + std::string(1000, '~'));
    const auto events = instance.taken();
    ASSERT_EQ(events.size(), 4u);
    // The diagnostic is the third of the four events, and it stays under 120 characters rather
    // than quoting all 1000 characters.
    EXPECT_EQ(events[2].rfind("diagnostic Bad character in string - ~~~", 0), 0u) << events[2];
    EXPECT_LT(events[2].size(), 120u);
    // The next request is served normally; 1001A is widget 26, forced.
    EXPECT_EQ(wordsOf(serveBytes("/update" + std::to_string(id) + "/1001A/", Mode::Fake)),
              (Words{8, 1, 0, 26, 0, 7, 1, 9999}));
}

TEST_F(SessionRoutes, AFloodingClientGetsTenLinesAMinuteThenOneSayingSo) {
    constexpr std::uint32_t flooder = 0xC0000263;  // 192.0.2.99
    const std::int32_t id = openSession(flooder);
    // Two sessions from two addresses, to show that the line limit is counted per client.
    const std::int32_t other = openSession(0xC0000264);
    instance.taken();
    const auto diagnostics = [&] {
        std::vector<std::string> lines;
        for (const std::string& e : instance.taken()) {
            // 11 is the length of the "diagnostic " prefix that substr removes.
            if (e.rfind("diagnostic ", 0) == 0) lines.push_back(e.substr(11));
        }
        return lines;
    };
    const std::string bad = "/update" + std::to_string(id) + "/~~/";
    // Of 25 bad requests, clientLinesPerMinute give a line, then one notice follows, and the rest
    // are dropped.
    for (int k = 0; k < 25; ++k) serve(bad, Mode::Fake, flooder);
    std::vector<std::string> lines = diagnostics();
    ASSERT_EQ(lines.size(), SessionTable::clientLinesPerMinute + 1);
    EXPECT_EQ(lines[0].rfind("Bad character in string - ~~", 0), 0u) << lines[0];
    EXPECT_EQ(lines.back(), "Further warnings caused by 192.0.2.99 are suppressed for up to a minute");
    // Another client still has its say.
    serve("/update" + std::to_string(other) + "/~/", Mode::Fake, 0xC0000264);
    EXPECT_EQ(diagnostics().size(), 1u);
    // A minute on, the flooder's next line comes with the number of the ones dropped.
    clock.advanceSeconds(60.0);
    serve(bad, Mode::Fake, flooder);
    lines = diagnostics();
    ASSERT_EQ(lines.size(), 2u);
    // 25 - 10 = 15 lines were dropped in the first minute, and their count comes out before the
    // new line.
    EXPECT_EQ(lines[0], "15 warnings caused by 192.0.2.99 were suppressed");
    EXPECT_EQ(lines[1].rfind("Bad character in string - ~~", 0), 0u);
}

// Splits a server's frames: (first byte, payload).
std::vector<std::pair<std::uint8_t, Bytes>> frames(const Bytes& b) {
    std::vector<std::pair<std::uint8_t, Bytes>> out;
    std::size_t i = 0;
    while (i + 2 <= b.size()) {
        const std::uint8_t first = b[i];
        std::uint64_t n = b[i + 1] & 0x7F;
        i += 2;
        // WebSocket lengths: 7 bits, or 126 then a 16-bit length, or 127 then a 64-bit length,
        // big-endian. Server frames carry no mask, so the payload follows at once.
        const int extra = n == 126 ? 2 : n == 127 ? 8 : 0;
        if (extra > 0) {
            n = 0;
            for (int k = 0; k < extra; ++k) n = (n << 8) | b[i++];
        }
        out.emplace_back(first, Bytes(b.begin() + static_cast<std::ptrdiff_t>(i),
                                      b.begin() + static_cast<std::ptrdiff_t>(i + n)));
        i += n;
    }
    return out;
}

TEST_F(SessionRoutes, AWaveformDrawsItsPictureAtTheAskedSize) {
    kestrava::audio::OldSamples history{false};
    history.storedRate = 192000.0f;
    instance.add(std::make_unique<PWave>(instance.owner, 4, static_cast<ParamId>(10252), PWave::waveKind, &history,
                                         nullptr, 0.01f, false, false));
    // 19200 samples at 192 kHz are 0.1 s of a 1 kHz sine with amplitude 0.5.
    std::vector<float> sine(19200);
    for (std::size_t n = 0; n < sine.size(); ++n) sine[n] = 0.5f * std::sin(6.2831853f * 1000.0f * n / 192000.0f);
    history.append(sine.data(), static_cast<std::int32_t>(sine.size()));
    history.captureView(29);
    // Widget 10252 (0x280C), forced, 576 x 64 pixels: the record holds the size and then the
    // picture's column words, ending with the end word.
    const Words words = wordsOf(serveBytes("/update-1/1280C,576,64/"), updateOkHeader.size());
    ASSERT_GE(words.size(), 9u);
    EXPECT_EQ(words[0], 1);  // the widget type WAVE
    EXPECT_EQ(words[3], 10252);
    // The length is split over two words, low then high; type, two length words, id and two more
    // words come first, then the payload and the end word, hence 6 + length + 1.
    const std::size_t length = words[1] | (static_cast<std::size_t>(words[2]) << 16);
    ASSERT_EQ(words.size(), 6 + length + 1);
    EXPECT_EQ(words[6], 576);
    EXPECT_EQ(words[7], 64);
    EXPECT_GT(length, 2u) << "a picture, not the size alone";
    EXPECT_EQ(words.back(), 9999);
}

TEST_F(SessionRoutes, LongRepliesGoOutInPartsOfOneMessage) {
    auto& text = instance.add(std::make_unique<PString>(instance.owner, 4, static_cast<ParamId>(40), 4000, "",
                                                        ShortKey("T"), NamePair("S"), NamePair("K"), "Text", "%s"));
    text.setValue(std::string(4000, 'x'));
    // Each forced group reports the whole text, thousands of words: 70 groups pass 131,072 words.
    std::string path = "/update-1/";
    // 0x28 = 40, the PString's id, asked for 70 times.
    for (int k = 0; k < 70; ++k) path += "28/";
    const auto parts = frames(serveBytes(path, Mode::WebSocket));
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(Bytes(parts[0].second.begin(), parts[0].second.begin() + 2), (Bytes{0, 0})) << "status in front";
    // Only the first part carries the two status bytes; the payloads of the later parts are
    // appended after them.
    Bytes joined(parts[0].second.begin() + 2, parts[0].second.end());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const bool last = k + 1 == parts.size();
        // In WebSocket framing, 0x02 opens a binary message without FIN, 0x00 continues it and
        // 0x80 is the final continuation.
        EXPECT_EQ(parts[k].first, k == 0 ? 0x02 : last ? 0x80 : 0x00) << "part " << k;
        if (k > 0) joined.insert(joined.end(), parts[k].second.begin(), parts[k].second.end());
        if (last) continue;
        // A part ends right after an end word, once it holds more than 131,072 words.
        const Words words = wordsOf(parts[k].second, k == 0 ? 2 : 0);
        EXPECT_GT(words.size(), 131'072u) << "part " << k;
        EXPECT_EQ(words.back(), 9999) << "part " << k;
    }
    // The same words arrive over plain HTTP.
    const Bytes plain = serveBytes(path);
    // Plain HTTP sends the same words straight after the header, with no status bytes.
    EXPECT_EQ(Bytes(plain.begin() + static_cast<std::ptrdiff_t>(updateOkHeader.size()), plain.end()), joined);
}

}  // namespace
