#pragma once

#include "platform/SteadyClock.h"
#include "web/AddressBudget.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kestrava::web {

// The web sessions of a server: 13 records, each giving its browser page a pair of views of the
// parameter model (record k: views 2k+3 and 2k+4). A page opens a session when it loads
// "/objects.js" and names it in every later request; when all records are in use, a new page
// takes over the one named least recently. Ages count session requests, not time.
//
// A session number is a secret of its page: drawn at random from the whole positive int32 range
// and honoured only for the address that opened it, so that it can be neither guessed nor used
// from elsewhere.
//
// The table has a lock of its own, so that the session check of a request runs before (and
// without) the server mutex and the instance's Model lock.
class SessionTable {
public:
    static constexpr int recordCount = 13;
    static constexpr std::int32_t maxAge = 2'147'483'632;  // 2^31 - 16: never wraps negative
    static constexpr std::int32_t noSession = -1;          // the id of a request without a session
    static constexpr std::int32_t sessionlessView = 29;    // ... and the view it is served in
    static constexpr std::int32_t maxId = 2'147'483'647;    // new ids are drawn from 1..maxId

    struct Record {
        std::int32_t sessionId = -1;
        std::int32_t viewIndex = -1;      // the first view of the pair
        std::int32_t instanceIndex = -1;
        std::int32_t age = -1;            // negative: free
        std::uint32_t address = 0;        // the client that opened it
        bool inUse() const { return viewIndex >= 0 && instanceIndex >= 0; }
    };

    // What open() did: the new id, and the record as it was before when it was taken over from
    // another page (whose views must then be logged out).
    struct Opened {
        std::int32_t sessionId = 0;
        Record previous;
    };

    // Draws a number in 1..maxId (others read as 1). The default draws uniformly from libsodium's
    // generator.
    using RandomSource = std::function<std::uint32_t()>;
    explicit SessionTable(RandomSource random = {},
                          const kestrava::platform::SteadyClock& clock = kestrava::platform::realSteadyClock());

    // Requests naming a session that this client does not hold: so many a minute per address are
    // answered at once (every open page names one stale session after a restart or a take-over);
    // beyond that each waits guessWait before its answer, so that guessing gets nowhere.
    static constexpr std::uint32_t freeUnknownPerMinute = 100;
    static constexpr std::chrono::milliseconds guessWait{1000};
    // Log lines that a client's requests cause: so many a minute per address.
    static constexpr std::uint32_t clientLinesPerMinute = 10;

    // Every record free (a server start).
    void clear();
    // Opens a session for a new page at `address`: the first free record, else the one with the
    // greatest age (the lowest index among equals); a fresh random id that no record holds (the
    // replaced id included); views 2k+3 and 2k+4; age 0.
    Opened open(std::int32_t instanceIndex, std::uint32_t address);
    // A session request naming `sessionId` from `address`: that record's age becomes 0 and its
    // first view is the result; every other record in use ages by one. -1 when no record holds
    // the id for that address (the records in use have aged all the same).
    std::int32_t touch(std::int32_t sessionId, std::uint32_t address);
    // Whether the session still holds the view (it may have been taken over since the check);
    // ages nothing.
    bool holds(std::int32_t sessionId, std::int32_t view) const;
    // Whether `address` holds the session; ages nothing.
    bool knows(std::int32_t sessionId, std::uint32_t address) const;
    // Counts a request of `address` that named a session it does not hold; false once the
    // address has used up its free allowance (the request is then to wait guessWait).
    bool countUnknown(std::uint32_t address);
    // Counts a log line that a request of `address` causes (see AddressBudget).
    AddressBudget::Verdict countLine(std::uint32_t address);

    Record record(int index) const;

private:
    mutable std::mutex mutex;
    RandomSource random;
    const kestrava::platform::SteadyClock& clock;
    AddressBudget unknownNames{freeUnknownPerMinute, std::chrono::minutes(1)};
    AddressBudget clientLines{clientLinesPerMinute, std::chrono::minutes(1)};
    std::array<Record, recordCount> records{};
};

}  // namespace kestrava::web
