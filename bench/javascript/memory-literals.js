// A million object literals of three properties, all alive at the end.
var count = benchQuick ? 50000 : 1000000;
var held = new Array(count);
for (var i = 0; i < count; i++)
    held[i] = { a: i, b: i + 1, c: i + 2 };
print(held.length);
