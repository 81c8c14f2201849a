/*
 * Maps a static path to a file name, content type and source: "/html/" reads from disk, "/modern/"
 * and any other "/" path from the assets, and an empty name marks a path that serves nothing.
 */
#include "web/StaticTarget.h"

#include "web/ConfinedFolder.h"
#include "web/ContentTypeTable.h"

namespace kestrava::web {

namespace {

constexpr std::string_view defaultDocument = "index.html";
constexpr std::string_view staticHtmlType = "text/html; charset=UTF-8";

bool targetStartsWith(std::string_view text, std::string_view word) { return text.substr(0, word.size()) == word; }

}  // namespace

StaticTarget StaticTarget::of(std::string_view path) {
    StaticTarget t;
    Source source = Source::Asset;
    if (targetStartsWith(path, "/html/")) {
        source = Source::Disk;
        path.remove_prefix(6);
    } else if (targetStartsWith(path, "/modern/")) {
        path.remove_prefix(8);
    } else if (targetStartsWith(path, "/")) {
        path.remove_prefix(1);
    } else {
        return t;
    }
    t.name.assign(path);
    // E.g. "/modern/app/" becomes "app/index.html".
    if (t.name.empty() || t.name.back() == '/') t.name += defaultDocument;

    if (auto type = ContentTypeTable::lookup(t.name)) {
        t.contentType = *type;
    } else if (source == Source::Asset && t.name.find('.') == std::string::npos) {
        t.name = defaultDocument;
        t.contentType = staticHtmlType;
    } else {
        t.name.clear();
        return t;
    }
    // A name that is not a plain relative one is refused, its type cleared too; source is set only
    // when every test passes.
    if (!ConfinedFolder::isPlainRelativeName(t.name)) {
        t.name.clear();
        t.contentType = {};
        return t;
    }
    t.source = source;
    return t;
}

}  // namespace kestrava::web
