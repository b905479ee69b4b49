/*
 * Turns a run of code points into bidirectional embedding levels, and from levels into a visual
 * order, after the Unicode Bidirectional Algorithm (UAX #9). ResolveBidi drives it: it classifies
 * the text, tracks explicit embeddings and isolates on a stack, drops the characters X9 removes,
 * and groups the rest into isolating run sequences. The weak, bracket and neutral passes then run
 * on each sequence in that order, rewriting one shared class array in place, while an untouched
 * copy of the classes stays available for rules that need the original type. VisualOrder works
 * from finished levels, and MirroredCodePoint is a separate lookup.
 */
#include "browser/text/Bidi.h"

#include "browser/text/BidiClassTable.h"
#include "browser/text/TextLayoutTables.h"

#include <algorithm>

namespace browser::text
{
    namespace
    {
        // The numbers matter. LookupBidiClass results are compared with them directly, and the
        // range tests rely on LRE to PDF and LRI to PDI being contiguous. L is 0 and R is 1, so
        // the low bit of a level is also the class of its direction; the sos, eos and embedding
        // code compares the two without converting.
        enum : uint8_t
        {
            kBcL = 0,
            kBcR = 1,
            kBcAL = 2,
            kBcEN = 3,
            kBcES = 4,
            kBcET = 5,
            kBcAN = 6,
            kBcCS = 7,
            kBcNSM = 8,
            kBcBN = 9,
            kBcB = 10,
            kBcS = 11,
            kBcWS = 12,
            kBcON = 13,
            kBcLRE = 14,
            kBcLRO = 15,
            kBcRLE = 16,
            kBcRLO = 17,
            kBcPDF = 18,
            kBcLRI = 19,
            kBcRLI = 20,
            kBcFSI = 21,
            kBcPDI = 22,
        };

        // Highest level an explicit embedding or isolate may open. Implicit resolution can still
        // add to it: 125 becomes 126, and 124 plus 2 is 126, so levels fit in uint8_t and stay
        // clear of the 255 marker.
        constexpr uint8_t kBidiMaxDepth = 125;
        constexpr uint64_t kBidiMaxOpenBrackets = 63;
        // Marks an absent index or sequence number; 0 can't serve, as it is a valid value of both.
        constexpr uint64_t kBidiNone = UINT64_MAX;

        bool IsIsolateInitiator(uint8_t c) noexcept
        {
            return c == kBcLRI || c == kBcRLI || c == kBcFSI;
        }

        // Left out of resolution by X9.
        bool IsRemovedByX9(uint8_t c) noexcept
        {
            return c == kBcBN || (c >= kBcLRE && c <= kBcPDF);
        }

        // L for L, R for R, AL, EN and AN, kBidiNone-like 255 for the rest (neutrals and weak).
        uint8_t StrongDirectionForNeutrals(uint8_t c) noexcept
        {
            if (c == kBcL)
                return kBcL;
            if (c == kBcR || c == kBcAL || c == kBcEN || c == kBcAN)
                return kBcR;
            return 255;
        }

        // The set that ResolveNeutralTypes replaces. Isolate initiators and PDI belong to it
        // because, seen from the text around them, an isolate acts as one neutral object.
        bool IsNeutralOrIsolate(uint8_t c) noexcept
        {
            return c == kBcB || c == kBcS || c == kBcWS || c == kBcON || (c >= kBcLRI && c <= kBcPDI);
        }

        // P2 and P3: the first strong class outside isolates gives 0 or 1; 255 when there is none.
        uint8_t FirstStrongLevel(const uint8_t* classes, uint64_t begin, uint64_t end) noexcept
        {
            // Counts open isolates, so strong characters inside them are skipped. A PDI with
            // nothing open is ignored, and an initiator without a PDI hides the rest of the range.
            uint64_t depth = 0;
            for (uint64_t i = begin; i < end; ++i)
            {
                const uint8_t c = classes[i];
                if (IsIsolateInitiator(c))
                    ++depth;
                else if (c == kBcPDI)
                {
                    if (depth > 0)
                        --depth;
                }
                else if (depth == 0 && c == kBcL)
                    return 0;
                else if (depth == 0 && (c == kBcR || c == kBcAL))
                    return 1;
            }
            return 255;
        }

