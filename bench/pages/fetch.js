// The "fetch" pages of the page-scripts benchmark, also run in a worker and under Node 20 (whose
// runner sets benchOrigin): whole and streamed fetch bodies from the benchmark's server, gzip
// compression streams, the text coders, URL and URLSearchParams, structured clones, MessageChannel
// round trips and small requests. With benchStreamOnly set, only the reader loop of the largest body
// runs (its page's peak memory is the streamed read's). With benchFetchSteps set (names of steps,
// commas between, e.g. 'small-requests'), only those steps run, so one case can be timed alone.
var benchBase = typeof location !== 'undefined' && location && location.origin && location.origin !== 'null'
    ? location.origin : benchOrigin;
var benchSizes = benchQuick ? [1, 64] : [1, 64, 512];

function benchTimed(name, work) {
    var start = benchNow();
    return Promise.resolve(work()).then(function (value) {
        benchReport(name, benchNow() - start);
        return value;
    });
}

function benchReadAll(response) {
    var reader = response.body.getReader(), total = 0;
    function next() {
        return reader.read().then(function (chunk) {
            if (chunk.done)
                return total;
            total += chunk.value.byteLength;
            return next();
        });
    }
    return next();
}

function benchFetches() {
    var chain = Promise.resolve();
    benchSizes.forEach(function (mib) {
        var url = benchBase + '/bytes-' + mib;
        chain = chain.then(function () {
            return benchTimed('fetch-arrayBuffer-' + mib + 'MiB', function () {
                return fetch(url).then(function (r) { return r.arrayBuffer(); });
            });
        }).then(function () {
            // 512 MiB of text is past the string length every engine allows (ours 2^28 units).
            if (mib > 64)
                return undefined;
            return benchTimed('fetch-text-' + mib + 'MiB', function () {
                return fetch(url).then(function (r) { return r.text(); });
            });
        }).then(function () {
            return benchTimed('fetch-reader-' + mib + 'MiB', function () {
                return fetch(url).then(benchReadAll);
            });
        });
    });
    return chain;
}

function benchStreamThrough(bytes, transform) {
    var stream = new Blob([bytes]).stream().pipeThrough(transform);
    return new Response(stream).arrayBuffer();
}

function benchCompression() {
    var text = '';
    var words = ['fetch ', 'stream ', 'body ', '<div class="item">', '</div>\n', 'response ', '17, ', 'header '];
    for (var i = 0; text.length < (benchQuick ? 2 : 16) * 1048576; ++i)
        text += words[(i * 7 + (i >> 3)) % words.length];
    var bytes = new TextEncoder().encode(text);
    var compressed;
    return benchTimed('gzip-compress', function () {
        return benchStreamThrough(bytes, new CompressionStream('gzip')).then(function (b) { compressed = b; });
    }).then(function () {
        return benchTimed('gzip-decompress', function () {
            return benchStreamThrough(new Uint8Array(compressed), new DecompressionStream('gzip'));
        });
    });
}

function benchTextCoders() {
    var ascii = '', cjk = '';
    var size = benchQuick ? 1048576 : 8388608;
    while (ascii.length < size)
        ascii += 'The quick brown fox jumps over the lazy dog 0123456789. ';
    while (cjk.length < size / 3)
        cjk += '\u6587\u5b57\u5316\u3051\u5bfe\u7b56\u306e\u30c6\u30b9\u30c8\u3067\u3059\u3002\u7f51\u9875\u6d4f\u89c8\u5668';
    var encoder = new TextEncoder(), decoder = new TextDecoder();
    var asciiBytes, cjkBytes;
    return benchTimed('TextEncoder-ascii', function () { asciiBytes = encoder.encode(ascii); })
        .then(function () { return benchTimed('TextEncoder-cjk', function () { cjkBytes = encoder.encode(cjk); }); })
        .then(function () { return benchTimed('TextDecoder-ascii', function () { decoder.decode(asciiBytes); }); })
        .then(function () { return benchTimed('TextDecoder-cjk', function () { decoder.decode(cjkBytes); }); });
}

