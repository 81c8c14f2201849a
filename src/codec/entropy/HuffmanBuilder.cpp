/*
 * Builds the legacy prefix code from histogram16: one leaf per symbol of -(r+1)..r+1, weighted
 * from the scaled bin counts, then merged two lightest at a time through the sorted list into a
 * tree whose paths become the entries of codeTable. configure must run before a build, since the
 * leaves and the table index use r and tableOffset. Each build starts over by clearing the list,
 * the node store and root.
 */
#include "codec/entropy/HuffmanBuilder.h"

#include "codec/entropy/EntropyMessages.h"

using kestrava::logging::InstanceLog;

namespace kestrava::codec::entropy {

HuffmanBuilder::HuffmanBuilder(InstanceLog* instanceLog_) : instanceLog(instanceLog_) {}

bool HuffmanBuilder::configure(std::int32_t r) {
    // The cap keeps 2r + 3 and the table index inside int32; r = 0 gives the alphabet -1, 0, 1 of
    // the two escapes and zero.
    if (r < 0 || r > (1 << 20)) return false;
    maxMagnitude = r;
    escapeHigh = r + 1;
    escapeLow = -(r + 1);
    // Offset r + 1 maps escapeLow to entry 0 and escapeHigh to entry 2r + 2.
    tableOffset = r + 1;
    return true;
}

HuffmanNode* HuffmanBuilder::takeNode(HuffmanNode* left, HuffmanNode* right, std::int32_t symbol) {
    if (nodesUsed >= nodeCapacity) return nullptr;
    HuffmanNode& node = nodeStore[std::size_t(nodesUsed++)];
    node.left = left;
    node.right = right;
    node.symbol = symbol;
    node.hasCode = false;
    return &node;
}

bool HuffmanBuilder::buildFromHistogram(std::int32_t n) {
    list.clear();
    nodesUsed = 0;
    root = nullptr;
    const std::int32_t r = maxMagnitude;
    // The header carries 1..16 bins; anything else would index the table outside the alphabet.
    if (n < 1 || n > 16) return false;

    // Leaf appended behind the last entry, weights not looked at; a full list fails silently.
    auto appendLeaf = [&](std::int32_t symbol, std::uint32_t weight) {
        HuffmanNode* node = takeNode(nullptr, nullptr, symbol);
        return node != nullptr && list.append(weight, node);
    };
    // Magnitudes n..r lie past the histogram and get weight 1 each. Example r = 3, n = 2: leaves
    // 2, -2, 3, -3 here, then 4, -4 and 0; 1 and -1 come from bin 1 below. That is 2r + 3 = 9
    // leaves, which with 8 inner nodes make the 4r + 5 of the nodeCapacity formula.
    for (std::int32_t j = n; j <= r; ++j) {
        if (!appendLeaf(j, 1) || !appendLeaf(-j, 1)) return false;
    }
    if (!appendLeaf(escapeHigh, 1) || !appendLeaf(escapeLow, 1)) return false;
    // Zero is weighted 2000 per count, twice the 1000 of each signed magnitude; an empty bin still
    // gives weight 1, so no leaf weighs 0.
    const std::uint64_t zeroWeight = 2000u * histogram16[0];
    if (!appendLeaf(0, zeroWeight == 0 ? 1u : std::uint32_t(zeroWeight))) return false;

    // Leaves inserted behind every entry of equal weight, so -h lands right behind +h.
    auto insertLeaf = [&](std::int32_t symbol, std::uint32_t weight) {
        HuffmanNode* node = takeNode(nullptr, nullptr, symbol);
        if (node == nullptr || !list.insert(weight, node)) {
            EntropyMessages::logError(instanceLog, EntropyMessages::listFull);
            return false;
        }
        return true;
    };
    for (std::int32_t h = 1; h < n; ++h) {
        const std::uint64_t product = 1000u * histogram16[std::size_t(h)];
        const std::uint32_t weight = product == 0 ? 1u : std::uint32_t(product);
        if (!insertLeaf(h, weight) || !insertLeaf(-h, weight)) return false;
        // Reached only when n - 1 > r, that is when the histogram has bins for magnitudes the
        // alphabet lacks, so the build stops.
        if (h > r) {
            EntropyMessages::postBitstreamError(instanceLog);
            EntropyMessages::logError(instanceLog, EntropyMessages::turnover);
            return false;
        }
    }

    // Each round merges the two lightest entries; the first one taken becomes the left child and
    // gets bit 0.
    while (list.size() > 1) {
        const SortedList::Entry a = list.takeFirst();
        const SortedList::Entry b = list.takeFirst();
        HuffmanNode* inner = takeNode(a.node, b.node, 0);
        // Two entries were just removed, so the list has room; only the store can run out.
        if (inner == nullptr || !list.insert(a.weight + b.weight, inner)) return false;
    }
    root = list.takeLast().node;
    // Codes are built most significant bit first: a leaf reached by left then right gets code 01
    // with length 2.
    assignCodes(root, 0, 0);
    return true;
}

void HuffmanBuilder::assignCodes(HuffmanNode* node, std::uint64_t code, std::uint32_t length) {
    if (!node->isLeaf()) {
        assignCodes(node->left, code * 2u, length + 1u);
        assignCodes(node->right, code * 2u + 1u, length + 1u);
        return;
    }
    node->code = code;
    node->length = length;
    node->hasCode = true;
    codeTable[std::size_t(node->symbol + tableOffset)] = SymbolCode{code, length};
}

}  // namespace kestrava::codec::entropy
