/*
 * Keeps the 13 session records behind one mutex and hands out, finds and ages them. open picks a
 * free or the stalest record and gives it a fresh unique random id. touch looks a session up for a
 * client and ages the others, while holds and knows check without aging. The per-address
 * allowances for unknown-session requests and for log lines are counted against the injected
 * steady clock.
 */
#include "web/SessionTable.h"

#include <sodium.h>

namespace kestrava::web {

namespace {

std::uint32_t drawFromSodium() {
    // sodium_init is idempotent and thread-safe; the main body has called it already.
    if (sodium_init() < 0) return 0;
    // randombytes_uniform gives 0..maxId-1, so the +1 yields 1..maxId; a failed sodium_init gives
    // 0, which open() reads as id 1.
    return randombytes_uniform(static_cast<std::uint32_t>(SessionTable::maxId)) + 1;
}

}  // namespace

SessionTable::SessionTable(RandomSource random_, const kestrava::platform::SteadyClock& clock_)
    : random(random_ ? std::move(random_) : RandomSource(drawFromSodium)), clock(clock_) {}

void SessionTable::clear() {
    std::lock_guard lock(mutex);
    // Default records have age -1 and view -1, so every record is free again.
    records.fill(Record{});
}

SessionTable::Opened SessionTable::open(std::int32_t instanceIndex, std::uint32_t address) {
    std::lock_guard lock(mutex);
    int chosen = -1;
    for (int i = 0; i < recordCount && chosen < 0; ++i) {
        // A free record is one with negative age; the first one found wins.
        if (records[i].age < 0) chosen = i;
    }
    if (chosen < 0) {
        chosen = 0;
        // Strict > keeps the lowest index among equal ages.
        for (int i = 1; i < recordCount; ++i) {
            if (records[i].age > records[chosen].age) chosen = i;
        }
    }
    Opened opened;
    // previous stays a default, free Record when the chosen one was free, so the caller then has
    // no views to log out.
    if (records[chosen].inUse()) opened.previous = records[chosen];

    // Unique among all 13 ids, the one being replaced included. At most 13 raises are needed;
    // 0 (open a session) and -1 (none) are never given out.
    const std::uint32_t drawn = random();
    // Any draw outside 1..maxId, such as 0 from a failed sodium_init, starts the search at 1.
    std::int32_t id = drawn >= 1 && drawn <= static_cast<std::uint32_t>(maxId) ? static_cast<std::int32_t>(drawn) : 1;
    for (bool clash = true; clash;) {
        clash = false;
        for (const Record& r : records) {
            if (r.sessionId == id) {
                // Raise by one, wrapping maxId to 1, then rescan from the first record.
                id = id == maxId ? 1 : id + 1;
                clash = true;
                break;
            }
        }
    }
    // E.g. record 0 gets views 3 and 4, record 12 views 27 and 28, all below sessionlessView 29.
    records[chosen] = Record{id, 2 * chosen + 3, instanceIndex, 0, address};
    opened.sessionId = id;
    return opened;
}

std::int32_t SessionTable::touch(std::int32_t sessionId, std::uint32_t address) {
    std::lock_guard lock(mutex);
    std::int32_t view = -1;
    for (Record& r : records) {
        // A free record's -1 names nothing; another address's session is not this client's.
        if (r.inUse() && r.sessionId == sessionId && r.address == address) {
            // Ids are unique across records, so at most one record matches.
            r.age = 0;
            view = r.viewIndex;
        } else if (r.age >= 0 && r.age < maxAge) {
            ++r.age;
        }
    }
    return view;
}

bool SessionTable::holds(std::int32_t sessionId, std::int32_t view) const {
    std::lock_guard lock(mutex);
    for (const Record& r : records) {
        // The address is not compared here; only the id and the view count.
        if (r.inUse() && r.sessionId == sessionId && r.viewIndex == view) return true;
    }
    return false;
}

bool SessionTable::knows(std::int32_t sessionId, std::uint32_t address) const {
    std::lock_guard lock(mutex);
    for (const Record& r : records) {
        if (r.inUse() && r.sessionId == sessionId && r.address == address) return true;
    }
    return false;
}

// Only whether the request is within the allowance matters here.
bool SessionTable::countUnknown(std::uint32_t address) { return unknownNames.take(address, clock.nowNs()).within; }

AddressBudget::Verdict SessionTable::countLine(std::uint32_t address) {
    return clientLines.take(address, clock.nowNs());
}

SessionTable::Record SessionTable::record(int index) const {
    std::lock_guard lock(mutex);
    // An index outside 0..12 reads as a free record.
    return index >= 0 && index < recordCount ? records[static_cast<std::size_t>(index)] : Record{};
}

}  // namespace kestrava::web
