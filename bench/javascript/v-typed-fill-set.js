// fill, set (same type and converting), subarray and slice over typed arrays of 10^6 elements, 20 rounds.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const n = N;
const a = new Float64Array(n);
const b = new Float64Array(n);
const c = new Int32Array(n);
let sum = 0;
for (let round = 0; round < 20; round++) {
    a.fill(round);
    b.set(a);
    c.set(b.subarray(0, n / 2), n / 2);
    sum += b[n - 1] + c[n - 1] + a.slice(n - 10).length;
}
print("typed-fill-set " + sum);
