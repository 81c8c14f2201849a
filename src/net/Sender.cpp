/*
 * Runs the UDP output on two threads that the constructor starts. The send thread waits on the
 * packet queue and lets a SendPacer decide when to pop, protect and send each packet to every
 * destination. The socket-manager thread takes add and erase commands from the command ring,
 * resolves names on a detached helper thread, opens and configures sockets, and retries failed
 * names with doubling delays. The destructor clears running, closes the queue and the ring, and
 * abandons any resolution through the shared ResolveJob, so each thread leaves its wait before the
 * joins.
 */
#include "net/Sender.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "net/SendPacer.h"
#include "platform/ThreadSetup.h"

#include <algorithm>
#include <condition_variable>

using kestrava::logging::StatusError;


namespace TRP = kestrava::transport::TRP;

namespace kestrava::net {

namespace {

// The send thread's clock and pause: the sender's clock, and a wait that ends early on stop.
class QueueTiming final : public SendTiming {
public:
    QueueTiming(PacketQueue& queue, const kestrava::platform::SteadyClock& clock) : queue(queue), clock(clock) {}
    std::int64_t nowNs() override { return clock.nowNs(); }
    // A true result means the queue was closed during the pause, which SendPacer::cycle turns into
    // a stop of the send loop.
    bool pause(std::int64_t ns) override { return queue.waitClosedUntil(clock.nowNs() + ns, clock); }

private:
    PacketQueue& queue;
    const kestrava::platform::SteadyClock& clock;
};

kestrava::platform::ThreadOptions senderThreadOptions(const kestrava::logging::EngineSettings& settings,
                                                      const char* name) {
    kestrava::platform::ThreadOptions options;
    options.name = name;
    options.priority = settings.threadPriority.load();
    options.affinityMask = settings.affinityMask.load();
    return options;
}

}  // namespace

// Shared between the socket-manager thread and the helper thread that runs one resolution.
struct Sender::ResolveJob {
    std::mutex mutex;
    std::condition_variable changed;
    // done is set by the helper after it stores the result, and abandoned is set by the
    // destructor; both change only under mutex, so the waiter's predicate sees them together.
    bool done = false;
    bool abandoned = false;
    ResolveResult result;
};

Sender::Sender(kestrava::logging::InstanceLog* log, kestrava::logging::EngineSettings* settings_,
               const kestrava::logging::InstanceValues* values_)
    : Sender(log, settings_, values_, Options{}) {}

Sender::Sender(kestrava::logging::InstanceLog* log, kestrava::logging::EngineSettings* settings_,
               const kestrava::logging::InstanceValues* values_, Options options_)
    : instanceLog(log), settings(settings_), values(values_), options(std::move(options_)),
      streamEncryptor(log, settings_, *options.clock) {
    sendThread = kestrava::platform::startThread(senderThreadOptions(*settings, "kv-send"), [this] { runSendLoop(); });
    socketManagerThread = kestrava::platform::startThread(senderThreadOptions(*settings, "kv-sockets"), [this] { runSocketManager(); });
}

Sender::~Sender() {
    // running is cleared before the waits are woken, so each loop that wakes finds it false.
    running = false;
    queue.close();
    commands.close();
    {
        // This pairs with resolveInterruptibly, which checks running under jobMutex before
        // publishing its job. Either that check sees false and no helper starts, or the job is
        // already in currentJob and is marked abandoned here.
        std::lock_guard lock(jobMutex);
        if (currentJob) {
            std::lock_guard jobLock(currentJob->mutex);
            currentJob->abandoned = true;
            currentJob->changed.notify_all();
        }
    }
    // Both threads only ever wait interruptibly (the resolution itself runs elsewhere), so the
    // joins return promptly; nothing is detached that could touch this object afterwards.
    if (sendThread.joinable()) sendThread.join();
    if (socketManagerThread.joinable()) socketManagerThread.join();
    // The list is cleared only after both threads are joined, so no send or add can touch it
    // meanwhile.
    destinations.clear();
}

void Sender::enqueue(const std::uint8_t* data, std::uint32_t length, TRP::Priority priority) {
    // The stamp is the one the pacer uses for recovery-packet deadlines. A full queue drops the
    // packet; the throttle limits the reports, and suppressed counts the drops since the last
    // report.
    const std::int64_t now = options.clock->nowNs();
    if (queue.push(data, length, priority, now)) return;
    std::uint32_t suppressed = 0;
    if (!queueFullThrottle.shouldReport(now, suppressed)) return;
    instanceLog->logger.log(1, kestrava::logging::Critical, "Could not put packet of {} bytes in buffer - rate limiter buffer full!",
                       length);
    if (suppressed > 0) {
        instanceLog->logger.log(1, kestrava::logging::Critical, "{} further packets did not fit in the buffer since the last report",
                           suppressed);
    }
}

std::int32_t Sender::submitAdd(const std::string& host, const std::string& port, const std::string& interfaceName,
                               bool useQos, int number) {
    DestinationCommand command;
    command.host = host;
    command.port = port;
    command.interfaceName = interfaceName;
    command.useQos = useQos;
    command.number = number;
    // The id is drawn before submitting, so a rejected add still uses it up, and no id is handed
    // out twice.
    command.destinationId = nextDestinationId.fetch_add(1);
    command.erase = false;
    if (!commands.submit(command)) {
        instanceLog->logger.log(1, kestrava::logging::Error, "Destination buffer full, cannot add more destinations");
        return -1;
    }
    return command.destinationId;
}

bool Sender::submitErase(std::int32_t destinationId) {
    DestinationCommand command;
    command.destinationId = destinationId;
    command.erase = true;
    // A negative id, such as the -1 from a rejected submitAdd, is refused without touching the
    // ring.
    if (destinationId < 0 || !commands.submit(command)) {
        instanceLog->logger.log(1, kestrava::logging::Error, "Destination buffer full, cannot change more destinations");
        return false;
    }
    return true;
}

void Sender::runSendLoop() {
    QueueTiming timing(queue, *options.clock);
    SendPacer pacer(instanceLog, settings, values, queue, timing, [this] { return sendNext(); });
    while (running.load()) {
        if (!queue.waitForPacket()) break;
        // running is checked again after the wait, because the destructor may clear it while
        // packets are still queued.
        if (!running.load()) break;
        if (!pacer.cycle()) break;
    }
}

std::uint32_t Sender::sendNext() {
    // sendScratch is used by the send thread alone. The queued length is returned even when
    // protection then sends nothing, so the pacer spaces by what was queued.
    if (!queue.pop(sendScratch)) return 0;
    sendToDestinations(sendScratch.data, sendScratch.length, SenderSlot::capacity);
    return sendScratch.length;
}

void Sender::sendToDestinations(std::uint8_t* data, std::uint32_t length, std::uint32_t capacity) {
    // Protection works on the scratch copy, once for all destinations; 0 means "do not send".
    const std::uint32_t n = streamEncryptor.protect(data, length, capacity);
    if (n == 0) return;
    destinations.sendToAll(data, n);
}

std::optional<ResolveResult> Sender::resolveInterruptibly(const std::string& host, const std::string& port) {
    auto job = std::make_shared<ResolveJob>();
    {
        std::lock_guard lock(jobMutex);
        // This check keeps a sender that is already stopping from ever starting a helper.
        if (!running.load()) return std::nullopt;
        currentJob = job;
    }
    // The helper owns the job, the resolver and the texts; it may outlive the sender.
    kestrava::platform::ThreadOptions helperOptions;
    helperOptions.name = "kv-resolve";
    // The helper holds copies of the resolver, host and port, and shares the job through a
    // shared_ptr, so nothing it uses belongs to the sender.
    kestrava::platform::startThread(helperOptions, [job, resolver = options.resolver, host, port] {
        ResolveResult result = resolver(host, port);
        std::lock_guard lock(job->mutex);
        job->result = std::move(result);
        job->done = true;
        job->changed.notify_all();
    }).detach();
    std::optional<ResolveResult> outcome;
    {
        std::unique_lock lock(job->mutex);
        // The wait ends on a result or on the abandon flag; when abandoned, outcome stays empty,
        // and addDestination reports Stopped.
        job->changed.wait(lock, [&] { return job->done || job->abandoned; });
        if (job->done) outcome = std::move(job->result);
    }
    std::lock_guard lock(jobMutex);
    currentJob.reset();
    return outcome;
}

Sender::AddOutcome Sender::addDestination(PendingAdd& add) {
    const DestinationCommand& command = add.command;
    auto destination = std::make_shared<UdpDestination>(instanceLog, *options.clock);
    std::optional<ResolveResult> resolved = resolveInterruptibly(command.host, command.port);
    if (!resolved) return AddOutcome::Stopped;
    if (!destination->takeAddresses(*resolved)) {
        const std::string text = resolved->errorText.empty() ? std::string("No address") : resolved->errorText;
        // The first failure is shown to the user; retries only log. Every client sees the message
        // list, so it names the destination by its row number; only the log holds the address.
        if (!add.failureReported) {
            instanceLog->statusMessages.postTimedStatusMessage(
                StatusError, 0, "Destination {}: the address does not resolve ({})", command.number, text);
        }
        instanceLog->logger.log(1, kestrava::logging::Error, "Failed getting address info: {} (destination {}, {})", text,
                                command.number, command.host);
        // failureReported travels with the PendingAdd into the retry list, so later attempts for
        // the same destination only log.
        add.failureReported = true;
        return AddOutcome::ResolveFailed;
    }
    destination->open();
    destination->setSendBufferSize();
    destination->applyQos(command.useQos);
    if (!command.interfaceName.empty()) destination->bindTo(command.interfaceName);
    // Adding at the front keeps the list newest first, as destinationIds reports it.
    destinations.addFront(command.destinationId, std::move(destination));
    if (options.onDestinationAdded) options.onDestinationAdded(command.destinationId);
    return AddOutcome::Added;
}

void Sender::eraseDestination(std::int32_t destinationId) {
    if (!destinations.erase(destinationId)) {
        instanceLog->logger.log(1, kestrava::logging::Error, "Attempted to erase non-existent destination {}", destinationId);
    }
}

void Sender::runSocketManager() {
    using kestrava::platform::SteadyClock;
    const SteadyClock& clock = *options.clock;
    const auto ns = [](auto duration) { return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count(); };
    // Destinations whose name did not resolve yet, retried with growing delays until they
    // resolve or are erased.
    std::vector<PendingAdd> retries;
    // Each pass waits for a command until the earliest retry is due, or without end when none is
    // queued. It then handles exactly one command or one retry.
    while (running.load()) {
        std::int64_t dueNs = SteadyClock::never;
        for (const PendingAdd& r : retries) dueNs = std::min(dueNs, r.dueNs);
        PendingAdd add;
        bool fromRing = false;
        const auto taken = commands.take(add.command, dueNs, clock);
        if (taken == DestinationCommandRing::TakeResult::Closed || !running.load()) break;
        if (taken == DestinationCommandRing::TakeResult::TimedOut) {
            const auto it = std::min_element(retries.begin(), retries.end(),
                                             [](const PendingAdd& a, const PendingAdd& b) { return a.dueNs < b.dueNs; });
            // A timeout with no retry waiting just starts the next pass.
            if (it == retries.end()) continue;
            add = std::move(*it);
            retries.erase(it);
        } else {
            fromRing = true;
            const DestinationCommand& command = add.command;
            // An erase for an id still waiting to retry only drops it from the retry list, because
            // it never entered the destination list.
            if (command.erase) {
                const auto it = std::find_if(retries.begin(), retries.end(), [&](const PendingAdd& r) {
                    return r.command.destinationId == command.destinationId;
                });
                if (it != retries.end()) {
                    retries.erase(it);
                } else {
                    eraseDestination(command.destinationId);
                }
                // Each command taken from the ring is matched by one finish call on every path
                // that does not leave the loop.
                commands.finish();
                continue;
            }
            // When cancelPendingErase returns true, the add is skipped.
            if (commands.cancelPendingErase(command.destinationId)) {
                commands.finish();
                continue;
            }
            instanceLog->logger.log(1, kestrava::logging::Info, "Adding {}:{} to destinations list with interface {}", command.host,
                               command.port, command.interfaceName);
        }
        const AddOutcome outcome = addDestination(add);
        // Only commands from the ring are finished here; a retried add was already finished when
        // it was first taken.
        if (fromRing) commands.finish();
        if (outcome == AddOutcome::Stopped) break;
        if (outcome == AddOutcome::ResolveFailed) {
            // The delays run 1, 2, 4, 8, 16 and 32 s, then 60 s for every later attempt.
            add.delay = add.delay.count() == 0 ? firstRetryDelay : std::min(add.delay * 2, longestRetryDelay);
            add.dueNs = clock.nowNs() + ns(add.delay);
            retries.push_back(std::move(add));
            continue;
        }
        // Destinations come up one per second, so a burst of new ones does not flood the network.
        if (commands.waitClosedUntil(clock.nowNs() + ns(addPause), clock)) break;
    }
}

}  // namespace kestrava::net
