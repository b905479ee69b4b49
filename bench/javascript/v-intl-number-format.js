// Intl.NumberFormat.prototype.format of 10^5 numbers in four styles, one formatter each (English: the
// locale data both engines have).
const formats = [new Intl.NumberFormat("en-US"),
                 new Intl.NumberFormat("en-US", { maximumFractionDigits: 2, useGrouping: false }),
                 new Intl.NumberFormat("en-US", { style: "currency", currency: "EUR" }),
                 new Intl.NumberFormat("en", { style: "percent", minimumFractionDigits: 1 })];
let length = 0;
for (let i = 0; i < 100000; i++) {
    const x = (i * 7919) % 1000003 + i / 7;
    length += formats[i & 3].format(x).length;
}
print("number-format " + length);
