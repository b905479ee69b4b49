// 10^6 reactions chained one after another on promises that are already settled.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
let p = Promise.resolve(0);
for (let i = 0; i < N; i++)
    p = p.then(v => v + 1);
p.then(v => print("then " + v));
