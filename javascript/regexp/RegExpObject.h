#pragma once

// RegExp objects and the operations every RegExp built-in stands on: filling
// an object with a compiled pattern (through the runtime's compile cache),
// the exec algorithm with its result array, groups and indices, dispatch
// through a script-visible exec, lastIndex access, the receiver check, the
// flags text, the escaped source text and the test that lets an object skip
// the observable lookups. Also the entry points through which the rest of the
// engine makes RegExp objects (IsRegExp, RegExpCreate, NewRegExpFromProgram).
//
// Failures: script-visible errors (bad flags or pattern: SyntaxError; a
// read-only lastIndex, a bad exec result or receiver: TypeError; the
// matcher's RangeError) are thrown as javascript::ThrownValue; anything a
// conversion, getter or script exec throws passes through. Allocation
// failure raises core::OutOfMemory. Everything runs on the runtime's thread.

#include "core/String.h"
#include "javascript/regexp/RegExpProgram.h"
#include "javascript/runtime/Object.h"

#include <cstdint>

namespace javascript
{
    class ArrayObject;
    struct CallContext;

    // A RegExp object: "lastIndex" is always its first own property, so it
    // can be read and written in place.
    class RegExpObject final : public Object
    {
    public:
        // Creates the own "lastIndex" (writable only) holding undefined; the
        // pattern fields stay empty until RegExpInitialize.
        RegExpObject(Runtime* runtime, Object* prototype);

        PrimitiveString* Source() const noexcept { return m_source.Get(); }
        PrimitiveString* Flags() const noexcept { return m_flags.Get(); }
        RegExpProgram* Program() const noexcept { return m_program.Get(); }
        const RegExpProgramRef& ProgramRef() const noexcept { return m_program; }
        // Replaces the three fields, releasing what they held.
        void SetPattern(PrimitiveString* source, PrimitiveString* flags, const RegExpProgramRef& program);
        // The value of "lastIndex" as stored.
        const Value& LastIndexSlot() const noexcept { return PropertyAt(0).value; }
        // False when lastIndex is read-only.
        bool SetLastIndexSlot(const Value& value) { return SetFirstPropertyIfWritable(value); }

    private:
        StringRef m_source;
        StringRef m_flags;
        RegExpProgramRef m_program;
    };

    // The object as a RegExpObject, or null.
    RegExpObject* AsRegExpObject(const Value& value) noexcept;
    RegExpObject* AsRegExpObject(Object* object) noexcept;

    // Numbered realm slots of the records the RegExp set-up writes and the
    // fast paths compare against.
    struct RegExpRealmSlot
    {
        // 90 and 91 are the segmenter's prototypes.
        static constexpr uint32_t Constructor = 26;
        static constexpr uint32_t StringIteratorPrototype = 27;
        static constexpr uint32_t Exec = 92;
        static constexpr uint32_t FlagsGetter = 93;
        static constexpr uint32_t FirstFlagGetter = 94;  // eight, in flag-table order
        static constexpr uint32_t SpeciesGetter = 102;
    };

    // ---- creation entry points

    bool IsRegExp(Runtime* runtime, const Value& argument);
    // A new RegExp of the current realm from pattern and flags (new reference).
    CellRef RegExpCreate(Runtime* runtime, const Value& pattern, const Value& flags);
    // A new RegExp of the current realm around a compiled program; source and
    // flags are taken as they are (new reference).
    CellRef NewRegExpFromProgram(Runtime* runtime, PrimitiveString* source, PrimitiveString* flags,
                                 RegExpProgram* program);

    // ---- the exec algorithm and its helpers

    void RegExpInitialize(Runtime* runtime, RegExpObject* object, const Value& pattern, const Value& flags);
    // The match result array or null.
    Value RegExpBuiltinExec(Runtime* runtime, RegExpObject* regexp, PrimitiveString* subject);
    // As RegExpBuiltinExec without a result; captures receive 2 x (capture
    // count + 1) positions. Only for an object that IsPristineRegExp accepts.
    bool RegExpBuiltinMatch(Runtime* runtime, RegExpObject* regexp, PrimitiveString* subject, int32_t* captures);
    CellRef BuildMatchResult(Runtime* runtime, const RegExpProgram& program, PrimitiveString* subject,
                             const int32_t* captures);
    // The groups object; keys (n + 1 entries) receives the key of each group
    // that supplied a name's value when given.
    CellRef MakeGroupsObject(Runtime* runtime, const RegExpProgram& program, const Value* groupValues,
                             StringArray* keys);
    CellRef MakeMatchIndicesArray(Runtime* runtime, const RegExpProgram& program, const int32_t* captures,
                                  const StringArray& keys);
    // An object or null, through a script exec when there is one.
    Value RegExpExec(Runtime* runtime, Object* regexp, PrimitiveString* subject);
    // The object as a RegExp whose observable lookups may be skipped, or null.
    RegExpObject* IsPristineRegExp(Runtime* runtime, Object* object);

    double GetLastIndex(Runtime* runtime, Object* object);
    void SetLastIndex(Runtime* runtime, Object* object, double value);
    double AdvanceStringIndex(const PrimitiveString& subject, double index, bool unicode) noexcept;
    // The call's this as an object, else the TypeError naming the method.
    Object* RegExpMethodThis(const CallContext& context, core::StringView methodName);
    // ToString(Get(R, "flags")).
    StringRef GetFlagsString(Runtime* runtime, Object* regexp);
    // The text the source getter shows.
    StringRef EscapeRegExpPattern(const PrimitiveString& source);
    bool StringContainsCodeUnit(const PrimitiveString& string, char16_t unit) noexcept;
}
