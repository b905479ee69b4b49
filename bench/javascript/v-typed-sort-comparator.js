// Sorting 10^6 random doubles in a Float64Array with a comparator (descending).
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
let seed = 42;
const n = N;
const a = new Float64Array(n);
for (let i = 0; i < n; i++) {
    seed = (seed * 3877 + 29573) % 139968;
    a[i] = (seed - 69984) * 1.5 + i * 1e-7;
}
a.sort((x, y) => y - x);
print("typed-sort-comparator " + (a[0] + a[n >> 1] + a[n - 1]));
