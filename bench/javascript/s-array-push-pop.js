// push and pop of 10^6 numbers and 10^6 strings.
var N = typeof benchQuick !== "undefined" && benchQuick ? 100000 : 1000000;
var words = [];
for (var i = 0; i < 1000; i++)
    words.push("w" + i);
var sum = 0;
var numbers = [];
for (var i = 0; i < N; i++)
    numbers.push(i * 0.5);
while (numbers.length > 0)
    sum += numbers.pop();
var strings = [];
for (var i = 0; i < N; i++)
    strings.push(words[i % 1000]);
while (strings.length > 0)
    sum += strings.pop().length;
print("push-pop " + sum);
