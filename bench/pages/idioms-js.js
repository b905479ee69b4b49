// Script-engine idioms of pages at one size a script (the page runs this file, then one <script>
// per size calling benchIdiomsJs): each figure is one idiom's loop at that size, named
// "IDIOM-SIZE". A linear engine's figures grow tenfold a step; a quadratic one's a hundredfold.
var benchIdiomsSink = 0;

function benchIdiomsJs(n, size) {
    var idioms = {
        // An object's keys made, then deleted from the first.
        'delete-keys': function () {
            var o = {};
            for (var i = 0; i < n; i++)
                o['k' + i] = i;
            for (var i = 0; i < n; i++)
                delete o['k' + i];
            benchIdiomsSink += Object.keys(o).length;
        },
        // A Map used as a queue: its first key deleted until it is empty.
        'map-queue': function () {
            var m = new Map();
            for (var i = 0; i < n; i++)
                m.set(i, i);
            while (m.size)
                m.delete(m.keys().next().value);
            benchIdiomsSink += m.size;
        },
        // An array emptied by shift.
        'shift': function () {
            var a = [];
            for (var i = 0; i < n; i++)
                a.push(i);
            var sum = 0;
            while (a.length)
                sum += a.shift();
            benchIdiomsSink += sum;
        },
        // An array filled by unshift.
        'unshift': function () {
            var a = [];
            for (var i = 0; i < n; i++)
                a.unshift(i);
            benchIdiomsSink += a[0];
        },
        // An array emptied from the front by splice, then filled at the front by splice.
        'splice-front': function () {
            var a = [];
            for (var i = 0; i < n; i++)
                a.push(i);
            while (a.length)
                a.splice(0, 1);
            for (var i = 0; i < n; i++)
                a.splice(0, 0, i);
            benchIdiomsSink += a.length;
        },
    };
    for (var name in idioms) {
        var start = benchNow();
        idioms[name]();
        benchReport(name + '-' + size, benchNow() - start);
    }
}

// The key deletions at 10^6, in a script of their own after the others.
function benchIdiomsJsLarge() {
    var n = 1000000, o = {}, start = benchNow();
    for (var i = 0; i < n; i++)
        o['k' + i] = i;
    for (var i = 0; i < n; i++)
        delete o['k' + i];
    benchIdiomsSink += Object.keys(o).length;
    benchReport('delete-keys-1e6', benchNow() - start);
}
