// for-of over the entries of a Map of 10^6 keys and the values of a Set of 10^6.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const map = new Map();
const set = new Set();
for (let i = 0; i < N; i++) {
    map.set(i, i * 2);
    set.add(i);
}
let sum = 0;
for (let round = 0; round < 1; round++) {
    for (const [k, v] of map)
        sum += v - k;
    for (const x of set)
        sum += x;
}
print("for-of-map " + sum);
