// DataView reads and writes of 32-bit integers and 64-bit doubles in both byte orders over 1 MB, two passes.
const bytes = 1 << 20;
const view = new DataView(new ArrayBuffer(bytes));
let sum = 0;
for (let round = 0; round < 2; round++) {
    for (let at = 0; at < bytes; at += 8) {
        view.setInt32(at, at ^ round, true);
        view.setInt32(at + 4, at, false);
    }
    for (let at = 0; at < bytes; at += 8)
        sum += view.getInt32(at, true) - view.getUint32(at + 4, false);
    for (let at = 0; at < bytes; at += 8)
        view.setFloat64(at, at * 0.25, round & 1);
    for (let at = 0; at < bytes; at += 8)
        sum += view.getFloat64(at, round & 1);
}
print("dataview " + sum);