        // U+2329 and U+232A are canonically equivalent to U+3008 and U+3009. Folding both the
        // opening and the closing side lets U+2329 pair with U+3009.
        uint32_t CanonicalBracket(uint32_t c) noexcept
        {
            return c == 0x2329 ? 0x3008 : c == 0x232A ? 0x3009 : c;
        }

        // The closing partner of an opening bracket, or 0.
        uint32_t ClosingBracketOf(uint32_t c) noexcept
        {
            const tables::CasePair* begin = tables::BracketPairs;
            const tables::CasePair* end = begin + tables::BracketPairsCount;
            // The binary search needs BracketPairs sorted by codePoint, the opening bracket.
            const tables::CasePair* row = std::lower_bound(
                begin, end, c, [](const tables::CasePair& pair, uint32_t value) { return pair.codePoint < value; });
            return row != end && row->codePoint == c ? row->mapped : 0;
        }

        // Scans the whole table, since it is ordered by opening bracket and not by mapped.
        bool IsClosingBracket(uint32_t c) noexcept
        {
            for (uint32_t i = 0; i < tables::BracketPairsCount; ++i)
                if (tables::BracketPairs[i].mapped == c)
                    return true;
            return false;
        }

        // Both fields count places in sequence.indices, not text offsets, so pair.opening + 1 is
        // the next character of the sequence even when an isolate lies between them in the text.
        struct BracketPairPositions
        {
            uint64_t opening; // positions within the sequence
            uint64_t closing;
        };

        // BD16 over one isolating run sequence; pairs sorted by opening position.
        core::Array<BracketPairPositions> FindBracketPairs(const IsolatingRunSequence& sequence,
                                                           const uint32_t* codePoints, const uint8_t* classes)
        {
            // An opening bracket still waiting for its partner. It stores the canonical closing
            // bracket it expects, so a match is a plain comparison.
            struct Open
            {
                uint32_t closing;
                uint64_t position;
            };
            core::Array<BracketPairPositions> pairs;
            Open stack[kBidiMaxOpenBrackets];
            uint64_t depth = 0;
            for (uint64_t p = 0; p < sequence.indices.Count(); ++p)
            {
                const uint64_t i = sequence.indices[p];
                // Only brackets still neutral after the weak pass take part. One that a
                // directional override turned into L or R is ordinary strong text by now.
                if (classes[i] != kBcON)
                    continue;
                const uint32_t c = CanonicalBracket(codePoints[i]);
                if (const uint32_t closing = ClosingBracketOf(c))
                {
                    if (depth == kBidiMaxOpenBrackets)
                        break; // the stack overflowed: no further pairs in this sequence
                    stack[depth++] = {CanonicalBracket(closing), p};
                }
                else if (depth > 0 && IsClosingBracket(c))
                {
                    // Searches from the innermost open bracket outwards. A match also discards
                    // every bracket opened after its partner: in "([)]" the ")" at 2 pairs with
                    // "(" at 0 and drops "[", so the "]" at 3 finds an empty stack and the only
                    // pair is 0 and 2.
                    for (uint64_t k = depth; k-- > 0;)
                        if (stack[k].closing == c)
                        {
                            pairs.PushBack({stack[k].position, p});
                            depth = k;
                            break;
                        }
                }
            }
            // Pairs are found in order of closing, inner before outer. Resolution needs the outer
            // pair first, because its new class can become the context for a pair nested inside
            // it.
            std::sort(pairs.begin(), pairs.end(),
                      [](const BracketPairPositions& a, const BracketPairPositions& b) { return a.opening < b.opening; });
            return pairs;
        }

