// One array of a million small integers.
var count = benchQuick ? 50000 : 1000000;
var held = [];
for (var i = 0; i < count; i++)
    held.push(i & 1023);
print(held.length);
