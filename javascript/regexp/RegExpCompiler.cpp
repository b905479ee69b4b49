/*
 * Turns a regular expression pattern into a flat list of instructions for a backtracking matcher,
 * and caches the results. CompileRegExp has the parser build a node tree, which the emitter walks
 * recursively, appending instructions and patching forward targets once the code they skip has
 * been written. Instructions refer to classes, capture slots, loop registers and each other by
 * index, and all of that lives in one RegExpProgram. Only when the final Accept is in place does
 * ComputeFirstUnits walk the finished instructions to derive filters for the first two code units
 * of a match.
 */
#include "javascript/regexp/PatternParser.h"
#include "javascript/regexp/RegExpProgram.h"

namespace javascript
{
    namespace
    {
        // Holds references only, so the parser and the program must outlive the emitter. Positions
        // in the program are kept as indices, not pointers, because appending may move the
        // instruction array.
        class RegExpEmitter
        {
        public:
            RegExpEmitter(const PatternParser& parser, RegExpProgram& program) noexcept
                : m_parser(parser), m_program(program)
            {
            }

            // Appends the code for one node and its children. The code falls through to whatever
            // is emitted next, which is what lets nodes be strung together. With backward set, as
            // in a lookbehind, elements read to the left.
            void EmitNode(uint32_t index, bool backward);

        private:
            // The returned index lets a caller fill in the target later, when the place to jump to
            // is known.
            uint32_t Emit(const RegExpInstruction& instruction)
            {
                m_program.instructions.PushBack(instruction);
                return static_cast<uint32_t>(m_program.instructions.Count() - 1);
            }
            // The index the next emitted instruction will get, used as the target for "just after
            // everything so far".
            uint32_t Next() const noexcept { return static_cast<uint32_t>(m_program.instructions.Count()); }
            RegExpInstruction MakeElementInstruction(const PatternNode& node, bool backward);
            void EmitQuantifier(const PatternNode& node, bool backward);
            // Takes over the set and returns its index, which becomes operand a of the
            // instruction. Equal sets are not merged: each call adds an entry.
            uint32_t AddClass(CodePointSet&& set)
            {
                m_program.classes.PushBack(std::move(set));
                return static_cast<uint32_t>(m_program.classes.Count() - 1);
            }

            const PatternParser& m_parser;
            RegExpProgram& m_program;
        };

        RegExpInstruction MakeRegExpInstruction(RegExpOpcode opcode, bool backward = false) noexcept
        {
            RegExpInstruction instruction;
            instruction.opcode = opcode;
            instruction.backward = backward ? 1 : 0;
            return instruction;
        }

        // These kinds become one instruction that reads exactly one character, so EmitQuantifier
        // can repeat them without a general loop.
        bool IsRegExpElementNode(PatternNodeKind kind) noexcept
        {
            return kind == PatternNodeKind::Character || kind == PatternNodeKind::Class || kind == PatternNodeKind::Dot;
        }

