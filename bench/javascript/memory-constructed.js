// A million objects of three properties made by a constructor, all alive at the end.
function Point(a, b, c) {
    this.a = a;
    this.b = b;
    this.c = c;
}
var count = benchQuick ? 50000 : 1000000;
var held = new Array(count);
for (var i = 0; i < count; i++)
    held[i] = new Point(i, i + 1, i + 2);
print(held.length);
