// Map and Set churn: 10^6 rounds of adding one key and deleting the oldest of a window of 10^4 live keys.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const map = new Map();
const set = new Set();
let sum = 0;
for (let i = 0; i < N; i++) {
    map.set(i, i);
    set.add(i);
    if (i >= 10000) {
        sum += map.get(i - 10000);
        map.delete(i - 10000);
        set.delete(i - 10000);
    }
}
print("map-churn " + sum + " " + map.size + " " + set.size);
