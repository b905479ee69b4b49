// Run after memory-attempt.js with a small memory limit: the engine's own allocations (functions
// and closures, their environments, classes, generators, weak tables, promise reactions) meet the
// limit as the catchable RangeError, wherever the interpreter makes them.
function closureOf(i) { const x = i; return function () { return x; }; }
attempt("functions", () => { const a = []; for (;;) a.push(function () {}); });
attempt("closures made in a called function", () => { const a = []; for (let i = 0;; i++) a.push(closureOf(i)); });
attempt("environments", () => { const a = []; for (let i = 0;; i++) { let y = i; a.push(() => y); } });
attempt("classes", () => { const a = []; for (;;) a.push(class { m() {} }); });
attempt("generators", () => { const a = []; for (;;) a.push((function* () { yield 1; })()); });
attempt("generators that run", () => {
    const a = [];
    for (;;) { const g = (function* () { const x = [1, 2, 3]; yield x; yield () => x; })(); a.push(g.next().value, g.next().value, g); }
});
attempt("a generator that grows", () => { const g = (function* () { const a = []; for (;;) { a.push({}); yield; } })(); for (;;) g.next(); });
attempt("weak map", () => { const m = new WeakMap(), keep = []; for (;;) { const k = {}; keep.push(k); m.set(k, 1); } });
// A built-in method of another realm read first at the limit, where the read's site is cached and
// runs without an instruction of its own: the method is made, as it would be anywhere else.
function readHypot(m) {
    let read = "none";
    try { read = m.hypot ? "read" : "missing"; } catch (e) { read = e.name; }
    return read;
}
{
    const other = $262.createRealm().global.Math;
    readHypot(Math);
    readHypot(Math);
    // Cells alone, so that the heap stays over its limit when the fill stops.
    let full = null;
    try { for (;;) full = {next: full}; } catch (e) {}
    let outcome;
    try { outcome = readHypot(other); } catch (e) { outcome = "escaped " + e.name; }
    full = null;
    print("a built-in made at the limit: " + outcome);
}
// An async body that grows across its awaits: its promise is rejected with the RangeError in a job, after
// the lines above.
(async function () {
    const a = [];
    for (;;) {
        a.push(function () {});
        if (a.length % 1000 == 0)
            await null;
    }
})().catch(e => print("an async body that grows: " + (e instanceof RangeError ? "RangeError" : "not a RangeError: " + e)));
// Last: the awaits' resumptions and the chain's reactions stay queued until the script ends, and
// then run down.
attempt("async functions", () => { const a = []; for (;;) a.push((async function () { await 1; })()); });
attempt("then chain", () => { let p = Promise.resolve(); for (;;) p = p.then(function () {}); });
