// JSON.parse or JSON.stringify (benchJsonStep) of a generated document of benchMegabytes MB. The host
// may set benchSetupOnly, which makes the input and stops: the difference of the two runs is the step.
var megabytes = typeof benchMegabytes !== "undefined" ? benchMegabytes : 10;
var step = typeof benchJsonStep !== "undefined" ? benchJsonStep : "parse";
var setupOnly = typeof benchSetupOnly !== "undefined" && benchSetupOnly;

// 1000 records of numbers, strings with escapes and text outside ASCII, nested objects and arrays.
var records = [];
for (var i = 0; i < 1000; i++)
    records.push({ id: i, name: "item " + i, price: i * 0.25 + 1e-3, tags: ["a" + (i % 7), "b" + (i % 11), "line\nbreak"],
                   ok: i % 2 === 0, nested: { x: i, y: -i * 1e21, label: "n\u00e9 \"" + i + "\" \u4e2d", nothing: null } });
var chunk = JSON.stringify(records);
chunk = chunk.substring(1, chunk.length - 1);
// The document: the records again and again, by doubling (so that engines without repeat can run it).
var copies = Math.ceil(megabytes * 1048576 / chunk.length);
var body = chunk, made = 1;
while (made * 2 <= copies) {
    body = body + "," + body;
    made *= 2;
}
var parts = [body];
for (; made < copies; made++)
    parts.push(chunk);
var text = "[" + parts.join(",") + "]";
var result;
if (step === "parse")
    result = setupOnly ? "setup " + text.length : JSON.parse(text).length;
else {
    var tree = JSON.parse(text);
    result = setupOnly ? "setup " + tree.length : JSON.stringify(tree).length;
}
print("json " + step + " " + result);
