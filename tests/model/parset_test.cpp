// The parameter set as the settings store: ownership and lookup, the text of a save, loading a
// file into the rows, and how failed saves are reported and retried.
#include "model/Model.h"
#include "model/ParSet.h"
#include "params/LMEnumList.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "settings/ValueTables.h"

#include "support/FileText.h"
#include "support/ManualSteadyClock.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kestrava::model::Model;
using kestrava::model::ParSet;

using namespace kestrava::params;
using kestrava::ParamId;

namespace {

using kestrava::test::fileText;
using kestrava::test::writeFile;

// Section names: a save writes each as a bracketed header, with the keys of the rows declared in
// it written below.
const NamePair web("Web interface");
const NamePair encoder("Corvix Kestrava Encoder");

// Holds keys 0 and 1; the static initializer fills it on the first call only, so later calls
// return the same list without adding the entries twice.
LMEnum_StaticLengthList<8, 256>& interfaceList() {
    static LMEnum_StaticLengthList<8, 256> list;
    static const bool filled = list.add(0, "Automatic", "Automatic") && list.add(1, "eth0", "eth0");
    (void)filled;
    return list;
}

// A small settings tree with one row of each kind the file stores, and the rows it must not.
void declare(ParSet& set) {
    // The rows are appended in this order, which params() keeps and orderIndexById counts: this
    // row is index 0, the description row index 5, and the duplicate index 10.
    set.append(std::make_unique<PBool>(set, 4, kestrava::PARAM_WebserverEnable, true, 1, ShortKey("WebEnab"), web,
                                       NamePair("Enable web interface"), "Enable web interface"));
    set.append(std::make_unique<PDec>(set, 4, kestrava::PARAM_WebserverPort, 5, 8080, ShortKey("WebPort"), web,
                                      NamePair("Port"), "Port", "%d"));
    set.append(std::make_unique<PString>(set, 4, kestrava::PARAM_WebServer_Whitelist, 1024, "/0", ShortKey("WebWhite"),
                                         web, NamePair("Whitelist"), "Whitelist", "%s"));
    // The bitrate row takes its entries from the settings list and defaults to 320; a loaded key
    // that matches no entry, such as 330, leaves 320.
    set.append(std::make_unique<PEnum>(set, 4, static_cast<ParamId>(4000), &kestrava::settings::bitrateV0List(), false, 4096, 320,
                                       ShortKey("KVBR"), encoder, NamePair("Corvix Kestrava Bitrate"), "Bitrate"));
    // The interface row gets special treatment on load: an empty value becomes Automatic, and an
    // adapter name not in the list is kept as text.
    set.append(std::make_unique<PEnum>(set, 4, kestrava::PARAM_KVRA_Interface_0, &interfaceList(), true, 256, 0,
                                       ShortKey("KVIf000"), encoder, NamePair("Corvix Kestrava Interface 0"), "NIC"));
    set.append(std::make_unique<PString>(set, 4, kestrava::PARAM_KVRA_NAME_0, 32, "", ShortKey("KVRDe0"), encoder,
                                         NamePair("Corvix Kestrava target description 0"), "Description", "%s"));
    // append returns the new row with its own type, so setLowSpecial can be called on it directly.
    auto& reset = set.append(std::make_unique<PFloat>(set, 4, static_cast<ParamId>(4001), 1, 0.0f, 10.0f, 10, 0.5f,
                                                      3, 1.0f, ShortKey("KVRes"), encoder,
                                                      NamePair("Reset interval", ""), "Reset interval", "%.3f", 1.0f));
    // With a special text at 0, a save writes "0 (Off)", and a loaded value carrying "(Off)" reads
    // back as 0 whatever number comes before it.
    reset.setLowSpecial(0.0f, "Off");
    set.append(std::make_unique<PInt>(set, 4, static_cast<ParamId>(4002), 7, -1000, 1000, 1000, 100, ShortKey("KVRl"),
                                      encoder, NamePair("Rate limit"), "Rate limit", "%d"));
    // Not in the file: a row made not persistent, a row without a key name, and (for its key) a
    // second row under an identifier that is already taken, which stays in creation order.
    set.append(std::make_unique<PString>(set, 4, static_cast<ParamId>(4003), 24, "1.0", ShortKey("SWVER"), web,
                                         NamePair("Software version"), "Software version", "%s"))
        .setPersistent(false);
    // An empty NamePair gives this row no key, so it is neither written nor matched on load, yet
    // it still counts in params() and wholeFileCount.
    set.append(std::make_unique<PBool>(set, 4, static_cast<ParamId>(4004), true, 1, ShortKey("NoKey"), web, NamePair(),
                                       "No key"));
    // This row is listed last, yet findParam and orderIndexById return the first row with this
    // identifier; its key is still written, as Dup=0.
    set.append(std::make_unique<PBool>(set, 4, kestrava::PARAM_WebserverEnable, false, 1, ShortKey("Dup"), web,
                                       NamePair("Dup"), "Dup"));
    set.finishDeclaration();
}

// Builds a Model and a ParSet bound to it, declares the rows, and collects problem reports and
// warnings as strings so tests can check their text. Tests that need failing or gated writes or a
// hand-moved clock pass their own file system and clock instead of the real ones.
struct DeclaredSet {
    explicit DeclaredSet(kestrava::model::SettingsFileSystem& fs = kestrava::model::posixSettingsFileSystem(),
                      const kestrava::platform::SteadyClock& clock = kestrava::platform::realSteadyClock())
        : set(model, fs, clock) {
        declare(set);
        // The collectors are installed after declare, so anything reported while declaring is not
        // recorded.
        set.reportProblem = [this](std::string_view t) { problems.emplace_back(t); };
        set.onWarning = [this](std::string_view t) { warnings.emplace_back(t); };
    }
    template <class P>
    P& row(int id) {
        // findParam returns null for an unknown id, and this dereferences it unchecked; the
        // reference dynamic_cast throws std::bad_cast on a wrong type, so callers must pass a
        // declared id with its real type.
        return dynamic_cast<P&>(*set.findParam(static_cast<ParamId>(id)));
    }
    // model is declared before set, so it is built first; the ParSet constructor receives it.
    Model model;
    ParSet set;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
};

// Save text of the rows at their defaults: sections in byte order of their names, and keys in byte
// order within each (so lowercase "target" follows "Interface", and Dup comes first). Lines end in
// CRLF, and there is no line for the non-persistent row or the keyless row.
const std::string defaultText =
    "[Corvix Kestrava Encoder]\r\n"
    "Corvix Kestrava Bitrate=320\r\n"
    "Corvix Kestrava Interface 0=Automatic\r\n"
    "Corvix Kestrava target description 0=\r\n"
    "Rate limit=100\r\n"
    "Reset interval=0.5\r\n"
    "[Web interface]\r\n"
    "Dup=0\r\n"
    "Enable web interface=1\r\n"
    "Port=8080\r\n"
    "Whitelist=/0\r\n";

// Moves each keyed persistent row except Dup away from its default; the description holds a line
// feed and a backslash so that escaping is exercised.
void changeEveryRow(DeclaredSet& i) {
    i.row<PBool>(kestrava::PARAM_WebserverEnable).setValue(false);
    i.row<PDec>(kestrava::PARAM_WebserverPort).setValue(8081);
    i.row<PString>(kestrava::PARAM_WebServer_Whitelist).setValue("127.0.0.1 10.0.0.0/8");
    i.row<PEnum>(4000).setValue(384);
    i.row<PEnum>(kestrava::PARAM_KVRA_Interface_0).setValue(1);
    i.row<PString>(kestrava::PARAM_KVRA_NAME_0).setValue("Studio\nline \\2");
    i.row<PFloat>(4001).setValue(0.125f);
    i.row<PInt>(4002).setValue(-5);
}

// Gathers each row's save text in params() order, so two sets can be compared row by row,
// including the rows the file does not hold.
std::vector<std::string> saveTexts(const ParSet& set) {
    std::vector<std::string> texts;
    for (const auto& p : set.params()) texts.push_back(p->saveText(0));
    return texts;
}

// Passes every call to the real file system except rename, which returns EACCES while fail is set,
// so a save fails at that step.
struct FailingRename : kestrava::model::SettingsFileSystem {
    SettingsFileSystem& real = kestrava::model::posixSettingsFileSystem();
    bool fail = true;
    int readFile(const std::string& p, std::size_t m, std::string& o) override { return real.readFile(p, m, o); }
    int writeDurably(const std::string& p, std::string_view t) override { return real.writeDurably(p, t); }
    Kind kind(const std::string& p) override { return real.kind(p); }
    int link(const std::string& f, const std::string& t) override { return real.link(f, t); }
    int rename(const std::string& f, const std::string& t) override { return fail ? EACCES : real.rename(f, t); }
    int remove(const std::string& p) override { return real.remove(p); }
    int syncFolderOf(const std::string& p) override { return real.syncFolderOf(p); }
};

// Writes wait at a gate the test opens: a save that is writing holds the settings lock.
struct GatedWrites : kestrava::model::SettingsFileSystem {
    SettingsFileSystem& real = kestrava::model::posixSettingsFileSystem();
    int readFile(const std::string& p, std::size_t m, std::string& o) override { return real.readFile(p, m, o); }
    // Counts the write and wakes waitForWrites before blocking, so the test learns that a save is
    // inside its write while the gate is still shut; the real write runs only after openGate.
    int writeDurably(const std::string& p, std::string_view t) override {
        {
            std::unique_lock lock(mutex);
            ++writes;
            changed.notify_all();
            // The predicate makes a wakeup before openGate wait again.
            changed.wait(lock, [this] { return open; });
        }
        return real.writeDurably(p, t);
    }
    Kind kind(const std::string& p) override { return real.kind(p); }
    int link(const std::string& f, const std::string& t) override { return real.link(f, t); }
    int rename(const std::string& f, const std::string& t) override { return real.rename(f, t); }
    int remove(const std::string& p) override { return real.remove(p); }
    int syncFolderOf(const std::string& p) override { return real.syncFolderOf(p); }

