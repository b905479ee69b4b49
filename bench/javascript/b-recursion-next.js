// A generator whose body steps a new one of itself by next() without end, and one whose body
// runs for-of over a new one of itself: each ends in the stack limit's RangeError at a depth of
// its engine's own, which the result gives.
function* stepping(n) {
    depth = n;
    yield stepping(n + 1).next();
}
function* looping(n) {
    depth = n;
    for (var v of looping(n + 1))
        yield v;
}
var depth = 0;
var caught = "none";
try {
    if (typeof benchForOf !== "undefined")
        for (var v of looping(0));
    else
        stepping(0).next();
} catch (e) {
    caught = e instanceof RangeError ? "RangeError" : String(e);
}
print((typeof benchForOf !== "undefined" ? "for-of" : "next()") + " recursion " + caught + " at depth " + depth);
