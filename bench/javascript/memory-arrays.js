// A million arrays of three small integers, all alive at the end.
var count = benchQuick ? 50000 : 1000000;
var held = new Array(count);
for (var i = 0; i < count; i++)
    held[i] = [i, i + 1, i + 2];
print(held.length);
