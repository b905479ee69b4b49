// String.prototype.normalize of about 1 MB of text with composed and decomposed accents, Hangul and
// compatibility characters, in the four forms.
const piece = "Caf\u00e9 e\u0301te\u0301 \u00c5ngstr\u00f6m A\u030a \ud55c\uad6d\uc5b4 \u1112\u1161\u11ab \ufb01 \u2460 \u00bd " +
              "\u1e9b\u0323 plain ascii text here ";
const text = piece.repeat(Math.ceil(1000000 / piece.length));
let length = 0;
for (let round = 0; round < 1; round++)
    for (const form of ["NFC", "NFD", "NFKC", "NFKD"])
        length += text.normalize(form).length;
print("normalize " + length);
