// toFixed, toPrecision and toString(2) of 3 x 10^5 doubles.
let seed = 42;
function random() {
    seed = (seed * 3877 + 29573) % 139968;
    return seed / 139968;
}
let length = 0;
for (let i = 0; i < 300000; i++) {
    const x = (random() - 0.5) * Math.pow(10, (i % 24) - 8);
    length += x.toFixed(i % 21).length;
    length += x.toPrecision(1 + (i % 21)).length;
    length += x.toString(2).length;
}
print("number-text " + length);
