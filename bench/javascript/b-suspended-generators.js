// benchCount generators each suspended at a yield, held in an array; then, unless benchHeld is
// set, dropped and collected (by gc where the engine offers it) before the script ends, else held
// to the end.
function* body(i) {
    var got = yield i;
    return got + i;
}
var count = typeof benchCount !== "undefined" ? benchCount : 1000;
var held = [];
for (var i = 0; i < count; i++) {
    var it = body(i);
    it.next();
    held.push(it);
}
var kept = held.length;
if (typeof benchHeld === "undefined" || !benchHeld) {
    held = null;
    if (typeof gc === "function")
        gc();
}
print("suspended generators " + kept);
