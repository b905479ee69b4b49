// A million closures, each over a variable of its own, all alive at the end.
function makeCounter(start) {
    return function () {
        return start++;
    };
}
var count = benchQuick ? 50000 : 1000000;
var held = new Array(count);
for (var i = 0; i < count; i++)
    held[i] = makeCounter(i);
print(held.length);
