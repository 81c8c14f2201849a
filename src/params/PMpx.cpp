/*
 * Draws the spectrum display: a windowed real FFT of one view's recent history samples, plotted as
 * a curve on a shared DisplayCanvas and sent to the web client column by column. writeWireState
 * decides whether to draw, takes the view's change flag and calls drawSpectrum with the owner's
 * display time offset. readWireInput only records the canvas size the client reports. drawSpectrum
 * keeps canvas.busy raised while it uses the canvas scratch and analyser, and returns the width
 * actually drawn, which writeWireState sends.
 */
#include "params/PMpx.h"

#include "audio/OldSamples.h"
#include "params/DisplayCanvas.h"
#include "params/NumberText.h"
#include "platform/RealFft.h"
#include "params/WidgetKind.h"

#include <algorithm>
#include <cmath>

using kestrava::audio::HistoryBuffer;
using kestrava::audio::OldSamples;

namespace kestrava::params {

namespace {

// Samples kept back from the newest position when the display time offset is zero, counted in
// steps of the rate factor.
constexpr std::int32_t mpxNewestMargin = 256;
constexpr float largestMagnitude = 4294967296.0f;
constexpr float levelPerLn = -0.09650988f;  // 0.2222 of the height per factor of 10

}  // namespace

PMpx::PMpx(ParamOwner& owner, std::uint32_t viewMask, ParamId id, OldSamples* history, const ShortKey& shortKey,
           const NamePair& section, const NamePair& key)
    : PWave(owner, viewMask, id, widgetKind::spectrum, history, nullptr, -8192.0f, true, false, shortKey, section, key) {
    // The display is read-only.
    setEditable(false);
}

std::int32_t PMpx::binsBelow(std::int32_t n, float rate, std::int32_t decimation, std::int32_t maxFrequency) {
    // The rate after decimation is at least 1, and the band fraction is capped at 0.5, half that
    // rate. For n 1024, rate 192000 and decimation 2 the rate is 96000: maxFrequency 24000 yields
    // 0.25 and 256 bins, and 60000 hits the cap, 512.
    const float r = std::max(1.0f, rate / static_cast<float>(std::max(decimation, 1)));
    const double band = std::min(0.5, static_cast<double>(maxFrequency) / static_cast<double>(r));
    return std::min(truncToInt32(static_cast<double>(n) * band), n);
}

float PMpx::rowOfSum(float threeBinSum, int h) {
    // The level is levelPerLn times the log of the sum relative to fullScaleSum, clamped to 0..2
    // heights, and 1e-35 keeps the log finite for a zero sum. A full-scale sum gives row 0, a
    // tenth of it about 0.2222 times h, and the row always stays below h - 1.1.
    const float level = std::min(std::max(0.0f, levelPerLn * std::log(threeBinSum / fullScaleSum + 1e-35f)), 2.0f);
    return std::min(static_cast<float>(h) - 1.1f, level * static_cast<float>(h));
}

bool PMpx::readWireInput(const RequestContext&, const RequestValues& values, WidgetContext& widget) {
    readCanvasSize(values, widget, maxWidth, maxHeight);
    return false;
}

std::int32_t PMpx::drawSpectrum(DisplayCanvas& canvas, int view, float t, int w, int h) {
    w = std::clamp(w, 0, maxWidth);
    canvas.clearColumns(0, w, false);
    OldSamples* samples = history();
    const std::int32_t n = getScaledLevel();
    if (w <= 0 || h <= 0 || samples == nullptr || n <= 0 || !isView(view)) return w;

    // The transform takes 2^order samples, order the nearest to log2(n) the analyser supports;
    // samples missing from a shorter span are zeros.
    const int order = std::clamp(static_cast<int>(std::log(static_cast<double>(n)) / std::log(2.0) + 0.5),
                                 BlackmanHarris::minOrder, BlackmanHarris::maxOrder);
    const std::int32_t size = 1 << order;
    const std::int32_t copied = std::min(n, size);
    BlackmanHarris* analyser = canvas.analyser();
    // The scratch holds max(n, size) + 2 floats, enough for the zero fill through size + 1. A
    // missing scratch or analyser, or an order the analyser rejects, returns before busy is
    // raised.
    float* a = canvas.scratchFor(std::max(n, size) + 2);
    if (a == nullptr || analyser == nullptr || !analyser->setSize(order)) return w;
    // Each return after this point lowers busy first.
    ++canvas.busy;

    {
        // The buffer stays pinned only for the copy, and it is unpinned even when missing or
        // empty.
        HistoryBuffer* buffer = samples->pin(view);
        const std::int32_t length = buffer != nullptr ? std::min(samples->getSize(), buffer->capacity) : 0;
        if (length > 0) {
            const std::int32_t dec = samples->rateFactor;
            // The span starts n decimated samples before the view position, moved back t seconds
            // at the stored rate. With t 0 it also stays mpxNewestMargin decimated samples clear
            // of the newest.
            std::int64_t start = static_cast<std::int64_t>(samples->getViewPosition(view)) -
                                 truncToInt64(static_cast<double>(samples->storedRate.load()) * t + 0.5) -
                                 static_cast<std::int64_t>(n) * dec;
            if (t == 0.0f) start -= static_cast<std::int64_t>(dec) * mpxNewestMargin;
            // A negative remainder is wrapped into 0..length-1.
            start %= length;
            if (start < 0) start += length;
            auto p = static_cast<std::int32_t>(start);
            for (std::int32_t j = 0; j < copied; ++j) {
                a[j] = buffer->data[p].load(std::memory_order_relaxed) * static_cast<float>(dec);
                p = static_cast<std::int32_t>((static_cast<std::int64_t>(p) + dec) % length);
            }
        }
        samples->unpin(view, buffer);
    }
    // Entries past the copied samples are zeroed through size + 1.
    std::fill(a + copied, a + size + 2, 0.0f);

    const float* window = analyser->window();
    // The window table covers half the transform, and each entry scales the two mirrored samples.
    for (std::int32_t j = 0; j < size / 2; ++j) {
        a[j] *= window[j];
        a[size - 1 - j] *= window[j];
    }
    if (!kestrava::platform::RealFft::forward(order, a)) {
        --canvas.busy;
        return w;
    }

    const std::int32_t bins =
        std::min(binsBelow(n, samples->storedRate.load(), samples->rateFactor, maxFrequency_), size / 2);
    std::int32_t last = w - 1;
    // With fewer bins than columns the width shrinks to bins + 1 so the returned width matches the
    // plot: w 500 and 256 bins give w 257 and step 1, while 1024 bins give step 499/1024.
    if (bins < w - 1) {
        w = bins + 1;
        last = bins;
    }
    const float step = static_cast<float>(last) / static_cast<float>(std::max(bins, 1));
    float m1 = 0.0f, m2 = 0.0f;  // magnitudes of the two bins before
    float px = 0.0f;
    for (std::int32_t k = 0; k < bins; ++k) {
        const float re = a[2 * k], im = a[2 * k + 1];
        float mag = 0.5f * std::sqrt(re * re + im * im);
        if (!(mag >= 0.0f) || mag > largestMagnitude) mag = 0.0f;
        // Each point sums the current bin with the two before; those start at zero, so the first
        // two points sum fewer bins.
        canvas.plot(px, rowOfSum(m2 + m1 + mag, h));
        px += step;
        m2 = m1;
        m1 = mag;
    }
    --canvas.busy;
    return w;
}

void PMpx::writeWireState(const RequestContext& request, WidgetContext& widget, WordWriter& out) {
    const int view = widget.effectiveView;
    DisplayCanvas* canvas = request.canvas;
    // Without a canvas the width is 0, so nothing is drawn and a zero width is sent.
    int w = canvas != nullptr ? std::clamp(widget.slot[0], 0, maxWidth) : 0;
    const int h = std::clamp(widget.slot[1], 0, maxHeight);
    const bool draw = w > 0 && drawable(request.clientView) && isView(view);
    if (draw) {
        valueChanged.take(view);
        w = drawSpectrum(*canvas, view, owner().displayTimeOffset(request.clientView), w, h);
    }
    // Width and height are always sent, but band words follow only when drawn, one set per column.
    out.word(static_cast<std::uint32_t>(w));
    out.word(static_cast<std::uint32_t>(h));
    if (!draw) return;
    for (int c = 0; c < w; ++c) canvas->writeBandWords(c, false, out);
}

}  // namespace kestrava::params
