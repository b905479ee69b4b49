// An iterator-helper chain (filter, map, take, reduce) over 10^6 numbers; s-iterator-loop.js
// computes the same with a loop.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
if (typeof Iterator === "undefined" || typeof Iterator.prototype.filter !== "function") {
    throw new Error("This engine has no iterator helpers.");
} else {
    const a = [];
    for (let i = 0; i < N; i++)
        a.push(i);
    let sum = 0;
    for (let round = 0; round < 1; round++)
        sum += a.values().filter(x => x % 3 !== 0).map(x => x * 2).take(N * 0.6).reduce((s, x) => s + x, 0);
    print("iterator-chain " + sum);
}
