// Number.prototype.toLocaleString with a locale and options on each call (a formatter each time,
// unless the engine keeps them), 2 x 10^4 calls.
let length = 0;
for (let i = 0; i < 20000; i++) {
    const x = (i * 7919) % 1000003 + i / 7;
    length += x.toLocaleString(i & 1 ? "en" : "en-US", { maximumFractionDigits: 1 + (i & 2) }).length;
}
print("to-locale-string " + length);
