/*
 * Decodes test streams in an older entropy format and lists its code words. A stream's header
 * gives the counts from which buildTree rebuilds the prefix code. decodeLegacyStream then reads
 * symbols through that tree, expands escapes into raw values and, for the third channel, expands
 * runs of zeros. legacyCodes walks the same tree to give each symbol its bit string, so a test can
 * build streams that the decoder must accept.
 */
#include "LegacyStreams.h"

#include "CodeTree.h"
#include "StreamBits.h"

#include <algorithm>
#include <memory>

namespace kestrava::test::entropy {

namespace {

// The code of a header: weight-1 leaves for the magnitudes without a count and the escapes in
// that order, then 0 and the counted magnitudes by weight (a new entry behind its equals), then
// repeated merging of the two lightest; the first of a pair takes the 0 bit.
CodeTree buildTree(const std::vector<int>& counts, int r) {
    // A weight and the index of its node; the list stays sorted by rising weight.
    struct Entry {
        std::uint32_t weight;
        int node;
    };
    CodeTree t;
    std::vector<Entry> list;
    auto leaf = [&](std::int32_t symbol) {
        t.nodes.push_back({-1, -1, symbol});
        return static_cast<int>(t.nodes.size()) - 1;
    };
    auto insert = [&](std::uint32_t weight, int node) {
        // upper_bound puts a new entry behind those of equal weight, so ties keep their order of
        // insertion, and that order decides which codes get which bits.
        const auto at = std::upper_bound(list.begin(), list.end(), weight,
                                         [](std::uint32_t w, const Entry& e) { return w < e.weight; });
        list.insert(at, {weight, node});
    };
    const int n = static_cast<int>(counts.size());
    // Magnitudes from n to r have no header count and get weight-1 leaves: with 3 counts and r = 5
    // these are 3, -3, 4, -4, 5, -5.
    for (int j = n; j <= r; ++j) {
        list.push_back({1, leaf(j)});
        list.push_back({1, leaf(-j)});
    }
    // r + 1 and -(r + 1) are the escapes for values beyond the alphabet.
    list.push_back({1, leaf(r + 1)});
    list.push_back({1, leaf(-(r + 1))});
    // Zero weighs 2000 per count, twice the 1000 of other magnitudes; the floor of 1 keeps a zero
    // count from giving weight 0. No reordering is needed here, since every entry before it weighs
    // 1.
    list.push_back({std::max<std::uint32_t>(1, 2000u * static_cast<std::uint32_t>(counts[0])), leaf(0)});
    for (int h = 1; h < n; ++h) {
        const std::uint32_t w = std::max<std::uint32_t>(1, 1000u * static_cast<std::uint32_t>(counts[h]));
        insert(w, leaf(h));
        insert(w, leaf(-h));
    }
    // The lightest entry becomes the left child, which readSymbol and collect both take as the 0
    // bit.
    while (list.size() > 1) {
        const Entry a = list[0], b = list[1];
        list.erase(list.begin(), list.begin() + 2);
        t.nodes.push_back({a.node, b.node, 0});
        insert(a.weight + b.weight, static_cast<int>(t.nodes.size()) - 1);
    }
    // The escapes and zero always give at least three leaves, so the root is a merged node and
    // every symbol costs at least one bit.
    t.root = list[0].node;
    return t;
}

std::int32_t readSymbol(const CodeTree& t, StreamBits& bits) {
    int at = t.root;
    while (t.nodes[at].left >= 0) at = bits.bit() == 0 ? t.nodes[at].left : t.nodes[at].right;
    return t.nodes[at].symbol;
}

void collect(const CodeTree& t, int at, const std::string& code, std::map<std::int32_t, std::string>& out) {
    if (t.nodes[at].left < 0) {
        out[t.nodes[at].symbol] = code;
        return;
    }
    collect(t, t.nodes[at].left, code + "0", out);
    collect(t, t.nodes[at].right, code + "1", out);
}

}  // namespace

std::map<std::int32_t, std::string> legacyCodes(const std::vector<int>& counts, int r) {
    const CodeTree t = buildTree(counts, r);
    std::map<std::int32_t, std::string> out;
    collect(t, t.root, "", out);
    return out;
}

DecodedStream decodeLegacyStream(const std::uint8_t* data, std::size_t size, std::size_t count, int r,
                                 int escapeWidth, bool thirdChannel) {
    StreamBits bits(data, size);
    // The header's first 4 bits give the number of counts minus one, from 1 to 16, and each count
    // follows in 4 bits.
    std::vector<int> counts(bits.bits(4) + 1);
    for (int& c : counts) c = static_cast<int>(bits.bits(4));
    // Rejects a header whose counted magnitudes would reach r + 1 and clash with the escape
    // symbols.
    if (static_cast<int>(counts.size()) > r + 1) throw std::out_of_range("header counts beyond the alphabet");
    const CodeTree tree = buildTree(counts, r);
    DecodedStream out;
    out.values.reserve(count);
    while (out.values.size() < count) {
        std::int32_t v = readSymbol(tree, bits);
        // After an escape, the magnitude follows in escapeWidth raw bits, with the sign taken from
        // the symbol.
        if (v == r + 1) v = static_cast<std::int32_t>(bits.bits(escapeWidth));
        else if (v == -(r + 1)) v = -static_cast<std::int32_t>(bits.bits(escapeWidth));
        out.values.push_back(v);
        // In the third channel, each zero that does not end the stream is followed by a run code:
        // k ones and a 0 add 2^(k-1) more zeros, so 1110 adds 4 and a lone 0 adds none.
        if (thirdChannel && v == 0 && out.values.size() < count) {
            int ones = 0;
            while (bits.bit() == 1) {
                // More than 31 ones is rejected, which keeps the shift below within range.
                if (++ones > 31) throw std::out_of_range("run code too long");
            }
            if (ones > 0) {
                const std::size_t covered = std::size_t{1} << (ones - 1);
                // A run longer than the values still to come is rejected.
                if (covered > count - out.values.size()) throw std::out_of_range("run beyond the stream");
                out.values.insert(out.values.end(), covered, 0);
            }
        }
    }
    bits.endOfStream();
    out.bytes = bits.bytesUsed();
    return out;
}

}  // namespace kestrava::test::entropy
