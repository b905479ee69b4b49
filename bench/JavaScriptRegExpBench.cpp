// The JavaScript engine's regular expressions: scans, the regex-dna alternations over a generated
// 5 MB sequence, captures, back-references, lookbehind, caseless Unicode, replace and split over
// generated text, by bench/javascript/v-regexp.js against Node 20 (--jitless) and, on the same
// inputs, PCRE2 10.42 without its JIT (pcre2grep, tools/bench-regexp-pcre2.py); then patterns that
// backtrack exponentially, at lengths Node finishes, and at a length nobody finishes until our step
// budget or PCRE2's match limit gives up.
// Run on demand (tools/setup-bench-javascript installs Node and pcre2-utils):
//   tools/wine-run build/bench/veskarind_bench.exe [--quick] javascript-regexp
#include "bench/Bench.h"
#include "bench/JsScriptRuns.h"

#include "javascript/regexp/RegExpProgram.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using bench::ScriptEngine;
    using bench::ScriptRun;

    // The inputs of v-regexp.js, made by the same steps (keep the two in step): one period of the
    // generator (139968 draws), repeated.
    constexpr uint32_t GeneratorPeriod = 139968;

    // Linear congruential step that keeps its state in the caller's seed. The largest product,
    // 139967 * 3877 + 29573 = 542681632, fits in 32 bits, so nothing wraps before the remainder is
    // taken. From seed 42 the first draw is 192407 % 139968 = 52439.
    uint32_t NextDraw(uint32_t& seed)
    {
        // These constants give the full cycle: 139968 draws visit each value from 0 to 139967 once
        // and bring the seed back to where it began. That is why repeating one period equals
        // drawing on, and why changing one constant alone can shorten the cycle.
        seed = (seed * 3877 + 29573) % GeneratorPeriod;
        return seed;
    }

    // Builds one period of tokens and appends it as often as needed, so the length is rounded up
    // to whole periods: 1 token yields a full period, 4 * 139968 tokens yield four, and 0 yields
    // an empty string.
    std::string MakeText(uint32_t tokens)
    {
        // The first eight words must stay lower-case ASCII: the mail addresses are made from them,
        // and the pattern [a-z]+@[a-z]+\.com has to match those whole. The later words carry the
        // mixed case and non-ASCII letters that the caseless pattern looks for.
        static const char* const words[] = {
            "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "Stra\u00dfe", "STRASSE", "caf\u00e9",
            "CAF\u00c9", "na\u00efve", "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
            "\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2", "\u01c4emal", "and", "in"};
        constexpr uint32_t wordCount = sizeof words / sizeof words[0];
        uint32_t seed = 42;
        std::string period;
        for (uint32_t i = 0; i < GeneratorPeriod; ++i)
        {
            const uint32_t r = NextDraw(seed);
            const uint32_t kind = r % 10;
            if (kind < 6)
                period += words[r % wordCount];
            else if (kind == 6)
                period += "$" + std::to_string(r % 1000) + "." + std::to_string(10 + r % 90);
            else if (kind == 7)
                period += std::to_string(2000 + r % 25) + "-" + std::to_string(10 + r % 3) + "-" +
                          std::to_string(10 + r % 19);
            else if (kind == 8)
                period += std::string(words[(r >> 3) % 8]) + "@" + words[(r >> 6) % 8] + ".com";
            else
                period += std::to_string(r);
            // Twelve tokens make a line. 139968 is a multiple of 12, so a period ends in a line
            // break and the copies join without running two lines together.
            period += i % 12 == 11 ? '\n' : ' ';
        }
        std::string text;
        for (uint32_t copies = (tokens + GeneratorPeriod - 1) / GeneratorPeriod; copies > 0; --copies)
            text += period;
        return text;
    }

    // Appends whole periods until the length is reached, then cuts the excess: 5000000 letters
    // take 36 periods (5038848 letters) before the cut. No line break is added, so a tool that
    // reads by line sees the sequence as a single one.
    std::string MakeSequence(uint32_t length)
    {
        uint32_t seed = 42;
        std::string period;
        // Multiplying before dividing maps the draw to an index from 0 to 3: 52439 * 4 / 139968 is
        // 1, a 'c', and the largest draw, 139967, gives 3. Dividing first would always give 0.
        for (uint32_t i = 0; i < GeneratorPeriod; ++i)
            period += "acgt"[NextDraw(seed) * 4 / GeneratorPeriod];
        std::string sequence;
        while (sequence.size() < length)
            sequence += period;
        sequence.resize(length);
        return sequence;
    }

    // One row of the table. The script gets benchCase, while PCRE2 gets its own copy of the
    // patterns, so a change to a pattern here has to be matched in the script for the two to do
    // the same work.
    struct RegExpCase
    {
        const char* what;
        const char* benchCase;
        bool sequence;               // the DNA sequence, else the text
        const char* pcre2Options;    // "i" caseless, "u" UTF mode, "-" none; nullptr: no PCRE2 run
        // Each pattern becomes a separate shell argument inside single quotes, so it must not
        // contain a single quote itself.
        std::vector<const char*> pcre2Patterns;
        bool sameResult;             // PCRE2's counts are the script's result
        int textPeriods = 0;         // the text's length in generator periods (about 1 MB each); 0: the usual
    };
    // Passes over the text (the sequence is gone over once), so that matching outweighs the noise
    // of the subtracted set-up.
    constexpr int TextPasses = 4;

    const std::vector<RegExpCase>& RegExpCases()
    {
        // Built at the first call and kept, so the returned reference stays valid. The 10 MB row
        // has no PCRE2 run, since the text file written for PCRE2 holds four periods at most and
        // would not be the same input.
        static const std::vector<RegExpCase> cases = {
            {"scans (literal, class, words)", "scan", false, "-",
             {"fox", "[0-9]+\\.[0-9][0-9]", "quick|lazy|jumps|brown"}, true},
            {"captures (dates, mail addresses)", "captures", false, "-",
             {"([0-9]{4})-([0-9]{2})-([0-9]{2})|([a-z]+)@([a-z]+)\\.com"}, false},
            {"back-reference (doubled words)", "backreference", false, "-", {"\\b([a-z]+) \\1\\b"}, true},
            {"lookbehind (prices)", "lookbehind", false, "-", {"(?<=\\$)[0-9]+(?:\\.[0-9]+)?"}, true},
            {"caseless Unicode alternatives", "unicode-caseless", false, "iu",
             {"stra\u00dfe|\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2|\u01c6emal|caf\u00e9"}, true},
            {"... the same over 10 MB, once", "unicode-caseless", false, nullptr, {}, false, 10},
            {"replace (groups, a function)", "replace", false, nullptr, {}, false},
            {"split (three separators)", "split", false, nullptr, {}, false},
            {"regex-dna: 9 alternations", "dna", true, "i",
             {"agggtaaa|tttaccct", "[cgt]gggtaaa|tttaccc[acg]", "a[act]ggtaaa|tttacc[agt]t",
              "ag[act]gtaaa|tttac[agt]ct", "agg[act]taaa|ttta[agt]cct", "aggg[acg]aaa|ttt[cgt]ccct",
              "agggt[cgt]aa|tt[acg]accct", "agggta[cgt]a|t[acg]taccct", "agggtaa[cgt]|[acg]ttaccct"},
             true},
            {"regex-dna: replace with a function", "dna-replace", true, nullptr, {}, false},
        };
        return cases;
    }

    // Prints another engine's line under the row already printed for ours, hence the empty first
    // column. Ratios divide ours by theirs: 0.30 s against 0.10 s prints 3.00.
    void PrintPeerRow(const char* engine, const ScriptRun& run, const ScriptRun& ours, bool sameResult)
    {
        if (!run.ran)
        {
            std::printf("%-34s %-16s %s\n", "", engine, run.why.c_str());
            return;
        }
        std::printf("%-34s %-16s %10.2f ms %8.1f MB", "", engine, run.seconds * 1e3, run.peakMiB);
        // Times have the set-up subtracted and may come out at zero, which must not become a
        // divisor.
        if (ours.ran && run.seconds > 0)
            std::printf("   time %6.2f", ours.seconds / run.seconds);
        // A peak this close to zero would make the ratio huge and meaningless, so it is left out.
        if (ours.ran && run.peakMiB > 0.05)
            std::printf("  memory %6.2f", ours.peakMiB / run.peakMiB);
        // Where the results are not comparable the other engine's is just shown; where they should
        // agree, only a difference is printed, so a row without a note means equal results.
        if (!sameResult)
            std::printf("  (matches %s)", run.result.c_str());
        else if (run.result != ours.result)
            std::printf("  (result \"%s\", ours \"%s\")", run.result.c_str(), ours.result.c_str());
        std::printf("\n");
        // Flushed row by row, so that finished rows show while a long run is still going, even
        // when the output goes to a file.
        std::fflush(stdout);
    }

    // The order of the arguments is fixed by the Python script: runs, passes, file, match limit,
    // options, then one or more patterns. The single quotes keep the shell from acting on $, | and
    // backslashes in the patterns.
    std::string Pcre2Command(const std::string& file, int runs, int passes, uint64_t matchLimit, const char* options,
                             const std::vector<const char*>& patterns)
    {
        std::string command = "/usr/bin/python3 '" + bench::SourceRootOnHost() + "/tools/bench-regexp-pcre2.py' " +
                              std::to_string(runs) + " " + std::to_string(passes) + " '" + file + "' " +
                              std::to_string(matchLimit) + " " + options;
        for (const char* pattern : patterns)
            command += std::string(" '") + pattern + "'";
        return command;
    }

    // Exponential backtracking on a subject that cannot match.
    struct HostileCase
    {
        // Also passed to v-regexp-hostile.js as benchCase, so it is more than a label.
        const char* name;
        const char16_t* pattern;
        const char* pcre2Pattern;
        int nodeLength;  // where Node --jitless takes a second or two
    };
    // The subject ends in "!", which none of the patterns can consume, so $ fails however the a's
    // are divided and a plain backtracker tries every division. For (a+)+ there are 2^23, about
    // 8.4 million, ways to divide 24 a's; a|aa grows more slowly, with about 3.5 million for 32,
    // hence its longer subject.
    constexpr HostileCase HostileCases[] = {
        {"nested-quantifier", u"(a+)+$", "(a+)+$", 24},
        {"overlapping-alternatives", u"(a|aa)+$", "(a|aa)+$", 32},
        {"word-run", u"^(\\w+\\s?)*$", "^(\\w+\\s?)*$", 24},
    };
    // Our step budget and PCRE2's match limit (its default) for the runs nobody finishes.
    constexpr uint64_t GiveUpAfter = 10000000;
    // At 40 a's the nested quantifier has 2^39 divisions and the overlapping alternatives about
    // 166 million, both well beyond ten million steps.
    constexpr int UnfinishableLength = 40;

    // Our matcher alone on the subject until its budget gives up: the best time of the runs and
    // the peak of the first.
    ScriptRun RunOurBudget(const HostileCase& hostile, int runs)
    {
        ScriptRun run;
        // Declared ahead of the scope, the program and the subject, so that it is destroyed after
        // them.
        javascript::Runtime runtime;
        javascript::RealmScope scope(&runtime, runtime.FirstRealm());
        javascript::RegExpFlags flags;
        core::String error;
        const std::u16string pattern(hostile.pattern);
        const javascript::RegExpProgramRef program =
            javascript::CompileRegExp(pattern.data(), pattern.size(), flags, error);
        if (!program)
        {
            run.why = std::string("the pattern did not compile: ") + error.Data();
            return run;
        }
        const std::u16string subjectUnits = std::u16string(UnfinishableLength, u'a') + u"!";
        const javascript::StringRef subject = javascript::PrimitiveString::New(subjectUnits.data(), subjectUnits.size());
        // A start and an end for the whole match and for each group: one group, as in these
        // patterns, takes 2 * (1 + 1) = 4 slots. -1 marks a slot as unset.
        std::vector<int32_t> captures(2 * (program->captureCount + 1), -1);
        bool matched = false, gaveUp = false;
        const auto once = [&] {
            // Cleared before each run, since the flag lives outside the lambda and would otherwise
            // carry over from the run before.
            gaveUp = false;
            matched = program->Match(&runtime, *subject, 0, captures.data(), false, GiveUpAfter, gaveUp);
        };
        // The memory run comes first and is not timed; the result below is that of the last timed
        // run.
        run.peakMiB = bench::PeakPrivateMiB(once);
        run.seconds = bench::BestSeconds(runs, once);
        run.ran = true;
        run.result = gaveUp ? "gave-up" : matched ? "matched" : "no match";
        return run;
    }

    void RunRegExp(bool quick)
    {
        // Used for the PCRE2 runs and for our own budget runs; the script comparisons are given
        // the quick flag instead.
        const int runs = quick ? 1 : 3;
        std::printf("Matching alone: each engine's run that only builds the input is subtracted (PCRE2: its run over\n"
                    "an empty file, start-up and compilation). PCRE2 searches the same input line by line with\n"
                    "pcre2grep --no-jit -o. Ratios are ours / theirs (below 1: we are faster or smaller).\n");
        const std::string folder = bench::HostTempFolder();
        const std::string textPath = folder + "/regexp-text.txt", sequencePath = folder + "/regexp-dna.txt";
        // If the text cannot be written, the sequence is neither generated nor written. Only the
        // PCRE2 rows depend on these files; the script comparisons go ahead either way.
        const bool inputsWritten =
            bench::WriteHostFile(textPath, MakeText(quick ? GeneratorPeriod : 4 * GeneratorPeriod)) &&
            bench::WriteHostFile(sequencePath, MakeSequence(quick ? 500000 : 5000000));
        for (const RegExpCase& regExpCase : RegExpCases())
        {
            // The conditional applies to the whole chain of ||: a quick run, the sequence or a row
            // with its own text length gets one pass, the rest get four. PCRE2 is given the same
            // number, so that its counts can equal the script's.
            const int passes = quick || regExpCase.sequence || regExpCase.textPeriods != 0 ? 1 : TextPasses;
            std::string prelude = std::string("var benchCase = '") + regExpCase.benchCase +
                                  "'; var benchPasses = " + std::to_string(passes) + ";";
            if (regExpCase.textPeriods != 0)
                prelude += " var benchTextPeriods = " + std::to_string(quick ? 1 : regExpCase.textPeriods) + ";";
            const bench::ScriptComparison comparison = bench::CompareBenchScriptWith(
                regExpCase.what, "v-regexp.js", prelude, quick, true, {ScriptEngine::Node});
            // Tested after the comparison, which has to run for the rows without PCRE2 too. Rows
            // not selected must not start a PCRE2 run either.
            if (regExpCase.pcre2Options == nullptr || !bench::ScriptRowSelected(regExpCase.what))
                continue;
            // A failed write becomes a run that did not take place, with its reason, and
            // PrintPeerRow prints that reason instead of numbers.
            const ScriptRun pcre2 =
                !inputsWritten ? ScriptRun{false, 0, 0, "", "could not write the inputs"}
                               : bench::RunHostCommand(Pcre2Command(regExpCase.sequence ? sequencePath : textPath, runs,
                                                                    passes, 0, regExpCase.pcre2Options,
                                                                    regExpCase.pcre2Patterns));
            PrintPeerRow("pcre2 (no JIT)", pcre2, comparison.ours, regExpCase.sameResult);
        }
        bench::DeleteHostFile(textPath);
        bench::DeleteHostFile(sequencePath);

        std::printf("-- exponential backtracking on \"a...a!\" at lengths Node finishes (peak: the hostile run's) --\n");
        for (const HostileCase& hostile : HostileCases)
        {
            // Four a's fewer cut the nested quantifier's work to about a sixteenth, from 2^23
            // divisions to 2^19.
            const int length = quick ? hostile.nodeLength - 4 : hostile.nodeLength;
            const std::string what = std::string(hostile.name) + ", " + std::to_string(length) + " a's";
            const std::string prelude =
                std::string("var benchCase = '") + hostile.name + "'; var benchLength = " + std::to_string(length) + ";";
            bench::CompareBenchScriptWith(what.c_str(), "v-regexp-hostile.js", prelude, quick, false,
                                          {ScriptEngine::Node});
        }
        std::printf("-- the same at %d a's until our budget of %llu steps or PCRE2's match limit of %llu gives up --\n",
                    UnfinishableLength, static_cast<unsigned long long>(GiveUpAfter),
                    static_cast<unsigned long long>(GiveUpAfter));
        const std::string hostilePath = folder + "/regexp-hostile.txt";
        // The line break only ends the line for pcre2grep; the 41 characters before it are the
        // same subject that RunOurBudget builds in memory.
        const bool hostileWritten = bench::WriteHostFile(hostilePath, std::string(UnfinishableLength, 'a') + "!\n");
        for (const HostileCase& hostile : HostileCases)
        {
            const ScriptRun ours = RunOurBudget(hostile, runs);
            if (!ours.ran)
                std::printf("%-34s %-16s %s\n", hostile.name, "veskarind", ours.why.c_str());
            else
                std::printf("%-34s %-16s %10.2f ms %8.1f MB  (%s)\n", hostile.name, "veskarind", ours.seconds * 1e3,
                            ours.peakMiB, ours.result.c_str());
            const ScriptRun pcre2 =
                !hostileWritten ? ScriptRun{false, 0, 0, "", "could not write the subject"}
                                : bench::RunHostCommand(Pcre2Command(hostilePath, runs, 1, GiveUpAfter, "-",
                                                                     {hostile.pcre2Pattern}));
            // Passing false shows how PCRE2's run ended without holding it against our "gave-up".
            PrintPeerRow("pcre2 (no JIT)", pcre2, ours, false);
        }
        bench::DeleteHostFile(hostilePath);
    }
}

// RunRegExp has internal linkage, so it can be registered only from within this file.
VESKARIND_BENCH("javascript-regexp", RunRegExp);