function benchURLs() {
    var count = benchQuick ? 10000 : 100000;
    return benchTimed('URL-parse', function () {
        var sum = 0;
        for (var i = 0; i < count; ++i)
            sum += new URL('https://user@www.example.com:8080/a/b/../c/' + i + '?q=' + i + '#f').pathname.length;
        return sum;
    }).then(function () {
        return benchTimed('URLSearchParams', function () {
            var params = new URLSearchParams();
            for (var i = 0; i < count; ++i)
                params.append('key' + (i % 100), 'value ' + i);
            params.sort();
            return params.toString().length + params.getAll('key7').length;
        });
    });
}

function benchClones() {
    var graph = [];
    // About 1 MiB of objects, strings and numbers that point at one another.
    for (var i = 0; i < 12000; ++i)
        graph.push({ id: i, name: 'node ' + i, tags: ['a', 'b'], parent: null, weight: i * 0.5 });
    // A tree through the parents, so that no path through the graph is deep.
    for (var k = 1; k < graph.length; ++k)
        graph[k].parent = graph[k >> 1];
    var runs = benchQuick ? 2 : 10;
    return benchTimed('structuredClone-1MiB-graph', function () {
        for (var r = 0; r < runs; ++r)
            structuredClone(graph);
    }).then(function () {
        // One buffer, made outside the timing, passed on by each transfer: the figure is the moves
        // alone, not the making of 100 MiB.
        var buffer = new ArrayBuffer(100 * 1048576);
        return benchTimed('structuredClone-transfer-100MiB', function () {
            for (var r = 0; r < runs; ++r)
                buffer = structuredClone(buffer, { transfer: [buffer] });
        });
    });
}

function benchMessageChannel() {
    var count = benchQuick ? 1000 : 10000;
    var channel = new MessageChannel();
    channel.port2.onmessage = function (e) { channel.port2.postMessage(e.data); };
    return benchTimed('MessageChannel-round-trips', function () {
        return new Promise(function (resolve) {
            var left = count;
            channel.port1.onmessage = function (e) {
                if (--left === 0) {
                    channel.port1.close();
                    channel.port2.close();
                    resolve();
                } else
                    channel.port1.postMessage(e.data + 1);
            };
            channel.port1.postMessage(0);
        });
    });
}

function benchSmallRequests() {
    var count = benchQuick ? 1000 : 10000;
    var url = benchBase + '/small';
    var useXHR = typeof XMLHttpRequest === 'function';
    return benchTimed('small-requests', function () {
        return new Promise(function (resolve, reject) {
            var left = count;
            function next() {
                if (left-- === 0) {
                    resolve();
                    return;
                }
                if (!useXHR) {
                    fetch(url).then(function (r) { return r.text(); }).then(next, reject);
                    return;
                }
                var request = new XMLHttpRequest();
                request.open('GET', url);
                request.onload = next;
                request.onerror = reject;
                request.send();
            }
            next();
        });
    });
}

function benchFinish() {
    // A worker hands its figures to its page, which reports them.
    if (typeof document === 'undefined' && typeof postMessage === 'function' && typeof benchOrigin === 'undefined')
        postMessage(benchResults.join(';'));
    else
        benchDone();
}

if (typeof benchStreamOnly !== 'undefined' && benchStreamOnly) {
    var largest = benchSizes[benchSizes.length - 1];
    benchTimed('fetch-reader-' + largest + 'MiB', function () {
        return fetch(benchBase + '/bytes-' + largest).then(benchReadAll);
    }).then(benchFinish, function (error) { console.error('bench failed: ' + error); });
} else {
    var benchStepList = [['fetches', benchFetches], ['compression', benchCompression], ['text-coders', benchTextCoders],
                         ['urls', benchURLs], ['clones', benchClones], ['message-channel', benchMessageChannel],
                         ['small-requests', benchSmallRequests]];
    var benchWanted = typeof benchFetchSteps === 'string' && benchFetchSteps ? ',' + benchFetchSteps + ',' : '';
    var benchChain = Promise.resolve();
    benchStepList.forEach(function (step) {
        if (!benchWanted || benchWanted.indexOf(',' + step[0] + ',') >= 0)
            benchChain = benchChain.then(step[1]);
    });
    benchChain.then(benchFinish, function (error) { console.error('bench failed: ' + error); });
}
