// Run after memory-attempt.js with a small memory limit: each idiom grows until the limit refuses
// it, the script catches the RangeError and goes on, and the memory is there again once the
// idiom's values are let go.
attempt("toSpliced", () => Array.prototype.toSpliced.call({length: 2 ** 32, [2 ** 32 - 1]: "e"}, 0, 1));
attempt("toReversed", () => Array.prototype.toReversed.call({length: 2 ** 32}));
attempt("with", () => Array.prototype.with.call({length: 2 ** 32}, 0, 1));
attempt("toSorted", () => Array.prototype.toSorted.call({length: 2 ** 32}));
attempt("push", () => { const a = []; for (;;) a.push({}); });
attempt("strings", () => { const keep = []; for (let i = 0;; i++) keep.push("x".repeat(100000) + i); });
attempt("map", () => { const m = new Map(); for (let i = 0;; i++) m.set(i, {}); });
attempt("list", () => { let list = null; for (;;) list = {next: list}; });
attempt("fill", () => new Array(2 ** 32 - 1).fill(0));
// Many small blocks outside the pooled cells, and memory outside the allocator, count too.
attempt("RegExp", () => { const keep = []; for (let i = 0;; i++) keep.push(new RegExp("a" + i + "(b|c)*d[e-z]+")); });
attempt("Date", () => { const keep = []; for (let i = 0;; i++) keep.push(new Date(i)); });
attempt("Symbol", () => { const keep = []; for (let i = 0;; i++) keep.push(Symbol("s" + i)); });
attempt("properties", () => { const o = {}; for (let i = 0;; i++) o["p" + i] = i; });
attempt("eval", () => eval("x = 1;".repeat(1 << 22)));
attempt("SharedArrayBuffer", () => {
    const keep = [];
    for (;;) { const s = new SharedArrayBuffer(16 << 20); new Uint8Array(s).fill(1); keep.push(s); }
});
attempt("growable SharedArrayBuffer", () => {
    const s = new SharedArrayBuffer(0, {maxByteLength: 2 ** 30});
    try { for (;;) s.grow(s.byteLength + (16 << 20)); }
    finally { print("grown to at most the limit: " + (s.byteLength <= 64 << 20)); }
});
attempt("BigInt", () => { let b = (1n << 67108864n) + 3n; for (;;) b = b * b; });
let message = "";
try { const a = []; for (;;) a.push(a.length); } catch (e) { message = e.message; }
print(message);
const after = new Array(1000000).fill(1);
print("still running " + after.length);
