// One array of a million references to sixteen objects: the elements alone.
var count = benchQuick ? 50000 : 1000000;
var pool = [];
for (var k = 0; k < 16; k++)
    pool.push({ k: k });
var held = [];
for (var i = 0; i < count; i++)
    held.push(pool[i & 15]);
print(held.length);
