// A generator delegating to a new one of itself without end: every engine ends it at its stack
// limit with a RangeError, after a depth of its own, which the result gives.
function* inf(n) {
    depth = n;
    yield* inf(n + 1);
}
var depth = 0;
var caught = "none";
try {
    inf(0).next();
} catch (e) {
    caught = e instanceof RangeError ? "RangeError" : String(e);
}
print("yield* recursion " + caught + " at depth " + depth);
