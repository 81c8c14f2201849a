/*
 * Implements the whole-number parameter PInt and the fixed-digit decimal field PDec built on it.
 * Values come in from slider positions, typed text and wire requests; setFromPosition and
 * setFromTypedText both end in applyChecked. Values go out as slider positions, formatted display
 * text and field text through writeWireState and writeWireValue. A shared display offset, set by
 * setCompanionValue, is added to every shown number and subtracted from typed ones, but saveText
 * stores the raw value. updateTextWidth derives the widths sent to the client from the current
 * display and field texts.
 */
#include "params/PInt.h"

#include "params/CheckedFormat.h"
#include "params/NumberText.h"
#include "params/TextCatalog.h"
#include "params/TextWords.h"

#include <cmath>

namespace kestrava::params {

namespace {

// The value through a format with one integer conversion; a format that does not check out
// falls back to the plain number.
std::string formatInteger(const std::string& format, const std::string& fallback, std::int64_t v) {
    // Each format is checked against one integer argument before use. A format with a wrong or
    // extra conversion falls back to the untranslated one, then to plain decimal digits, and the
    // result is capped one below maxValueTextChars.
    CheckedFormat f(format, {CheckedFormat::Arg::integer});
    if (!f.valid()) f = CheckedFormat(fallback, {CheckedFormat::Arg::integer});
    if (!f.valid()) return decimalText(v);
    return f.format({v}, maxValueTextChars - 1);
}

// Counts multiplications up to 18 at most, since 10^18 is the largest power of ten a signed 64-bit
// value holds; for 5 digits it gives 100000, so PDec's range becomes 0..99999.
std::int64_t powerOfTen(int digits) {
    std::int64_t v = 1;
    for (int i = 0; i < digits && i < 18; ++i) v *= 10;
    return v;
}

}  // namespace

// Without an explicit width the entry field is 20 characters wide.
PInt::PInt(ParamOwner& owner, std::uint32_t viewMask, ParamId id, int kind, std::int64_t minimum,
           std::int64_t maximum, std::int64_t fullScale, std::int64_t defaultValue, const ShortKey& shortKey,
           const NamePair& section, const NamePair& key, std::string_view name, std::string_view format)
    : PInt(owner, viewMask, id, kind, minimum, maximum, fullScale, defaultValue, 20, shortKey, section, key, name,
           format) {}

PInt::PInt(ParamOwner& owner, std::uint32_t viewMask, ParamId id, int kind, std::int64_t minimum,
           std::int64_t maximum, std::int64_t fullScale, std::int64_t defaultValue, int width,
           const ShortKey& shortKey, const NamePair& section, const NamePair& key, std::string_view name,
           std::string_view format)
    : ValueParam<std::int64_t>(owner, viewMask, id, kind, name, shortKey, section, key),
      ParamTextfield(static_cast<Param&>(*this), format), minimum_(minimum), maximum_(maximum),
      sliderFullScale(fullScale), fieldWidth(width) {
    storeDefaultEverywhere(defaultValue);
}

void PInt::setCompanionValue(std::int64_t offset) {
    // exchange hands back the old offset, so an unchanged offset causes no redraw; a new one marks
    // every view changed because every shown text includes it.
    if (displayOffset_.exchange(offset) == offset) return;
    markValueChangedAll();
}

float PInt::getStepBase() const { return static_cast<float>(maximum_ - minimum_); }

float PInt::getPosition(int kind) const {
    const float base = getStepBase();
    // When minimum equals maximum the step base is 0 and the position is pinned to 0 instead of
    // dividing by zero; with range 10..110 and value 60 it is 50/100 = 0.5.
    if (base == 0.0f) return 0.0f;
    return static_cast<float>(getValue(kind) - minimum_) / base;
}

bool PInt::setFromPosition(float position) {
    const float base = getStepBase();
    // Adding 0.5 before truncation rounds to the nearest step: base 100 and position 0.504 give
    // 50.9, so minimum + 50.
    const std::int64_t v = minimum_ + truncToInt32(base * position + 0.5f);
    return applyChecked(v);
}

std::string PInt::fieldConversion() const {
    const std::string f = format();
    const std::size_t start = f.find('%');
    if (start == std::string::npos) return {};
    // The conversion runs through the first d or i after the '%', so "%5d packets" gives "%5d".
    // With no d or i it runs to the end of the format, and it is cut to maxFormatChars.
    std::size_t end = f.find_first_of("di", start + 1);
    std::string conversion = end == std::string::npos ? f.substr(start) : f.substr(start, end - start + 1);
    if (conversion.size() > maxFormatChars) conversion.resize(maxFormatChars);
    return conversion;
}

std::string PInt::getFieldText(int) const {
    const std::string conversion = fieldConversion();
    // A format without '%' leaves the entry field empty.
    if (conversion.empty()) return {};
    return formatInteger(conversion, "%d", current() + displayOffset());
}

std::string PInt::formatValue(int, const std::int64_t& v) const {
    return formatInteger(format(), untranslatedFormat(), v + displayOffset());
}

bool PInt::setFromTypedText(std::string_view text, bool) {
    if (text.empty()) return false;
    // The offset is taken back off: with offset 100, typing "105" yields 5, and the range check
    // applies to that raw value.
    const std::int64_t v = static_cast<std::int64_t>(leadingInt32(text)) - displayOffset();
    if (v < minimum_ || v > maximum_) return false;
    return applyChecked(v);
}

void PInt::writeTextFieldDescriptor(WordWriter& out) const {
    out.word(static_cast<std::uint32_t>(getMaxLen()));
    out.flag(false);
    out.flag(false);
    out.flag(false);
    out.number32(-1);
}

bool PInt::readWireInput(const RequestContext& request, const RequestValues& values, WidgetContext&) {
    if (values.count() <= 0) return false;
    // Word 1 is the command. 1 and 2 are slider moves, taken only when the client's view may edit;
    // 3 is typed text read from word 2 on; any other command changes nothing.
    const std::int32_t command = *values.at(1);
    if (command == 1 || command == 2) {
        if (!isEditable(request.clientView)) return false;
        return applySliderCommand(values, command);
    }
    if (command == 3) {
        int position = 2;
        return readTextWireInput(values, position, isEditable(request.clientView));
    }
    return false;
}

void PInt::writeWireState(const RequestContext&, WidgetContext& widget, WordWriter& out) {
    // Positions are sent as whole steps of the step base, rounded, followed by the display and
    // field texts, each capped at maxValueTextChars.
    if (!valueToSend(*this, widget)) return;
    const float base = getStepBase();
    out.number32(truncToInt32(base));
    out.number32(truncToInt32(getPosition(ValueKind::current) * base + 0.5f));
    out.number32(truncToInt32(getPosition(ValueKind::saved) * base + 0.5f));
    out.text(getText(widget.effectiveView), maxValueTextChars);
    out.text(getFieldText(widget.effectiveView), maxValueTextChars);
}

void PInt::writeWireValue(WordWriter& out) {
    writeSliderSteps(out);
    writeTextFieldDescriptor(out);
}

void PInt::updateTextWidth() {
    const auto shown = static_cast<int>(std::min(getText(0).size(), maxValueTextChars));
    const auto field = static_cast<int>(std::min(getFieldText(0).size(), maxValueTextChars));
    // The field text inside the shown text is replaced by a field fieldWidth characters wide:
    // shown "42 packets" (10), field "42" (2) and width 20 give 28.
    const int w = shown - field + fieldWidth;
    if (w == textMaxLen.load() && fieldWidth == fieldLength.load()) return;
    // The initial -1 means no width was stored yet, so the first computation stores the widths
    // without marking views changed.
    if (textMaxLen.load() != -1) markValueChangedAll();
    textMaxLen.store(w);
    fieldLength.store(fieldWidth);
}

void PInt::retranslate() {
    Param::retranslate();
    retranslateFormat(owner().translations());
}

void PInt::exportTexts(TextExport& out) const {
    Param::exportTexts(out);
    out.add(untranslatedFormat(), TextMode::format);
}

// The saved text is the raw value without the display offset, so stored settings do not depend on
// the companion value.
std::string PInt::saveText(int) const { return decimalText(current()); }

std::string PInt::displayText() const { return decimalText(current() + displayOffset()).substr(0, 7); }

float PInt::sliderPosition(int) const {
    if (sliderFullScale == 0) return 0.0f;
    // A full scale of 0 gives position 0 instead of a division by zero.
    return static_cast<float>(current()) / static_cast<float>(static_cast<std::uint64_t>(sliderFullScale));
}

bool PInt::isKindSupported() const {
    const int k = kind();
    return k == 6 || k == 7 || k == 8 || k == 44;
}

std::int64_t PInt::parseText(int, std::string_view text) const { return truncToInt64(leadingReal(text)); }

std::int64_t PInt::valueFromSliderPosition(int, float position) const {
    // The 0.125 bias lifts a product just under a whole number over it before truncation, then the
    // result is clamped to the range: full scale 1000 and position 0.25 give 250.125, so 250.
    const float scaled = static_cast<float>(static_cast<std::uint64_t>(sliderFullScale)) * position + 0.125f;
    std::int64_t v = truncToInt64(scaled);
    if (v < minimum_) v = minimum_;
    if (v > maximum_) v = maximum_;
    return v;
}

// A PDec is kind 8, with range and slider full scale 0..10^digits-1 and an entry field digits
// characters wide.
PDec::PDec(ParamOwner& owner, std::uint32_t viewMask, ParamId id, int digits, std::int32_t defaultValue,
           const ShortKey& shortKey, const NamePair& section, const NamePair& key, std::string_view name,
           std::string_view format)
    : PInt(owner, viewMask, id, 8, 0, powerOfTen(digits) - 1, powerOfTen(digits) - 1, defaultValue, digits,
           shortKey, section, key, name, format) {}

bool PDec::setFromTypedText(std::string_view text, bool) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    // Text with no digit at all is refused.
    if (i == text.size()) return false;
    std::int64_t v = 0;
    // Digits accumulate up to the first non-digit, and the loop stops as soon as the value passes
    // the maximum, so it never overflows: with 5 digits "port 8080x" gives 8080, while "123456" is
    // refused.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > maximum_) return false;  // past the field's digits
    }
    return applyChecked(v);
}

void PDec::noteRefused(const std::int64_t& v) {
    owner().warning(name() + " " + std::to_string(v) + " refused: a port is a number from 1 to 65535; " +
                    decimalText(current()) + " is kept");
}

// The entry field shows the bare current value, without the format or the display offset.
std::string PDec::getFieldText(int) const { return decimalText(current()); }

std::string PDec::displayText() const { return decimalText(current()).substr(0, 7); }

}  // namespace kestrava::params
