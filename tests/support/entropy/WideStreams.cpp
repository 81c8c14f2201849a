/*
 * Rebuilds the decoding side of the wide-histogram streams. wideBinLayout splits magnitudes 0 to
 * 254 into bins by bit rate. buildTree turns a header's bin counts and escape count into a
 * prefix-code tree over that layout. decodeWideStream reads the header, builds the tree and walks
 * it bit by bit through StreamBits until `count` values are out. wideCodes flattens the same tree
 * into code strings through collect. The tree depends only on the counts, the escape count and the
 * rate, so any change to a weight or to a tie rule below changes every code read.
 */
#include "WideStreams.h"

#include "CodeTree.h"
#include "StreamBits.h"

#include <algorithm>
#include <queue>

namespace kestrava::test::entropy {

std::vector<WideBin> wideBinLayout(std::int32_t rate) {
    const std::int32_t shifted = std::max(rate, 0) >> 6;
    // The first k + 1 bins have width 1; later widths run 2, 3, 5, 8, ..., each the sum of the two
    // before. Example, rate 0: k = 2, and bins start at 0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144,
    // 233, the last reaching past 254. Rate 320 gives shifted 5 and k = 3, one more unit bin.
    const int k = std::max(2, shifted > 2 ? shifted - 2 : 0);
    std::vector<WideBin> bins;
    int first = 0, before = 1, last = 1;
    // Stops once a bin would start beyond 254 or 255 bins exist; bin 0 always has width 1 because
    // k is at least 2.
    while (first <= 254 && bins.size() < 255) {
        int width = 1;
        if (static_cast<int>(bins.size()) > k) {
            width = before + last;
            before = last;
            last = width;
        }
        bins.push_back({first, width});
        first += width;
    }
    return bins;
}

namespace {

// Leaves in the order of the format (escapes, run escape, then the bins with their weights
// spread along a clipped linear profile), merged lightest first, ties to the older entry.
CodeTree buildTree(const std::vector<std::uint32_t>& counts, std::uint32_t escapeCount, std::int32_t rate) {
    // Ties on weight are broken by sequence, the order of creation, so equal weights always merge
    // in one fixed order.
    struct Entry {
        std::uint32_t weight, sequence;
        int node;
        bool operator>(const Entry& o) const {
            return weight != o.weight ? weight > o.weight : sequence > o.sequence;
        }
    };
    CodeTree t;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    std::uint32_t s = 0;
    // Each leaf takes the next node index and the next sequence number, so the order of the leaf
    // calls below decides ties.
    auto leaf = [&](std::int32_t symbol, std::uint32_t weight) {
        t.nodes.push_back({-1, -1, symbol});
        queue.push({weight, s++, static_cast<int>(t.nodes.size()) - 1});
    };
    if (escapeCount > 0) {
        // Both signed escapes share one weight of 1024 per count less 512, at least 1; 2 escapes
        // give 1536 each.
        const std::uint32_t w = std::max<std::uint32_t>(1, 1024 * escapeCount - 512);
        leaf(255, w);
        leaf(-255, w);
    }
    // The run escape is always present, with the least weight, so runs can be coded even when
    // every count is zero.
    leaf(256, 1);
    const std::vector<WideBin> layout = wideBinLayout(rate);
    const std::size_t binCount = std::min(counts.size(), layout.size());
    std::int64_t previous = 0;
    int v = 0;
    for (std::size_t i = 0; i < binCount && v <= 254; ++i) {
        const std::int64_t w = layout[i].width;
        const std::uint32_t c = counts[i];
        // An empty bin gives its magnitudes no leaves and resets the left neighbour's average to 0
        // for the next bin.
        if (c == 0) {
            v += static_cast<int>(w);
            previous = 0;
            continue;
        }
        const std::int64_t total = 1024 * std::int64_t{c} - 512;
        // d is the average weight per magnitude; next is the right neighbour's average, or 0 when
        // that bin is empty or absent. h is half the smaller gap to a neighbour, and left and
        // right are those averages clamped to within h of d. Example: c = 2, w = 2 gives total
        // 1536 and d = 768.
        const std::int64_t d = total / w;
        std::int64_t next = 0;
        if (i < 253 && i + 1 < counts.size() && counts[i + 1] != 0 && i + 1 < layout.size()) {
            next = (1024 * std::int64_t{counts[i + 1]} - 512) / layout[i + 1].width;
        }
        const std::int64_t h = std::min(std::abs(d - next), std::abs(previous - d)) / 2;
        const std::int64_t left = std::clamp(previous, d - h, d + h);
        const std::int64_t right = std::clamp(next, d - h, d + h);
        const std::int64_t half = w / 2;
        const std::int64_t slopeLeft = (left - d) / std::max<std::int64_t>(1, half);
        const std::int64_t slopeRight = (d - right) / std::max<std::int64_t>(1, w - half);
        // taken counts only the magnitudes that got leaves, since magnitudes past 254 are cut off.
        int taken = 0;
        for (std::int64_t j = 0; j < w && v + j <= 254; ++j, ++taken) {
            // A width-1 bin takes its whole total. Wider bins run from left toward d over the
            // first half, then drop from d by slopeRight per step, counted from the bin start; the
            // min terms keep p from falling below 0.
            std::int64_t p = 0;
            if (w == 1) p = total;
            else if (j < half) p = left - std::min(slopeLeft * j, left);
            else p = d - std::min(slopeRight * j, d);
            if (i == 0) {
                // Bin 0 holds only magnitude 0, which has no sign, so its one leaf weighs as much
                // as a plus/minus pair: c = 3 gives 5120, where a unit bin elsewhere gives two
                // leaves of 2560.
                leaf(0, static_cast<std::uint32_t>(std::max<std::int64_t>(1, 2048 * std::int64_t{c} - 1024)));
            } else {
                const auto weight = static_cast<std::uint32_t>(std::max<std::int64_t>(1, p));
                leaf(static_cast<std::int32_t>(v + j), weight);
                leaf(-static_cast<std::int32_t>(v + j), weight);
            }
        }
        v += taken;
        previous = d;
    }
    // Huffman merge: the lightest entry becomes the 0 branch, the next one the 1 branch; their
    // sum, at least 1, re-enters with a fresh sequence, so it pops after older entries of equal
    // weight.
    while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        t.nodes.push_back({a.node, b.node, 0});
        queue.push({std::max<std::uint32_t>(1, a.weight + b.weight), s++, static_cast<int>(t.nodes.size()) - 1});
    }
    t.root = queue.top().node;
    return t;
}

void collect(const CodeTree& t, int at, const std::string& code, std::map<std::int32_t, std::string>& out) {
    if (t.nodes[at].left < 0) {
        // A lone leaf at the root has an empty path, so it gets the one-bit code 0, as readSymbol
        // expects.
        out[t.nodes[at].symbol] = code.empty() ? "0" : code;
        return;
    }
    collect(t, t.nodes[at].left, code + "0", out);
    collect(t, t.nodes[at].right, code + "1", out);
}

std::int32_t readSymbol(const CodeTree& t, StreamBits& bits) {
    int at = t.root;
    if (t.nodes[at].left < 0) {
        // A lone leaf has the one-bit code 0.
        if (bits.bit() != 0) throw std::out_of_range("no code starts with 1");
        return t.nodes[at].symbol;
    }
    while (t.nodes[at].left >= 0) at = bits.bit() == 0 ? t.nodes[at].left : t.nodes[at].right;
    return t.nodes[at].symbol;
}

}  // namespace

