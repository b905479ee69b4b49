// Holds a Map of 10^6 integer keys to integers; the peak memory over an empty script, per entry, is
// the figure.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const map = new Map();
for (let i = 0; i < N; i++)
    map.set(i, i);
print(map.size);
