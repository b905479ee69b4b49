// BigInt arithmetic on values of hundreds of thousands of bits: products, sums, decimal text and
// reading it back.
var bits = BigInt(benchQuick ? 20000 : 200000);
var a = (1n << bits) / 3n;
var b = (1n << bits) / 7n + 12345n;
var product = a * b;
var sum = 0n;
for (var i = 0; i < 10; i++)
    sum += a * (b + BigInt(i));
var text = product.toString();
var back = BigInt(text);
print(text.length + " " + (back === product) + " " + (sum % 1000003n));