    // Returns false if n writes have not begun within the test's patience.
    bool waitForWrites(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kestrava::test::patience, [&] { return writes >= n; });
    }
    // open is set under the mutex, so a writer checking the predicate cannot miss the change.
    void openGate() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int writes = 0;
    bool open = false;
};

}  // namespace

TEST(ParSet, OwnsItsRowsInCreationOrderAndFindsThemByIdentifier) {
    DeclaredSet i;
    ASSERT_EQ(i.set.params().size(), 11u);
    // wholeFileCount includes the non-persistent, keyless and duplicate rows as well, giving 11.
    EXPECT_EQ(i.set.wholeFileCount(), 11u);
    // The first row registered under an identifier is the one found; the second stays listed.
    EXPECT_EQ(i.set.findParam(kestrava::PARAM_WebserverEnable), i.set.params()[0].get());
    EXPECT_EQ(i.set.orderIndexById(kestrava::PARAM_WebserverEnable), 0);
    EXPECT_EQ(i.set.params()[10]->keyName(0), "Dup");
    EXPECT_EQ(i.set.orderIndexById(kestrava::PARAM_KVRA_NAME_0), 5);
    // Identifiers that were never declared give nullptr from findParam and -1 from orderIndexById.
    for (const int id : {-1, 14690, 20000, 4005}) {
        EXPECT_EQ(i.set.findParam(static_cast<ParamId>(id)), nullptr) << id;
        EXPECT_EQ(i.set.orderIndexById(static_cast<ParamId>(id)), -1) << id;
    }
}

