// Dedicated workers: the start-up of one (construction to its first message), 10^3 round trips
// page -> worker -> page, then 50 workers at once, each answering once; the page's peak memory is
// that of the 50 (--quick: a tenth of the round trips).
(function () {
    var source = "postMessage('up'); onmessage = function (e) { postMessage(e.data); };";
    var url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    var trips = benchQuick ? 100 : 1000;
    var start = benchNow();
    var tripsStart = 0;
    var worker = new Worker(url);
    worker.onmessage = function (e) {
        if (e.data === 'up') {
            benchReport('worker-start', benchNow() - start);
            tripsStart = benchNow();
            worker.postMessage(1);
        } else if (e.data < trips) {
            worker.postMessage(e.data + 1);
        } else {
            benchReport('worker-round-trips', benchNow() - tripsStart);
            worker.terminate();
            startMany(50);
        }
    };

    function startMany(count) {
        var live = [], answered = 0, manyStart = benchNow();
        function answer() {
            if (++answered !== count)
                return;
            benchReport('workers-50-start', benchNow() - manyStart);
            for (var i = 0; i < live.length; ++i)
                live[i].terminate();
            benchDone();
        }
        for (var i = 0; i < count; ++i) {
            var each = new Worker(url);
            each.onmessage = answer;
            live.push(each);
        }
    }
})();
