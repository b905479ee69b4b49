// An async function awaiting a new call of itself without end: each call runs up to its await
// before it returns, so the calls nest until the stack limit's RangeError rejects them all. The
// result gives the depth.
async function inf(n) {
    depth = n;
    return 1 + await inf(n + 1);
}
var depth = 0;
inf(0).then(function () {
    print("await recursion fulfilled");
}, function (e) {
    print("await recursion " + (e instanceof RangeError ? "RangeError" : String(e)) + " at depth " + depth);
});