std::map<std::int32_t, std::string> wideCodes(const std::vector<std::uint32_t>& binCounts, std::uint32_t escapeCount,
                                              std::int32_t rate) {
    const CodeTree t = buildTree(binCounts, escapeCount, rate);
    std::map<std::int32_t, std::string> out;
    collect(t, t.root, "", out);
    return out;
}

DecodedStream decodeWideStream(const std::uint8_t* data, std::size_t size, std::size_t count, std::int32_t rate,
                               int countBits, int escapeBits) {
    StreamBits bits(data, size);
    // Header: an 8-bit index of the last bin, then last + 1 bin counts and the escape count, each
    // countBits wide.
    const auto last = static_cast<std::size_t>(bits.bits(8));
    if (last > 254) throw std::out_of_range("last bin beyond the table");
    std::vector<std::uint32_t> counts(last + 1);
    for (auto& c : counts) c = static_cast<std::uint32_t>(bits.bits(countBits));
    const auto escapes = static_cast<std::uint32_t>(bits.bits(countBits));
    const CodeTree tree = buildTree(counts, escapes, rate);
    DecodedStream out;
    out.values.reserve(count);
    while (out.values.size() < count) {
        const std::int32_t symbol = readSymbol(tree, bits);
        // Run field: j one-bits ended by a zero, j at most 40, then term j of 5, 8, 13, 21, ...;
        // the bits 110 give j = 2 and a run of 13 zeros.
        if (symbol == 256) {
            int j = 0;
            while (bits.bit() == 1) {
                if (++j > 40) throw std::out_of_range("run field too long");
            }
            std::uint64_t run = 5, after = 8;
            for (int i = 0; i < j; ++i) {
                const std::uint64_t sum = run + after;
                run = after;
                after = sum;
            }
            // A run may not overshoot count, so the stream never yields more values than asked.
            if (run > count - out.values.size()) throw std::out_of_range("run beyond the stream");
            out.values.insert(out.values.end(), run, 0);
        } else if (symbol == 255) {
            out.values.push_back(static_cast<std::int32_t>(bits.bits(escapeBits)));
        } else if (symbol == -255) {
            // A negative escape negates the raw magnitude through unsigned wrap-around.
            out.values.push_back(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits.bits(escapeBits))));
        } else {
            out.values.push_back(symbol);
        }
    }
    // The rest of the last byte must be zero; bytesUsed then tells where the next stream begins.
    bits.endOfStream();
    out.bytes = bits.bytesUsed();
    return out;
}

}  // namespace kestrava::test::entropy