        // BD13: level runs of the characters that X9 keeps, joined across matched isolates.
        core::Array<IsolatingRunSequence> BuildIsolatingRunSequences(const uint8_t* classes, const uint8_t* levels,
                                                                    const core::Array<uint64_t>& kept)
        {
            // BD9: the PDI that matches each isolate initiator.
            core::Array<uint64_t> matchingPdi;
            // This array, initiatorOfPdi, sequenceOfInitiator and the entries of openIsolates all
            // use positions in kept, not text offsets.
            matchingPdi.Resize(kept.Count());
            std::fill(matchingPdi.begin(), matchingPdi.end(), kBidiNone);
            core::Array<uint64_t> openIsolates;
            core::Array<uint64_t> initiatorOfPdi;
            initiatorOfPdi.Resize(kept.Count());
            std::fill(initiatorOfPdi.begin(), initiatorOfPdi.end(), kBidiNone);
            for (uint64_t k = 0; k < kept.Count(); ++k)
            {
                const uint8_t c = classes[kept[k]];
                if (IsIsolateInitiator(c))
                    openIsolates.PushBack(k);
                else if (c == kBcPDI && !openIsolates.IsEmpty())
                {
                    matchingPdi[openIsolates[openIsolates.Count() - 1]] = k;
                    initiatorOfPdi[k] = openIsolates[openIsolates.Count() - 1];
                    openIsolates.Resize(openIsolates.Count() - 1);
                }
            }

            core::Array<IsolatingRunSequence> sequences;
            // For a matched initiator that ends a sequence: that sequence's number.
            core::Array<uint64_t> sequenceOfInitiator;
            sequenceOfInitiator.Resize(kept.Count());
            std::fill(sequenceOfInitiator.begin(), sequenceOfInitiator.end(), kBidiNone);
            uint64_t start = 0;
            while (start < kept.Count())
            {
                uint64_t stop = start + 1;
                // A level run ends where the level changes between neighbouring kept characters;
                // removed characters between them don't break it.
                while (stop < kept.Count() && levels[kept[stop]] == levels[kept[start]])
                    ++stop;
                uint64_t target = kBidiNone;
                // A run opened by a matched PDI continues the sequence its initiator ended.
                if (initiatorOfPdi[start] != kBidiNone)
                    target = sequenceOfInitiator[initiatorOfPdi[start]];
                // Starts a new sequence for a run that no earlier sequence continues into. For
                // levels 0 0 1 1 0, with an RLI at 1 and its PDI at 4, the runs are 0-1, 2-3 and
                // 4; the last joins the first, giving sequences {0, 1, 4} and {2, 3}.
                if (target == kBidiNone)
                {
                    target = sequences.Count();
                    sequences.PushBack(IsolatingRunSequence());
                    sequences[target].level = levels[kept[start]];
                }
                for (uint64_t k = start; k < stop; ++k)
                    sequences[target].indices.PushBack(kept[k]);
                // Records the sequence under the initiator that ends this run, so the run starting
                // at its PDI can find it. Runs are visited in text order, so the entry exists
                // before the PDI is reached.
                if (matchingPdi[stop - 1] != kBidiNone)
                    sequenceOfInitiator[stop - 1] = target;
                start = stop;
            }
            return sequences;
        }
    }

    // Applies W1 to W7 as separate passes over one sequence, editing classes in place. The order
    // matters, as each pass reads what earlier ones wrote. sequence.sos must be set beforehand,
    // because it stands in for the character before the first. Afterwards no NSM, AL, ES, ET or CS
    // is left in the sequence.
    void ResolveWeakTypes(const IsolatingRunSequence& sequence, uint8_t* classes, const uint8_t* originalClasses)
    {
        (void)originalClasses;
        const core::Array<uint64_t>& at = sequence.indices;
        const uint64_t n = at.Count();
        // W1
        for (uint64_t p = 0; p < n; ++p)
            if (classes[at[p]] == kBcNSM)
            {
                if (p == 0)
                    classes[at[p]] = sequence.sos;
                else
                {
                    // The previous position is already resolved, so several marks in a row all
                    // take the class of their base. After an isolate initiator or PDI a mark
                    // becomes ON instead.
                    const uint8_t before = classes[at[p - 1]];
                    classes[at[p]] = IsIsolateInitiator(before) || before == kBcPDI ? uint8_t(kBcON) : before;
                }
            }
        // W2 and W3
        uint8_t lastStrong = sequence.sos;
        // A number after Arabic letters becomes AN. AL has to survive until this scan is done,
        // which is why turning it into R waits for a loop of its own: AL EN gives AN, while R EN
        // stays EN.
        for (uint64_t p = 0; p < n; ++p)
        {
            uint8_t& c = classes[at[p]];
            if (c == kBcL || c == kBcR || c == kBcAL)
                lastStrong = c;
            else if (c == kBcEN && lastStrong == kBcAL)
                c = kBcAN;
        }
        for (uint64_t p = 0; p < n; ++p)
            if (classes[at[p]] == kBcAL)
                classes[at[p]] = kBcR;
        // W4
        for (uint64_t p = 1; p + 1 < n; ++p)
        {
            uint8_t& c = classes[at[p]];
            const uint8_t before = classes[at[p - 1]];
            const uint8_t after = classes[at[p + 1]];
            if (c == kBcES && before == kBcEN && after == kBcEN)
                c = kBcEN;
            else if (c == kBcCS && before == after && (before == kBcEN || before == kBcAN))
                c = before;
        }
        // W5
        for (uint64_t p = 0; p < n;)
        {
            if (classes[at[p]] != kBcET)
            {
                ++p;
                continue;
            }
            uint64_t end = p;
            while (end < n && classes[at[end]] == kBcET)
                ++end;
            // The whole run of terminators is taken at once, so one EN at either end converts all
            // of it: ET ET EN becomes EN EN EN.
            if ((p > 0 && classes[at[p - 1]] == kBcEN) || (end < n && classes[at[end]] == kBcEN))
                for (uint64_t q = p; q < end; ++q)
                    classes[at[q]] = kBcEN;
            p = end;
        }
        // W6
        for (uint64_t p = 0; p < n; ++p)
        {
            uint8_t& c = classes[at[p]];
            if (c == kBcES || c == kBcET || c == kBcCS)
                c = kBcON;
        }
        // W7
        lastStrong = sequence.sos;
        // European numbers in left-to-right context become L. This has to precede the neutral
        // pass, where any EN still left counts as R.
        for (uint64_t p = 0; p < n; ++p)
        {
            uint8_t& c = classes[at[p]];
            if (c == kBcL || c == kBcR)
                lastStrong = c;
            else if (c == kBcEN && lastStrong == kBcL)
                c = kBcL;
        }
    }

