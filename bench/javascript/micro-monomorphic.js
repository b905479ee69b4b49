// Property reads and writes at sites that only ever see one shape.
function Point(x, y) {
    this.x = x;
    this.y = y;
}
var points = [];
for (var i = 0; i < 100; i++)
    points.push(new Point(i, i * 2));
var rounds = benchQuick ? 200 : 20000;
var sum = 0;
for (var r = 0; r < rounds; r++) {
    for (var j = 0; j < points.length; j++) {
        var p = points[j];
        sum += p.x + p.y;
        p.x = p.y - p.x;
    }
}
print(sum);