        // Recursion follows the nesting of the pattern. The direction is handed down unchanged
        // except at a lookaround, which sets its own.
        void RegExpEmitter::EmitNode(uint32_t index, bool backward)
        {
            const PatternNode& node = m_parser.Node(index);
            switch (node.kind)
            {
            // Emitting nothing is enough: in a| the second alternative is empty, and its path
            // simply continues after the disjunction.
            case PatternNodeKind::Empty:
                return;
            case PatternNodeKind::Sequence:
            {
                const PatternList list = m_parser.List(node);
                if (backward)
                {
                    // Reading leftwards meets the last item first, so (?<=ab) emits b before a.
                    // The test runs before the decrement, so the unsigned index does not wrap
                    // inside the body and an empty list emits nothing.
                    for (uint64_t i = list.Count(); i-- > 0;)
                        EmitNode(list[i], true);
                }
                else
                {
                    for (uint32_t child : list)
                        EmitNode(child, false);
                }
                return;
            }
            case PatternNodeKind::Disjunction:
            {
                // Collects the jumps that leave each alternative but the last. For a|b|c, counting
                // from the first fork: 0 Fork to 3, 1 a, 2 Jump to 7, 3 Fork to 6, 4 b, 5 Jump to
                // 7, 6 c.
                core::Array<uint32_t> jumps;
                const PatternList list = m_parser.List(node);
                for (uint64_t i = 0; i < list.Count(); ++i)
                {
                    // The last alternative needs no fork, since nothing is left to try here if it
                    // fails, and no jump, since it already ends where the others jump to.
                    if (i + 1 == list.Count())
                    {
                        EmitNode(list[i], backward);
                        break;
                    }
                    // The matcher records the fork's target as a choice and runs on into the
                    // alternative that follows, so alternatives are tried from left to right.
                    const uint32_t fork = Emit(MakeRegExpInstruction(RegExpOpcode::Fork));
                    EmitNode(list[i], backward);
                    jumps.PushBack(Emit(MakeRegExpInstruction(RegExpOpcode::Jump)));
                    // The fork is looked up again by index because emitting the alternative may
                    // have moved the array.
                    m_program.instructions[fork].target = Next();
                }
                for (uint32_t jump : jumps)
                    m_program.instructions[jump].target = Next();
                return;
            }
            case PatternNodeKind::Character:
            case PatternNodeKind::Class:
            case PatternNodeKind::Dot:
                Emit(MakeElementInstruction(node, backward));
                return;
            case PatternNodeKind::StartAssertion:
            case PatternNodeKind::EndAssertion:
            {
                // Assertions carry no direction even inside a lookbehind: they look at the units
                // around the position and do not move it.
                RegExpInstruction instruction = MakeRegExpInstruction(
                    node.kind == PatternNodeKind::StartAssertion ? RegExpOpcode::StartAssertion : RegExpOpcode::EndAssertion);
                instruction.flag = node.multiline ? 1 : 0;
                Emit(instruction);
                return;
            }
            case PatternNodeKind::WordBoundary:
            {
                RegExpInstruction instruction = MakeRegExpInstruction(RegExpOpcode::WordBoundary);
                instruction.flag = node.boundary ? 1 : 0;
                // Tells the matcher to count U+017F and U+212A as word characters too, which
                // applies only when unicode mode and ignoring case come together.
                instruction.a = m_parser.UnicodeMode() && node.ignoreCase ? 1 : 0;
                Emit(instruction);
                return;
            }
            case PatternNodeKind::Group:
            {
                // Capture number 0 marks a group that saves nothing. The number is free for this
                // because slots 0 and 1 belong to the whole match.
                if (node.capture == 0)
                {
                    EmitNode(node.child, backward);
                    return;
                }
                // Inside lookbehind the end of a group is reached first.
                RegExpInstruction save = MakeRegExpInstruction(RegExpOpcode::SavePosition);
                // Group n starts in slot 2n and ends in slot 2n + 1. For group 1, forward code
                // writes slot 2 and then 3, backward code 3 and then 2, so the start is the
                // smaller position either way.
                save.a = 2 * node.capture + (backward ? 1 : 0);
                Emit(save);
                EmitNode(node.child, backward);
                save.a = 2 * node.capture + (backward ? 0 : 1);
                Emit(save);
                return;
            }
            case PatternNodeKind::Lookaround:
            {
                RegExpInstruction start = MakeRegExpInstruction(RegExpOpcode::LookaroundStart);
                start.flag = node.negated ? 1 : 0;
                const uint32_t startIndex = Emit(start);
                // The body's direction comes from the lookaround itself, not from its
                // surroundings: a lookahead inside a lookbehind still reads forward.
                EmitNode(node.child, node.behind);
                Emit(MakeRegExpInstruction(RegExpOpcode::LookaroundEnd));
                // The target lies behind LookaroundEnd. The matcher continues there once the
                // assertion holds, and the filter walk uses it to step over the body.
                m_program.instructions[startIndex].target = Next();
                return;
            }
            case PatternNodeKind::BackReference:
            {
                RegExpInstruction instruction = MakeRegExpInstruction(RegExpOpcode::BackReference, backward);
                instruction.flag = node.ignoreCase ? 1 : 0;
                // One reference may list several groups. Operands a and b give the first index and
                // the number of its entries in the shared table, and the matcher takes the first
                // listed group that has both ends set.
                instruction.a = static_cast<uint32_t>(m_program.backReferenceGroups.Count());
                const PatternList captures = m_parser.List(node);
                for (uint32_t capture : captures)
                    m_program.backReferenceGroups.PushBack(capture);
                instruction.b = captures.Count();
                Emit(instruction);
                return;
            }
            case PatternNodeKind::Quantifier:
                EmitQuantifier(node, backward);
                return;
            }
        }

