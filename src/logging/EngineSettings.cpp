/*
 * Bounds-checked access to the four settings texts. Each call tests the index before taking the
 * lock, so an index outside 0..3 never locks; the get and exchange calls then return an empty
 * text.
 */
#include "logging/EngineSettings.h"

namespace kestrava::logging {

std::string EngineSettings::getText(int index) const {
    if (index < 0 || index >= textCount) return {};
    std::lock_guard lock(textMutex);
    return texts[index];
}

void EngineSettings::setText(int index, const std::string& text) {
    if (index < 0 || index >= textCount) return;
    std::lock_guard lock(textMutex);
    texts[index] = text;
}

std::string EngineSettings::exchangeText(int index, const std::string& text) {
    if (index < 0 || index >= textCount) return {};
    std::lock_guard lock(textMutex);
    // The old text is moved out and the new one written under the same lock, so no other writer
    // can slip in between.
    std::string old = std::move(texts[index]);
    texts[index] = text;
    return old;
}

}  // namespace kestrava::logging
