// One array of a million distinct doubles.
var count = benchQuick ? 50000 : 1000000;
var held = [];
for (var i = 0; i < count; i++)
    held.push(i + 0.5);
print(held.length);
