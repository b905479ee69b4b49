// Sorting 10^6 random doubles in a Float64Array in its default numeric order.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
let seed = 42;
const n = N;
const source = new Float64Array(n);
for (let i = 0; i < n; i++) {
    seed = (seed * 3877 + 29573) % 139968;
    source[i] = (seed - 69984) * 1.5 + i * 1e-7;
}
let check = 0;
for (let round = 0; round < 1; round++) {
    const a = source.slice();
    a.sort();
    check += a[0] + a[n >> 1] + a[n - 1];
}
print("typed-sort " + check);