        // Returns the instruction instead of emitting it, so that EmitQuantifier can take over its
        // opcode and operand. It may add a class to the program, so each call should serve one
        // emitted instruction.
        RegExpInstruction RegExpEmitter::MakeElementInstruction(const PatternNode& node, bool backward)
        {
            const bool unicode = m_parser.UnicodeMode();
            if (node.kind == PatternNodeKind::Dot)
                return MakeRegExpInstruction(node.dotAll ? RegExpOpcode::AnyCharacter : RegExpOpcode::AnyButLineTerminator,
                                             backward);
            RegExpInstruction instruction = MakeRegExpInstruction(RegExpOpcode::Class, backward);
            CodePointSet set;
            if (node.kind == PatternNodeKind::Character)
            {
                // A character starts as a one-element set so that ignoring case can widen it. If
                // the set still holds a single code point, as for a digit, the cheaper direct
                // comparison is used instead of a class.
                set.PushBack(CodePointRange{node.codePoint, node.codePoint});
                if (node.ignoreCase)
                    CloseOverCase(set, unicode);
                if (set.Count() == 1 && set[0].first == set[0].last)
                {
                    instruction.opcode = RegExpOpcode::Character;
                    instruction.a = node.codePoint;
                    return instruction;
                }
                // The matcher's class lookup relies on ranges that are sorted and do not overlap.
                Normalize(set);
            }
            else
            {
                set = m_parser.Ranges(node);
                Normalize(set);
                if (node.ignoreCase)
                    CloseOverCase(set, unicode);
                // The complement has to come after closing over case. For [^a] ignoring case,
                // complementing first would put A in the set, and closing over case would then
                // bring a back. The upper bound is the largest value one read can give: a code
                // point in unicode mode, otherwise a single unit.
                if (node.negated)
                    set = Complement(set, unicode ? 0x10FFFF : 0xFFFF);
            }
            instruction.a = AddClass(std::move(set));
            return instruction;
        }

        void RegExpEmitter::EmitQuantifier(const PatternNode& node, bool backward)
        {
            // With a maximum of zero, as in (a){0}, the body is not emitted at all, so nothing in
            // it can run or save a capture.
            if (node.maximum == 0)
                return;
            if (node.minimum == 1 && node.maximum == 1)
            {
                EmitNode(node.child, backward);
                return;
            }
            const PatternNode& child = m_parser.Node(node.child);
            // A repeated single element needs no registers or capture resets, because it contains
            // no group and each repetition consumes at least one unit. The matcher also backs out
            // of a greedy run with one stack entry instead of one for each repetition.
            if (IsRegExpElementNode(child.kind))
            {
                const RegExpInstruction element = MakeElementInstruction(child, backward);
                RegExpInstruction repeat = MakeRegExpInstruction(RegExpOpcode::SingleElementRepeat, backward);
                repeat.elementOpcode = element.opcode;
                repeat.a = element.a;
                repeat.minimum = node.minimum;
                repeat.maximum = node.maximum;
                repeat.flag = node.greedy ? 1 : 0;
                Emit(repeat);
                return;
            }
            // Each general loop gets its own pair of registers, one for the iteration count and
            // one for the position where the iteration began, so nested loops do not disturb each
            // other. The final total sizes the matcher's register array.
            const uint32_t countRegister = m_program.registerCount;
            const uint32_t positionRegister = countRegister + 1;
            m_program.registerCount += 2;
            // The layout is LoopStart, LoopHead, LoopBodyStart, an optional ResetCaptures, the
            // body, LoopTail. LoopStart stands outside the cycle, so an inner loop counts from
            // zero again in every iteration of an outer one.
            RegExpInstruction start = MakeRegExpInstruction(RegExpOpcode::LoopStart);
            start.a = countRegister;
            Emit(start);
            RegExpInstruction head = MakeRegExpInstruction(RegExpOpcode::LoopHead);
            head.a = countRegister;
            head.b = positionRegister;
            head.minimum = node.minimum;
            head.maximum = node.maximum;
            head.flag = node.greedy ? 1 : 0;
            const uint32_t headIndex = Emit(head);
            RegExpInstruction bodyStart = MakeRegExpInstruction(RegExpOpcode::LoopBodyStart);
            // The tail compares this saved position with the current one to notice an iteration
            // that consumed nothing.
            bodyStart.a = positionRegister;
            Emit(bodyStart);
            if (node.firstCapture < node.endCapture)
            {
                // Every iteration starts with the captures inside unset.
                RegExpInstruction reset = MakeRegExpInstruction(RegExpOpcode::ResetCaptures);
                // The capture range is half open. For (?:(a)|b)* it is 1 to 2, which clears slots
                // 2 and 3, so on "ab" group 1 ends up unset because the second iteration took b.
                reset.a = 2 * node.firstCapture;
                reset.b = 2 * node.endCapture;
                Emit(reset);
            }
            EmitNode(node.child, backward);
            RegExpInstruction tail = MakeRegExpInstruction(RegExpOpcode::LoopTail);
            tail.a = countRegister;
            tail.b = positionRegister;
            // The tail repeats the limits because it decides on its own whether an empty iteration
            // must stop and whether the count still matters.
            tail.minimum = node.minimum;
            tail.maximum = node.maximum;
            tail.target = headIndex;
            Emit(tail);
            // Leaving the loop means jumping past the tail, a place that is known only now.
            m_program.instructions[headIndex].target = Next();
        }
    }

