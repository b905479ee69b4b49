// Regular expressions over generated inputs. The host sets benchCase to the case to run, benchPasses
// to how many times it goes over the input (the counts add up), and may set benchSetupOnly, which
// builds the input and stops (the difference of the two runs is the matching).
// The inputs are made by the same steps in bench/JsRegExpBench.cpp for PCRE2: keep the two in step.
var seed = 42;
function next() {
    seed = (seed * 3877 + 29573) % 139968;
    return seed;
}

// Lines of twelve tokens: words (some outside ASCII), numbers, prices, dates and mail addresses. The
// generator repeats itself after 139968 tokens, so one period is made and repeated.
function makeText(tokens) {
    const period = 139968;
    const words = ["the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "Stra\u00dfe", "STRASSE",
                   "caf\u00e9", "CAF\u00c9", "na\u00efve", "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
                   "\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2", "\u01c4emal", "and", "in"];
    const parts = [];
    for (let i = 0; i < period; i++) {
        const r = next();
        const kind = r % 10;
        let token;
        if (kind < 6)
            token = words[r % words.length];
        else if (kind === 6)
            token = "$" + (r % 1000) + "." + (10 + r % 90);
        else if (kind === 7)
            token = (2000 + r % 25) + "-" + (10 + r % 3) + "-" + (10 + r % 19);
        else if (kind === 8)
            token = words[(r >> 3) % 8] + "@" + words[(r >> 6) % 8] + ".com";
        else
            token = String(r);
        parts.push(token);
        parts.push(i % 12 === 11 ? "\n" : " ");
    }
    return parts.join("").repeat(Math.ceil(tokens / period));
}

// One line of random bases (from the generator's high bits: its low bits cycle quickly), one period
// of the generator repeated.
function makeSequence(length) {
    const period = 139968;
    const bases = "acgt";
    const parts = [];
    for (let i = 0; i < period; i++)
        parts.push(bases[Math.floor(next() * 4 / period)]);
    return parts.join("").repeat(Math.ceil(length / period)).slice(0, length);
}

function count(re, subject) {
    let n = 0;
    for (let pass = 0; pass < passes; pass++) {
        re.lastIndex = 0;
        while (re.exec(subject) !== null)
            n++;
    }
    return n;
}

const quick = typeof benchQuick !== "undefined" && benchQuick;
const setupOnly = typeof benchSetupOnly !== "undefined" && benchSetupOnly;
const which = typeof benchCase !== "undefined" ? benchCase : "scan";
const passes = typeof benchPasses !== "undefined" ? benchPasses : 1;
// benchTextPeriods sets the text's length in periods of the generator (about 1 MB each).
const textTokens = typeof benchTextPeriods !== "undefined" ? benchTextPeriods * 139968 : quick ? 139968 : 4 * 139968;
const sequenceLength = quick ? 500000 : 5000000;
const variants = [/agggtaaa|tttaccct/ig, /[cgt]gggtaaa|tttaccc[acg]/ig, /a[act]ggtaaa|tttacc[agt]t/ig,
                  /ag[act]gtaaa|tttac[agt]ct/ig, /agg[act]taaa|ttta[agt]cct/ig, /aggg[acg]aaa|ttt[cgt]ccct/ig,
                  /agggt[cgt]aa|tt[acg]accct/ig, /agggta[cgt]a|t[acg]taccct/ig, /agggtaa[cgt]|[acg]ttaccct/ig];

let result = "";
if (which === "dna" || which === "dna-replace") {
    const sequence = makeSequence(sequenceLength);
    if (setupOnly)
        result = "setup " + sequence.length;
    else if (which === "dna") {
        const counts = [];
        for (const re of variants)
            counts.push(count(re, sequence));
        result = counts.join(" ");
    } else {
        const codes = { tHa: "<4>", aND: "<3>", cat: "<2>", gag: "<1>", agt: "<0>" };
        let length = 0;
        for (let pass = 0; pass < passes; pass++)
            length += sequence.replace(/tHa|aND|cat|gag|agt/ig, m => codes[m] || codes[m.toLowerCase()] || m).length;
        result = String(length);
    }
} else {
    const text = makeText(textTokens);
    if (setupOnly)
        result = "setup " + text.length;
    else if (which === "scan")
        result = count(/fox/g, text) + " " + count(/[0-9]+\.[0-9][0-9]/g, text) + " " + count(/quick|lazy|jumps|brown/g, text);
    else if (which === "captures") {
        const re = /([0-9]{4})-([0-9]{2})-([0-9]{2})|([a-z]+)@([a-z]+)\.com/g;
        let m, sum = 0;
        for (let pass = 0; pass < passes; pass++)
            while ((m = re.exec(text)) !== null)
                sum += m[1] !== undefined ? +m[3] : m[5].length;
        result = String(sum);
    } else if (which === "backreference")
        result = String(count(/\b([a-z]+) \1\b/g, text));
    else if (which === "lookbehind")
        result = String(count(/(?<=\$)[0-9]+(?:\.[0-9]+)?/g, text));
    else if (which === "unicode-caseless")
        result = String(count(/stra\u00dfe|\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2|\u01c6emal|caf\u00e9/giu, text));
    else if (which === "replace") {
        let length = 0;
        for (let pass = 0; pass < passes; pass++)
            length += text.replace(/([0-9]{4})-([0-9]{2})-([0-9]{2})/g, "$3.$2.$1")
                          .replace(/\$([0-9]+)/g, (m, d) => d + " EUR").length;
        result = String(length);
    } else if (which === "split") {
        let pieces = 0;
        for (let pass = 0; pass < passes; pass++)
            pieces += text.split(/ |\n/).length + text.split(/\n/).length + text.split(/[0-9]+/).length;
        result = String(pieces);
    }
}
print(result);
