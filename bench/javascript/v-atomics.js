// Atomics add, load, store, compareExchange and exchange over an Int32Array on a shared buffer, 10^6 each.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const a = new Int32Array(new SharedArrayBuffer(4 * 1024));
let sum = 0;
for (let i = 0; i < N; i++) {
    const at = i & 1023;
    Atomics.add(a, at, 3);
    sum += Atomics.load(a, at);
    Atomics.store(a, (at + 1) & 1023, i & 255);
    sum += Atomics.compareExchange(a, at, 3, 7);
    sum += Atomics.exchange(a, (at + 2) & 1023, 1);
}
print("atomics " + sum);
