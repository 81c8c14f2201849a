/*
 * Keeps an enumeration setting's value in step with its entry list: setValue copies a matching
 * entry's key and label or holds the value as unknown, and parseText maps a saved key to a value
 * while storing the key and a not-detected label for that unknown entry. The save, display and
 * wire methods look the current value up again and fall back to those stored texts.
 */
#include "params/PEnum.h"

#include "params/TextCatalog.h"
#include "params/TextWords.h"
#include "params/ids/ParamIdName.h"

#include <cmath>
#include <cstdio>

namespace kestrava::params {

namespace {
std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(s.size(), n))); }
}  // namespace

PEnum::PEnum(ParamOwner& owner, std::uint32_t viewMask, ParamId id, const LMEnumList* entries, bool option,
             std::int32_t scale, std::int32_t defaultValue, const ShortKey& shortKey, const NamePair& section,
             const NamePair& key, std::string_view name)
    : ValueParam<std::int32_t>(owner, viewMask, id, 10, name, shortKey, section, key),
      unknownOption(option), list(entries), sliderScale(scale) {
    storeDefaultEverywhere(defaultValue);
    setValue(defaultValue);
    // Setting the default may raise change flags; clearing them here means a fresh setting is not
    // reported as changed.
    valueChanged.clear(anyViewBit);
}

std::string PEnum::keyText() const {
    std::lock_guard lock(textMutex);
    return keyText_;
}

std::string PEnum::labelText() const {
    std::lock_guard lock(textMutex);
    return labelText_;
}

bool PEnum::checkIndex(int count, int index) const {
    // An index below count is a real entry, so this returns false there unless count is 0; index
    // == count, the unknown slot from indexOfCurrent, returns true.
    if (index < count) return count == 0;
    if (count > 0 && !unknownState.load() && id() != ID_ENUMACTION_RESET) {
        std::fprintf(stderr, "Enum %s index is %d/%d while unknown is not active\n", getParamIdName(id()), index,
                     count);
    }
    return true;
}

bool PEnum::setValue(std::int32_t v) {
    const bool wasUnknown = unknownState.load();
    bool result = false;
    const int count = entryCount();
    if (wasUnknown && v == unknownValue) return commitValue(v);
    LMEnumType* match = nullptr;
    for (int i = 0; i < count; ++i) {
        LMEnumType* e = list->getEntry(i);
        if (e != nullptr && e->value.load() == v) match = e;
    }
    if (match != nullptr) {
        result = commitValue(v);
        {
            std::lock_guard lock(textMutex);
            keyText_ = cut(match->getKey(), maxTextChars);
            labelText_ = cut(match->getLabel(), maxTextChars);
        }
        unknownState.store(false);
    } else if (unknownOption) {
        result = commitValue(v);
        unknownState.store(true);
    } else if (count > 0) {
        // Without the unknown option the value falls back to the default and the stored texts are
        // cleared; an empty list leaves everything as it was.
        result = commitValue(getValue(ValueKind::defaultValue));
        {
            std::lock_guard lock(textMutex);
            keyText_.clear();
            labelText_.clear();
        }
        unknownState.store(false);
    } else {
        return false;
    }
    // Entering or leaving the unknown state adds or removes the extra entry, so the list is resent
    // to every view and a change is reported even if the value itself was unchanged.
    if (unknownState.load() != wasUnknown) {
        markContentChanged(allViews);
        return true;
    }
    return result;
}

std::int32_t PEnum::parseText(int, std::string_view text) const {
    std::string_view trimmed = text;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    std::int32_t value = unknownValue;
    const int count = entryCount();
    for (int i = 0; i < count; ++i) {
        const LMEnumType* e = list->getEntry(i);
        // Matches on the trimmed text, the last matching entry winning; unknownValue when none
        // matches.
        if (e != nullptr && e->getKey() == trimmed) value = e->value.load();
    }
    const std::string key = cut(text, maxTextChars);
    // The text is cut to 240 characters so that with the 15-character suffix the label stays
    // within 255.
    std::string label = cut(text, 240) + " (not detected)";
    std::lock_guard lock(textMutex);
    keyText_ = key;
    labelText_ = cut(label, maxTextChars);
    return value;
}

std::optional<std::int32_t> PEnum::valueOfKey(std::string_view key) const {
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    std::optional<std::int32_t> value;
    const int count = entryCount();
    for (int i = 0; i < count; ++i) {
        const LMEnumType* e = list->getEntry(i);
        if (e != nullptr && e->getKey() == key && e->selectable.load()) value = e->value.load();
    }
    return value;
}

