// for-of over a generator: each value a suspension and a resumption.
function* range(n) {
    for (let i = 0; i < n; i++)
        yield i;
}
const count = benchQuick ? 10000 : 1000000;
let sum = 0;
for (const value of range(count))
    sum += value & 7;
print(sum);
