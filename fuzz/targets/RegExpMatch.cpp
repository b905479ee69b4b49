// RegExp matching as a script runs it: the pattern is compiled as new RegExp does and the RegExp
// object's exec runs over a subject, as a loop of exec calls on a global or sticky RegExp (matchAll,
// replace) runs it, with lastIndex stepping past empty matches. The first byte picks the flags as
// the compiler's target does; the second picks the subject: the bytes after the pattern's first NUL,
// the pattern's own text, or either repeated. A catastrophic backtrack stops at the host's bound, the
// interrupt hook's javascript::Termination (a page's slow-script check), after 65,000 to four million
// steps by the lengths of the subject and the program.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "javascript/regexp/RegExpMatcher.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/regexp/RegExpProgram.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace
{
    constexpr uint32_t InterruptsPerInput = 2;
    constexpr uint32_t MaxExecCalls = 32;
    constexpr uint64_t MaxSubjectUnits = 8192;
    // The fewest and the most of the runtime's interrupt checks an input gets; the matcher counts one
    // every 4,096 steps, a step being one instruction run: 65,536 steps, and the runtime's own interval
    // of about four million. At that interval for every input each catastrophic backtrack took about a
    // second of the sanitized build and held the target to about 2,000 inputs a second. The fewest is
    // only a floor under ChecksPerInput's twice a linear pass, reached by short subjects, whose linear
    // pass is a few thousand steps; at 262,144 the one input in a hundred that backtracks without end
    // took three fifths of the target's time in a long run.
    constexpr int32_t MinChecksPerInput = 16;
    constexpr int32_t MaxChecksPerInput = javascript::Runtime::InterruptBudget;

    // Twice the steps of a linear pass, one that runs each of the program's instructions at most once at
    // each start position the exec calls try (every position of the subject, its end, and one past each
    // call's empty match): such a pass reaches the end of the subject whenever twice it fits the
    // runtime's own interval, and a backtrack worse than that is cut short. The backtrack stack's limit
    // (the RangeError at 4,194,304 entries) takes at least about two million steps, as every entry costs
    // a step but a capture reset's, which undoes a slot a step set: only inputs of a long program over a
    // long subject get that far.
    int32_t ChecksPerInput(uint64_t subjectUnits, uint64_t instructions)
    {
        const uint64_t linearSteps = (subjectUnits + 1 + MaxExecCalls) * instructions;
        const uint64_t checks = 2 * linearSteps / javascript::RegExpMatcher::StepsPerCheck + 1;
        if (checks < uint64_t(MinChecksPerInput))
            return MinChecksPerInput;
        return checks > uint64_t(MaxChecksPerInput) ? MaxChecksPerInput : static_cast<int32_t>(checks);
    }

    struct Host
    {
        javascript::Runtime runtime;
        uint32_t interrupts = 0;

        Host()
        {
            runtime.SetInterruptHook(
                [](javascript::Runtime*, void* context) {
                    if (++static_cast<Host*>(context)->interrupts >= InterruptsPerInput)
                        throw javascript::Termination();
                },
                this);
        }
    };

    javascript::RegExpFlags FlagsOf(uint8_t bits)
    {
        javascript::RegExpFlags flags;
        flags.ignoreCase = (bits & 1) != 0;
        flags.multiline = (bits & 2) != 0;
        flags.dotAll = (bits & 4) != 0;
        flags.unicode = (bits & 8) != 0;
        flags.unicodeSets = (bits & 24) == 16; // never together with u
        flags.sticky = (bits & 32) != 0;
        flags.global = (bits & 64) != 0;
        flags.hasIndices = (bits & 128) != 0;
        return flags;
    }

    void Run(Host& host, const uint8_t* data, size_t size)
    {
        using namespace javascript;
        Runtime* runtime = &host.runtime;
        const RegExpFlags flags = FlagsOf(data[0]);
        const uint8_t subjectKind = data[1];
        const uint8_t* patternBegin = data + 2;
        const uint8_t* end = data + size;
        const uint8_t* patternEnd = patternBegin;
        while (patternEnd < end && *patternEnd != 0)
            ++patternEnd;
        core::Array<char16_t> pattern;
        fuzz::AppendUtf16(patternBegin, patternEnd, pattern);
        core::Array<char16_t> piece;
        if ((subjectKind & 1) == 0 && patternEnd < end)
            fuzz::AppendUtf16(patternEnd + 1, end, piece);
        else
            piece = pattern;
        // Bits 1 to 7: how many times the piece repeats (1 to 128), which grows a backtracking
        // pattern's work without a long input.
        const uint32_t repeats = 1 + (subjectKind >> 1);
        core::Array<char16_t> subjectUnits;
        for (uint32_t i = 0; i < repeats && subjectUnits.Count() + piece.Count() <= MaxSubjectUnits; ++i)
            for (uint64_t j = 0; j < piece.Count(); ++j)
                subjectUnits.PushBack(piece[j]);

        // The flags' text in the order RegExp.prototype.flags gives them.
        char flagText[9];
        uint32_t flagCount = 0;
        const bool set[8] = {flags.hasIndices, flags.global,  flags.ignoreCase, flags.multiline,
                             flags.dotAll,     flags.unicode, flags.unicodeSets, flags.sticky};
        for (uint32_t i = 0; i < 8; ++i)
            if (set[i])
                flagText[flagCount++] = "dgimsuvy"[i];
        EntryScope entry(runtime);
        RealmScope realm(runtime, runtime->FirstRealm());
        try
        {
            Value patternValue(PrimitiveString::New(pattern.Data(), pattern.Count()));
            Value flagsValue(runtime->NewString(core::StringView(flagText, flagText + flagCount)));
            Value subject(PrimitiveString::New(subjectUnits.Data(), subjectUnits.Count()));
            Value made(RegExpCreate(runtime, patternValue, flagsValue));
            RegExpObject* regexp = AsRegExpObject(made);
            // The hook's first call (this one) opens the input; the next, after the countdown set
            // here runs out, ends it.
            host.interrupts = 0;
            runtime->CheckInterrupt();
            *runtime->InterruptCountdown() =
                ChecksPerInput(subjectUnits.Count(), regexp->Program()->instructions.Count());
            for (uint32_t call = 0; call < MaxExecCalls; ++call)
            {
                const double before = regexp->LastIndexSlot().AsNumber();
                Value result = RegExpBuiltinExec(runtime, regexp, subject.AsString());
                if (result.IsNull() || (!flags.global && !flags.sticky))
                    break;
                // An empty match leaves lastIndex where it was: step past it as matchAll does.
                const double after = regexp->LastIndexSlot().AsNumber();
                if (after == before)
                    regexp->SetLastIndexSlot(Value::Number(after + 1));
            }
        }
        catch (const ThrownValue&)
        {
        }
        catch (const Termination&)
        {
        }
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // One runtime for every input, as a page keeps one for all its scripts.
    static Host* host = new Host();
    try
    {
        Run(*host, data, size);
    }
    catch (const core::OutOfMemory&)
    {
    }
    return 0;
}