    namespace
    {
        // Adds the code points one element instruction reads; false for an
        // element that reads almost anything (the dot), where no filter pays.
        bool AddFirstElement(const RegExpProgram& program, RegExpOpcode opcode, uint32_t operand, CodePointSet& first)
        {
            if (opcode == RegExpOpcode::Character)
            {
                // Alternatives often begin alike (a sorted list of words): a character the last
                // entry already holds is not added again. Only neighbours are caught (ab|cd|ae adds
                // a twice); the set is normalized afterwards, so a repeat costs room, not answers.
                if (!first.IsEmpty() && first[first.Count() - 1].first == operand && first[first.Count() - 1].last == operand)
                    return true;
                first.PushBack(CodePointRange{operand, operand});
                return true;
            }
            if (opcode == RegExpOpcode::Class)
            {
                for (const CodePointRange& range : program.classes[operand])
                    first.PushBack(range);
                return true;
            }
            // A false result makes the whole filter be dropped, not just this element: a set that
            // left out what the element reads would reject real matches.
            return false;
        }

        // Walks every path from the given starts up to its next element read:
        // zero-width steps (captures, loop bookkeeping, assertions) are passed
        // through, both sides of every choice are taken and a lookaround's
        // body is stepped over (it reads nothing where it stands). Taking more
        // paths than a match can only widens the set. Anything that may accept
        // or read without an element (accept, back-references, an element read
        // backwards) gives false: no set. The elements reached are listed in
        // reached when given. seen is shared by walks that add to one set.
        bool CollectNextCodePoints(const RegExpProgram& program, core::Array<uint32_t>& pending,
                                   core::Array<uint8_t>& seen, CodePointSet& set, core::Array<uint32_t>* reached)
        {
            const uint64_t count = program.instructions.Count();
            // Marks an instruction when it is queued, so each is visited at most once and the walk
            // ends even though loops jump back.
            const auto follow = [&](uint32_t pc) {
                if (pc < count && seen[pc] == 0)
                {
                    seen[pc] = 1;
                    pending.PushBack(pc);
                }
            };
            while (!pending.IsEmpty())
            {
                const uint32_t pc = pending[pending.Count() - 1];
                pending.RemoveAt(pending.Count() - 1);
                const RegExpInstruction& instruction = program.instructions[pc];
                if (instruction.backward != 0)
                    return false;
                switch (instruction.opcode)
                {
                case RegExpOpcode::Character:
                case RegExpOpcode::Class:
                case RegExpOpcode::AnyButLineTerminator:
                case RegExpOpcode::AnyCharacter:
                    if (!AddFirstElement(program, instruction.opcode, instruction.a, set))
                        return false;
                    if (reached != nullptr)
                        reached->PushBack(pc);
                    break;
                case RegExpOpcode::SingleElementRepeat:
                    if (!AddFirstElement(program, instruction.elementOpcode, instruction.a, set))
                        return false;
                    if (reached != nullptr)
                        reached->PushBack(pc);
                    // An optional repeat may read nothing, so what follows can also supply the
                    // next character: a*b gives both a and b. With a minimum of one or more the
                    // path ends here.
                    if (instruction.minimum == 0)
                        follow(pc + 1);
                    break;
                case RegExpOpcode::StartAssertion:
                case RegExpOpcode::EndAssertion:
                case RegExpOpcode::WordBoundary:
                case RegExpOpcode::SavePosition:
                case RegExpOpcode::ResetCaptures:
                case RegExpOpcode::LoopStart:
                case RegExpOpcode::LoopBodyStart:
                    follow(pc + 1);
                    break;
                case RegExpOpcode::Fork:
                // The exit is followed even when the minimum demands another iteration. For
                // (?:ab)+c this adds c to the first characters, which only lets a few hopeless
                // positions through.
                case RegExpOpcode::LoopHead:
                    follow(pc + 1);
                    follow(instruction.target);
                    break;
                case RegExpOpcode::Jump:
                case RegExpOpcode::LoopTail:
                case RegExpOpcode::LookaroundStart:
                    follow(instruction.target);
                    break;
                // Reaching Accept, as a* does, means a match can end without reading another
                // character, so no unit could be ruled out.
                default:
                    return false;
                }
            }
            return true;
        }

