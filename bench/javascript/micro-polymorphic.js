// Property reads at sites that see four shapes in turn.
var shapes = [];
for (var i = 0; i < 100; i++) {
    switch (i % 4) {
    case 0: shapes.push({ x: i, y: 1 }); break;
    case 1: shapes.push({ y: 1, x: i }); break;
    case 2: shapes.push({ z: 0, x: i, y: 1 }); break;
    default: shapes.push({ w: 0, z: 0, y: 1, x: i }); break;
    }
}
var rounds = benchQuick ? 200 : 20000;
var sum = 0;
for (var r = 0; r < rounds; r++)
    for (var j = 0; j < shapes.length; j++)
        sum += shapes[j].x + shapes[j].y;
print(sum);