    // Rule N0: gives both brackets of a pair one direction, so that they don't resolve apart. It
    // needs the weak pass done and sos set, and must precede ResolveNeutralTypes, which would
    // otherwise treat each bracket as a plain neutral.
    void ResolvePairedBrackets(const IsolatingRunSequence& sequence, const uint32_t* codePoints, uint8_t* classes,
                               const uint8_t* originalClasses)
    {
        const core::Array<uint64_t>& at = sequence.indices;
        const core::Array<BracketPairPositions> pairs = FindBracketPairs(sequence, codePoints, classes);
        const uint8_t embedding = sequence.level & 1;
        for (const BracketPairPositions& pair : pairs)
        {
            bool sameInside = false;
            bool oppositeInside = false;
            // Stops at the first strong class matching the embedding direction, since that settles
            // the pair whatever else it contains.
            for (uint64_t p = pair.opening + 1; p < pair.closing && !sameInside; ++p)
            {
                const uint8_t strong = StrongDirectionForNeutrals(classes[at[p]]);
                sameInside = strong == embedding;
                oppositeInside = oppositeInside || (strong != 255 && strong != embedding);
            }
            uint8_t chosen = 255;
            if (sameInside)
                chosen = embedding;
            else if (oppositeInside)
            {
                // Only the opposite direction occurs inside, so the text before the opening
                // bracket decides, with sos when nothing strong precedes it. In a right-to-left
                // sequence "a (b)" finds L before the bracket, and both brackets become L; with R
                // before it they would become R.
                uint8_t context = sequence.sos;
                for (uint64_t p = pair.opening; p-- > 0;)
                {
                    const uint8_t strong = StrongDirectionForNeutrals(classes[at[p]]);
                    if (strong != 255)
                    {
                        context = strong;
                        break;
                    }
                }
                chosen = context;
            }
            // Nothing strong lies between the brackets, so they stay ON for the neutral pass.
            if (chosen == 255)
                continue;
            for (const uint64_t bracket : {pair.opening, pair.closing})
            {
                classes[at[bracket]] = chosen;
                // Marks attached to a bracket follow it. The original classes are needed to
                // recognise them, because W1 has already replaced NSM with the class of the
                // bracket.
                for (uint64_t p = bracket + 1; p < at.Count() && originalClasses[at[p]] == kBcNSM; ++p)
                    classes[at[p]] = chosen;
            }
        }
    }

