// Indexed reads and writes of a Float64Array and an Int32Array of 10^6 elements, two passes.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const n = N;
const f = new Float64Array(n);
const k = new Int32Array(n);
let sum = 0;
for (let round = 0; round < 2; round++) {
    for (let i = 0; i < n; i++) {
        f[i] = i * 0.5 + round;
        k[i] = i ^ round;
    }
    for (let i = 0; i < n; i++)
        sum += f[i] + k[i];
}
print("typed-index " + sum);
