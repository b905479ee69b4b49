// 10^6 awaits in one async function, half on plain values and half on settled promises.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
async function run() {
    let sum = 0;
    const settled = Promise.resolve(1);
    for (let i = 0; i < N / 2; i++) {
        sum += await i;
        sum += await settled;
    }
    return sum;
}
run().then(sum => print("await " + sum));