        // Sets a filter's bits from normalised code points: the basic plane
        // as units, the planes above by their high surrogates.
        void FillUnitFilter(const CodePointSet& codePoints, uint32_t (&latin1)[8], CodePointSet& wideUnits)
        {
            // Expects sorted ranges and splits them in two: units below 256 become bits in eight
            // 32-bit words, the rest become ranges of units. The letter a, 0x61, sets bit 1 of
            // word 3.
            CodePointSet wide;
            for (const CodePointRange& range : codePoints)
            {
                const uint32_t basicLast = range.last < 0xFFFF ? range.last : 0xFFFF;
                for (uint32_t c = range.first; c <= basicLast && c < 256; ++c)
                    latin1[c >> 5] |= uint32_t(1) << (c & 31);
                if (basicLast >= 256 && range.first <= 0xFFFF)
                    wide.PushBack(CodePointRange{range.first < 256 ? 256 : range.first, basicLast});
                if (range.last >= 0x10000)
                {
                    // One high surrogate covers 1024 code points, so the filter is coarser than
                    // the set: U+1F600 is entered as 0xD83D, and every pair beginning with that
                    // unit passes. The matcher makes the real decision.
                    const uint32_t from = range.first > 0x10000 ? range.first : 0x10000;
                    wide.PushBack(CodePointRange{0xD800 + ((from - 0x10000) >> 10), 0xD800 + ((range.last - 0x10000) >> 10)});
                }
            }
            // The surrogate ranges may overlap others or fall out of order, so the list must be
            // normalized again before it can be searched.
            Normalize(wide);
            wideUnits = std::move(wide);
        }

