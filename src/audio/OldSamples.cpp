/*
 * Keeps a ring of samples scaled to 16-bit full scale. One writer appends to it, and web views
 * read from it at a delay behind a position each view has captured. The ring grows without
 * stopping the writer, in three states. A request allocates a larger buffer under the mutex (Idle
 * to Prepared). The writer copies the old contents into it and swaps it in at its next append
 * (Prepared to Installed). A later capture frees the old buffer once no view pins it or is pinning
 * it, and publishes the new size (back to Idle). Readers pin the current buffer per view so that
 * it cannot be freed under them.
 */
#include "audio/OldSamples.h"

#include "audio/CopyScaled32768.h"

#include <algorithm>

namespace kestrava::audio {

OldSamples::OldSamples(bool withReaderEvents) {
    // Only a history built with reader events can wake views; waitForInput() returns false on the
    // others.
    if (withReaderEvents) events = std::make_unique<kestrava::platform::AutoResetEvent[]>(viewCount);
    std::fill(std::begin(triggerAdvance), std::end(triggerAdvance), -1);
    std::fill(std::begin(triggerPosition), std::end(triggerPosition), -1);
    // A history that could not get its first buffer stays at size 0: the writer drops every
    // block and no reader finds room.
    if (HistoryBuffer* first = HistoryBuffer::create(initialSize)) {
        ring.store(first);
        size.store(initialSize);
    }
}

OldSamples::~OldSamples() {
    HistoryBuffer::destroy(prepared.load());
    HistoryBuffer::destroy(retiredRing.load());
    HistoryBuffer::destroy(ring.load());
}

void OldSamples::append(const float* block, std::int32_t count) {
    // The swap happens at the start of the writer's own append, so the writer never copies into a
    // buffer that is being replaced.
    installPrepared();
    HistoryBuffer* buffer = ring.load(std::memory_order_relaxed);  // only this thread swaps it
    if (buffer != nullptr && count > 0) {
        std::int32_t index = writeIndex.load(std::memory_order_relaxed);
        std::int32_t copied = 0;
        while (copied < count) {
            // The size only grows, and never beyond the buffer this thread installed.
            const std::int32_t wrapAt = size.load(std::memory_order_acquire);
            // Each chunk ends at the wrap point. For example, with size 1000, index 990 and 25
            // values, the first chunk is 10 and the other 15 go in after wrapping to 0.
            const std::int32_t chunk = std::min(wrapAt - index, count - copied);
            copyScaled32768(chunk, copied, index, block, buffer->data);
            copied += chunk;
            if (index >= wrapAt) {
                index = 0;
                // Counts how many times the writer has wrapped.
                wrapCount.fetch_add(1, std::memory_order_relaxed);
            }
            // The index is published after every chunk, so readers see the writer's progress
            // across a wrap.
            writeIndex.store(index, std::memory_order_release);
        }
    }
    if (events) {
        // Every view is woken on each append, even when nothing was written.
        for (int view = 0; view < viewCount; ++view) events[view].set();
    }
    // readStart is the position just after the newest sample; captureView freezes it as the view's
    // reference point.
    readStart.store(writeIndex.load(std::memory_order_relaxed), std::memory_order_release);
}

void OldSamples::installPrepared() {
    if (state.load(std::memory_order_acquire) != Prepared) return;
    HistoryBuffer* next = prepared.load(std::memory_order_acquire);
    HistoryBuffer* old = ring.load(std::memory_order_relaxed);
    if (old != nullptr) {
        // Only the old valid span is copied. The writer keeps wrapping at the old size inside the
        // new buffer until the commit raises size.
        const std::int32_t oldSize = std::min(size.load(), old->capacity);
        for (std::int32_t i = 0; i < oldSize; ++i) {
            next->data[i].store(old->data[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
    }
    // The new capacity waits in pendingSize, because readers and the writer must keep the old size
    // until the old buffer is freed.
    pendingSize.store(next->capacity);
    // The old buffer is kept rather than freed, because a reader may still have it pinned.
    retiredRing.store(old);
    prepared.store(nullptr);
    ring.store(next);  // seq_cst: a reader that pins after this sees the new buffer
    state.store(Installed);
}

void OldSamples::requestSize(std::int32_t samples) {
    // The size is capped at largestRequest, and the compare-and-swap loop only raises
    // requestedSize, keeping the largest request so far.
    samples = std::min(samples, largestRequest);
    std::int32_t seen = requestedSize.load();
    while (seen < samples && !requestedSize.compare_exchange_weak(seen, samples)) {
    }
    const std::int32_t wanted = requestedSize.load();
    // The new size is the next multiple of 16 strictly above the request, plus the margin: 1000
    // becomes 1008 and 1008 becomes 1024. Growth starts only when Idle; otherwise captureView asks
    // again later.
    if (wanted > size.load() && state.load() == Idle) grow(((wanted + 16) & ~15) + growthMargin);
}

bool OldSamples::grow(std::int32_t newSize) {
    std::lock_guard lock(resizeMutex);
    // Checked again under the lock, since two callers may both have passed the check in
    // requestSize().
    if (state.load() != Idle || newSize <= size.load()) return false;
    HistoryBuffer* next = HistoryBuffer::create(newSize);
    // A failed allocation leaves the state Idle, so a later request can try again.
    if (next == nullptr) return false;
    prepared.store(next);
    state.store(Prepared);
    return true;
}

bool OldSamples::commitResize() {
    std::lock_guard lock(resizeMutex);
    // The commit waits until the writer has installed the new buffer.
    if (state.load() != Installed) return false;
    HistoryBuffer* old = retiredRing.load();
    // Seen after the swap: a reader between taking the old buffer and pinning it shows its
    // pinning flag, and one that pinned it shows its pin.
    for (const auto& flag : pinning) {
        if (flag.load()) return false;
    }
    // Any view that still holds a pin on the old buffer puts off its release.
    if (old != nullptr && old->pinned()) return false;
    retiredRing.store(nullptr);
    HistoryBuffer::destroy(old);
    // size is raised only after the old buffer is gone; from then on the writer wraps at the new
    // capacity.
    size.store(pendingSize.load());
    state.store(Idle);
    return true;
}

void OldSamples::captureView(int view) {
    if (view < 0 || view >= viewCount) return;
    // Each capture tries the commit, and one that fails is tried again at the next capture.
    if (state.load() == Installed) commitResize();
    // Retries a larger request that could not grow earlier because a resize was already in
    // progress.
    if (requestedSize.load() > size.load()) requestSize(requestedSize.load());
    const std::int32_t wrapAt = size.load();
    // The view then reads relative to this frozen position until its next capture, whatever the
    // writer appends in between.
    if (wrapAt > 0) viewPosition[view].store((readStart.load(std::memory_order_acquire) + wrapAt) % wrapAt);
}

HistoryBuffer* OldSamples::pin(int view) {
    if (view < 0 || view >= viewCount) return nullptr;
    // The flag covers the gap between loading the pointer and raising the pin on it.
    pinning[view].store(true);
    HistoryBuffer* buffer = ring.load();
    if (buffer != nullptr) buffer->pins[view].fetch_add(1);
    pinning[view].store(false);
    return buffer;
}

void OldSamples::unpin(int view, HistoryBuffer* buffer) {
    if (buffer != nullptr && view >= 0 && view < viewCount) buffer->pins[view].fetch_sub(1);
}

std::int32_t OldSamples::read(int view, std::int32_t delay, float* destination, std::int32_t n) {
    if (view < 0 || view >= viewCount || n <= 0 || delay < 0) return 0;
    // A request reaching further back than the current size returns 0 rather than reading part of
    // it.
    if (static_cast<std::int64_t>(n) + delay > size.load()) return 0;
    HistoryBuffer* buffer = pin(view);
    if (buffer == nullptr) return 0;
    // A pinned old buffer keeps the old size: the commit waits for the pin.
    const std::int32_t wrapAt = std::min(size.load(), buffer->capacity);
    // For example, with position 100, delay 50, n 200 and wrapAt 1000, start is -150, which
    // becomes 850. The read covers 850..999 and then 0..49, ending just before 100 - 50.
    std::int64_t start = static_cast<std::int64_t>(viewPosition[view].load(std::memory_order_acquire)) - delay - n;
    start %= wrapAt;
    if (start < 0) start += wrapAt;
    auto position = static_cast<std::int32_t>(start);
    for (std::int32_t i = 0; i < n; ++i) {
        destination[i] = buffer->data[position].load(std::memory_order_relaxed) * static_cast<float>(rateFactor);
        if (++position == wrapAt) position = 0;
    }
    unpin(view, buffer);
    // Returns n on success; every refusal above returns 0 without writing to destination.
    return n;
}

bool OldSamples::waitForInput(int view, std::chrono::milliseconds timeout) {
    // The raw history has no events, so waiting on it always returns false straight away.
    if (!events || view < 0 || view >= viewCount) return false;
    return events[view].waitFor(timeout);
}

std::int32_t OldSamples::ringCapacity() const {
    const HistoryBuffer* buffer = ring.load();
    return buffer != nullptr ? buffer->capacity : 0;
}

float OldSamples::slot(std::int32_t position) const {
    const HistoryBuffer* buffer = ring.load();
    // A missing buffer or an out-of-range position reads as 0.
    if (buffer == nullptr || position < 0 || position >= buffer->capacity) return 0.0f;
    return buffer->data[position].load(std::memory_order_relaxed);
}

}  // namespace kestrava::audio
