/*
 * Runs compiled programs over UTF-16 text by backtracking, with an explicit stack in place of
 * recursion. Match chooses the start positions, passing over those the unit filters rule out, and
 * calls Run for each; Run executes instructions until Accept, or until one fails and Backtrack has
 * no alternative left. Captures and loop registers are changed in place, and SetSlot and
 * SetRegister log old values on the same stack as the choices, so unwinding to a choice also
 * restores the state it was made in. Run resets everything at its start, so one matcher serves all
 * the positions of a search.
 */
#include "javascript/regexp/RegExpMatcher.h"

#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/Runtime.h"

#include <cstdint>

namespace javascript
{
    namespace
    {
        // Line feed, carriage return, line separator and paragraph separator. The dot and the
        // multiline assertions share this test.
        bool IsMatcherLineTerminator(uint32_t c) noexcept
        {
            return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
        }

        bool IsMatcherHighSurrogate(uint32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
        bool IsMatcherLowSurrogate(uint32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

        // Needs ranges that are sorted and do not overlap; both ways of searching depend on it.
        bool RegExpClassContains(const CodePointSet& set, uint32_t c) noexcept
        {
            // The classes of caseless letters hold two or three ranges: a look at each beats a search.
            if (set.Count() <= 4)
            {
                // The first range that reaches up to c decides. With 0-9 and a-z, the letter A
                // (0x41) lies beyond 0x39 but not beyond 0x7A, and it is below 0x61, so the answer
                // is no.
                for (const CodePointRange& range : set)
                    if (c <= range.last)
                        return c >= range.first;
                return false;
            }
            // Finds the first range whose last value is not below c. If low ends at the count, c
            // lies beyond every range.
            uint64_t low = 0;
            uint64_t high = set.Count();
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                if (set[middle].last < c)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low < set.Count() && set[low].first <= c;
        }
    }

    // The program and the text are used through a reference and a pointer, so both must stay alive
    // while the matcher is in use. A budget of 0 means no limit.
    RegExpMatcher::RegExpMatcher(const RegExpProgram& program, Runtime* runtime, const char16_t* units, int32_t length,
                                 uint64_t budget)
        : m_program(program), m_runtime(runtime), m_units(units), m_length(length),
          m_unicode(program.flags.UnicodeMode()), m_budget(budget)
    {
        // Two slots for each group and two more for the whole match. Widening before the
        // multiplication keeps the size from wrapping at 32 bits.
        m_slots.Resize(2 * (uint64_t(program.captureCount) + 1));
        m_registers.Resize(program.registerCount);
    }

    void RegExpMatcher::StepChecks()
    {
        m_step = 0;
        // The address of a local variable shows how deep the native stack is. It grows towards
        // lower addresses, so a value below the limit means it is nearly used up.
        const char marker = 0;
        if (reinterpret_cast<uintptr_t>(&marker) < m_runtime->StackLimit())
            m_runtime->ThrowStackOverflow();
        m_runtime->CountInterruptCheck();
        // Steps are added up a block at a time, so a budget takes effect at the first check that
        // reaches it, not at the exact step.
        m_total += StepsPerCheck;
        if (m_budget != 0 && m_total >= m_budget)
            throw GaveUp();
    }

    // Push, SetSlot and SetRegister run on most steps and are called only from this file: inlined, as
    // MatchElement is.
    [[gnu::always_inline]] inline void RegExpMatcher::Push(uint8_t kind, int32_t a, int32_t b, int32_t c, uint8_t flag)
    {
        // Caps the memory one match can use for backtracking; passing the cap is reported like a
        // stack overflow.
        if (m_stack.Count() >= MaxBacktrackEntries)
            m_runtime->ThrowStackOverflow();
        m_stack.Push(BacktrackEntry{kind, flag, a, b, c});
        // Keeps m_choices equal to the number of entries that are not undo records, lookaround
        // markers included. Code that removes such an entry must count it down again.
        if (kind != CaptureUndo && kind != RegisterUndo)
            ++m_choices;
    }

    [[gnu::always_inline]] inline void RegExpMatcher::SetSlot(uint32_t slot, int32_t value)
    {
        // Writing the same value needs no record, which saves stack entries in loops.
        if (m_slots[slot] == value)
            return;
        // With no choice on the stack nothing can return to an earlier state, so the old value is
        // not needed. Otherwise it must be logged before it is overwritten.
        if (m_choices > 0)
            Push(CaptureUndo, static_cast<int32_t>(slot), 0, m_slots[slot]);
        m_slots[slot] = value;
    }

    [[gnu::always_inline]] inline void RegExpMatcher::SetRegister(uint32_t index, int32_t value)
    {
        // Follows the same rule as SetSlot, with its own kind of record so that Backtrack knows
        // which array to restore.
        if (m_registers[index] == value)
            return;
        if (m_choices > 0)
            Push(RegisterUndo, static_cast<int32_t>(index), 0, m_registers[index]);
        m_registers[index] = value;
    }

    bool RegExpMatcher::IsWordAt(int32_t index, bool extra) const noexcept
    {
        // Positions outside the text count as no word character. Callers rely on this to ask about
        // index -1 and the index just past the end.
        if (index < 0 || index >= m_length)
            return false;
        const char16_t c = m_units[index];
        // U+017F and U+212A fold to s and k, so they are word characters when case is ignored in
        // unicode mode.
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
               (extra && (c == 0x017F || c == 0x212A));
    }

    // Inlined into the loops of this file, the only callers: every character of every try passes here.
    [[gnu::always_inline]] inline bool RegExpMatcher::MatchElement(const RegExpInstruction& instruction,
                                                                  RegExpOpcode opcode, uint32_t operand,
                                                                  int32_t& pos) const
    {
        // Reads one character next to pos and moves pos past it only if it matches; on failure pos
        // is unchanged.
        uint32_t c;
        int32_t next;
        if (instruction.backward == 0)
        {
            if (pos >= m_length)
                return false;
            c = m_units[pos];
            next = pos + 1;
            if (m_unicode && IsMatcherHighSurrogate(c) && next < m_length && IsMatcherLowSurrogate(m_units[next]))
            {
                // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // A surrogate without its partner is read as a character of its own.
                c = 0x10000 + ((c - 0xD800) << 10) + (m_units[next] - 0xDC00u);
                next = pos + 2;
            }
        }
        else
        {
            if (pos < 1)
                return false;
            c = m_units[pos - 1];
            next = pos - 1;
            // Reading leftwards meets the low half first, so the pair is recognised by looking one
            // unit further back.
            if (m_unicode && IsMatcherLowSurrogate(c) && pos >= 2 && IsMatcherHighSurrogate(m_units[pos - 2]))
            {
                c = 0x10000 + ((m_units[pos - 2] - 0xD800u) << 10) + (c - 0xDC00);
                next = pos - 2;
            }
        }
        bool matched;
        switch (opcode)
        {
        case RegExpOpcode::Character:
            matched = c == operand;
            break;
        case RegExpOpcode::Class:
            matched = RegExpClassContains(m_program.classes[operand], c);
            break;
        case RegExpOpcode::AnyButLineTerminator:
            matched = !IsMatcherLineTerminator(c);
            break;
        // Only AnyCharacter is left, and it accepts whatever was read.
        default:
            matched = true;
            break;
        }
        if (matched)
            pos = next;
        return matched;
    }

    bool RegExpMatcher::MatchBackreference(const RegExpInstruction& instruction, int32_t& pos)
    {
        int32_t start = -1;
        int32_t end = -1;
        // Takes the first listed group with both ends set. A group still being matched has only
        // one, so in (a\1) the reference counts as unset.
        for (uint32_t i = 0; i < instruction.b; ++i)
        {
            const uint32_t group = m_program.backReferenceGroups[instruction.a + i];
            const int32_t s = m_slots.Data()[2 * uint64_t(group)];
            const int32_t e = m_slots.Data()[2 * uint64_t(group) + 1];
            if (s >= 0 && e >= 0)
            {
                start = s;
                end = e;
                break;
            }
        }
        // A group that took no part matches the empty string.
        if (start < 0)
            return true;
        const bool backward = instruction.backward != 0;
        if (instruction.flag == 0)
        {
            const int32_t length = end - start;
            // In a lookbehind the copy must end at pos, so the comparison starts one capture
            // length earlier and still runs forward.
            const int32_t from = backward ? pos - length : pos;
            // The sum is made in 64 bits so that it cannot overflow before it is compared with the
            // length.
            if (from < 0 || int64_t(from) + length > m_length)
                return false;
            // A single reference can compare a very long capture, so its length is charged as
            // steps; otherwise the step checks would take it for one cheap instruction.
            ChargeSteps(static_cast<uint32_t>(length));
            for (int32_t i = 0; i < length; ++i)
            {
                if (m_units[from + i] != m_units[start + i])
                    return false;
            }
            pos = backward ? from : pos + length;
            return true;
        }
        // Reads the character at index forward, as a code point in unicode mode.
        const auto readAt = [&](int32_t& index, int32_t limit) -> uint32_t {
            // The limit stops a pair from being joined across the end of the capture or of the
            // text.
            uint32_t c = m_units[index++];
            if (m_unicode && IsMatcherHighSurrogate(c) && index < limit && IsMatcherLowSurrogate(m_units[index]))
                c = 0x10000 + ((c - 0xD800) << 10) + (m_units[index++] - 0xDC00u);
            return c;
        };
        // The capture is read whole to count its characters, then again beside the subject.
        ChargeSteps(static_cast<uint32_t>(end - start));
        // Characters are counted, not units, because in unicode mode one character may take two
        // units.
        int64_t count = 0;
        for (int32_t i = start; i < end; ++count)
            readAt(i, end);
        int32_t from = pos;
        if (backward)
        {
            // Steps back as many characters as the capture holds, taking a surrogate pair as one,
            // to find where the forward comparison has to begin.
            for (int64_t k = 0; k < count; ++k)
            {
                if (from < 1)
                    return false;
                --from;
                if (m_unicode && IsMatcherLowSurrogate(m_units[from]) && from >= 1 &&
                    IsMatcherHighSurrogate(m_units[from - 1]))
                    --from;
            }
        }
        int32_t subject = from;
        int32_t capture = start;
        for (int64_t k = 0; k < count; ++k)
        {
            if (subject >= m_length)
                return false;
            const uint32_t a = readAt(subject, m_length);
            const uint32_t b = readAt(capture, end);
            // Characters that are equal already skip the costlier case mapping.
            if (a != b && CanonicalizeCase(a, m_unicode) != CanonicalizeCase(b, m_unicode))
                return false;
        }
        // A backward reference ends at the left edge of the copy, a forward one at the right.
        pos = backward ? from : subject;
        return true;
    }

    // Unwinds to the newest alternative and sets pc and pos to resume there. False means the stack
    // is empty and the attempt from this start position has failed.
    bool RegExpMatcher::Backtrack(uint32_t& pc, int32_t& pos)
    {
        while (m_stack.Count() > 0)
        {
            BacktrackEntry& entry = m_stack.Top();
            switch (entry.kind)
            {
            case CaptureUndo:
                // Records come off newest first, so the oldest value is restored last: a slot that
                // went from 5 to 8 to 9 returns to 8 and then to 5.
                m_slots[static_cast<uint32_t>(entry.a)] = entry.c;
                m_stack.Pop();
                continue;
            case RegisterUndo:
                m_registers[static_cast<uint32_t>(entry.a)] = entry.c;
                m_stack.Pop();
                continue;
            case Choice:
                // The values are copied out before the pop, because entry refers into the stack.
                pc = static_cast<uint32_t>(entry.a);
                pos = entry.b;
                m_stack.Pop();
                --m_choices;
                return true;
            case GreedyGiveBack:
            {
                // Here b is the current end of the run and c the end of its required part. For a*
                // on "aaa" the entry starts with b = 3 and c = 0, resumes at 2, 1 and 0, and is
                // then dropped.
                if (entry.b == entry.c)
                {
                    m_stack.Pop();
                    --m_choices;
                    continue;
                }
                int32_t b = entry.b;
                if (entry.flag == 0)
                {
                    // In unicode mode a pair is given back whole, so the position does not land
                    // between its halves, and the comparison with c keeps the required part
                    // intact.
                    if (m_unicode && b - 2 >= entry.c && IsMatcherLowSurrogate(m_units[b - 1]) &&
                        IsMatcherHighSurrogate(m_units[b - 2]))
                        b -= 2;
                    else
                        b -= 1;
                }
                else
                {
                    // A backward run grew to the left, so it gives characters back by moving
                    // right.
                    if (m_unicode && b + 2 <= entry.c && IsMatcherHighSurrogate(m_units[b]) &&
                        IsMatcherLowSurrogate(m_units[b + 1]))
                        b += 2;
                    else
                        b += 1;
                }
                // The entry stays on the stack with its new end, so m_choices does not change.
                entry.b = b;
                pc = static_cast<uint32_t>(entry.a);
                pos = b;
                return true;
            }
            case LazyExtension:
            {
                // For a lazy repeat the entry's a is the repeat instruction itself, b the position
                // reached and c the number of elements taken. Each return takes one more element
                // and goes on behind the repeat.
                const RegExpInstruction& repeat = m_program.instructions[static_cast<uint32_t>(entry.a)];
                if (repeat.maximum == RegExpUnbounded || static_cast<uint32_t>(entry.c) < repeat.maximum)
                {
                    int32_t next = entry.b;
                    if (MatchElement(repeat, repeat.elementOpcode, repeat.a, next))
                    {
                        ++entry.c;
                        entry.b = next;
                        pc = static_cast<uint32_t>(entry.a) + 1;
                        pos = next;
                        return true;
                    }
                }
                // Either the maximum is reached or the next character does not fit, so the repeat
                // has nothing more to offer.
                m_stack.Pop();
                --m_choices;
                continue;
            }
            default:
            {
                // A lookaround marker: its body failed.
                const BacktrackEntry marker = entry;
                m_stack.Pop();
                --m_choices;
                // For a negative lookaround a failed body is success: matching goes on after it,
                // at the position where it began. For a positive one the search continues further
                // down the stack.
                if (marker.flag != 0)
                {
                    pc = static_cast<uint32_t>(marker.a);
                    pos = marker.b;
                    return true;
                }
                continue;
            }
            }
        }
        return false;
    }

    // Called when a lookaround's body has matched. On true, pc and pos are set to continue behind
    // it; on false the caller must backtrack.
    bool RegExpMatcher::EndLookaround(uint32_t& pc, int32_t& pos)
    {
        // The newest marker belongs to this lookaround, because nested ones remove theirs when
        // they finish.
        uint64_t markerIndex = m_stack.Count();
        while (markerIndex-- > 0)
        {
            if (m_stack[markerIndex].kind == LookaroundMarker)
                break;
        }
        const BacktrackEntry marker = m_stack[markerIndex];
        if (marker.flag != 0)
        {
            // The body of a negative lookaround matched: undo what it did, then fail.
            while (m_stack.Count() > markerIndex)
            {
                // The loop takes the marker off as well, so the backtracking that follows starts
                // with entries older than the lookaround.
                const BacktrackEntry& entry = m_stack.Top();
                if (entry.kind == CaptureUndo)
                    m_slots[static_cast<uint32_t>(entry.a)] = entry.c;
                else if (entry.kind == RegisterUndo)
                    m_registers[static_cast<uint32_t>(entry.a)] = entry.c;
                else
                    --m_choices;
                m_stack.Pop();
            }
            return false;
        }
        // A positive lookaround is never re-entered: drop its choices, keep its undo records.
        uint64_t write = markerIndex;
        // Undo records are moved down in their original order. Captures set inside the body stay
        // in force, but an older choice must still be able to take them back.
        for (uint64_t read = markerIndex + 1; read < m_stack.Count(); ++read)
        {
            const BacktrackEntry entry = m_stack[read];
            if (entry.kind == CaptureUndo || entry.kind == RegisterUndo)
                m_stack[write++] = entry;
            else
                --m_choices;
        }
        // Accounts for the marker, which the loop skipped and Truncate removes.
        --m_choices;
        m_stack.Truncate(write);
        pc = static_cast<uint32_t>(marker.a);
        // The body may have moved far ahead or back; a lookaround consumes nothing, so the
        // position returns to where it began.
        pos = marker.b;
        return true;
    }

    // Tries a match at this one start position. On success out receives every slot, so it needs
    // room for two values per group and two for the whole match; on failure it is not written.
    bool RegExpMatcher::Run(int32_t start, int32_t* out)
    {
        // The value -1 marks a slot as unset, which back-references and the caller can tell from
        // every real position.
        for (uint64_t i = 0; i < m_slots.Count(); ++i)
            m_slots[i] = -1;
        for (uint64_t i = 0; i < m_registers.Count(); ++i)
            m_registers[i] = 0;
        m_stack.Truncate(0);
        m_choices = 0;
        uint32_t pc = 0;
        int32_t pos = start;
        const RegExpInstruction* instructions = m_program.instructions.Data();
        for (;;)
        {
            Step();
            const RegExpInstruction& instruction = instructions[pc];
            // On failure pc may already have moved on; that does not matter, since Backtrack
            // replaces both pc and pos.
            bool ok = true;
            switch (instruction.opcode)
            {
            case RegExpOpcode::Character:
            case RegExpOpcode::Class:
            case RegExpOpcode::AnyButLineTerminator:
            case RegExpOpcode::AnyCharacter:
                ok = MatchElement(instruction, instruction.opcode, instruction.a, pos);
                ++pc;
                break;
            case RegExpOpcode::StartAssertion:
                // Testing for position 0 first keeps the look at the unit before pos inside the
                // text.
                ok = pos == 0 || (instruction.flag != 0 && IsMatcherLineTerminator(m_units[pos - 1]));
                ++pc;
                break;
            case RegExpOpcode::EndAssertion:
                // The end is tested first for the same reason: there is no unit at m_length to
                // look at.
                ok = pos == m_length || (instruction.flag != 0 && IsMatcherLineTerminator(m_units[pos]));
                ++pc;
                break;
            case RegExpOpcode::WordBoundary:
            {
                const bool extra = instruction.a != 0;
                // A boundary lies where exactly one side is a word character. The flag says
                // whether a boundary is wanted or its absence.
                const bool boundary = IsWordAt(pos - 1, extra) != IsWordAt(pos, extra);
                ok = boundary == (instruction.flag != 0);
                ++pc;
                break;
            }
            case RegExpOpcode::SavePosition:
                SetSlot(instruction.a, pos);
                ++pc;
                break;
            case RegExpOpcode::ResetCaptures:
                // Clearing goes through SetSlot, so giving up this iteration brings back the
                // captures of the one before.
                for (uint32_t slot = instruction.a; slot < instruction.b; ++slot)
                    SetSlot(slot, -1);
                ++pc;
                break;
            case RegExpOpcode::Fork:
                Push(Choice, static_cast<int32_t>(instruction.target), pos, 0);
                ++pc;
                break;
            case RegExpOpcode::Jump:
                pc = instruction.target;
                break;
            case RegExpOpcode::BackReference:
                ok = MatchBackreference(instruction, pos);
                ++pc;
                break;
            case RegExpOpcode::LoopStart:
                SetRegister(instruction.a, 0);
                ++pc;
                break;
            case RegExpOpcode::LoopHead:
            {
                const uint32_t n = static_cast<uint32_t>(m_registers[instruction.a]);
                // Below the minimum another iteration is compulsory, so no choice is recorded.
                if (n < instruction.minimum)
                    ++pc;
                else if (instruction.maximum == RegExpUnbounded || n < instruction.maximum)
                {
                    // A greedy loop enters the body and keeps the exit for later; a lazy loop
                    // leaves at once and keeps the body for later.
                    if (instruction.flag != 0)
                    {
                        Push(Choice, static_cast<int32_t>(instruction.target), pos, 0);
                        ++pc;
                    }
                    else
                    {
                        Push(Choice, static_cast<int32_t>(pc + 1), pos, 0);
                        pc = instruction.target;
                    }
                }
                else
                    pc = instruction.target;
                break;
            }
            case RegExpOpcode::LoopBodyStart:
                SetRegister(instruction.a, pos);
                ++pc;
                break;
            case RegExpOpcode::LoopTail:
            {
                // This is the count before the iteration that has just ended.
                const uint32_t n = static_cast<uint32_t>(m_registers[instruction.a]);
                // An iteration beyond the minimum that consumed nothing ends the loop's tries.
                if (n >= instruction.minimum && pos == m_registers[instruction.b])
                {
                    // For (?:a*)* on "b", the body matches nothing and the tail fails.
                    // Backtracking then takes the exit that the head recorded, so the loop ends
                    // instead of repeating forever.
                    ok = false;
                    break;
                }
                // Without an upper limit the count stops at the minimum, since more iterations
                // change no decision. This avoids overflow and an undo record for each round.
                if (!(instruction.maximum == RegExpUnbounded && n >= instruction.minimum))
                    SetRegister(instruction.a, static_cast<int32_t>(n + 1));
                pc = instruction.target;
                break;
            }
            case RegExpOpcode::SingleElementRepeat:
            {
                // Works on a copy so that pos is set only after the required repetitions have
                // matched.
                int32_t p = pos;
                for (uint32_t i = 0; i < instruction.minimum && ok; ++i)
                    ok = MatchElement(instruction, instruction.elementOpcode, instruction.a, p);
                if (!ok)
                    break;
                if (instruction.flag != 0)
                {
                    const int32_t afterMinimum = p;
                    uint64_t count = instruction.minimum;
                    while ((instruction.maximum == RegExpUnbounded || count < instruction.maximum) &&
                           MatchElement(instruction, instruction.elementOpcode, instruction.a, p))
                        ++count;
                    // An entry is pushed only if the run went beyond the minimum. For a{2,} on
                    // "aaaa" it holds 4 and 2, so later tries resume at 3 and then at 2.
                    if (p != afterMinimum)
                        Push(GreedyGiveBack, static_cast<int32_t>(pc + 1), p, afterMinimum, instruction.backward);
                }
                else if (instruction.maximum == RegExpUnbounded || instruction.minimum < instruction.maximum)
                    Push(LazyExtension, static_cast<int32_t>(pc), p, static_cast<int32_t>(instruction.minimum));
                // A greedy repeat goes on from the furthest position, a lazy one from the end of
                // its required part.
                pos = p;
                ++pc;
                break;
            }
            case RegExpOpcode::LookaroundStart:
                // The marker stores where to continue, the position to return to and whether the
                // lookaround is negative.
                Push(LookaroundMarker, static_cast<int32_t>(instruction.target), pos, 0, instruction.flag);
                ++pc;
                break;
            case RegExpOpcode::LookaroundEnd:
                ok = EndLookaround(pc, pos);
                break;
            // Accept is the only opcode left: the match is complete and the slots are handed to
            // the caller.
            default:
                for (uint64_t i = 0; i < m_slots.Count(); ++i)
                    out[i] = m_slots[i];
                return true;
            }
            if (!ok && !Backtrack(pc, pos))
                return false;
        }
    }

    bool RegExpProgram::MayStartWith(char16_t unit) const noexcept
    {
        if (unit < 256)
            return (firstLatin1[unit >> 5] >> (unit & 31)) & 1;
        return !firstWide.IsEmpty() && RegExpClassContains(firstWide, unit);
    }

    // The second filter at the unit after p (the first unit passed).
    inline bool RegExpProgram::MayFollowAt(const char16_t* p, const char16_t* end) const noexcept
    {
        if (!hasSecondUnits)
            return true;
        // A second filter means every match reads at least two units, so a start at the last unit
        // cannot succeed.
        if (p + 1 == end)
            return false;
        const char16_t next = p[1];
        if (next < 256)
            return (secondLatin1[next >> 5] >> (next & 31)) & 1;
        return !secondWide.IsEmpty() && RegExpClassContains(secondWide, next);
    }

    bool RegExpProgram::MayStartAt(const char16_t* p, const char16_t* end) const noexcept
    {
        return MayStartWith(*p) && MayFollowAt(p, end);
    }

    // Returns the first index from at onwards that passes the filters, or end if there is none. It
    // is meaningful only when hasFirstUnits is set.
    int32_t RegExpProgram::SkipToPossibleStart(const char16_t* units, int32_t at, int32_t end, bool unicode) const noexcept
    {
        const char16_t* p = units + at;
        const char16_t* const stop = units + end;
        for (;;)
        {
            // Units below 256 are never surrogates: one at a time in either mode.
            while (p != stop && *p < 256 && ((firstLatin1[*p >> 5] >> (*p & 31)) & 1) == 0)
                ++p;
            if (p == stop)
                return end;
            if ((*p < 256 || (!firstWide.IsEmpty() && RegExpClassContains(firstWide, *p))) && MayFollowAt(p, stop))
                return static_cast<int32_t>(p - units);
            // Reached when either filter rejects the position. In unicode mode a pair is skipped
            // whole, so the search does not stop at its second half.
            if (unicode && *p >= 0xD800 && *p <= 0xDBFF && p + 1 != stop && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
                p += 2;
            else
                ++p;
        }
    }

    // Captures are written only when the result is true. False with gaveUp set means the budget
    // ran out, so nothing is known about whether a match exists.
    bool RegExpProgram::Match(Runtime* runtime, const PrimitiveString& subject, uint32_t start, int32_t* captures,
                              bool sticky, uint64_t budget, bool& gaveUp) const
    {
        gaveUp = false;
        const char16_t* units = subject.Data();
        const uint64_t length = subject.Length();
        // Positions are signed 32-bit; no string the language builds comes near that.
        if (length > uint64_t(INT32_MAX) - 2 || start > length)
            return false;
        const int32_t end = static_cast<int32_t>(length);
        int32_t at = static_cast<int32_t>(start);
        const bool unicode = flags.UnicodeMode();
        // In unicode mode a start between the halves of a pair moves back to its first unit: with
        // one pair as the whole text, start 1 becomes 0.
        if (unicode && at > 0 && at < end && units[at] >= 0xDC00 && units[at] <= 0xDFFF && units[at - 1] >= 0xD800 &&
            units[at - 1] <= 0xDBFF)
            --at;
        RegExpMatcher matcher(*this, runtime, units, end, budget);
        try
        {
            // The end itself is a valid start, because a pattern such as a* can match the empty
            // string there.
            while (at <= end)
            {
                if (hasFirstUnits)
                {
                    // Every match reads a character first: positions whose unit
                    // cannot begin one (and the end) are passed over unrun.
                    if (sticky)
                    {
                        // A sticky match may begin only at the given position, so a filter that
                        // rejects it settles the answer.
                        if (at == end || !MayStartAt(units + at, units + end))
                            return false;
                    }
                    else
                    {
                        at = SkipToPossibleStart(units, at, end, unicode);
                        if (at == end)
                            return false;
                    }
                }
                if (matcher.Run(at, captures))
                    return true;
                if (sticky)
                    return false;
                // Advances by one character, not one unit, so in unicode mode no attempt begins
                // inside a pair.
                if (unicode && at + 1 < end && units[at] >= 0xD800 && units[at] <= 0xDBFF && units[at + 1] >= 0xDC00 &&
                    units[at + 1] <= 0xDFFF)
                    at += 2;
                else
                    at += 1;
            }
        }
        catch (const RegExpMatcher::GaveUp&)
        {
            // Only running out of budget is turned into a result here; errors thrown by the
            // runtime pass on to the caller.
            gaveUp = true;
        }
        return false;
    }
}
