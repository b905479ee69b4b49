// Sorting 10^6 random numbers with a comparator.
var N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
var seed = 42;
function random() {
    seed = (seed * 3877 + 29573) % 139968;
    return seed / 139968;
}
var a = [];
for (var i = 0; i < N; i++)
    a.push(random() * 1e6);
a.sort(function (x, y) { return x - y; });
var ordered = true;
for (var i = 1; i < a.length; i++)
    if (a[i - 1] > a[i])
        ordered = false;
print("sort-numbers " + ordered + " " + Math.floor(a[N >> 1]));
