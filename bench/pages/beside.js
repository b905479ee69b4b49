// The tab beside the "removed-frames" benchmark's page, of another site: an interval of 50 ms whose
// every tick hands on its wall clock (Date.now): by a request of /tick?T when the page was opened
// with ?report=nav (Chromium's runs), else on the console as "bench-tick T". The bench takes the
// longest gap between the ticks within the removing page's window.
(function () {
    var byRequest = /[?&]report=nav/.test(String(location.search));
    setInterval(function () {
        var now = Date.now();
        if (byRequest)
            fetch('/tick?' + now).catch(function () {});
        else
            console.log('bench-tick ' + now);
    }, 50);
})();
