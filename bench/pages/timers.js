// Task chains, each step queued by the one before: 100 and 1,000 timeouts of 0 ms (browsers clamp
// nested timeouts to 4 ms after the fifth), 10^4 MessageChannel messages answered across the channel,
// and 1,000 awaited crypto.subtle.digest calls. A peer without one of them skips its figure.
(function () {
    var steps = [];
    function next() {
        if (steps.length)
            steps.shift()();
        else
            benchDone();
    }
    function timerChain(count, name) {
        return function () {
            var fired = 0, start = benchNow();
            function tick() {
                if (++fired < count)
                    setTimeout(tick, 0);
                else {
                    benchReport(name, benchNow() - start);
                    next();
                }
            }
            setTimeout(tick, 0);
        };
    }
    steps.push(timerChain(100, 'setTimeout-chain'));
    steps.push(timerChain(1000, 'setTimeout-chain-1000'));
    steps.push(function () {
        if (typeof MessageChannel !== 'function')
            return next();
        var channel = new MessageChannel(), count = 10000, received = 0, start = benchNow();
        channel.port2.onmessage = function (e) { channel.port2.postMessage(e.data); };
        channel.port1.onmessage = function (e) {
            if (++received < count)
                channel.port1.postMessage(received);
            else {
                benchReport('MessageChannel-ping-pong', benchNow() - start);
                channel.port1.close();
                channel.port2.close();
                next();
            }
        };
        channel.port1.postMessage(0);
    });
    steps.push(function () {
        if (typeof crypto !== 'object' || !crypto || !crypto.subtle)
            return next();
        var data = new Uint8Array(64), start = benchNow();
        (async function () {
            for (var i = 0; i < 1000; ++i) {
                data[0] = i & 255;
                await crypto.subtle.digest('SHA-256', data);
            }
            benchReport('digest-chain', benchNow() - start);
            next();
        })();
    });
    next();
})();
