/*
 * Implements editable text parameters that can act as password fields, and read-only display
 * texts. PString cuts each value to maxLen and, in password mode, hashes server-side typed text
 * with SHA-256 over the value of a partner PString joined with fixed separators. Each partner
 * keeps a list of the passwords hashed with it, so a change of its text empties them. PDisplayText
 * is never edited, saved or loaded, and in name-format mode refills its name from the value on
 * each change. Both format values through formatText.
 */
#include "params/PString.h"

#include "params/CheckedFormat.h"
#include "params/TextCatalog.h"
#include "params/TextWords.h"

#include <cryptopp/sha.h>

#include <algorithm>

namespace kestrava::params {

namespace {
// An empty format gives empty text. A format that does not validate with one text argument falls
// back to the declared format. If neither validates, the value itself is returned, cut to
// maxValueTextChars - 1 characters.
std::string formatText(const std::string& format, const std::string& declared, const std::string& v) {
    if (format.empty()) return {};
    CheckedFormat f(format, {CheckedFormat::Arg::text});
    if (!f.valid()) f = CheckedFormat(declared, {CheckedFormat::Arg::text});
    if (!f.valid()) return v.substr(0, maxValueTextChars - 1);
    return f.format({std::string_view(v)}, maxValueTextChars - 1);
}
}  // namespace

// Each of the 32 digest bytes becomes two hex digits, high nibble first, giving 64 characters; for
// example, byte 0x3c gives "3c".
std::string sha256Hex(std::string_view bytes) {
    CryptoPP::SHA256 hash;
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    hash.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const CryptoPP::byte b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xf]);
    }
    return out;
}

// A negative length is clamped to 0, and normalized then cuts every value to the empty text.
PString::PString(ParamOwner& owner, std::uint32_t viewMask, ParamId id, int length, std::string_view defaultText,
                 const ShortKey& shortKey, const NamePair& section, const NamePair& key, std::string_view name,
                 std::string_view format)
    : ValueParam<std::string>(owner, viewMask, id, 12, name, shortKey, section, key),
      ParamTextfield(static_cast<Param&>(*this), format), maxLen(length < 0 ? 0 : length) {
    storeDefaultEverywhere(std::string(defaultText));
    setGeneral(false);
}

PString::~PString() = default;

std::string PString::normalized(std::string v) const {
    if (v.size() > static_cast<std::size_t>(maxLen)) v.resize(static_cast<std::size_t>(maxLen));
    return v;
}

// Marks the field as a password that is not stored, then moves this field from the old partner's
// dependents to the new one's, each under that partner's mutex. The early return on an unchanged
// partner keeps the list free of duplicates, and a null partner leaves typed text unhashed.
void PString::setPasswordMode(PString* with) {
    password.store(true);
    storePassword.store(false);
    PString* old = hashWith.load();
    if (with == old) return;
    if (old != nullptr) {
        std::lock_guard lock(old->dependentsMutex);
        std::erase(old->dependents, this);
    }
    hashWith.store(with);
    if (with != nullptr) {
        std::lock_guard lock(with->dependentsMutex);
        with->dependents.push_back(this);
    }
}

ParamId PString::getHashWithId() const {
    const PString* with = hashWith.load();
    return with != nullptr ? with->id() : ID_NONE;
}

// Without a partner the prefix is empty. The joined text is cut to 1023 bytes before hashing, so
// characters of a very long password beyond that limit do not change the digest.
std::string PString::hashPassword(std::string_view pw) const {
    if (pw.empty()) return {};
    const PString* with = hashWith.load();
    std::string joined = with != nullptr ? with->current() : std::string{};
    joined += "@~%";
    joined += pw;
    joined += "/3^^";
    if (joined.size() > 1023) joined.resize(1023);
    return sha256Hex(joined);
}

bool PString::setValue(std::string v) {
    v = normalized(std::move(v));
    // Any non-empty value shows 10 asterisks; setFromTypedText overwrites this afterwards with the
    // typed length.
    maskLength_.store(v.empty() ? 0 : 10);
    // Passwords hashed with this text no longer match once it changes; an unchanged text keeps them.
    if (!valuesEqual(current(), v)) {
        // The list is copied under the lock and the dependents are cleared outside it. A
        // dependent's own setValue takes its own dependentsMutex, so this avoids holding two locks
        // at once.
        std::vector<PString*> deps;
        {
            std::lock_guard lock(dependentsMutex);
            deps = dependents;
        }
        for (PString* d : deps) d->setValue(std::string{});
    }
    const bool changed = commitValue(std::move(v));
    // The flag is raised only when commitValue reports a real change; takeChangedSinceStore clears
    // it.
    if (changed) changedSinceStore.store(true);
    return changed;
}

std::string PString::formatValue(int, const std::string& v) const {
    return formatText(format(), untranslatedFormat(), v);
}

std::string PString::getText(int view) const {
    // The stored digest is never shown. A password field shows maskLength asterisks, capped at
    // 8192.
    if (isPassword()) return std::string(static_cast<std::size_t>(std::min(maskLength(), 8192)), '*');
    return valueText(view, ValueKind::current);
}

