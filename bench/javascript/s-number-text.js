// toFixed, toPrecision and toString(2) of 3 x 10^5 doubles.
var seed = 42;
function random() {
    seed = (seed * 3877 + 29573) % 139968;
    return seed / 139968;
}
// Literal scales: engines' pow differs in the last place for negative exponents.
var scales = [1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                1e11, 1e12, 1e13, 1e14, 1e15];
var count = typeof benchQuick !== "undefined" && benchQuick ? 30000 : 300000;
var length = 0;
for (var i = 0; i < count; i++) {
    var x = (random() - 0.5) * scales[i % 24];
    length += x.toFixed(i % 21).length;
    length += x.toPrecision(1 + (i % 21)).length;
    length += x.toString(2).length;
}
print("number-text " + length);
