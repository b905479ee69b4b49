// for-of over a 10^6-element array, twice.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
const a = [];
for (let i = 0; i < N; i++)
    a.push(i);
let sum = 0;
for (let round = 0; round < 2; round++)
    for (const x of a)
        sum += x;
print("for-of-array " + sum);
