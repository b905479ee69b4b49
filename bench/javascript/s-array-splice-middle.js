// splice in the middle of a 10^5-element array, in a loop: 20,000 rounds that each remove three
// elements and put back four, then take one away.
var N = typeof benchQuick !== "undefined" && benchQuick ? 20000 : 100000;
var rounds = typeof benchQuick !== "undefined" && benchQuick ? 2000 : 20000;
var a = [];
for (var i = 0; i < N; i++)
    a.push(i);
var sum = 0;
for (var k = 0; k < rounds; k++) {
    var at = (a.length >> 1) + (k % 64) - 32;
    var removed = a.splice(at, 3, k, k + 1, k + 2, k + 3);
    sum += removed[1] + a.splice(at + 2, 1)[0];
}
print("splice " + sum + " " + a.length);
