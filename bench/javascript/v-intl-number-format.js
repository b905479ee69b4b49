// Intl.NumberFormat.prototype.format of 10^5 numbers in four styles, one formatter each.
const formats = [new Intl.NumberFormat("en-US"), new Intl.NumberFormat("de-DE", { maximumFractionDigits: 2 }),
                 new Intl.NumberFormat("en-US", { style: "currency", currency: "EUR" }),
                 new Intl.NumberFormat("fr-FR", { style: "percent", minimumFractionDigits: 1 })];
let length = 0;
for (let i = 0; i < 100000; i++) {
    const x = (i * 7919) % 1000003 + i / 7;
    length += formats[i & 3].format(x).length;
}
print("number-format " + length);
