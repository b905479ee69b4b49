// Sorting 10^6 random strings in the default order.
var N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
var seed = 42;
function random() {
    seed = (seed * 3877 + 29573) % 139968;
    return seed;
}
var a = [];
for (var i = 0; i < N; i++)
    a.push("k" + random().toString(36) + (i % 97));
a.sort();
var ordered = true;
for (var i = 1; i < a.length; i++)
    if (a[i - 1] > a[i])
        ordered = false;
print("sort-strings " + ordered + " " + a[N >> 1]);
