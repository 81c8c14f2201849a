// The displays take a canvas size and a zoom word from any white-listed browser and draw
// whatever the sound card delivered: any numbers and any samples (NaN, infinities, huge values)
// must give words within the canvas, never a crash.
//
// Input: a count byte n, then n float samples for the histories, then int32 numbers split into
// request groups by the value 0x7FFFFFFF; each group goes to the wave, its follower and the
// spectrum.
//
// The inputs are bounded so that a short run tries many of them, not a few hundred: the cost of a
// drawing grows with the canvas (up to 2048 x 2047) and with the span (up to ten seconds, two
// million samples), and the large ones reach no other code. So the canvas sides are cut to
// `largestSide` (negative ones and zero stay), a request widens the span by at most
// `widestZoomOut` steps (narrowing stays free), at most `groupsPerInput` requests are made, and
// each input starts from the default span (a zoom kept from an earlier input would make every
// later one draw ten-second windows).
#include "audio/OldSamples.h"
#include "params/DisplayCanvas.h"
#include "params/PMpx.h"
#include "params/PWave.h"
#include "params/ParamTable.h"
#include "params/WidgetUpdate.h"
#include "platform/AlignedNew.h"
#include "platform/RealFft.h"
#include "params/WidgetKind.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using kestrava::audio::OldSamples;

namespace {

using namespace kestrava::params;

struct Displays {
    ParamTable owner;
    std::shared_ptr<OldSamples> history = kestrava::platform::makeAligned<OldSamples>(true);
    static constexpr float defaultSpan = 0.02f;
    PWave wave{owner, 4, kestrava::INPUT_WAVE2, widgetKind::wave, history.get(), nullptr, defaultSpan, true, true};
    PWave follower{owner, 4, kestrava::INPUT_WAVE_DETILTED, widgetKind::wave, history.get(), &wave, 0.02f, true, true};
    PMpx mpx{owner, 4, kestrava::OUTPUT_FM_MPX, history.get()};
    DisplayCanvas canvas;

    Displays() {
        kestrava::platform::RealFft::prepare();
        owner.onWarning = [](std::string_view) {};
        history->storedRate.store(192000.0f);
        for (Param* p : std::initializer_list<Param*>{&wave, &follower, &mpx}) p->updateViewFlags();
    }
};

constexpr std::size_t largestInput = 2048;
constexpr int groupsPerInput = 4;
constexpr std::int32_t largestSide = 96;
constexpr std::int32_t widestZoomOut = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Displays d;
    if (size == 0 || size > largestInput) return 0;
    d.wave.setValue(d.defaultSpan);
    const std::size_t samples = std::min<std::size_t>(data[0] * 64u, (size - 1) / sizeof(float));
    std::vector<float> block(samples);
    if (samples > 0) std::memcpy(block.data(), data + 1, samples * sizeof(float));
    // Repeated so that a short input still fills a trace window.
    for (int k = 0; k < 8 && samples > 0; ++k) d.history->append(block.data(), static_cast<std::int32_t>(samples));
    d.history->captureView(3);

    const std::uint8_t* rest = data + 1 + samples * sizeof(float);
    const std::size_t count = (size - 1 - samples * sizeof(float)) / sizeof(std::int32_t);
    std::vector<std::int32_t> numbers(count);
    if (count > 0) std::memcpy(numbers.data(), rest, count * sizeof(std::int32_t));
    std::size_t start = 0;
    int groups = 0;
    for (std::size_t i = 0; i <= numbers.size() && groups < groupsPerInput; ++i) {
        if (i < numbers.size() && numbers[i] != 0x7FFFFFFF) continue;
        ++groups;
        for (Param* p : std::initializer_list<Param*>{&d.wave, &d.follower, &d.mpx}) {
            std::vector<std::int32_t> group{static_cast<std::int32_t>(p->id()) | (1 << 16)};
            group.insert(group.end(), numbers.begin() + static_cast<std::ptrdiff_t>(start),
                         numbers.begin() + static_cast<std::ptrdiff_t>(i));
            for (std::size_t k = 1; k < std::min<std::size_t>(group.size(), 3); ++k) group[k] = std::min(group[k], largestSide);
            if (group.size() > 3) group[3] = std::min(group[3], PWave::neutralZoom + widestZoomOut);
            WordWriter out;
            p->pollGraph(3, 0);
            applyWidgetUpdate(*p, RequestContext{3, &d.canvas}, group, out);
        }
        start = i + 1;
    }
    return 0;
}
