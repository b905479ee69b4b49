// Wrappers made for nodes of deep trees that scripts never touched: a chain of at least N elements
// (N = 10^4, 10^5, 10^6; --quick: up to 10^5) is built by doubling (a copy of the chain hung under
// its leaf, found again by a selector), copied once more by cloneNode(true), and the copy's first N
// nodes are walked from its root down by firstChild, each read making the wrapper of a node whose
// tree is at least N deep. The figure of each N is the walk alone: ten times the nodes should cost
// about ten times the time. Each size runs in a task of its own.
(function () {
    var sizes = benchQuick ? [10000, 100000] : [10000, 100000, 1000000];
    var labels = {10000: '1e4', 100000: '1e5', 1000000: '1e6'};
    var at = 0;
    function run() {
        var count = sizes[at];
        var chain = document.createElement('div');
        chain.className = 'leaf';
        var leaf = chain;
        for (var depth = 1; depth < count; depth *= 2) {
            var half = chain.cloneNode(true);
            leaf.className = '';
            leaf.appendChild(half);
            leaf = chain.querySelector('.leaf');
        }
        var copy = chain.cloneNode(true);
        chain = leaf = null;
        var start = benchNow();
        var walked = 0;
        for (var node = copy; node !== null && walked < count; node = node.firstChild)
            ++walked;
        benchReport('wrappers-deep-' + labels[count], benchNow() - start);
        if (walked !== count)
            benchReport('wrong-depth', walked);
        copy = null;
        if (++at < sizes.length)
            setTimeout(run, 0);
        else
            benchDone();
    }
    run();
})();
