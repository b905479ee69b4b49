// 10^6 elements made, given an attribute and a child text, and dropped at once (--quick: 10^5),
// in slices of 10^5 a task so that the collector gets its turns; the page's peak memory is the
// figure that matters: it should stay flat after the first slice.
(function () {
    var count = benchQuick ? 100000 : 1000000;
    var slice = 100000;
    var made = 0, spent = 0, sink = 0;
    function run() {
        var start = benchNow();
        var end = Math.min(count, made + slice);
        for (; made < end; ++made) {
            var element = document.createElement('div');
            element.setAttribute('data-n', String(made));
            element.appendChild(document.createTextNode('x'));
            sink += element.childNodes.length;
        }
        spent += benchNow() - start;
        if (made < count)
            setTimeout(run, 0);
        else {
            benchReport('element-churn', spent);
            if (sink !== count)
                benchReport('wrong-results', sink);
            benchDone();
        }
    }
    run();
})();
