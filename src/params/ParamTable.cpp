/*
 * Registers parameters by id and holds one view-rights word and one edit-rights word per view.
 * Both words start with all bits set, so every parameter is seen and editable until setRights
 * narrows them. User changes are counted before the optional hook runs, and warnings go to the
 * redirect, then the hook, then stderr.
 */
#include "params/ParamTable.h"

#include "params/Param.h"
#include "params/WarningRedirect.h"

#include <cstdio>

namespace kestrava::params {

// One null slot per id, filled by registerParam.
ParamTable::ParamTable() : byId(static_cast<std::size_t>(ID_IDCOUNT)) {
    for (auto& w : viewWords) w.store(0xffffffffu);
    for (auto& w : editWords) w.store(0xffffffffu);
}

std::uint32_t ParamTable::viewRights(int view) const {
    return isView(view) ? viewWords[static_cast<std::size_t>(view)].load() : 0u;
}

std::uint32_t ParamTable::editRights(int view) const {
    return isView(view) ? editWords[static_cast<std::size_t>(view)].load() : 0u;
}

void ParamTable::setRights(int view, std::uint32_t viewWord, std::uint32_t editWord) {
    if (!isView(view)) return;
    viewWords[static_cast<std::size_t>(view)].store(viewWord);
    editWords[static_cast<std::size_t>(view)].store(editWord);
}

Param* ParamTable::findParam(ParamId id) const {
    return isParamIdIndex(id) ? byId[static_cast<std::size_t>(id)].load() : nullptr;
}

void ParamTable::registerParam(Param& p) {
    if (!isParamIdIndex(p.id())) return;
    Param* expected = nullptr;
    // Only an empty slot is filled, so a second parameter with the same id leaves the first in
    // place.
    byId[static_cast<std::size_t>(p.id())].compare_exchange_strong(expected, &p);
}

void ParamTable::userChanged() {
    userChanges.fetch_add(1);
    if (onUserChange) onUserChange();
}

void ParamTable::warning(std::string_view text) {
    // A redirect that takes the text ends the delivery.
    if (WarningRedirect::deliver(text)) return;
    if (onWarning) {
        onWarning(text);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
}

}  // namespace kestrava::params
