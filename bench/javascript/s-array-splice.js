// splice in the middle of a 10^6-element array: 200 inserts and 200 removals of 10 elements, then
// removing half the array at once.
var N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
var a = [];
for (var i = 0; i < N; i++)
    a.push(i);
var sum = 0;
for (var k = 0; k < 200; k++) {
    var at = (k * 7919) % (N * 0.9);
    a.splice(at, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    sum += a.splice(at + (N >> 5), 10)[3];
}
sum += a.splice(N >> 2, N >> 1).length + a.length;
print("splice " + sum);
