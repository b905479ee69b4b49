// Holds an array of 10^6 distinct doubles and one of 10^6 small integers; the peak memory over an
// empty script, per element, is the figure.
var N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
var doubles = [];
var integers = [];
for (var i = 0; i < N; i++) {
    doubles.push(i + 0.5);
    integers.push(i);
}
print(doubles.length + integers.length);
