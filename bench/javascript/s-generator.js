// A generator yielding 10^7 values to for-of, then 10^6 more to explicit next() calls, each a
// suspension and a resumption of its body.
function* range(n) {
    for (let i = 0; i < n; i++)
        yield i;
}
const quick = typeof benchQuick !== "undefined" && benchQuick;
let sum = 0;
for (const value of range(quick ? 100000 : 10000000))
    sum += value & 7;
const it = range(quick ? 10000 : 1000000);
for (let step = it.next(); !step.done; step = it.next())
    sum += step.value & 3;
print("generator " + sum);