TEST(ParSet, SaveTextFollowsTheFileFormat) {
    DeclaredSet i;
    EXPECT_EQ(i.set.buildIniText(), defaultText);
    changeEveryRow(i);
    const std::string changed = i.set.buildIniText();
    // In the file, a line feed in a string is written as backslash-n and a backslash as two
    // backslashes, so each value stays on one line. Enumeration rows write their list key (384,
    // eth0), and the negative integer keeps its sign.
    EXPECT_EQ(changed,
              "[Corvix Kestrava Encoder]\r\n"
              "Corvix Kestrava Bitrate=384\r\n"
              "Corvix Kestrava Interface 0=eth0\r\n"
              "Corvix Kestrava target description 0=Studio\\nline \\\\2\r\n"
              "Rate limit=-5\r\n"
              "Reset interval=0.125\r\n"
              "[Web interface]\r\n"
              "Dup=0\r\n"
              "Enable web interface=0\r\n"
              "Port=8081\r\n"
              "Whitelist=127.0.0.1 10.0.0.0/8\r\n");
    EXPECT_EQ(i.set.buildIniText(), changed);  // two saves of the same settings are identical
    // The float at its low special value is written with its special text, and an empty string is
    // still written as an empty value after the equals sign.
    i.row<PFloat>(4001).setValue(0.0f);
    i.row<PString>(kestrava::PARAM_KVRA_NAME_0).setValue("");
    const std::string special = i.set.buildIniText();
    EXPECT_NE(special.find("\r\nReset interval=0 (Off)\r\n"), std::string::npos) << special;
    EXPECT_NE(special.find("\r\nCorvix Kestrava target description 0=\r\n"), std::string::npos) << special;
}

