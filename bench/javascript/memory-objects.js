// A million small objects of one shape, all alive at the end.
var count = benchQuick ? 50000 : 1000000;
var held = new Array(count);
for (var i = 0; i < count; i++)
    held[i] = { x: i, y: i + 1 };
print(held.length);
