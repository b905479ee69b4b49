// Frames removed (the "removed-frames" benchmark): frameCount iframes (set by the page before this
// script; no src, or frameSource when set) inserted into one holder, each document read by the page
// at its load event; once every one has loaded and the page rested 200 ms, the holder is removed
// (or, with removeEach set, each frame by itself), and an interval of 50 ms runs for
// three seconds. Figures: "removal", from the removal's start to the first task after it (a
// setTimeout of 0 queued right after it); "busy", from the removal's start to the end of the last
// gap between ticks longer than 100 ms (the removal when there is none): the removal with the work
// it left behind; "longest-gap", the longest time between the removal's start or a tick and the
// next tick; and "window-start" and "window-end", the wall clock (Date.now) at the removal's start
// and at the last tick, between which the tab beside (bench/pages/beside.js) is watched.
(function () {
    var watchMs = 3000, longGapMs = 100;
    var holder = document.createElement('div'), loaded = 0, removing = false;
    document.body.appendChild(holder);
    function loadedOne() {
        if (this.benchLoaded)
            return;
        this.benchLoaded = true;
        // Read as a page reads what it framed: each frame's document then has a wrapper.
        var framed = this.contentWindow.document;
        if (framed && framed.body)
            framed.body.setAttribute('data-loaded', '');
        if (++loaded === frameCount && !removing) {
            removing = true;
            setTimeout(removeAll, 200);
        }
    }
    // A hundred a task: a page makes many frames over several tasks, as a script making them all
    // at once runs past a browser's limit for one script.
    var made = 0;
    function makeSome() {
        for (var end = Math.min(made + 100, frameCount); made < end; ++made) {
            var frame = document.createElement('iframe');
            frame.onload = loadedOne;
            if (typeof frameSource === 'string')
                frame.src = frameSource;
            holder.appendChild(frame);
        }
        if (made < frameCount)
            setTimeout(makeSome, 0);
    }
    makeSome();
    function removeAll() {
        var wallStart = Date.now(), start = benchNow();
        if (typeof removeEach === 'boolean' && removeEach)
            document.querySelectorAll('iframe').forEach(function (frame) { frame.remove(); });
        else
            holder.remove();
        holder = null;
        var first = -1, last = start, longest = 0, busyEnd = benchNow();
        setTimeout(function () { first = benchNow(); }, 0);
        var timer = setInterval(function () {
            var now = benchNow(), gap = now - last;
            if (gap > longest)
                longest = gap;
            if (gap > longGapMs)
                busyEnd = now;
            last = now;
            if (now - start < watchMs)
                return;
            clearInterval(timer);
            benchReport('removal', first - start);
            benchReport('busy', Math.max(busyEnd, first) - start);
            benchReport('longest-gap', longest);
            benchReport('window-start', wallStart);
            benchReport('window-end', Date.now());
            benchDone();
        }, 50);
    }
})();