TEST(ParSet, AFileWrittenLoadsBackToTheSameValues) {
    kestrava::test::TempDir dir;
    const std::string path = dir.str() + "/Kestrava_Encoder.ini";
    DeclaredSet writer;
    changeEveryRow(writer);
    // saveSettingsFile returns true when the file was written.
    ASSERT_TRUE(writer.set.saveSettingsFile(path));
    const std::string file = fileText(path);

    DeclaredSet reader;
    int applied = 0;
    // The hook counts how often the loaded values are applied; a load must apply them exactly
    // once.
    reader.set.applySettingsHook = [&] { ++applied; };
    ASSERT_TRUE(reader.set.loadSettingsFile(path));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(saveTexts(reader.set), saveTexts(writer.set));
    EXPECT_EQ(reader.row<PString>(kestrava::PARAM_KVRA_NAME_0).current(), "Studio\nline \\2");
    // The loaded port is also the row's saved value, not only its current one.
    EXPECT_EQ(reader.row<PDec>(kestrava::PARAM_WebserverPort).getValue(ValueKind::saved), 8081);
    // Saving what was just loaded gives the same bytes, so a load followed by a save changes
    // nothing.
    EXPECT_TRUE(reader.set.saveSettingsFile(path));
    EXPECT_EQ(fileText(path), file);
    EXPECT_TRUE(reader.problems.empty());
}

TEST(ParSet, LoadRules) {
    const struct {
        const char* name;
        std::string file;
        int id;
        std::string expected;  // the row's save text after the load
    } cases[] = {
        {"an old file takes texts literally", "[Preset info]\nSoftware version=9\n[Corvix Kestrava Encoder]\n"
                                              "Corvix Kestrava target description 0=a\\nb\n",
         kestrava::PARAM_KVRA_NAME_0, "a\\nb"},
        {"a file of 9.7 unescapes", "[Preset info]\nSoftware version=9.7\n[Corvix Kestrava Encoder]\n"
                                    "Corvix Kestrava target description 0=a\\nb\n",
         kestrava::PARAM_KVRA_NAME_0, "a\nb"},
        {"an empty interface is the automatic choice", "[Corvix Kestrava Encoder]\nCorvix Kestrava Interface 0=\n",
         kestrava::PARAM_KVRA_Interface_0, "Automatic"},
        {"an absent interface stays", "[Corvix Kestrava Encoder]\nRate limit=1\n", kestrava::PARAM_KVRA_Interface_0,
         "eth0"},
        {"an adapter that is gone is kept by name", "[Corvix Kestrava Encoder]\nCorvix Kestrava Interface 0=wlan7\n",
         kestrava::PARAM_KVRA_Interface_0, "wlan7"},
        {"an enumeration key that matches nothing keeps the default", "[Corvix Kestrava Encoder]\n"
                                                                      "Corvix Kestrava Bitrate=330\n",
         4000, "320"},
        {"a missing text keeps backslashes and line feeds", "[Preset info]\nSoftware version=9\n[Web interface]\nPort=1\n",
         kestrava::PARAM_KVRA_NAME_0, "x\\y\nz"},
        {"a port out of range keeps the default", "[Web interface]\nPort=100000\n", kestrava::PARAM_WebserverPort,
         "8080"},
        {"a row that is not persistent is not loaded", "[Web interface]\nSoftware version=9.9\nPort=1\n", 4003, "1.0"},
        {"a float with its special text", "[Corvix Kestrava Encoder]\nReset interval=3 (Off)\n", 4001, "0 (Off)"},
    };
    // Each case loads into a fresh set whose interface is preset to eth0 and whose description is
    // preset to x\y, a line feed, then z, so a row the file leaves alone shows that preset.
    for (const auto& c : cases) {
        kestrava::test::TempDir dir;
        const std::string path = dir.str() + "/s.ini";
        writeFile(path, c.file);
        DeclaredSet i;
        i.row<PEnum>(kestrava::PARAM_KVRA_Interface_0).setValue(1);
        i.row<PString>(kestrava::PARAM_KVRA_NAME_0).setValue("x\\y\nz");
        ASSERT_TRUE(i.set.loadSettingsFile(path)) << c.name;
        // saveText gives the value unescaped; the escaping seen in the file text is added only
        // when the file is built. That is why the old-version case keeps a literal backslash-n
        // while the 9.7 case yields a line feed.
        EXPECT_EQ(i.set.findParam(static_cast<ParamId>(c.id))->saveText(0), c.expected) << c.name;
    }
}

