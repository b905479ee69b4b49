// Closures made and called, reading and writing variables of the functions around them.
function makeAdder(base) {
    var calls = 0;
    return function (x) {
        calls++;
        return base + x + calls;
    };
}
var rounds = benchQuick ? 10000 : 1000000;
var sum = 0;
var shared = makeAdder(3);
for (var i = 0; i < rounds; i++) {
    var own = makeAdder(i & 15);
    sum += own(1) + shared(i & 3);
    sum &= 0xFFFFFF;
}
print(sum);
