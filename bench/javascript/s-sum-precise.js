// Math.sumPrecise over 10^6 doubles of mixed magnitudes, twice.
const N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
if (typeof Math.sumPrecise !== "function") {
    throw new Error("This engine has no Math.sumPrecise.");
} else {
    let seed = 42;
    const a = [];
    for (let i = 0; i < N; i++) {
        seed = (seed * 3877 + 29573) % 139968;
        a.push((seed / 139968 - 0.5) * Math.pow(2, (i % 80) - 40));
    }
    let sum = 0;
    for (let round = 0; round < 2; round++)
        sum += Math.sumPrecise(a);
    print("sum-precise " + sum);
}
