// An async generator delegating to a new one of itself without end: its first request is
// rejected with the stack limit's RangeError, after a depth the result gives.
async function* inf(n) {
    depth = n;
    yield* inf(n + 1);
}
var depth = 0;
inf(0).next().then(function () {
    print("async yield* recursion fulfilled");
}, function (e) {
    print("async yield* recursion " + (e instanceof RangeError ? "RangeError" : String(e)) + " at depth " + depth);
});
