#pragma once

// Compiled regular expressions. CompileRegExp parses a pattern under its flags
// and emits a RegExpProgram: a flat array of instructions for the
// backtracking matcher, a table of normalised character classes (case
// equivalence already closed at compile time), the capture-group names and the
// counts the matcher needs. Programs are immutable once compiled and counted
// with a plain (not atomic) reference count, so a program stays on the thread
// of the runtime that uses it. RegExpCache keeps the last 64 compilations of a
// runtime by their pattern and flags texts.
// Matching is by a backtracking interpreter with an explicit stack and a step
// count (RegExpMatcher.h), so it never recurses on the native stack.
// Failures: a pattern syntax error is no exception: CompileRegExp returns an
// empty reference and sets the error text. core::OutOfMemory passes through.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/compiler/CodePointSet.h"
#include "javascript/regexp/RegExpFlags.h"
#include "javascript/runtime/PrimitiveString.h"

#include <cstdint>

namespace javascript
{
    class Runtime;

    enum class RegExpOpcode : uint8_t
    {
        Character = 0,          // A = code point
        Class,                  // A = class-table index
        AnyButLineTerminator,
        AnyCharacter,
        StartAssertion,         // flag = multiline
        EndAssertion,           // flag = multiline
        WordBoundary,           // flag = 1 boundary, 0 non-boundary; A = 1 for the unicode ignoreCase word set
        SavePosition,           // A = capture slot
        ResetCaptures,          // slots A up to B become unset
        Fork,                   // target = where the other choice resumes
        Jump,                   // target
        BackReference,          // A = first index into the group list, B = entries; flag = ignoreCase
        LoopStart,              // A = count register
        LoopHead,               // A = count register, B = position register, minimum, maximum, flag = greedy, target = exit
        LoopBodyStart,          // A = position register
        LoopTail,               // A = count register, B = position register, minimum, maximum, target = loop head
        SingleElementRepeat,    // element opcode with A, minimum, maximum, flag = greedy
        LookaroundStart,        // flag = negative, target = after the lookaround end
        LookaroundEnd,
        Accept,
    };

    constexpr uint32_t RegExpUnbounded = 0xFFFFFFFF;

    struct RegExpInstruction
    {
        RegExpOpcode opcode = RegExpOpcode::Accept;
        RegExpOpcode elementOpcode = RegExpOpcode::Accept;  // single-element repeat only
        uint8_t backward = 0;                               // 1 inside lookbehind
        uint8_t flag = 0;
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t minimum = 0;
        uint32_t maximum = 0;
        uint32_t target = 0;
    };

    class RegExpProgram
    {
    public:
        RegExpFlags flags;
        core::Array<RegExpInstruction> instructions;
        core::Array<CodePointSet> classes;             // each normalised
        core::Array<uint32_t> backReferenceGroups;     // sliced by back-reference instructions
        core::Array<StringRef> groupNames;             // by capture number; entry 0 and unnamed groups empty
        uint32_t captureCount = 0;                     // not counting the whole match
        uint32_t registerCount = 0;
        bool hasNamedGroups = false;
        // The code units a match can begin with (a pair's high surrogate in
        // unicode mode), when every way through the program reads a character
        // before it could accept; Match skips the start positions whose unit
        // is outside without running the program there. A superset: the
        // program still decides every position it is run at.
        bool hasFirstUnits = false;
        uint32_t firstLatin1[8] = {};  // one bit per unit below 256
        CodePointSet firstWide;        // the units from 256 on, normalised
        // The same for the unit after the first, when every match reads a
        // second character there (its first is never a pair).
        bool hasSecondUnits = false;
        uint32_t secondLatin1[8] = {};
        CodePointSet secondWide;

