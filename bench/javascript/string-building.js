// Strings built piece by piece, joined, sliced, searched and turned into numbers and back.
var rounds = benchQuick ? 5000 : 200000;
var text = "";
for (var i = 0; i < rounds; i++)
    text += "item " + i + ";";
var parts = [];
for (var j = 0; j < rounds; j++)
    parts.push(String.fromCharCode(97 + j % 26) + (j * 7 % 1000));
var joined = parts.join(",");
var pieces = joined.split(",");
var total = 0;
for (var k = 0; k < pieces.length; k++)
    total += parseInt(pieces[k].slice(1), 10);
var found = 0, at = 0;
while ((at = text.indexOf("9;", at)) >= 0) {
    found++;
    at += 2;
}
var upper = joined.slice(0, 1000).toUpperCase().replace(/A/g, "a");
print(text.length + " " + joined.length + " " + total + " " + found + " " + upper.length);