    // Rules N1 and N2: a run of neutrals takes the direction on both its sides if they agree, and
    // the embedding direction otherwise. It expects weak types and brackets to be resolved
    // already.
    void ResolveNeutralTypes(const IsolatingRunSequence& sequence, uint8_t* classes)
    {
        const core::Array<uint64_t>& at = sequence.indices;
        const uint64_t n = at.Count();
        const uint8_t embedding = sequence.level & 1;
        for (uint64_t p = 0; p < n;)
        {
            if (!IsNeutralOrIsolate(classes[at[p]]))
            {
                ++p;
                continue;
            }
            uint64_t end = p;
            while (end < n && IsNeutralOrIsolate(classes[at[end]]))
                ++end;
            // Numbers count as R here, so neutrals between R and EN become R. At the ends of the
            // sequence, sos and eos replace the missing neighbour.
            const uint8_t before = p == 0 ? sequence.sos : StrongDirectionForNeutrals(classes[at[p - 1]]);
            const uint8_t after = end == n ? sequence.eos : StrongDirectionForNeutrals(classes[at[end]]);
            const uint8_t chosen = before == after && before != 255 ? before : embedding;
            for (uint64_t q = p; q < end; ++q)
                classes[at[q]] = chosen;
            p = end;
        }
    }

    // Fills levels with one entry per code point and returns the paragraph level, 0 or 1. The
    // caller's array must hold count entries; with a count of 0 it isn't touched.
    uint8_t ResolveBidi(const uint32_t* codePoints, uint64_t count, uint8_t direction, uint8_t* levels)
    {
        // 1. Classes, and a copy of them.
        core::Array<uint8_t> classes;
        classes.Resize(count);
        for (uint64_t i = 0; i < count; ++i)
            classes[i] = text::LookupBidiClass(codePoints[i]);
        // The copy must be taken before explicit levels are worked out, since overrides and the
        // later passes rewrite classes. Isolate matching, X9 and L1 depend on the original types.
        const core::Array<uint8_t> original = classes;

        // 2. Paragraph level.
        uint8_t paragraph = direction == kBidiRightToLeft ? 1 : 0;
        if (direction == kBidiAutomatic)
        {
            // Text without a strong character outside isolates falls back to left-to-right.
            const uint8_t found = FirstStrongLevel(classes.Data(), 0, count);
            paragraph = found == 255 ? 0 : found;
        }

        // The direction of every FSI from the first strong class of its own text, in one pass so that
        // nested FSIs stay linear.
        core::Array<uint8_t> isolateDirection;
        isolateDirection.Resize(count);
        std::fill(isolateDirection.begin(), isolateDirection.end(), uint8_t(255));
        {
            core::Array<uint64_t> openIsolates;
            for (uint64_t i = 0; i < count; ++i)
            {
                const uint8_t c = original[i];
                if (IsIsolateInitiator(c))
                    openIsolates.PushBack(i);
                else if (c == kBcPDI)
                {
                    if (!openIsolates.IsEmpty())
                        openIsolates.Resize(openIsolates.Count() - 1);
                }
                else if ((c == kBcL || c == kBcR || c == kBcAL) && !openIsolates.IsEmpty())
                {
                    // A strong character counts only for the innermost open isolate, and only the
                    // first one is recorded. In FSI RLI R PDI L PDI the R belongs to the RLI, so
                    // the FSI gets 0 from the L.
                    uint8_t& direction = isolateDirection[openIsolates[openIsolates.Count() - 1]];
                    if (direction == 255)
                        direction = c == kBcL ? 0 : 1;
                }
            }
        }

        // 3. Explicit levels.
        DirectionalStatus stack[kBidiMaxDepth + 2];
        uint64_t depth = 1;
        stack[0] = {paragraph, kBcON, false};
        // Initiators beyond the depth limit are counted rather than pushed, so that their closing
        // characters use up the count and don't pop an entry opened by someone else.
        uint64_t overflowIsolates = 0;
        uint64_t overflowEmbeddings = 0;
        uint64_t validIsolates = 0;
        const auto applyOverride = [&stack, &depth](uint8_t& c) {
            if (stack[depth - 1].override != kBcON)
                c = stack[depth - 1].override;
        };
        for (uint64_t i = 0; i < count; ++i)
        {
            uint8_t& c = classes[i];
            const uint8_t top = stack[depth - 1].level;
            switch (c)
            {
            case kBcRLE:
            case kBcLRE:
            case kBcRLO:
            case kBcLRO:
            {
                levels[i] = top;
                const bool toRight = c == kBcRLE || c == kBcRLO;
                // Next odd level for right-to-left, next even one for left-to-right: from 0 they
                // give 1 and 2, from 1 they give 3 and 2.
                const uint32_t level = toRight ? ((top + 1u) | 1u) : ((top + 2u) & ~1u);
                if (level <= kBidiMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0)
                    stack[depth++] = {uint8_t(level), c == kBcRLO ? kBcR : c == kBcLRO ? kBcL : kBcON, false};
                else if (overflowIsolates == 0)
                    ++overflowEmbeddings;
                break;
            }
            case kBcPDF:
                if (overflowIsolates == 0)
                {
                    if (overflowEmbeddings > 0)
                        --overflowEmbeddings;
                    else if (!stack[depth - 1].isolate && depth > 1)
                        --depth;
                }
                levels[i] = stack[depth - 1].level;
                break;
            case kBcRLI:
            case kBcLRI:
            case kBcFSI:
            {
                levels[i] = top;
                // Has to be worked out before applyOverride, which may overwrite c through the
                // reference. An FSI with no strong text keeps 255 and so becomes left-to-right.
                bool toRight = c == kBcRLI;
                if (c == kBcFSI)
                    toRight = isolateDirection[i] == 1;
                applyOverride(c);
                const uint32_t level = toRight ? ((top + 1u) | 1u) : ((top + 2u) & ~1u);
                if (level <= kBidiMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0)
                {
                    ++validIsolates;
                    stack[depth++] = {uint8_t(level), kBcON, true};
                }
                else
                    ++overflowIsolates;
                break;
            }
            case kBcPDI:
                if (overflowIsolates > 0)
                    --overflowIsolates;
                else if (validIsolates > 0)
                {
                    // Closing an isolate also ends every embedding left open in it, overflowed or
                    // not.
                    overflowEmbeddings = 0;
                    // Ends at an isolate entry, which must exist while validIsolates is above 0.
                    while (!stack[depth - 1].isolate)
                        --depth;
                    --depth;
                    --validIsolates;
                }
                // Read after the pop, so a matched PDI gets the same level as its initiator.
                // BuildIsolatingRunSequences relies on that when it joins their runs.
                levels[i] = stack[depth - 1].level;
                applyOverride(c);
                break;
            case kBcB:
                levels[i] = paragraph;
                break;
            case kBcBN:
                levels[i] = top;
                break;
            default:
                levels[i] = top;
                applyOverride(c);
                break;
            }
        }

        // 4. X9: what resolution keeps.
        core::Array<uint64_t> kept;
        kept.Reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            if (!IsRemovedByX9(original[i]))
                kept.PushBack(i);

        // 5. and 6. Isolating run sequences with their sos and eos.
        core::Array<IsolatingRunSequence> sequences = BuildIsolatingRunSequences(original.Data(), levels, kept);
        // Filled only for kept characters; entries of removed ones must not be read.
        core::Array<uint64_t> keptRank; // position in kept of each kept index
        keptRank.Resize(count);
        for (uint64_t k = 0; k < kept.Count(); ++k)
            keptRank[kept[k]] = k;
        // A separate loop because the levels of neighbours must still be the explicit ones. The
        // loop after it raises levels sequence by sequence, which would corrupt a boundary worked
        // out later.
        for (IsolatingRunSequence& sequence : sequences)
        {
            const uint64_t first = sequence.indices[0];
            const uint64_t last = sequence.indices[sequence.indices.Count() - 1];
            const uint8_t before = keptRank[first] == 0 ? paragraph : levels[kept[keptRank[first] - 1]];
            uint8_t after = keptRank[last] + 1 == kept.Count() ? paragraph : levels[kept[keptRank[last] + 1]];
            // A sequence that still ends in an isolate initiator has no PDI to continue it, so the
            // paragraph level counts as what follows, not the level of the text inside the
            // isolate.
            if (IsIsolateInitiator(original[last]))
                after = paragraph;
            // The higher of the two levels at the boundary sets the direction: level 0 next to
            // level 1 gives 1, which is R.
            sequence.sos = std::max(sequence.level, before) & 1;
            sequence.eos = std::max(sequence.level, after) & 1;
        }

        // 7. Weak, bracket and neutral types, then implicit levels.
        for (const IsolatingRunSequence& sequence : sequences)
        {
            ResolveWeakTypes(sequence, classes.Data(), original.Data());
            ResolvePairedBrackets(sequence, codePoints, classes.Data(), original.Data());
            ResolveNeutralTypes(sequence, classes.Data());
            for (const uint64_t i : sequence.indices)
            {
                const uint8_t c = classes[i];
                // On an even level R goes up by 1 and numbers by 2; on an odd level L and numbers
                // go up by 1. Digits in right-to-left text at level 1 thus reach 2 and keep their
                // left-to-right order.
                if ((levels[i] & 1) == 0)
                    levels[i] += c == kBcR ? 1 : (c == kBcAN || c == kBcEN) ? 2 : 0;
                else if (c == kBcL || c == kBcEN || c == kBcAN)
                    levels[i] += 1;
            }
        }

        // 8. Removed characters follow the one before them.
        for (uint64_t i = 0; i < count; ++i)
            if (IsRemovedByX9(original[i]))
                levels[i] = i == 0 ? paragraph : levels[i - 1];

        // 9. L1 over the whole text as one line.
        bool trailing = true; // inside white space that ends the text or precedes S or B
        // Going backwards shows whether white space is trailing before it is reached. White space,
        // isolate controls and removed characters leave the flag alone, so a mixed stretch of them
        // is reset as a whole; any other character ends it.
        for (uint64_t i = count; i-- > 0;)
        {
            const uint8_t c = original[i];
            if (c == kBcS || c == kBcB)
            {
                levels[i] = paragraph;
                trailing = true;
            }
            else if (c == kBcWS || IsRemovedByX9(c) || (c >= kBcLRI && c <= kBcPDI))
            {
                if (trailing)
                    levels[i] = paragraph;
            }
            else
                trailing = false;
        }
        return paragraph;
    }