        // Runs after all targets are patched. A walk that fails just leaves its flag unset, and
        // the matcher then does without that filter.
        void ComputeFirstUnits(RegExpProgram& program)
        {
            const uint64_t count = program.instructions.Count();
            core::Array<uint8_t> seen;
            seen.Resize(count);
            core::Array<uint32_t> pending;
            core::Array<uint32_t> firstElements;
            CodePointSet first;
            seen[0] = 1;
            pending.PushBack(0);
            if (!CollectNextCodePoints(program, pending, seen, first, &firstElements))
                return;
            // Sorting also puts the largest code point in the last range, which the surrogate
            // check further down depends on.
            Normalize(first);
            FillUnitFilter(first, program.firstLatin1, program.firstWide);
            program.hasFirstUnits = true;

            // The unit after the first: when the first character is one unit
            // (no pair can begin a match) and every way on from each first
            // element reads another character.
            if (program.flags.UnicodeMode() && !first.IsEmpty() && first[first.Count() - 1].last >= 0x10000)
                return;
            CodePointSet second;
            // A fresh set of marks is needed because the second walk may pass instructions the
            // first one visited. The pending list can be reused, as a successful walk leaves it
            // empty.
            core::Array<uint8_t> secondSeen;
            secondSeen.Resize(count);
            for (const uint32_t pc : firstElements)
            {
                const RegExpInstruction& element = program.instructions[pc];
                if (element.opcode == RegExpOpcode::SingleElementRepeat)
                {
                    // A repeat that allows two or more can supply the second character itself: a+b
                    // gives a and b for the second place.
                    if ((element.maximum == RegExpUnbounded || element.maximum >= 2) &&
                        !AddFirstElement(program, element.elementOpcode, element.a, second))
                        return;
                    // Here the second character is certain to be the element again, as in a{2,}b,
                    // so what follows the repeat adds nothing.
                    if (element.minimum >= 2)
                        continue;
                }
                if (secondSeen[pc + 1] == 0)
                {
                    secondSeen[pc + 1] = 1;
                    pending.PushBack(pc + 1);
                }
            }
            if (!CollectNextCodePoints(program, pending, secondSeen, second, nullptr))
                return;
            Normalize(second);
            FillUnitFilter(second, program.secondLatin1, program.secondWide);
            program.hasSecondUnits = true;
        }
    }

    // On a pattern error the result is a null reference and errorText holds the message. Other
    // exceptions pass through, and the adopted reference releases the unfinished program. On
    // success errorText is left alone.
    RegExpProgramRef CompileRegExp(const char16_t* pattern, uint64_t length, const RegExpFlags& flags,
                                   core::TString<core::UTF8>& errorText)
    {
        RegExpProgramRef program = RegExpProgramRef::Adopt(new RegExpProgram());
        try
        {
            PatternParser parser(pattern, length, flags);
            const uint32_t root = parser.Parse(*program.Get());
            RegExpEmitter emitter(parser, *program.Get());
            // About one instruction a node, a fork and a jump an alternative, and the three around
            // them: a long list of alternatives then never doubles its instructions at the end.
            program->instructions.Reserve(parser.NodeCount() + 2 * parser.AlternativeCount() + 3);
            RegExpInstruction save = MakeRegExpInstruction(RegExpOpcode::SavePosition);
            // The pattern's code stands between saves of slots 0 and 1, the bounds of the whole
            // match. Jumps to the end of the pattern land on the second save, so no path skips it.
            save.a = 0;
            program->instructions.PushBack(save);
            emitter.EmitNode(root, false);
            save.a = 1;
            program->instructions.PushBack(save);
            // Being last, Accept guarantees that every other instruction has a successor, which
            // the pc + 1 steps of the filter walk count on.
            program->instructions.PushBack(MakeRegExpInstruction(RegExpOpcode::Accept));
            ComputeFirstUnits(*program.Get());
        }
        catch (const PatternError& error)
        {
            errorText = error.message;
            return RegExpProgramRef();
        }
        return program;
    }

    RegExpProgramRef CompileRegExp(const PrimitiveString& pattern, const RegExpFlags& flags,
                                   core::TString<core::UTF8>& errorText)
    {
        return CompileRegExp(pattern.Data(), pattern.Length(), flags, errorText);
    }

    // Compares pattern and flags by content, one entry after another, and gives a null reference
    // when none fits.
    RegExpProgramRef RegExpCache::Find(PrimitiveString& pattern, PrimitiveString& flags) const noexcept
    {
        for (const Entry& entry : m_entries)
        {
            if (entry.pattern->Equals(pattern) && entry.flags->Equals(flags))
                return entry.program;
        }
        return RegExpProgramRef();
    }

    // Does not look for an existing entry, so callers should try Find first. A duplicate would
    // take up a place without ever being returned while the earlier one remains.
    void RegExpCache::Insert(PrimitiveString* pattern, PrimitiveString* flags, const RegExpProgramRef& program)
    {
        Entry entry{StringRef(pattern), StringRef(flags), program};
        if (m_entries.Count() < Capacity)
        {
            m_entries.PushBack(std::move(entry));
            return;
        }
        // Once full, entries are overwritten in ring order, whether or not they were used lately,
        // since Find records nothing.
        m_entries[m_ring] = std::move(entry);
        m_ring = (m_ring + 1) % Capacity;
    }
}
