// The loop that computes what s-iterator-helpers.js computes with an iterator-helper chain.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const a = [];
for (let i = 0; i < N; i++)
    a.push(i);
let sum = 0;
for (let round = 0; round < 1; round++) {
    let taken = 0, s = 0;
    for (let i = 0; i < a.length && taken < N * 0.6; i++) {
        const x = a[i];
        if (x % 3 !== 0) {
            s += x * 2;
            taken++;
        }
    }
    sum += s;
}
print("iterator-chain " + sum);