    // Rule L2: order[v] becomes the logical index of the character shown at visual position v.
    // Levels 0 1 1 2 2 give 0 1 2 4 3 after level 2, then 0 3 4 2 1 after level 1.
    void VisualOrder(const uint8_t* levels, uint64_t count, uint64_t* order)
    {
        uint8_t highest = 0;
        uint8_t lowestOdd = 255;
        for (uint64_t i = 0; i < count; ++i)
        {
            order[i] = i;
            highest = std::max(highest, levels[i]);
            if (levels[i] & 1)
                lowestOdd = std::min(lowestOdd, levels[i]);
        }
        // Without an odd level nothing is reversed, and order stays the identity filled in above.
        if (lowestOdd == 255)
            return;
        // Goes from the highest level down, so nested runs are turned again with the run around
        // them. lowestOdd is at least 1, so the unsigned counter can't wrap below 0.
        for (uint32_t level = highest; level >= lowestOdd; --level)
        {
            for (uint64_t i = 0; i < count;)
            {
                if (levels[order[i]] < level)
                {
                    ++i;
                    continue;
                }
                uint64_t end = i;
                while (end < count && levels[order[end]] >= level)
                    ++end;
                std::reverse(order + i, order + end);
                i = end;
            }
        }
    }

    // Returns the mirror-image partner of a character, or c itself if it has none. Pairs work both
    // ways: "<" gives ">" and ">" gives "<". It doesn't look at levels, so the caller decides
    // which characters to mirror.
    uint32_t MirroredCodePoint(uint32_t c) noexcept
    {
        static constexpr uint32_t kMirrorPairs[][2] = {
            {0x003C, 0x003E}, {0x00AB, 0x00BB}, {0x2039, 0x203A}, {0x2264, 0x2265},
            {0x2266, 0x2267}, {0x226A, 0x226B}, {0x2208, 0x220B}, {0x2209, 0x220C},
            {0x220A, 0x220D}, {0x2282, 0x2283}, {0x2286, 0x2287}, {0x22D8, 0x22D9},
        };
        for (const auto& pair : kMirrorPairs)
        {
            if (pair[0] == c)
                return pair[1];
            if (pair[1] == c)
                return pair[0];
        }
        if (const uint32_t closing = ClosingBracketOf(c))
            return closing;
        // Covers closing brackets, which the lookup by opening bracket can't find.
        for (uint32_t i = 0; i < tables::BracketPairsCount; ++i)
            if (tables::BracketPairs[i].mapped == c)
                return tables::BracketPairs[i].codePoint;
        return c;
    }
}
