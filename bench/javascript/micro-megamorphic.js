// Property reads at sites that see 64 shapes in turn.
var shapes = [];
for (var i = 0; i < 128; i++) {
    var o = {};
    o["p" + (i % 64)] = i;
    o.x = i;
    o.y = 1;
    shapes.push(o);
}
var rounds = benchQuick ? 150 : 15000;
var sum = 0;
for (var r = 0; r < rounds; r++)
    for (var j = 0; j < shapes.length; j++)
        sum += shapes[j].x + shapes[j].y;
print(sum);
