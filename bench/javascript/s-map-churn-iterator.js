// The same churn as s-map-churn.js while a live iterator over each collection is held and stepped
// every 100 rounds, so the collections cannot compact behind its back.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const map = new Map();
const set = new Set();
const mapWalk = map.keys();
const setWalk = set.values();
let sum = 0, seen = 0;
for (let i = 0; i < N; i++) {
    map.set(i, i);
    set.add(i);
    if (i >= 10000) {
        sum += map.get(i - 10000);
        map.delete(i - 10000);
        set.delete(i - 10000);
    }
    if (i % 100 === 0) {
        if (!mapWalk.next().done)
            seen++;
        if (!setWalk.next().done)
            seen++;
    }
}
print("map-churn-iterator " + sum + " " + map.size + " " + set.size + " " + seen);
