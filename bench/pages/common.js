// Shared by the "page-scripts" benchmark's pages (and its Node runs): a clock in milliseconds and the
// report. A page reports its figures with benchReport and ends with benchDone, which hands them on
// as one line "name=ms;name=ms": by a navigation to /report?LINE when the page was opened with
// ?report=nav (Chromium's runs), else on the console as "bench-report LINE" (ours, jsdom, Node).
var benchNow = typeof performance === 'object' && performance && typeof performance.now === 'function'
    ? function () { return performance.now(); }
    : function () { return Date.now(); };
var benchResults = [];
function benchReport(name, ms) {
    benchResults.push(name + '=' + ms.toFixed(3));
}
function benchDone() {
    var line = benchResults.join(';');
    var search = typeof location !== 'undefined' && location ? String(location.search) : '';
    if (/[?&]report=nav/.test(search))
        location.href = '/report?' + encodeURIComponent(line);
    else
        console.log('bench-report ' + line);
}
