// The performance timeline and the file readers: 10^6 performance.now(), 10^4 marks and 10^4
// measures, getEntriesByType over those 2 x 10^4 entries, Blob.text() and FileReader over 100 MB,
// and 1,000 targets of an IntersectionObserver while the page scrolls through them.
(function () {
    var quick = benchQuick;
    var start = benchNow();
    var sum = 0;
    for (var i = 0; i < (quick ? 100000 : 1000000); ++i)
        sum += performance.now();
    benchReport('performance.now', benchNow() - start);

    var marks = quick ? 1000 : 10000;
    performance.clearMarks();
    performance.clearMeasures();
    start = benchNow();
    for (var i = 0; i < marks; ++i)
        performance.mark('m' + i);
    for (var i = 1; i < marks; ++i)
        performance.measure('d' + i, 'm' + (i - 1), 'm' + i);
    benchReport('marks-and-measures', benchNow() - start);

    start = benchNow();
    var found = 0;
    for (var i = 0; i < 10; ++i)
        found += performance.getEntriesByType('mark').length + performance.getEntriesByType('measure').length;
    benchReport('getEntriesByType', benchNow() - start);
    if (found !== 10 * (2 * marks - 1))
        benchReport('wrong-entry-count', found);

    var size = (quick ? 10 : 100) * 1024 * 1024;
    var bytes = new Uint8Array(size);
    for (var i = 0; i < size; i += 4096)
        bytes[i] = 97 + i % 26;
    for (var i = 0; i < size; ++i)
        if (bytes[i] === 0)
            bytes[i] = 120;
    var blob = new Blob([bytes]);

    function observe() {
        var holder = document.createElement('div');
        for (var i = 0; i < 1000; ++i) {
            var box = document.createElement('div');
            box.style.height = '40px';
            holder.appendChild(box);
        }
        document.body.appendChild(holder);
        var seen = 0, calls = 0;
        var observer = new IntersectionObserver(function (entries) {
            calls += 1;
            for (var i = 0; i < entries.length; ++i)
                if (entries[i].isIntersecting)
                    seen += 1;
        });
        for (var i = 0; i < holder.children.length; ++i)
            observer.observe(holder.children[i]);
        var begin = benchNow(), step = 0;
        function scroll() {
            step += 1;
            window.scrollTo(0, step * 400);
            if (step < 100) {
                requestAnimationFrame(scroll);
                return;
            }
            setTimeout(function () {
                benchReport('intersection-scrolling', benchNow() - begin);
                if (seen < 1000)
                    benchReport('unseen-targets', 1000 - seen);
                observer.disconnect();
                benchDone();
            }, 0);
        }
        requestAnimationFrame(scroll);
    }

    start = benchNow();
    blob.text().then(function (text) {
        benchReport('Blob.text', benchNow() - start);
        if (text.length !== size)
            benchReport('wrong-text-length', text.length);
        var reader = new FileReader();
        var readStart = benchNow();
        reader.onload = function () {
            benchReport('FileReader.readAsArrayBuffer', benchNow() - readStart);
            if (reader.result.byteLength !== size)
                benchReport('wrong-buffer-length', reader.result.byteLength);
            observe();
        };
        reader.readAsArrayBuffer(blob);
    });
})();
