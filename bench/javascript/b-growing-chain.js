// A generator that yields a value and then delegates to a new one of itself, walked by for-of:
// the chain of delegation grows by one generator at every value until the stack limit's
// RangeError, after as many values as the result gives.
var values = 0;
function* grow() {
    yield values++;
    yield* grow();
}
var caught = "none";
try {
    for (var v of grow());
} catch (e) {
    caught = e instanceof RangeError ? "RangeError" : String(e);
}
print("growing chain " + caught + " after " + values + " values");