TEST(ParSet, OnlyKeysOfLoadedRowsMakeAFileUsable) {
    // Keys of the rows are settings; a key of a row that is not persistent or of no row is not.
    const struct {
        const char* name;
        std::string file;
        bool usable;
    } cases[] = {
        {"a row's key", "[Web interface]\nPort=1\n", true},
        {"a row's key after junk", "\x01\x02=\xff\n[Web interface]\nPort=1\n", true},
        {"the key in another section", "[Corvix Kestrava Encoder]\nPort=1\n", false},
        {"a row that is not persistent", "[Web interface]\nSoftware version=9.9\n", false},
        {"only the file version", "[Preset info]\nSoftware version=9\n", false},
        {"binary junk with equals signs", std::string("\0=\x01\n\xff\xfe=\n", 8), false},
    };
    // A file counts as usable only if some key matches a persistent row in that row's section;
    // otherwise the load returns false and reports one problem.
    for (const auto& c : cases) {
        kestrava::test::TempDir dir;
        const std::string path = dir.str() + "/s.ini";
        writeFile(path, c.file);
        DeclaredSet i;
        EXPECT_EQ(i.set.loadSettingsFile(path), c.usable) << c.name;
        EXPECT_EQ(std::filesystem::exists(path), c.usable) << c.name;  // an unusable file was set aside
        if (!c.usable) {
            ASSERT_EQ(i.problems.size(), 1u) << c.name;
            EXPECT_NE(i.problems[0].find("it was set aside as \"s.ini.unreadable-"), std::string::npos)
                << i.problems[0];
        }
    }
}

// A failed save returns false, leaves settingsChanged set and signals autosaveEvent, so the
// autosave will try again.
TEST(ParSet, AFailedSaveIsReportedAndLeftPendingAndTheModelIsSignalled) {
    kestrava::test::TempDir dir;
    const std::string path = dir.str() + "/s.ini";
    FailingRename fs;
    kestrava::test::ManualSteadyClock clock;
    DeclaredSet i(fs, clock);
    i.model.settingsChanged = true;
    EXPECT_FALSE(i.set.saveSettingsFile(path));
    EXPECT_TRUE(i.model.settingsChanged);
    // A zero timeout only checks whether the event is already set.
    EXPECT_TRUE(i.model.autosaveEvent.waitFor(std::chrono::milliseconds(0)));
    ASSERT_EQ(i.problems.size(), 1u);
    EXPECT_NE(i.problems[0].find("Permission denied"), std::string::npos) << i.problems[0];
    // A save that keeps failing is not reported every time, only once per report period.
    EXPECT_FALSE(i.set.saveSettingsFile(path));
    // One nanosecond short of the period, the third failure stays quiet. One more nanosecond, and
    // the fourth is reported with a count of the 2 unreported failures since the first report.
    clock.advanceNs(ParSet::saveFailureReportPeriodNs - 1);
    EXPECT_FALSE(i.set.saveSettingsFile(path));
    EXPECT_EQ(i.problems.size(), 1u);
    clock.advanceNs(1);
    EXPECT_FALSE(i.set.saveSettingsFile(path));
    ASSERT_EQ(i.problems.size(), 2u);
    EXPECT_NE(i.problems[1].find("Permission denied (13) (2 more failed saves since the last report)"), std::string::npos)
        << i.problems[1];

    // Once the rename works again, the save succeeds, clears settingsChanged, writes the defaults
    // and reports that the file was saved again.
    fs.fail = false;
    EXPECT_TRUE(i.set.saveSettingsFile(path));
    EXPECT_FALSE(i.model.settingsChanged);
    EXPECT_EQ(fileText(path), defaultText);
    ASSERT_EQ(i.problems.size(), 3u);
    EXPECT_NE(i.problems[2].find("saved again"), std::string::npos);

    // A save with no path writes nothing, and still counts as done.
    i.model.settingsChanged = true;
    EXPECT_TRUE(i.set.saveSettingsFile(""));
    EXPECT_FALSE(i.model.settingsChanged);
}

