// Loop recognition in a control-flow graph by Havlak's algorithm: depth-first numbering, then
// loops found from the innermost out with a union-find structure. Arrays of objects, lists grown
// and searched, and a graph of many nested loops.
var UNVISITED = -1;
var BLOCK_NONHEADER = 0, BLOCK_REDUCIBLE = 1, BLOCK_SELF = 2, BLOCK_IRREDUCIBLE = 3, BLOCK_DEAD = 4;
var MAX_NON_BACK_PREDECESSORS = 32 * 1024;

function BasicBlock(id) {
    this.id = id;
    this.inEdges = [];
    this.outEdges = [];
}

function ControlFlowGraph() {
    this.blocks = [];
    this.start = null;
}

ControlFlowGraph.prototype.node = function (id) {
    while (this.blocks.length <= id)
        this.blocks.push(null);
    if (this.blocks[id] === null) {
        this.blocks[id] = new BasicBlock(id);
        if (this.start === null)
            this.start = this.blocks[id];
    }
    return this.blocks[id];
};

ControlFlowGraph.prototype.edge = function (from, to) {
    var source = this.node(from), target = this.node(to);
    source.outEdges.push(target);
    target.inEdges.push(source);
};

function Loop(id) {
    this.id = id;
    this.blocks = [];
    this.children = [];
    this.parent = null;
    this.header = null;
    this.reducible = true;
}

Loop.prototype.setParent = function (parent) {
    this.parent = parent;
    parent.children.push(this);
};

function UnionFindNode() {
    this.parent = null;
    this.block = null;
    this.loop = null;
    this.number = 0;
}

UnionFindNode.prototype.init = function (block, number) {
    this.parent = this;
    this.block = block;
    this.number = number;
};

// The set's representative, with the path to it compressed.
UnionFindNode.prototype.findSet = function () {
    var path = [];
    var node = this;
    while (node !== node.parent) {
        if (node.parent !== node.parent.parent)
            path.push(node);
        node = node.parent;
    }
    for (var i = 0; i < path.length; i++)
        path[i].parent = node.parent;
    return node;
};

// Numbers the blocks in depth-first preorder; last[n] is the highest number below block n.
function numberBlocks(start, nodes, number, last) {
    var stack = [start], edgeIndex = [0], current = 0;
    nodes[0].init(start, 0);
    number[start.id] = 0;
    while (stack.length > 0) {
        var top = stack[stack.length - 1], index = edgeIndex[edgeIndex.length - 1];
        if (index < top.outEdges.length) {
            edgeIndex[edgeIndex.length - 1] = index + 1;
            var target = top.outEdges[index];
            if (number[target.id] === UNVISITED) {
                current++;
                nodes[current].init(target, current);
                number[target.id] = current;
                stack.push(target);
                edgeIndex.push(0);
            }
        } else {
            last[number[top.id]] = current;
            stack.pop();
            edgeIndex.pop();
        }
    }
}

function findLoops(graph) {
    var size = graph.blocks.length;
    var nonBackPredecessors = [], backPredecessors = [], number = [], header = [], type = [], last = [], nodes = [];
    var loops = [];
    for (var i = 0; i < size; i++) {
        nonBackPredecessors.push([]);
        backPredecessors.push([]);
        number.push(UNVISITED);
        header.push(0);
        type.push(BLOCK_NONHEADER);
        last.push(0);
        nodes.push(new UnionFindNode());
    }
    numberBlocks(graph.start, nodes, number, last);
    var isAncestor = function (w, v) {
        return w <= v && v <= last[w];
    };
    for (var w = 0; w < size; w++) {
        var block = nodes[w].block;
        if (block === null) {
            type[w] = BLOCK_DEAD;
            continue;
        }
        for (var e = 0; e < block.inEdges.length; e++) {
            var v = number[block.inEdges[e].id];
            if (v === UNVISITED)
                continue;
            if (isAncestor(w, v))
                backPredecessors[w].push(v);
            else
                nonBackPredecessors[w].push(v);
        }
    }
    for (var h = size - 1; h >= 0; h--) {
        var headerBlock = nodes[h].block;
        if (headerBlock === null)
            continue;
        var pool = [];
        for (var b = 0; b < backPredecessors[h].length; b++) {
            var p = backPredecessors[h][b];
            if (p !== h)
                pool.push(nodes[p].findSet());
            else
                type[h] = BLOCK_SELF;
        }
        if (pool.length > 0)
            type[h] = BLOCK_REDUCIBLE;
        var work = pool.slice();
        for (var next = 0; next < work.length; next++) {
            var x = work[next];
            var predecessors = nonBackPredecessors[x.number];
            if (predecessors.length > MAX_NON_BACK_PREDECESSORS)
                return loops.length;
            for (var k = 0; k < predecessors.length; k++) {
                var y = nodes[predecessors[k]].findSet();
                if (!isAncestor(h, y.number)) {
                    type[h] = BLOCK_IRREDUCIBLE;
                    if (nonBackPredecessors[h].indexOf(y.number) < 0)
                        nonBackPredecessors[h].push(y.number);
                } else if (y.number !== h && pool.indexOf(y) < 0) {
                    work.push(y);
                    pool.push(y);
                }
            }
        }
        if (pool.length > 0 || type[h] === BLOCK_SELF) {
            var loop = new Loop(loops.length);
            loop.header = headerBlock;
            loop.reducible = type[h] !== BLOCK_IRREDUCIBLE;
            nodes[h].loop = loop;
            for (var m = 0; m < pool.length; m++) {
                var member = pool[m];
                header[member.number] = h;
                member.parent = nodes[h];
                if (member.loop !== null)
                    member.loop.setParent(loop);
                else
                    loop.blocks.push(member.block);
            }
            loops.push(loop);
        }
    }
    return loops.length;
}

// ---- the graph: straight runs, diamonds and loops nested in loops
function straight(graph, start, count) {
    for (var i = 0; i < count; i++)
        graph.edge(start + i, start + i + 1);
    return start + count;
}

function diamond(graph, start) {
    graph.edge(start, start + 1);
    graph.edge(start, start + 2);
    graph.edge(start + 1, start + 3);
    graph.edge(start + 2, start + 3);
    return start + 3;
}

function baseLoop(graph, from) {
    var header = straight(graph, from, 1);
    var diamond1 = diamond(graph, header);
    var middle = straight(graph, diamond1, 1);
    var diamond2 = diamond(graph, middle);
    var footer = straight(graph, diamond2, 1);
    graph.edge(diamond2, middle);
    graph.edge(diamond1, header);
    graph.edge(footer, from);
    return straight(graph, footer, 1);
}

var graph = new ControlFlowGraph();
graph.node(0);
baseLoop(graph, 0);
graph.node(1);
graph.edge(0, 2);
var small = 0;
for (var round = 0, rounds = benchQuick ? 20 : 400; round < rounds; round++)
    small += findLoops(graph);
var n = 2;
for (var tree = 0, trees = benchQuick ? 1 : 4; tree < trees; tree++) {
    graph.node(n + 1);
    graph.edge(2, n + 1);
    n++;
    for (var i = 0; i < 20; i++) {
        var top = n;
        n = straight(graph, n, 1);
        for (var j = 0; j < 10; j++)
            n = baseLoop(graph, n);
        var bottom = straight(graph, n, 1);
        graph.edge(n, top);
        n = bottom;
    }
    graph.edge(n, 1);
}
var large = 0;
for (var again = 0, times = benchQuick ? 1 : 3; again < times; again++)
    large += findLoops(graph);
print(small + " " + large + " " + graph.blocks.length);
