/*
 * Keeps a float setting whose range can be widened by labelled low and high special values: effMin
 * and effMax, the declared bounds combined with the specials, feed a nonlinear curve between
 * values and slider positions 0..1 and the step counts, and values within a millionth of a special
 * snap to it.
 */
#include "params/PFloat.h"

#include "params/NumberText.h"
#include "params/TextCatalog.h"
#include "params/TextWords.h"
#include "params/WidgetKind.h"

#include <cmath>
#include <limits>

namespace kestrava::params {

namespace {
// A relative tolerance of one millionth, e.g. -40 gives -39.99996 above it; 0 and 1 stay exact.
float thresholdAbove(float v) { return (v == 0.0f || v == 1.0f) ? v : v + 0.000001f * std::fabs(v); }
float thresholdBelow(float v) { return (v == 0.0f || v == 1.0f) ? v : v - 0.000001f * std::fabs(v); }
}  // namespace

PFloat::PFloat(ParamOwner& owner, std::uint32_t viewMask, ParamId id, int kind, float minimum, float maximum,
               float fullScale, float defaultValue, std::int32_t code, float exponent, const ShortKey& shortKey,
               const NamePair& section, const NamePair& key, std::string_view name, std::string_view format,
               float factor)
    : ValueParam<float>(owner, viewMask, id, kind, name, shortKey, section, key),
      ParamTextfield(static_cast<Param&>(*this), format), minimum_(minimum), maximum_(maximum), effMin(minimum),
      effMax(maximum), sliderFullScale(fullScale), curveExponent(std::fabs(exponent)), displayFactor(factor),
      lowSpecial(std::numeric_limits<float>::min()), highSpecial(std::numeric_limits<float>::max()),
      lowThreshold(std::numeric_limits<float>::min()), highThreshold(std::numeric_limits<float>::max()) {
    // The code carries a rounding mode and the decimals: each mode takes codes from 100 below its
    // base upward, checked in this order, and the decimals are the offset from that base.
    if (code >= significantCode - 100) {
        roundSignificant = true;
        decimals_ = code - significantCode;
    } else if (code >= coarseCode - 100) {
        roundCoarse = true;
        decimals_ = code - coarseCode;
    } else if (code >= halvesCode - 100) {
        roundHalves = true;
        decimals_ = code - halvesCode;
    } else {
        decimals_ = code;
    }
    decimalScale = std::pow(10.0f, static_cast<float>(decimals_));
    storeDefaultEverywhere(defaultValue);
}

std::optional<std::string> PFloat::lowLabel() const {
    std::lock_guard lock(textMutex);
    return lowLabel_;
}

std::optional<std::string> PFloat::highLabel() const {
    std::lock_guard lock(textMutex);
    return highLabel_;
}

void PFloat::setMin(float v) {
    if (v == minimum_.load()) return;
    minimum_.store(v);
    // With a low label the effective minimum never goes below the low special.
    effMin.store(lowLabel() ? std::max(v, lowSpecial.load()) : v);
    markValueChangedAll();
}

void PFloat::setMax(float v) {
    if (v == maximum_.load()) return;
    maximum_.store(v);
    effMax.store(highLabel() ? std::min(v, highSpecial.load()) : v);
    markValueChangedAll();
}

void PFloat::setLowSpecial(float v, std::optional<std::string> label) {
    lowSpecial.store(v);
    lowThreshold.store(thresholdAbove(v));
    {
        std::lock_guard lock(textMutex);
        lowLabel_ = std::move(label);
    }
    // Applied whether or not a label is given, unlike setMin, which only uses the special with a
    // label.
    effMin.store(std::max(v, minimum_.load()));
    updateTextWidth();
    markValueChangedAll();
}

void PFloat::setHighSpecial(float v, std::optional<std::string> label) {
    highSpecial.store(v);
    highThreshold.store(thresholdBelow(v));
    {
        std::lock_guard lock(textMutex);
        highLabel_ = std::move(label);
    }
    effMax.store(std::min(v, maximum_.load()));
    updateTextWidth();
    markValueChangedAll();
}

float PFloat::getStepBase() const {
    // Number of display steps across the effective range, e.g. 0..10 with one decimal and factor 1
    // gives 100, doubled when halves are on.
    float r = (effMax.load() - effMin.load()) * decimalScale * displayFactor;
    if (roundHalves) r *= 2.0f;
    return std::trunc(r + 0.5f);
}

void PFloat::getSteps(int& normal, int& drag, int& fast) const {
    const std::int64_t n = truncToInt64(getStepBase());
    // Tiers for the step sizes, e.g. 100 steps give 5 per normal step, 1 per drag and 10 per fast
    // step.
    if (n < 64) {
        normal = 1, drag = 1, fast = 1;
    } else if (n < 100) {
        normal = 2, drag = 1, fast = 5;
    } else if (n < 1000) {
        normal = 5, drag = n >= 500 ? 5 : 1, fast = 10;
    } else if (n < 15000) {
        normal = 10, drag = n >= 5000 ? 50 : 10, fast = 100;
    } else {
        normal = 50, drag = n > 50000 ? 500 : 100, fast = 500;
    }
}

float PFloat::valueToPosition(float v) const {
    const float lo = effMin.load(), span = effMax.load() - lo;
    if (span == 0.0f || std::isnan(v)) return 0.0f;
    const float t = (v - lo) / span;
    const float c = curveExponent;
    // t^(1/c) inverts positionToValue's x^c; above an exponent of 5 the low part is spread further
    // by squaring in segments, e.g. c 10 and b 0.5 give (0.5/0.75)^2*0.75 = 0.333.
    float b = t < 0.0f ? 0.0f : std::pow(t, 1.0f / c);
    if (c > 5.0f) {
        if (b < 0.75f) b = (b / 0.75f) * (b / 0.75f) * 0.75f;
        if (c > 15.0f && b < 0.5f) b = (2.0f * b) * (2.0f * b) * 0.5f;
        if (b < 0.25f) b = (4.0f * b) * (4.0f * b) * 0.25f;
        if (c > 15.0f && b < 0.125f) b = (8.0f * b) * (8.0f * b) * 0.125f;
    }
    // Negative and NaN positions become 0, positions above 1 become 1.
    if (!(b > 0.0f)) return 0.0f;
    return b > 1.0f ? 1.0f : b;
}

float PFloat::positionToValue(float x) const {
    // At the slider's ends a labelled special wins over the curve.
    if (lowLabel() && x <= 0.0f) return lowSpecial.load();
    if (highLabel() && x >= 1.0f) return highSpecial.load();
    const float c = curveExponent;
    // Undoes valueToPosition's segments in reverse order with square roots, e.g. 0.333 gives back
    // 0.5 when c is 10.
    if (c > 5.0f) {
        if (c > 15.0f && x < 0.125f) x = std::sqrt(8.0f * x) * 0.125f;
        if (x < 0.25f) x = std::sqrt(4.0f * x) * 0.25f;
        if (c > 15.0f && x < 0.5f) x = std::sqrt(2.0f * x) * 0.5f;
        if (x < 0.75f) x = std::sqrt(x / 0.75f) * 0.75f;
    }
    const float lo = effMin.load();
    return lo + std::pow(x, c) * (effMax.load() - lo);
}

bool PFloat::setFromPosition(float position) { return applyChecked(positionToValue(position)); }

float PFloat::snapped(float v) const {
    // Values at or beyond a special's threshold snap to it, e.g. -39.99997 becomes a low special
    // of -40.
    if (lowLabel() && v <= lowThreshold.load()) v = lowSpecial.load();
    if (highLabel() && v >= highThreshold.load()) v = highSpecial.load();
    return v;
}

bool PFloat::setValue(float v) { return commitValue(snapped(v)); }

bool PFloat::isInRange(const float& v) const {
    if (v >= minimum_.load() && v <= maximum_.load()) return true;
    // Outside the declared range only an exact labelled special passes.
    if (lowLabel() && v == lowSpecial.load()) return true;
    if (highLabel() && v == highSpecial.load()) return true;
    return false;
}

float PFloat::sliderPosition(int) const {
    // A negative minimum centres the slider: e.g. full scale 20 and value 5 give 0.75;
    // valueFromSliderPosition inverts this.
    const float offset = minimum_.load() < 0.0f ? 0.5f : 0.0f;
    return sliderFullScale == 0.0f ? offset : current() / sliderFullScale + offset;
}

float PFloat::valueFromSliderPosition(int, float position) const {
    const float offset = minimum_.load() < 0.0f ? 0.5f : 0.0f;
    return (position - offset) * sliderFullScale;
}

bool PFloat::readWireInput(const RequestContext& request, const RequestValues& values, WidgetContext&) {
    if (values.count() <= 0) return false;
    const std::int32_t command = *values.at(1);
    // Command at index 1: 1 and 2 are slider moves, 3 is text whose input starts at index 2; a
    // tilt slider's text is never editable.
    if (command == 1 || command == 2) {
        if (!isEditable(request.clientView)) return false;
        return applySliderCommand(values, command);
    }
    if (command == 3) {
        int position = 2;
        return readTextWireInput(values, position, isEditable(request.clientView) && kind() != widgetKind::tiltSlider);
    }
    return false;
}

void PFloat::writeWireState(const RequestContext&, WidgetContext& widget, WordWriter& out) {
    if (!valueToSend(*this, widget)) return;
    const float base = getStepBase();
    out.number32(truncToInt32(base));
    // Positions 0..1 are scaled to the step count and rounded, current first, then saved, then the
    // value text and the field text.
    out.number32(truncToInt32(getPosition(ValueKind::current) * base + 0.5f));
    out.number32(truncToInt32(0.5f + getPosition(ValueKind::saved) * base));
    out.text(getText(widget.effectiveView), maxValueTextChars);
    out.text(getFieldText(widget.effectiveView), maxValueTextChars);
}

void PFloat::writeTextFieldDescriptor(WordWriter& out) const {
    out.word(static_cast<std::uint32_t>(getMaxLen()));
    out.flag(false);
    out.flag(false);
    out.flag(false);
    out.number32(-1);
}

void PFloat::writeWireValue(WordWriter& out) {
    writeSliderSteps(out);
    writeTextFieldDescriptor(out);
}

void PFloat::retranslate() {
    Param::retranslate();
    retranslateFormat(owner().translations());
}

void PFloat::exportTexts(TextExport& out) const {
    Param::exportTexts(out);
    out.add(untranslatedFormat(), TextMode::format);
}

}  // namespace kestrava::params