// A save that is writing holds the settings lock; a second save or a load waits for it ten
// seconds of the clock (here moved by the waits themselves, without real waiting): the save
// then gives way, so that two writers never share the ".NEW" file, and the load goes ahead.
TEST(ParSetLock, ASaveOrLoadGivesWayToALockHeldLongerThanItsWait) {
    kestrava::test::TempDir dir;
    const std::string path = dir.str() + "/s.ini";
    GatedWrites fs;
    kestrava::test::ManualSteadyClock clock;
    DeclaredSet i(fs, clock);
    bool firstSaved = false;
    // The first save runs on its own thread and blocks inside its write while holding the settings
    // lock.
    std::thread first([&] { firstSaved = i.set.saveSettingsFile(path); });
    // Waiting for the first write ensures that the lock is held before the second save starts.
    ASSERT_TRUE(fs.waitForWrites(1));

    const std::int64_t start = clock.nowNs();
    // The second save waits at least settingsLockWaitMs on the manual clock, then gives up and
    // returns false without writing.
    EXPECT_FALSE(i.set.saveSettingsFile(path));
    EXPECT_GE(clock.nowNs() - start, std::int64_t{ParSet::settingsLockWaitMs} * 1'000'000);
    // The load stops waiting for the lock after the same time and goes ahead without it; no file
    // exists yet, so it returns false.
    EXPECT_EQ(i.set.loadSettingsFile(path), false);  // no file yet: the rows keep their values
    EXPECT_TRUE(i.model.settingsChanged);             // the save that gave way is tried again later

    fs.openGate();
    first.join();
    EXPECT_TRUE(firstSaved);
    // Only one write ever started: the save that gave way never touched the file.
    EXPECT_EQ(fs.writes, 1);
    EXPECT_EQ(fileText(path), defaultText);
    // The problems arrive in this order: the save that gave way, the load that went on without the
    // lock, then the first save completing.
    EXPECT_EQ(i.problems, (std::vector<std::string>{
                              "Saving the settings: the settings stayed locked for 10 s",
                              "Loading the settings: the settings stayed locked for 10 s; loading without the lock",
                              "The settings file \"" + path + "\" was saved again"}));
}

TEST(ParSet, AnExceptionWhileApplyingIsCaughtAndEndsTheLoad) {
    kestrava::test::TempDir dir;
    const std::string path = dir.str() + "/s.ini";
    // The file holds only a port of 1234, so the load has one value to store before applying.
    writeFile(path, "[Web interface]\nPort=1234\n");
    DeclaredSet i;
    bool afterRan = false;
    // The apply hook throws; the load catches it, returns false, skips the after-load hook and
    // clears settingsLoadInProgress.
    i.set.applySettingsHook = [] { throw std::runtime_error("apply failed"); };
    i.set.afterWholeFileLoadHook = [&] { afterRan = true; };
    EXPECT_FALSE(i.set.loadSettingsFile(path));
    EXPECT_FALSE(afterRan);
    EXPECT_FALSE(i.set.settingsLoadInProgress);
    // The port read from the file stays in the row, because values are stored before the apply
    // step fails.
    EXPECT_EQ(i.row<PDec>(kestrava::PARAM_WebserverPort).current(), 1234);
}