        bool MayStartWith(char16_t unit) const noexcept;
        // Whether a match may begin at the unit at p (below end), by both filters.
        bool MayStartAt(const char16_t* p, const char16_t* end) const noexcept;
        // The first position from at (a code point boundary) whose unit may
        // begin a match, stepping over pairs whole in unicode mode; end when
        // there is none.
        int32_t SkipToPossibleStart(const char16_t* units, int32_t at, int32_t end, bool unicode) const noexcept;
        bool MayFollowAt(const char16_t* p, const char16_t* end) const noexcept;

        void AddRef() noexcept { ++m_references; }
        // Frees the program when the last reference goes.
        void Release() noexcept
        {
            if (--m_references == 0)
                delete this;
        }
        uint32_t References() const noexcept { return m_references; }

        // Runs the program on the subject from start (at most its length), or
        // at start only when sticky, on the runtime's thread (a runtime is
        // required: its stack limit and interrupt checks bound the match). On
        // success fills captures (2 x (capture count + 1) slots: start and end
        // of the match, then of each group, -1 when unset) and returns true;
        // otherwise leaves them as they were. A
        // budget of 0 is none; when the steps run past it the result is false
        // and gaveUp true. Throws the script RangeError "Maximum call stack size
        // exceeded" when backtracking outgrows its stack or the native stack is
        // low, and whatever the runtime's interrupt check throws.
        bool Match(Runtime* runtime, const PrimitiveString& subject, uint32_t start, int32_t* captures, bool sticky,
                   uint64_t budget, bool& gaveUp) const;

    private:
        uint32_t m_references = 1;
    };

    // One counted reference to a program, or none.
    class RegExpProgramRef
    {
    public:
        RegExpProgramRef() noexcept = default;
        static RegExpProgramRef Adopt(RegExpProgram* program) noexcept
        {
            RegExpProgramRef ref;
            ref.m_program = program;
            return ref;
        }
        RegExpProgramRef(const RegExpProgramRef& other) noexcept : m_program(other.m_program)
        {
            if (m_program != nullptr)
                m_program->AddRef();
        }
        RegExpProgramRef(RegExpProgramRef&& other) noexcept : m_program(other.m_program) { other.m_program = nullptr; }
        RegExpProgramRef& operator=(RegExpProgramRef other) noexcept
        {
            RegExpProgram* swap = m_program;
            m_program = other.m_program;
            other.m_program = swap;
            return *this;
        }
        ~RegExpProgramRef()
        {
            if (m_program != nullptr)
                m_program->Release();
        }

        RegExpProgram* Get() const noexcept { return m_program; }
        RegExpProgram* operator->() const noexcept { return m_program; }
        RegExpProgram& operator*() const noexcept { return *m_program; }
        explicit operator bool() const noexcept { return m_program != nullptr; }

    private:
        RegExpProgram* m_program = nullptr;
    };

    // Compiles a pattern (UTF-16 code units) under its flags. On a pattern
    // error returns an empty reference and sets errorText to the message.
    RegExpProgramRef CompileRegExp(const char16_t* pattern, uint64_t length, const RegExpFlags& flags,
                                   core::TString<core::UTF8>& errorText);
    RegExpProgramRef CompileRegExp(const PrimitiveString& pattern, const RegExpFlags& flags,
                                   core::TString<core::UTF8>& errorText);

    // The last 64 successful compilations of one runtime, by pattern and flags
    // texts. A full cache overwrites its oldest insertion; hits do not refresh.
    class RegExpCache
    {
    public:
        static constexpr uint32_t Capacity = 64;

        // The program of the first entry whose pattern and flags texts equal
        // the request, with a reference for the caller; or an empty reference.
        RegExpProgramRef Find(PrimitiveString& pattern, PrimitiveString& flags) const noexcept;
        void Insert(PrimitiveString* pattern, PrimitiveString* flags, const RegExpProgramRef& program);
        uint64_t Count() const noexcept { return m_entries.Count(); }

    private:
        struct Entry
        {
            StringRef pattern;
            StringRef flags;
            RegExpProgramRef program;
        };
        core::Array<Entry> m_entries;
        uint32_t m_ring = 0;
    };
}