bool PString::setFromTypedText(std::string_view text, bool raw) {
    // Raw text, or a field without a partner, is stored as given.
    const bool hash = !raw && getHashWithId() != ID_NONE;
    const std::string v = hash ? hashPassword(text) : std::string(text);
    const bool applied = applyChecked(v);
    if (!applied && !isInRange(v)) {
        // The client shows what it sent: send every client the value that stays.
        valueChanged.raiseAll();
        markChanged();
    }
    // This runs after applyChecked because setValue has just set the mask to 10. Typing "secret"
    // gives 6 asterisks, and with maxLen 4 it gives 4.
    if (hash) maskLength_.store(static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(maxLen))));
    return applied;
}

bool PString::readWireInput(const RequestContext& request, const RequestValues& values, WidgetContext&) {
    // Without values nothing is read; the text is read from value position 1, and it is accepted
    // only if the requesting client's view may edit it.
    if (values.count() <= 0) return false;
    int position = 1;
    return readTextWireInput(values, position, isEditable(request.clientView));
}

void PString::writeWireState(const RequestContext&, WidgetContext& widget, WordWriter& out) {
    // A password field sends an empty text, so its digest never reaches a client.
    writeTextState(*this, *this, widget, out, isPassword() ? std::string{} : getFieldText(widget.effectiveView));
}

void PString::retranslate() {
    Param::retranslate();
    retranslateFormat(owner().translations());
}

void PString::exportTexts(TextExport& out) const {
    Param::exportTexts(out);
    out.add(untranslatedFormat(), TextMode::format);
}

// A negative width is clamped to 0 for both the cut length and the field length. Outside
// name-format mode, the name is marked as not translatable.
PDisplayText::PDisplayText(ParamOwner& owner, std::uint32_t viewMask, ParamId id, int w,
                           std::string_view defaultText, std::string_view name, std::string_view format)
    : ValueParam<std::string>(owner, viewMask, id, 37, name, ShortKey{}, NamePair{}, NamePair{}),
      ParamTextfield(static_cast<Param&>(*this), format), width(w < 0 ? 0 : w), fieldLength(w < 0 ? 0 : w) {
    storeDefaultEverywhere(std::string(defaultText));
    edit.editable.store(false);
    setPersistent(false);
    setLoadable(false);
    setGeneral(false);
    if (nameFormatMode()) {
        fillDisplayName(current());
    } else {
        setTranslatable(false);
    }
}

std::unique_ptr<PDisplayText> createDisplayText(ParamOwner& owner, std::uint32_t viewMask, ParamId id, int width,
                                                std::string_view defaultText, std::string_view name,
                                                std::string_view format) {
    return std::make_unique<PDisplayText>(owner, viewMask, id, width, defaultText, name, format);
}

std::string PDisplayText::normalized(std::string v) const {
    if (v.size() > static_cast<std::size_t>(width)) v.resize(static_cast<std::size_t>(width));
    return v;
}

// The translated name is the format and the declared name is its fallback. The result is cut to
// min(name length, 100) + width - 1 characters; a 20-character name with width 30 allows 49. Only
// the assignment is made under textMutex, because name() reads the field concurrently.
void PDisplayText::fillDisplayName(const std::string& value) {
    const std::string translated = Param::name();
    const std::size_t size = std::min<std::size_t>(translated.size(), 100) + static_cast<std::size_t>(width);
    std::string filled = formatText(translated, declaredName(), value);
    if (filled.size() > size - 1) filled.resize(size - 1);
    std::lock_guard lock(textMutex);
    displayName_ = std::move(filled);
}

std::string PDisplayText::name() const {
    if (!nameFormatMode()) return Param::name();
    std::lock_guard lock(textMutex);
    return displayName_;
}

int PDisplayText::nameLength() const {
    const int base = Param::nameLength();
    // In name-format mode the length grows by width - 2; for example, a base of 20 with width 30
    // gives 48.
    return nameFormatMode() ? base + width - 2 : base;
}

bool PDisplayText::setValue(std::string v) {
    // The name is refilled only when the value really changed.
    if (!commitValue(std::move(v))) return false;
    if (nameFormatMode()) fillDisplayName(current());
    return true;
}

std::string PDisplayText::formatValue(int, const std::string& v) const {
    return formatText(format(), untranslatedFormat(), v);
}

bool PDisplayText::setFromTypedText(std::string_view text, bool) { return applyChecked(std::string(text)); }

void PDisplayText::writeWireState(const RequestContext&, WidgetContext& widget, WordWriter& out) {
    writeTextState(*this, *this, widget, out, current());
}

// The field length becomes min(format length, 32) + width - 2; a 10-character format with width 8
// gives 16. Clients are marked only when the length changes, and an empty format leaves it as it
// is.
void PDisplayText::updateTextWidth() {
    const std::string f = format();
    if (f.empty()) return;
    const int n = static_cast<int>(std::min<std::size_t>(f.size(), 32)) + width - 2;
    if (fieldLength.exchange(n) != n) markValueChangedAll();
}

void PDisplayText::retranslate() {
    Param::retranslate();
    retranslateFormat(owner().translations());
}

void PDisplayText::exportTexts(TextExport& out) const {
    Param::exportTexts(out);
    out.add(untranslatedFormat(), TextMode::format);
}

}  // namespace kestrava::params
