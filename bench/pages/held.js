// Started by the page's first script, while a subresource of the page may still be on its way:
// 500 MessageChannel round trips, then 100 chained setTimeout(0) (browsers clamp nested timeouts to
// 4 ms after the fifth, so the timers compare no like work). Each figure runs from the moment its
// chain is started to its end, so a task queue held by a load shows in it whole.
(function () {
    var roundTrips = 500, timeouts = 100;
    function messages(then) {
        var channel = new MessageChannel(), received = 0, start = benchNow();
        channel.port2.onmessage = function (e) { channel.port2.postMessage(e.data); };
        channel.port1.onmessage = function () {
            if (++received < roundTrips)
                channel.port1.postMessage(received);
            else {
                benchReport('messages', benchNow() - start);
                channel.port1.close();
                channel.port2.close();
                then();
            }
        };
        channel.port1.postMessage(0);
    }
    function timers(then) {
        var fired = 0, start = benchNow();
        function tick() {
            if (++fired < timeouts)
                setTimeout(tick, 0);
            else {
                benchReport('timers', benchNow() - start);
                then();
            }
        }
        setTimeout(tick, 0);
    }
    messages(function () { timers(benchDone); });
})();
