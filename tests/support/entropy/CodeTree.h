#pragma once

// A prefix code as a tree of nodes in one vector: a leaf has no children and holds its symbol.
#include <cstdint>
#include <vector>

namespace kestrava::test::entropy {

struct CodeNode {
    int left = -1, right = -1;
    std::int32_t symbol = 0;
};

struct CodeTree {
    std::vector<CodeNode> nodes;
    int root = -1;
};

}  // namespace kestrava::test::entropy
