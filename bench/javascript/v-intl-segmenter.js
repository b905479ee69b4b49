// Intl.Segmenter over 300 texts of about 1 KB of mixed scripts: graphemes and words (counting the
// word-like ones). Short texts, as pages segment them: some engines slow down on one long text.
const piece = "The caf\u00e9 na\u00efve Stra\u00dfe \u00fcber 12.5 % \u2014 \u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 " +
              "\ud83d\udc4d\ud83c\udffd e\u0301t\u00e9, \u00c5ngstr\u00f6m! \u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1. ";
const graphemeSegmenter = new Intl.Segmenter("en", { granularity: "grapheme" });
const wordSegmenter = new Intl.Segmenter("en", { granularity: "word" });
let graphemes = 0, words = 0;
for (let i = 0; i < 300; i++) {
    const text = i + " " + piece.repeat(12);
    for (const _ of graphemeSegmenter.segment(text))
        graphemes++;
    for (const s of wordSegmenter.segment(text))
        if (s.isWordLike)
            words++;
}
print("segmenter " + graphemes + " " + words);
