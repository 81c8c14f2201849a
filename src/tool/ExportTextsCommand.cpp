// export-texts DIR: writes DIR/Export.lml, every translatable text of a new instance's settings
// tree once per translation key, for translators.
#include "texts/TextExport.h"
#include "texts/TranslationTable.h"
#include "tool/Commands.h"
#include "tool/NewInstanceTree.h"

#include <cstdio>
#include <filesystem>

namespace kestrava::tool {

// Returns 0 when the file is written, 1 when nothing is written (after the refusals are printed),
// and 2 for wrong arguments.
int runExportTextsCommand(int argc, char** argv) {
    using namespace kestrava;
    if (wantsHelp(argc, argv)) {
        std::printf("usage: kestrava-tool export-texts DIR\n"
                    "  writes DIR/Export.lml: each translatable text of a new instance's settings, once per\n"
                    "  translation key, padded to 102 bytes and followed by \"= \" and its translation\n");
        return 0;
    }
    // Exactly one non-empty directory argument is accepted.
    if (argc != 1 || argv[0][0] == '\0') {
        std::fprintf(stderr, "usage: kestrava-tool export-texts DIR\n");
        return 2;
    }
    texts::TranslationTable table;
    texts::TableCatalog catalog(table);
    tool::NewInstanceTree tree;
    // The catalog is attached before build(), so the rows are created with it, and the export then
    // reads the same table.
    tree.owner.catalog = &catalog;
    tree.build();
    const auto rows = tree.rowPointers();
    const texts::TextExportResult result =
        texts::exportParamTexts(rows, {}, table, std::filesystem::path(argv[0]), std::nullopt);
    // Refusals are printed even when a file is written.
    for (const std::string& refusal : result.refusals)
        std::fprintf(stderr, "kestrava-tool export-texts: %s\n", refusal.c_str());
    if (result.written.empty()) return 1;
    // The count shown is the table's size after the export.
    std::printf("%s: %zu texts\n", result.written.c_str(), table.size());
    return 0;
}

}  // namespace kestrava::tool
