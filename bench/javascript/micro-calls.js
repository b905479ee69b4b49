// Calls: plain functions, methods through the prototype, and calls with too few arguments.
function add(a, b) {
    return a + b;
}
function Counter() {
    this.n = 0;
}
Counter.prototype.step = function (by) {
    this.n += by;
    return this.n;
};
function withDefault(a, b) {
    return b === undefined ? a : a + b;
}
var rounds = benchQuick ? 20000 : 1000000;
var counter = new Counter();
var sum = 0;
for (var i = 0; i < rounds; i++) {
    sum = add(sum, i & 7);
    counter.step(1);
    sum += withDefault(1);
}
print(sum + counter.n);
