// 100 timeouts of 0 ms, each set by the one before (browsers clamp nested timeouts to 4 ms after the
// fifth; ours runs one event-loop turn per frame).
(function () {
    var count = 100, fired = 0;
    var start = benchNow();
    function tick() {
        if (++fired < count)
            setTimeout(tick, 0);
        else {
            benchReport('setTimeout-chain', benchNow() - start);
            benchDone();
        }
    }
    setTimeout(tick, 0);
})();