std::string PEnum::formatValue(int, const std::int32_t& v) const {
    const int count = entryCount();
    // A non-selectable entry gives empty text; an empty list, the unknown value or an unlisted
    // value give the stored label.
    if (count == 0 || v == unknownValue) return labelText();
    for (int i = 0; i < count; ++i) {
        const LMEnumType* e = list->getEntry(i);
        if (e != nullptr && e->value.load() == v) return e->selectable.load() ? e->getLabel() : std::string{};
    }
    return labelText();
}

int PEnum::indexOfCurrent() const {
    const int count = entryCount();
    const std::int32_t v = current();
    // count stands for the unknown entry, which checkIndex reports as not a list entry.
    if (unknownState.load() || v == unknownValue) return count;
    for (int i = 0; i < count; ++i) {
        const LMEnumType* e = list->getEntry(i);
        if (e != nullptr && e->value.load() == v) return i;
    }
    return count;
}

std::string PEnum::saveText(int) const {
    const int index = indexOfCurrent();
    // A list entry saves its own key; the unknown entry saves the key parseText kept.
    if (!checkIndex(entryCount(), index)) return cut(list->getEntry(index)->getKey(), 255);
    return cut(keyText(), 255);
}

std::string PEnum::displayText() const {
    const int index = indexOfCurrent();
    if (!checkIndex(entryCount(), index)) return list->getEntry(index)->getLabel();
    return "---";
}

float PEnum::sliderPosition(int) const {
    return sliderScale == 0 ? 0.0f : static_cast<float>(current()) / static_cast<float>(sliderScale);
}

std::int32_t PEnum::valueFromSliderPosition(int, float p) const {
    // The 0.125 nudge away from zero lets truncation land on the intended integer despite float
    // error, e.g. position 0.3 at scale 10 gives 3.125 and so 3.
    const double x = static_cast<double>(p) * sliderScale + (p >= 0.0f ? 0.125 : -0.125);
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

bool PEnum::isPersistentInView(int view) const {
    // Saved only when there is something to restore: a non-empty list or the unknown option.
    return isPersistent() && (view < 0 || isVisible(view)) && (entryCount() > 0 || unknownOption);
}

void PEnum::markContentChanged(int view) {
    // The content flag makes writeWireState resend the list; the value flag sends the value with
    // it.
    const std::uint32_t bits = viewGroupBits(view);
    contentChanged.raise(bits);
    valueChanged.raise(bits);
    markChanged();
}

void PEnum::retranslate() {
    Param::retranslate();
    bool changed = false;
    const int count = entryCount();
    for (int i = 0; i < count; ++i) {
        if (LMEnumType* e = list->getEntry(i)) changed |= e->retranslate(owner().translations(), isTranslatable());
    }
    if (changed) markContentChanged(allViews);
}

void PEnum::exportTexts(TextExport& out) const {
    if (!isTranslatable()) return;
    Param::exportTexts(out);
    const int count = entryCount();
    for (int i = 0; i < count; ++i) {
        if (const LMEnumType* e = list->getEntry(i)) e->exportTexts(out);
    }
}

bool PEnum::readWireInput(const RequestContext& request, const RequestValues& values, WidgetContext&) {
    if (values.count() <= 0) return false;
    const auto v = values.number32(1);
    if (!v) return false;
    // Only what the client was offered: a selectable entry, or the unknown entry while it is shown.
    bool listed = unknownState.load() && *v == unknownValue;
    const int count = entryCount();
    for (int i = 0; i < count && !listed; ++i) {
        const LMEnumType* e = list->getEntry(i);
        listed = e != nullptr && e->value.load() == *v && e->selectable.load();
    }
    if (!listed) {
        values.noteProblem("enumeration value not in the list");
        return false;
    }
    return applyFromUser(request.clientView, *v);
}

void PEnum::writeWireState(const RequestContext&, WidgetContext& widget, WordWriter& out) {
    const bool sendValue = valueToSend(*this, widget);
    out.flag(sendValue);
    if (sendValue) out.number32(current());
    // take clears the view's flag before the check, so a pending list change is consumed even when
    // force or expand also applies.
    const bool listChanged = contentChanged.take(widget.effectiveView);
    if (!(listChanged || widget.force || widget.expand)) return;
    const int count = entryCount();
    const bool unknown = unknownState.load();
    // The count includes the unknown entry, which follows the list entries as value -9999, level
    // 0xffff, selectable, with the stored label.
    out.word(static_cast<std::uint32_t>(count + (unknown ? 1 : 0)));
    for (int i = 0; i < count; ++i) {
        const LMEnumType* e = list->getEntry(i);
        out.number32(e->value.load());
        out.word(static_cast<std::uint32_t>(e->level.load()));
        out.flag(e->selectable.load());
        out.text(e->getLabel(), static_cast<std::size_t>(e->getLabelLength()));
    }
    if (unknown) {
        out.number32(unknownValue);
        out.word(0xffffu);
        out.flag(true);
        out.text(labelText(), maxTextChars);
    }
}

}  // namespace kestrava::params
