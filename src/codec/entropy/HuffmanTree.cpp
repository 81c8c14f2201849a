/*
 * Builds the prefix code of the later codec versions from the wide histogram's scaled counts.
 * build turns the escape count, the optional run escape and every magnitude of each non-empty bin
 * into leaves queued in sequence order. It then merges them into a tree: normally through
 * mergeInOrder's two-queue merge, and through a binary heap when the weight total passes 32 bits.
 * assignCodes walks the tree into codeTable. The queue, the run and merge buffers and the node
 * store are members that each build clears or overwrites before use.
 */
#include "codec/entropy/HuffmanTree.h"

#include "codec/entropy/EntropyMessages.h"
#include "codec/entropy/WideBinLayout.h"

#include <algorithm>

using kestrava::logging::InstanceLog;

namespace kestrava::codec::entropy {

namespace {

// Low is tested first; in build the bounds are d - h and d + h with h >= 0, so they never cross.
std::int64_t clampTo(std::int64_t x, std::int64_t low, std::int64_t high) { return x < low ? low : (x > high ? high : x); }

std::int64_t absolute(std::int64_t x) { return x < 0 ? -x : x; }

// Weights are floored at 1, so every leaf, even one of a near-empty profile, keeps a code.
std::uint32_t atLeastOne(std::int64_t x) { return x < 1 ? 1u : std::uint32_t(x); }

}  // namespace

HuffmanNode* HuffmanTree::takeNode(HuffmanNode* left, HuffmanNode* right, std::int32_t symbol) {
    if (nodesUsed >= capacity) return nullptr;
    HuffmanNode& node = nodeStore[nodesUsed++];
    node.left = left;
    node.right = right;
    node.symbol = symbol;
    node.code = 0;
    node.length = 0;
    node.hasCode = false;
    return &node;
}

// push and pop keep the heap order of HuffmanQueueOrder; they are used only on the wrapping path,
// after make_heap.
void HuffmanTree::push(std::uint32_t weight, HuffmanNode* node, std::uint32_t sequence) {
    queue.push_back(HuffmanQueueEntry{weight, node, sequence});
    std::push_heap(queue.begin(), queue.end(), HuffmanQueueOrder{});
}

HuffmanQueueEntry HuffmanTree::pop() {
    std::pop_heap(queue.begin(), queue.end(), HuffmanQueueOrder{});
    const HuffmanQueueEntry first = queue.back();
    queue.pop_back();
    return first;
}

bool HuffmanTree::build(const std::uint32_t* binCounts, std::uint32_t escapeCount, std::uint32_t binCount,
                        std::int32_t rate, bool withRunEscape, InstanceLog* instanceLog) {
    queue.clear();
    nodesUsed = 0;
    std::uint32_t s = 0;
    bool refused = false;

    // The guard leaves room for the inner nodes; a refused leaf ends the adding of value leaves.
    auto addLeaf = [&](std::int32_t symbol, std::uint32_t weight) {
        HuffmanNode* node = takeNode(nullptr, nullptr, symbol);
        if (node == nullptr) return false;
        queue.push_back(HuffmanQueueEntry{weight, node, s++});  // ordered once all are in
        return true;
    };
    auto addPair = [&](std::int32_t magnitude, std::uint32_t weight) {
        // refused is sticky: after one refusal no later pair is added, and a pair whose first leaf
        // fails is refused as a whole.
        if (refused || queue.size() >= capacity - 2) {
            refused = true;
            return;
        }
        if (!addLeaf(magnitude, weight) || !addLeaf(-magnitude, weight)) refused = true;
    };

    // The escapes ±255 weigh 1024 × count − 512, the same scaling as a one-wide bin; a count of 1
    // gives 512.
    if (escapeCount > 0) addPair(255, atLeastOne(1024 * std::int64_t(escapeCount) - 512));
    if (withRunEscape) {
        if (queue.size() >= capacity || !addLeaf(runEscape, 1)) refused = true;
    }

    const WideBinLayout layout(rate);
    const std::uint32_t bins = std::min<std::uint32_t>(binCount, std::uint32_t(layout.binCount));
    std::int64_t v = 0;
    std::int64_t previous = 0;  // P: density of the bin before
    for (std::uint32_t i = 0; i < bins && v < WideBinLayout::magnitudeLimit; ++i) {
        const std::int64_t w = layout.width[i];
        const std::int64_t c = binCounts[i];
        if (c == 0) {
            v += w;
            previous = 0;
            continue;
        }
        // The scaled count minus half a unit, spread evenly over the bin: c = 3 over w = 4 gives t
        // = 2560 and density d = 640.
        const std::int64_t t = 1024 * c - 512;
        const std::int64_t d = t / w;
        std::int64_t next = 0;
        // Bins past binCount count as empty, as a decoder that read binCount counts sees them.
        if (i < 253 && i + 1 < binCount && binCounts[i + 1] != 0) {
            const std::int64_t nextWidth = i + 1 < std::uint32_t(layout.binCount) ? layout.width[i + 1] : 1;
            next = (1024 * std::int64_t(binCounts[i + 1]) - 512) / nextWidth;
        }
        // h is half the smaller step to a neighbour's density, and each edge is that neighbour's
        // density pulled to within h of d. With both neighbours empty and d = 640: h = 320, both
        // edges 320, slopeLeft = −160, slopeRight = 160, and the four magnitudes get 320, 480,
        // 320, 160.
        const std::int64_t h = std::min(absolute(d - next), absolute(previous - d)) / 2;
        const std::int64_t leftEdge = clampTo(previous, d - h, d + h);
        const std::int64_t rightEdge = clampTo(next, d - h, d + h);
        const std::int64_t half = w / 2;
        const std::int64_t slopeLeft = (leftEdge - d) / std::max<std::int64_t>(1, half);
        const std::int64_t slopeRight = (d - rightEdge) / std::max<std::int64_t>(1, w - half);
        std::int64_t taken = 0;
        // The loop stops at magnitudeLimit, and taken records how far it got, so v ends at the
        // limit rather than past it.
        for (std::int64_t j = 0; j < w && v + j < WideBinLayout::magnitudeLimit; ++j) {
            ++taken;
            if (i == 0) {
                // Bin 0 gives unsigned leaves of symbol 0 weighted 2t, one per step, each needing
                // one free slot rather than a pair's two.
                if (refused || queue.size() >= capacity - 1 || !addLeaf(0, atLeastOne(2048 * c - 1024))) refused = true;
                continue;
            }
            std::int64_t p;
            // A one-wide bin skips the profile and uses t itself.
            if (w == 1) {
                p = t;
            } else if (j < half) {
                p = leftEdge - std::min(slopeLeft * j, leftEdge);
            } else {
                p = d - std::min(slopeRight * j, d);
            }
            // Both signs get the same weight and consecutive sequences, so they form one run for
            // mergeInOrder.
            addPair(std::int32_t(v + j), atLeastOne(p));
        }
        v += taken;
        previous = d;
    }

    // Cleared on every path, so a symbol without a leaf keeps the default entry.
    codeTable.fill(SymbolCode{});
    if (refused) {
        EntropyMessages::logError(instanceLog, EntropyMessages::listFull);
        queue.clear();
        return false;
    }
    std::uint64_t total = 0;
    for (const HuffmanQueueEntry& e : queue) total += e.weight;
    // The total bounds every merged sum, so below 2^32 no sum can wrap and the linear merge is
    // used.
    if (total <= 0xFFFFFFFFu) {
        HuffmanNode* root = nullptr;
        if (!mergeInOrder(s, root)) return false;
        if (root != nullptr) assignCodes(root, 0, 0);
        return true;
    }
    // Sums that may wrap: merged weights can then fall, so only the heap keeps the order.
    std::make_heap(queue.begin(), queue.end(), HuffmanQueueOrder{});
    while (queue.size() > 1) {
        const HuffmanQueueEntry a = pop();
        const HuffmanQueueEntry b = pop();
        HuffmanNode* inner = takeNode(a.node, b.node, 0);
        if (inner == nullptr) {  // cannot happen: n leaves need n - 1 inner nodes
            queue.clear();
            return false;
        }
        // The sum is taken in 64 bits and converted back to 32; new nodes get rising sequences for
        // the order's tie-breaks.
        push(atLeastOne(std::int64_t(a.weight) + b.weight), inner, s++);
    }
    if (queue.empty()) return true;  // no leaves at all: nothing to code
    // The single entry left is the root.
    assignCodes(pop().node, 0, 0);
    return true;
}

bool HuffmanTree::mergeInOrder(std::uint32_t sequence, HuffmanNode*& root) {
    // Without wrapping, each merged weight is at least the one before and sequences only grow, so
    // the merged nodes come out ordered as they are made; with the leaves sorted once, the smaller
    // of the two queue fronts is always the heap's top.
    const HuffmanQueueOrder after;
    // The leaves were queued in sequence order.
    runs.clear();
    // A run groups neighbouring leaves of equal weight whose sequences continue one another.
    // Equal-weight runs cover disjoint sequence ranges, so sorting runs by weight and then first
    // sequence orders the leaves as sorting them one by one would, with fewer items to sort.
    for (std::uint32_t i = 0; i < queue.size(); ++i) {
        const HuffmanQueueEntry& e = queue[i];
        if (!runs.empty()) {
            LeafRun& last = runs.back();
            if (e.weight == last.weight && e.sequence == last.sequence + last.length) {
                ++last.length;
                continue;
            }
        }
        runs.push_back(LeafRun{e.weight, e.sequence, i, 1});
    }
    std::sort(runs.begin(), runs.end(), [](const LeafRun& a, const LeafRun& b) {
        return a.weight < b.weight || (a.weight == b.weight && a.sequence < b.sequence);
    });
    merged.clear();
    // merged holds the sorted leaves only until they are copied back into queue; it is then
    // emptied to serve as the queue of inner nodes.
    for (const LeafRun& run : runs) merged.insert(merged.end(), queue.begin() + run.start, queue.begin() + run.start + run.length);
    std::copy(merged.begin(), merged.end(), queue.begin());
    merged.clear();
    std::size_t leaf = 0;
    std::size_t inner = 0;
    auto takeSmallest = [&]() {
        // A leaf is taken unless the order puts it after the front inner node; with no inner node
        // left the leaf front is taken, and the loop condition keeps both queues from being empty
        // at once.
        if (inner == merged.size() || (leaf < queue.size() && !after(queue[leaf], merged[inner]))) return queue[leaf++];
        return merged[inner++];
    };
    while ((queue.size() - leaf) + (merged.size() - inner) > 1) {
        const HuffmanQueueEntry a = takeSmallest();
        const HuffmanQueueEntry b = takeSmallest();
        HuffmanNode* node = takeNode(a.node, b.node, 0);
        if (node == nullptr) {  // cannot happen: n leaves need n - 1 inner nodes
            queue.clear();
            return false;
        }
        // Inner nodes continue the sequence numbering after the leaves, and on this path their
        // sums cannot wrap.
        merged.push_back(HuffmanQueueEntry{a.weight + b.weight, node, sequence++});
    }
    // With no leaves both queues are empty and root stays null; with one leaf, that leaf is the
    // root.
    root = leaf < queue.size() ? queue[leaf].node : (inner < merged.size() ? merged[inner].node : nullptr);
    queue.clear();
    return true;
}

void HuffmanTree::assignCodes(HuffmanNode* node, std::uint64_t code, std::uint32_t length) {
    if (!node->isLeaf()) {
        assignCodes(node->left, code * 2u, length + 1u);
        assignCodes(node->right, code * 2u + 1u, length + 1u);
        return;
    }
    if (length == 0) length = 1;  // a lone leaf still needs one bit
    node->code = code;
    node->length = length;
    node->hasCode = true;
    // Index s + 255 covers symbols -255..257 in 513 entries.
    codeTable[std::size_t(node->symbol + tableOffset)] = SymbolCode{code, length};
}

}  // namespace kestrava::codec::entropy
