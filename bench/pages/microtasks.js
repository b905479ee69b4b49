// 10^6 microtasks queued one from the other by queueMicrotask, then 10^6 promise reactions, each
// step's then-callback starting the next.
(function () {
    var count = benchQuick ? 100000 : 1000000;
    var queued = 0, reactions = 0, start;
    function step() {
        if (++queued < count)
            queueMicrotask(step);
        else {
            benchReport('queueMicrotask', benchNow() - start);
            start = benchNow();
            Promise.resolve(0).then(react);
        }
    }
    function react() {
        if (++reactions < count)
            Promise.resolve(reactions).then(react);
        else {
            benchReport('promise-reactions', benchNow() - start);
            benchDone();
        }
    }
    start = benchNow();
    queueMicrotask(step);
})();
