// Sorting 10^5 strings (accented Latin, mixed case) with Intl.Collator("en").compare.
let seed = 42;
const letters = ["a", "b", "c", "e", "o", "s", "z", "\u00e4", "\u00f6", "\u00fc", "\u00df", "A", "O", "\u00c4", "\u00e9"];
const words = [];
for (let i = 0; i < 100000; i++) {
    let w = "";
    const length = 3 + i % 8;
    for (let k = 0; k < length; k++) {
        seed = (seed * 3877 + 29573) % 139968;
        w += letters[seed % letters.length];
    }
    words.push(w);
}
const collator = new Intl.Collator("en");
words.sort(collator.compare);
let ordered = true;
for (let i = 1; i < words.length; i++)
    if (collator.compare(words[i - 1], words[i]) > 0)
        ordered = false;
print("collator " + ordered + " " + words[0] + " " + words[50000] + " " + words[99999]);
