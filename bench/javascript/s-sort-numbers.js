// Sorting 10^6 random numbers with a comparator.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
let seed = 42;
function random() {
    seed = (seed * 3877 + 29573) % 139968;
    return seed / 139968;
}
const a = [];
for (let i = 0; i < N; i++)
    a.push(random() * 1e6);
a.sort((x, y) => x - y);
let ordered = true;
for (let i = 1; i < a.length; i++)
    if (a[i - 1] > a[i])
        ordered = false;
print("sort-numbers " + ordered + " " + Math.floor(a[N >> 1]));
