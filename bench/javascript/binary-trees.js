// Allocation of many short-lived small objects: complete binary trees built and walked.
function TreeNode(left, right) {
    this.left = left;
    this.right = right;
}

function bottomUp(depth) {
    return depth > 0 ? new TreeNode(bottomUp(depth - 1), bottomUp(depth - 1)) : new TreeNode(null, null);
}

function check(node) {
    return node.left === null ? 1 : 1 + check(node.left) + check(node.right);
}

var maxDepth = benchQuick ? 8 : 14;
var total = check(bottomUp(maxDepth + 1));
var longLived = bottomUp(maxDepth);
for (var depth = 4; depth <= maxDepth; depth += 2) {
    var iterations = 1 << (maxDepth - depth + 4);
    for (var i = 0; i < iterations; i++)
        total += check(bottomUp(depth));
}
print(total + check(longLived));
