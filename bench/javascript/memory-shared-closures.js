// A million closures over one shared variable, all alive at the end.
var shared = 0;
function makeReader() {
    return function () {
        return shared;
    };
}
var count = benchQuick ? 50000 : 1000000;
var held = new Array(count);
for (var i = 0; i < count; i++)
    held[i] = makeReader();
print(held.length);
