// A pattern that backtracks exponentially, run on a subject it cannot match: benchCase names it and
// benchLength is the subject's length (some a's and a final "!").
const which = typeof benchCase !== "undefined" ? benchCase : "nested-quantifier";
const length = typeof benchLength !== "undefined" ? benchLength : 20;
const patterns = {
    "nested-quantifier": /(a+)+$/,
    "overlapping-alternatives": /(a|aa)+$/,
    "word-run": /^(\w+\s?)*$/,
};
const subject = "a".repeat(length) + "!";
print(which + " " + patterns[which].test(subject));
