// Legitimate deep delegation, each to its end: a tree of generators benchTree levels deep, each
// yielding its own value after those of the one it delegates to, and a list benchList long walked
// by a generator that yields an item and delegates to a generator for the rest; or, with
// benchAwait set, an async function awaiting its own call that many levels deep.
var tree = typeof benchTree !== "undefined" ? benchTree : 0;
var length = typeof benchList !== "undefined" ? benchList : 0;
var awaited = typeof benchAwait !== "undefined" ? benchAwait : 0;
function* t(n) {
    if (n)
        yield* t(n - 1);
    yield n;
}
function* walk(list) {
    if (list) {
        yield list.value;
        yield* walk(list.next);
    }
}
async function down(k) {
    return k ? 1 + await down(k - 1) : 0;
}
var count = 0;
var sum = 0;
if (tree) {
    for (var v of t(tree)) {
        count++;
        sum += v;
    }
}
var list = null;
for (var i = 0; i < length; i++)
    list = { value: i, next: list };
for (var v of walk(list)) {
    count++;
    sum += v;
}
if (awaited)
    down(awaited).then(function (v) { print("awaited " + v); }, function (e) { print("awaiting threw " + e); });
else
    print("walked " + count + " values, sum " + sum);
