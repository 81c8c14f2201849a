/*
 * Tests the log viewer: which file names it accepts, the colour and weight it gives each line, and
 * the HTML pages it serves through a Router. One page lists the logs folder and the other shows a
 * single file. The LogPages fixture registers a Model in slot 0 of an InstanceTable and plugs one
 * LogViewer into both log routes. The viewer gets a callback that maps that model to a logs folder
 * inside a temporary directory, so every request reads only files the test wrote there.
 */
#include "ScriptedSource.h"
#include "support/FileText.h"
#include "model/InstanceTable.h"
#include "model/Model.h"
#include "support/TempDir.h"
#include "web/LogViewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using kestrava::model::InstanceTable;
using kestrava::model::Model;

namespace {

using kestrava::test::writeFile;

namespace fs = std::filesystem;
using kestrava::web::LogViewer;
using kestrava::web::ReplyOutput;
using kestrava::web::RouteRequest;
using kestrava::web::Router;
using kestrava::web::ServerMutex;

// Every page in these tests starts with this 200 reply header, which forbids caching.
const std::string header =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
    "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";

TEST(LogViewer, ServesOnlyBareNamesOfOwnLogFiles) {
    // Names of the form kestrava_<part>.log with a non-empty part are accepted.
    for (const char* good : {"kestrava_2026-12-11_09-00-00.log", "kestrava_x.log"}) {
        EXPECT_TRUE(LogViewer::isLogFileName(good)) << good;
    }
    // Refused: an empty middle part, a wrong prefix or suffix, any path separator or directory
    // step, HTML-special characters, a space, a trailing query or slash, and the empty string.
    for (const char* bad : {"kestrava_.log", "kestrava.log", "other_2026.log", "kestrava_x.txt", "kestrava_x.log/",
                            "../kestrava_x.log", "sub/kestrava_x.log", "/var/log/kestrava_x.log", "kestrava_a\\b.log",
                            "kestrava_<b>.log", "kestrava_a b.log", "kestrava_x.log?x", ""}) {
        EXPECT_FALSE(LogViewer::isLogFileName(bad)) << bad;
    }
    // The length limit: 9 + 232 + 4 = 245 characters is accepted, and one more character is
    // refused.
    EXPECT_TRUE(LogViewer::isLogFileName("kestrava_" + std::string(232, 'a') + ".log"));
    EXPECT_FALSE(LogViewer::isLogFileName("kestrava_" + std::string(233, 'a') + ".log"));
    // The explicit length 14 keeps the embedded NUL in the string, and such a name is refused
    // rather than cut short at the NUL.
    EXPECT_FALSE(LogViewer::isLogFileName(std::string("kestrava_\0.log", 14)));
}

TEST(LogViewer, ColoursALineByItsLevelWord) {
    using Style = LogViewer::LineStyle;
    // The stamp is 24 characters, so the level word, right-aligned in eight characters, starts at
    // index 24.
    const std::string stamp = "2026-12-11 09:00:00.123 ";
    // Each case pairs a line with its expected colour and bold flag; only the line starting with
    // -- is bold, and the ten-character line gets #0000FF.
    const struct {
        std::string line;
        Style style;
    } cases[] = {
        {stamp + "critical: text", {"#FF0000", false}},
        {stamp + "   error: text", {"#0000FF", false}},
        {stamp + " warning: text", {"#DF6F00", false}},
        {stamp + "    info: text", {"#009F00", false}},
        {stamp + "   trace: text", {"#808080", false}},
        {stamp + "   debug: text", {"#A0A0A0", false}},
        {stamp + "--------Shutdown", {"#0000FF", false}},
        {stamp + "--------End trace", {"#0000FF", false}},
        {"-- a separator", {"#000000", true}},
        {"short line", {"#0000FF", false}},
        // Other lines by the character at position 23.
        {"xxxxxxxxxxxxxxxxxxxxxxxwarm", {"#DF6F00", false}},
        {"xxxxxxxxxxxxxxxxxxxxxxxc", {"#FF0000", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(LogViewer::styleOf(c.line), c.style) << c.line;
}

class LogPages : public testing::Test {
protected:
    void SetUp() override {
        table.registerModel(0, &model);
        router.plug(Router::Route::LogList, &viewer);
        router.plug(Router::Route::LogFile, &viewer);
    }
    void TearDown() override { table.unregisterModel(0); }

    // A caller's sink replaces the recording one, and then the returned text is empty; only the
    // probe test passes its own sink, and it reads its results from the sink.
    std::string get(const std::string& path, kestrava::web::ByteSink* sinkOverride = nullptr) {
        webtest::RecordingSink sink;
        ReplyOutput out(sinkOverride != nullptr ? *sinkOverride : sink);
        // False selects plain HTTP replies rather than WebSocket frames.
        out.startConnection(false);
        RouteRequest r;
        r.path = path;
        r.reply = &out;
        router.serve(r);
        return sink.text();
    }
    fs::path logs() const { return dir.path() / "logs"; }

    kestrava::test::TempDir dir;
    InstanceTable table;
    Model model;
    ServerMutex mutex;
    Router router{mutex, table, 0, std::chrono::milliseconds(50)};
    // The callback checks that it is handed the fixture's model; the folder it names need not
    // exist yet, as the first listing test shows.
    LogViewer viewer{[this](Model& m) {
        EXPECT_EQ(&m, &model);
        return logs().string();
    }};
};

TEST_F(LogPages, ListsThisProgramsLogFilesNewestFirst) {
    // With no logs folder at all, the list is empty but still complete.
    EXPECT_EQ(get("/log/"), header + "Kestrava log files:<BR/>\n<BR/>\n<BR/>\nEnd of list.<BR/>");
    writeFile(logs() / "kestrava_2026-01-01_10-00-00.log", "a\n");
    writeFile(logs() / "kestrava_2026-01-02_09-00-00.log", "b\n");
    // The listing shows only these two: other.log fails the name check, while the folder and the
    // link pointing out of the folder are left out although their names pass it.
    writeFile(logs() / "other.log", "c\n");
    writeFile(dir.path() / "elsewhere.log", "secret\n");
    fs::create_directories(logs() / "kestrava_folder.log");
    fs::create_symlink(dir.path() / "elsewhere.log", logs() / "kestrava_2026-01-03_00-00-00.log");
    // Newest first: 01-02 comes before 01-01, an order on which both the names and the write order
    // agree.
    EXPECT_EQ(get("/log/"), header +
                                "Kestrava log files:<BR/>\n<BR/>\n"
                                "<a href=\"kestrava_2026-01-02_09-00-00.log\">kestrava_2026-01-02_09-00-00.log</a><BR/>\n"
                                "<a href=\"kestrava_2026-01-01_10-00-00.log\">kestrava_2026-01-01_10-00-00.log</a><BR/>\n"
                                "<BR/>\nEnd of list.<BR/>");
}

TEST_F(LogPages, ShowsOneFileLineByLineEscaped) {
    const std::string stamp = "2026-12-11 09:00:00.123 ";
    // A 600-character line, expected back as separate pieces of 256, 256 and 88 characters.
    const std::string longLine = std::string(256, 'x') + std::string(256, 'y') + std::string(88, 'z');
    // The CR before each LF is dropped and blank lines give no output. The final text with no line
    // end is not shown.
    writeFile(logs() / "kestrava_a.log", stamp + "critical: <script>alert(1)</script>\r\n\r\n\n" + stamp +
                                             " warning: w & \"q\"\n-- marker\n" + longLine + "\nno line end yet");
    const std::string expected =
        header + "Log file <b>kestrava_a.log</b><BR/>\n<BR/><tt>\n" +
        "<font color=\"#FF0000\">" + stamp + "critical: &lt;script&gt;alert(1)&lt;/script&gt;</font><BR/>\n" +
        "<font color=\"#DF6F00\">" + stamp + " warning: w &amp; &quot;q&quot;</font><BR/>\n" +
        "<font color=\"#000000\"><b>-- marker</b></font><BR/>\n" +
        "<font color=\"#0000FF\">" + std::string(256, 'x') + "</font><BR/>\n" +
        "<font color=\"#0000FF\">" + std::string(256, 'y') + "</font><BR/>\n" +
        "<font color=\"#0000FF\">" + std::string(88, 'z') + "</font><BR/>\n" + "<BR/>\nEnd of file.<BR/>";
    EXPECT_EQ(get("/log/kestrava_a.log"), expected);
}

TEST_F(LogPages, RefusesNamesOutsideTheLogFolder) {
    writeFile(dir.path() / "elsewhere.log", "secret\n");
    fs::create_directories(logs());
    fs::create_symlink(dir.path() / "elsewhere.log", logs() / "kestrava_link.log");
    const std::string notFound = "<font color=#FF0000><b>File not found</b></font> - ";
    // A refused name is echoed HTML-escaped, both in the heading and after the not-found notice,
    // and nothing else follows.
    EXPECT_EQ(get("/log/<b>x"), header + "Log file <b>&lt;b&gt;x</b><BR/>\n<BR/><tt>\n" + notFound + "&lt;b&gt;x<BR/>\n");
    // Directory steps, the link out of the folder, an absolute path and a missing file are all
    // refused; no outside content appears and the file trailer is never written.
    for (const char* path : {"/log/../../../etc/passwd", "/log/../elsewhere.log", "/log/kestrava_link.log",
                             "/log//etc/passwd", "/log/kestrava_missing.log"}) {
        const std::string page = get(path);
        EXPECT_NE(page.find(notFound), std::string::npos) << path;
        EXPECT_EQ(page.find("secret"), std::string::npos) << path;
        EXPECT_EQ(page.find("root:"), std::string::npos) << path;
        EXPECT_EQ(page.find("End of file."), std::string::npos) << path;
    }
}

// Checks, while the page is being sent, that another thread can take both of the router's locks.
class LockProbeSink : public kestrava::web::ByteSink {
public:
    LockProbeSink(ServerMutex& mutex_, InstanceTable& table_) : mutex(mutex_), table(table_) {}
    using ByteSink::send;
    void send(const std::uint8_t*, std::size_t) override {
        // Probing on the second send tests a moment when the page has started but not finished.
        if (++sends != 2) return;  // the first send after the header
        // The locks are taken from another thread, so this shows whether the serving thread still
        // holds them; the join makes the flags final before this send returns.
        std::thread other([this] {
            serverFree = mutex.tryLockFor(std::chrono::milliseconds(0));
            if (serverFree) mutex.unlock();
            modelFree = table.lockInstanceModel(0) != nullptr;
            if (modelFree) table.unlock();
        });
        other.join();
    }
    ServerMutex& mutex;
    InstanceTable& table;
    int sends = 0;
    bool serverFree = false;
    bool modelFree = false;
};

TEST_F(LogPages, SendsWithoutHoldingTheInstance) {
    std::string text;
    // 20000 lines make the file page long enough to need more than one send, so the probe fires
    // mid-page.
    for (int i = 0; i < 20000; ++i) text += "2026-12-11 09:00:00.123     info: line " + std::to_string(i) + "\n";
    writeFile(logs() / "kestrava_big.log", text);
    // The list page is probed the same way as the file page.
    for (const char* path : {"/log/kestrava_big.log", "/log/"}) {
        LockProbeSink probe(mutex, table);
        get(path, &probe);
        EXPECT_GE(probe.sends, 2) << path;
        EXPECT_TRUE(probe.serverFree) << path;
        EXPECT_TRUE(probe.modelFree) << path;
    }
}

}  // namespace
