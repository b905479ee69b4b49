// try/catch/finally on the normal path, with one throw in a hundred.
function check(i) {
    if (i % 100 === 99)
        throw new Error("bad " + i);
    return i & 3;
}
var rounds = benchQuick ? 10000 : 1000000;
var sum = 0, caught = 0, finished = 0;
for (var i = 0; i < rounds; i++) {
    try {
        sum += check(i);
    } catch (e) {
        caught++;
    } finally {
        finished++;
    }
}
print(sum + " " + caught + " " + finished);
