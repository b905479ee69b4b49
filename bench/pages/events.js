// 10^5 events dispatched at the innermost of 32 nested elements, each with a listener; the event
// bubbles through all of them.
(function () {
    var count = benchQuick ? 10000 : 100000;
    var calls = 0;
    function listener() { ++calls; }
    var node = document.createElement('div');
    document.body.appendChild(node);
    node.addEventListener('bench', listener);
    for (var depth = 1; depth < 32; ++depth) {
        var child = document.createElement('div');
        node.appendChild(child);
        node = child;
        node.addEventListener('bench', listener);
    }
    var start = benchNow();
    for (var i = 0; i < count; ++i)
        node.dispatchEvent(new Event('bench', { bubbles: true }));
    benchReport('dispatchEvent', benchNow() - start);
    if (calls !== count * 32)
        benchReport('wrong-listener-calls', calls);
    benchDone();
})();
