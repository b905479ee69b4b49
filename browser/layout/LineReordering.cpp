// Visual order of one line: the line's logical text with the controls its inline boxes stand
// for is resolved by the bidirectional algorithm (the line is the paragraph), fragments are split
// into runs of one level and laid out in visual order, right-to-left text is reversed and
// mirrored, and the edges of inline boxes are put back around their content.

#include "browser/layout/LineBuilder.h"

#include "browser/text/BidiClassTable.h"
#include "browser/layout/BidiControls.h"
#include "browser/layout/BoxSizing.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/style/ComputedStyle.h"
#include "browser/text/UnicodeProperties.h"
#include "browser/text/Bidi.h"
#include "browser/text/Utf8Lenient.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        // Turns a line's fragments from logical into visual order, in two steps that must run in
        // this order. ReorderLine builds one code point sequence from the whole line, resolves its
        // levels, and rebuilds m_fragments from pieces of one level each. PlaceEdgeFragments then
        // moves the box edges around their content and sets the final x of each fragment; it acts
        // only when ReorderLine has set m_reordered. Embedding controls still open at the end of a
        // line wait in m_bidiCarryOver, so lines have to be handled in document order.
        enum : uint8_t
        {
            kBidiOriginText = 0,
            // Put in from m_bidiCarryOver, and carried on again if this line does not close it
            // either.
            kBidiOriginCarried = 1,
            // Stands for the style of the block or an inline box. It is not carried over, because
            // the next line generates it again from the same styles.
            kBidiOriginBox = 2,
        };

        // Line breaks count as text here, so their characters take part in the resolution.
        bool IsBidiTextFragment(const LineFragment& fragment) noexcept
        {
            return fragment.box != nullptr && !fragment.startEdge && !fragment.endEdge &&
                   (fragment.box->kind == BoxKind::Text || fragment.box->kind == BoxKind::LineBreak);
        }

        // These go into the logical text as one U+FFFC each, so they move as a unit.
        bool IsBidiObjectFragment(const LineFragment& fragment) noexcept
        {
            const LayoutBox* box = fragment.box;
            return box != nullptr && !fragment.startEdge && !fragment.endEdge &&
                   (box->kind == BoxKind::AtomicInline || box->kind == BoxKind::InlineTable ||
                    (box->kind == BoxKind::Inline && box->isReplaced));
        }

        // The first, cheap test. It accepts fewer classes than NeedsResolution, so a line can get
        // past one test and still stop at the other.
        bool IsStrongRightOrEmbedding(uint8_t bidiClass) noexcept
        {
            return bidiClass == 1 || bidiClass == 2 || (bidiClass >= 14 && bidiClass <= 18);
        }

        bool NeedsResolution(uint8_t bidiClass) noexcept
        {
            return bidiClass == 1 || bidiClass == 2 || bidiClass == 6 || (bidiClass >= 14 && bidiClass <= 22);
        }


        // A run of bytes, from byteStart up to but not including byteEnd, of one fragment. Pieces
        // are stored in logical order with those of a fragment side by side, which the first and
        // last tests in step 7 depend on.
        struct BidiPiece
        {
            uint64_t fragment = 0;
            uint64_t byteStart = 0;
            uint64_t byteEnd = 0;
            uint8_t level = 0;
        };
    }

    // Returns early, with m_fragments as they were and m_reordered false, when nothing can move.
    // Widths are expected to include any justification already, since split pieces add
    // justificationExtra for their own spaces. Text at odd levels ends up reversed, so a second
    // run on the same line would treat visual text as logical.
    void LineBuilder::ReorderLine()
    {
        m_reordered = false;
        // 1. Most lines need nothing.
        InlineAncestry ancestry(m_block);
        core::Array<uint8_t> bidiBoxes; // per entry: it or an enclosing box has unicode-bidi
        auto enclosedByBidiBox = [&](uint64_t entry) {
            // Filled only as far as the ancestry has grown. A parent's entry comes before its
            // children's, so its value is known by the time a child asks.
            for (uint64_t i = bidiBoxes.Count(); i < ancestry.entries.Count(); ++i)
            {
                const InlineAncestry::Entry& e = ancestry.entries[i];
                const bool own = StyleOrBlock(e.box).unicodeBidi != 0;
                bidiBoxes.PushBack(own || (e.parent != InlineAncestry::kNone && bidiBoxes[e.parent]) ? 1 : 0);
            }
            return entry != InlineAncestry::kNone && bidiBoxes[entry] != 0;
        };
        // A pending carry-over forces the full path, or the embedding would be lost on a line of
        // plain Latin text.
        bool needed = m_style->direction == 1 || m_style->unicodeBidi >= 3 || !m_bidiCarryOver.IsEmpty();
        for (uint64_t i = 0; i < m_fragments.Count() && !needed; ++i)
        {
            const LineFragment& fragment = m_fragments[i];
            needed = enclosedByBidiBox(ancestry.Of(fragment.parent));
            if (needed || !IsBidiTextFragment(fragment))
                continue;
            const char* p = fragment.text.Data();
            const char* end = p + fragment.text.Length();
            while (p < end && !needed)
            {
                // No ASCII character is strongly right-to-left or an embedding control, so these
                // bytes are passed without decoding.
                if (uint8_t(*p) < 0x80)
                {
                    ++p;
                    continue;
                }
                uint32_t length = 1;
                const uint32_t c = text::DecodeUtf8Lenient(p, static_cast<uint64_t>(end - p), length);
                p += length;
                needed = IsStrongRightOrEmbedding(text::LookupBidiClass(c));
            }
        }
        if (!needed)
            return;

        // 2. and 3. The line's logical text.
        const uint8_t direction = m_style->unicodeBidi == 5 ? uint8_t(text::kBidiAutomatic) : m_style->direction;
        // codePoints, map and origins run in parallel, one entry per code point. The map leads
        // from a resolved level back to a fragment and a byte offset, and controls get a default
        // position.
        core::Array<uint32_t> codePoints;
        core::Array<BidiTextPosition> map;
        core::Array<uint8_t> origins;
        core::Array<uint64_t> fragmentStart; // first code point index of each fragment
        bool controlAdded = false;
        const bool blockOverride = m_style->unicodeBidi == 3 || m_style->unicodeBidi == 4;
        if (blockOverride)
        {
            // An override of the whole block is written as U+202E or U+202D in front of
            // everything, and closed by U+202C after the last fragment.
            codePoints.PushBack(m_style->direction == 1 ? 0x202E : 0x202D);
            map.PushBack(BidiTextPosition());
            controlAdded = true;
        }
        // Noted now, because m_bidiCarryOver is emptied before the end of the line is examined.
        const bool carried = !m_bidiCarryOver.IsEmpty();
        for (uint32_t control : m_bidiCarryOver)
        {
            codePoints.PushBack(control);
            map.PushBack(BidiTextPosition());
        }
        origins.Resize(codePoints.Count());
        // Only the block's own override, if there is one, can stand at index 0 as a box control;
        // the rest so far came from the line before.
        for (uint64_t i = 0; i < origins.Count(); ++i)
            origins[i] = blockOverride && i == 0 ? kBidiOriginBox : kBidiOriginCarried;

        // The openers and closers append a varying number of controls, so this labels whatever was
        // added since the last call. It has to run before code points of another origin follow.
        auto syncOrigins = [&](uint8_t origin) {
            while (origins.Count() < codePoints.Count())
                origins.PushBack(origin);
        };
        // Open inline boxes as ancestry entries, outermost first; only what changes from one
        // fragment to the next is closed and opened.
        core::Array<uint64_t> open;
        core::Array<uint64_t> opening;
        for (uint64_t i = 0; i < m_fragments.Count(); ++i)
        {
            const LineFragment& fragment = m_fragments[i];
            const uint64_t target = ancestry.Of(fragment.parent);
            // The innermost box that holds both the previous fragment and this one. Going from a
            // fragment in A > B to one in A > C, the common box is A: B is closed, C is opened and
            // A stays open.
            const uint64_t common =
                open.IsEmpty() ? InlineAncestry::kNone : ancestry.Common(open[open.Count() - 1], target);
            while (!open.IsEmpty() && open[open.Count() - 1] != common)
            {
                controlAdded |= PushBidiClosers(StyleOrBlock(ancestry.entries[open[open.Count() - 1]].box),
                                                codePoints, map);
                open.RemoveAt(open.Count() - 1);
            }
            opening.Clear();
            // Collected from the inside out by following parents, then opened in reverse so that
            // outer controls come first.
            for (uint64_t entry = target; entry != common; entry = ancestry.entries[entry].parent)
                opening.PushBack(entry);
            for (uint64_t j = opening.Count(); j-- > 0;)
            {
                controlAdded |= PushBidiOpeners(StyleOrBlock(ancestry.entries[opening[j]].box), codePoints, map);
                open.PushBack(opening[j]);
            }
            syncOrigins(kBidiOriginBox);
            // Taken after the openers, so it points at the fragment's own first character. For a
            // box edge, which adds nothing, it is the index of whatever comes next.
            fragmentStart.PushBack(codePoints.Count());
            if (IsBidiTextFragment(fragment))
            {
                const char* begin = fragment.text.Data();
                const char* p = begin;
                const char* end = begin + fragment.text.Length();
                while (p < end)
                {
                    uint32_t length = 1;
                    const uint32_t c = text::DecodeUtf8Lenient(p, static_cast<uint64_t>(end - p), length);
                    codePoints.PushBack(c);
                    map.PushBack(BidiTextPosition{i, static_cast<uint64_t>(p - begin)});
                    p += length;
                }
            }
            else if (IsBidiObjectFragment(fragment))
            {
                codePoints.PushBack(0xFFFC);
                map.PushBack(BidiTextPosition{i, 0});
            }
            syncOrigins(kBidiOriginText);
        }
        // Boxes that go on in the next line are closed here as well and opened again there.
        while (!open.IsEmpty())
        {
            controlAdded |= PushBidiClosers(StyleOrBlock(ancestry.entries[open[open.Count() - 1]].box), codePoints,
                                            map);
            open.RemoveAt(open.Count() - 1);
        }
        if (blockOverride)
        {
            codePoints.PushBack(0x202C);
            map.PushBack(BidiTextPosition());
        }
        syncOrigins(kBidiOriginBox);

        // 4. Stop when nothing can move.
        const uint64_t count = codePoints.Count();
        // A left-to-right line without controls still counts as settled if none of its characters
        // has a class that calls for resolution.
        bool resolve = direction != text::kBidiLeftToRight || carried || controlAdded;
        for (uint64_t i = 0; i < count && !resolve; ++i)
            resolve = NeedsResolution(text::LookupBidiClass(codePoints[i]));
        // Emptied before the return below. That loses nothing, since a line with carried controls
        // always goes on to resolve, and step 5 then fills the list anew.
        m_bidiCarryOver.Clear();
        if (!resolve || count == 0)
            return;
        core::Array<uint8_t> levels;
        levels.Resize(count);
        const uint8_t paragraphLevel = text::ResolveBidi(codePoints.Data(), count, direction, levels.Data());

        // 5. Embeddings the text leaves open go on to the next line.
        struct OpenControl
        {
            uint32_t control;
            uint8_t origin;
        };
        core::Array<OpenControl> stack;
        for (uint64_t i = 0; i < count; ++i)
        {
            const uint32_t c = codePoints[i];
            // The embeddings, overrides and isolates that open something; everything from U+2066
            // up is an isolate.
            if ((c >= 0x202A && c <= 0x202B) || (c >= 0x202D && c <= 0x202E) || (c >= 0x2066 && c <= 0x2068))
                stack.PushBack(OpenControl{c, origins[i]});
            else if (c == 0x202C)
            {
                // U+202C closes only an embedding or override on top of the stack, so it cannot
                // reach out of an isolate.
                if (!stack.IsEmpty() && stack[stack.Count() - 1].control < 0x2066)
                    stack.RemoveAt(stack.Count() - 1);
            }
            else if (c == 0x2069)
            {
                // U+2069 closes the nearest open isolate with everything opened inside it. With
                // U+202B, U+2066 and U+202D on the stack, isolate stops at 2 and the stack shrinks
                // to U+202B alone. Without an open isolate the character does nothing.
                uint64_t isolate = stack.Count();
                while (isolate > 0 && stack[isolate - 1].control < 0x2066)
                    --isolate;
                if (isolate > 0)
                    stack.Resize(isolate - 1);
            }
        }
        for (const OpenControl& entry : stack)
            if (entry.origin != kBidiOriginBox)
                m_bidiCarryOver.PushBack(entry.control);

        // 6. Pieces of one level.
        core::Array<BidiPiece> pieces;
        for (uint64_t i = 0; i < m_fragments.Count(); ++i)
        {
            const LineFragment& fragment = m_fragments[i];
            uint64_t position = fragmentStart[i];
            const bool textual = IsBidiTextFragment(fragment);
            // Text is split wherever the level changes. In a left-to-right line, "abc " followed
            // by three Hebrew letters of two bytes each gives bytes 0 to 4 at level 0 and 4 to 10
            // at level 1.
            if (position < count && map[position].fragment == i && textual)
            {
                BidiPiece piece{i, map[position].byteOffset, 0, levels[position]};
                for (; position < count && map[position].fragment == i; ++position)
                {
                    if (levels[position] != piece.level)
                    {
                        piece.byteEnd = map[position].byteOffset;
                        pieces.PushBack(piece);
                        piece = BidiPiece{i, map[position].byteOffset, 0, levels[position]};
                    }
                }
                // The last piece runs to the end of the text, so no byte of the fragment is left
                // out.
                piece.byteEnd = fragment.text.Length();
                pieces.PushBack(piece);
                continue;
            }
            // Fragments without characters borrow a level: a start edge from the code point after
            // it, others from the one before. The paragraph level stays when there is no such
            // neighbour.
            uint8_t level = paragraphLevel;
            if (position < count && map[position].fragment == i)
                level = levels[position];
            else if (fragment.startEdge && position < count)
                level = levels[position];
            else if (!fragment.startEdge && position > 0)
                level = levels[position - 1];
            pieces.PushBack(BidiPiece{i, 0, fragment.text.Length(), level});
        }

        // 7. Visual order, reversal and mirroring.
        core::Array<uint8_t> pieceLevels;
        core::Array<uint64_t> order;
        pieceLevels.Resize(pieces.Count());
        order.Resize(pieces.Count());
        for (uint64_t i = 0; i < pieces.Count(); ++i)
            pieceLevels[i] = pieces[i].level;
        // Afterwards order[k] is the logical index of the piece shown at visual position k.
        text::VisualOrder(pieceLevels.Data(), pieces.Count(), order.Data());

        core::Array<LineFragment> reordered;
        reordered.Reserve(pieces.Count());
        float x = m_fragments.IsEmpty() ? m_lineLeft : m_fragments[0].x;
        for (uint64_t k = 0; k < order.Count(); ++k)
        {
            const BidiPiece& piece = pieces[order[k]];
            const LineFragment& source = m_fragments[piece.fragment];
            // A copy, not a move, because other pieces of the same fragment still read its text
            // and width.
            LineFragment fragment = source;
            const bool last = order[k] + 1 >= pieces.Count() || pieces[order[k] + 1].fragment != piece.fragment;
            const bool first = order[k] == 0 || pieces[order[k] - 1].fragment != piece.fragment;
            // A fragment that stayed in one piece keeps the width it was laid out with.
            if (IsBidiTextFragment(source) && !(first && last))
            {
                const core::StringView part(source.text.Data() + piece.byteStart, source.text.Data() + piece.byteEnd);
                fragment.text.AssignView(part);
                if (!last)
                {
                    const style::ComputedStyle& style = source.style != nullptr ? *source.style : *m_style;
                    fragment.width = RunWidth(m_measurer, part, style) +
                                     source.justificationExtra * static_cast<float>(CountJustifiedSpaces(part));
                    // Trailing space is at the logical end of the fragment, so only its last piece
                    // may keep the value.
                    fragment.trailingSpace = 0;
                }
                else
                {
                    // The last piece takes what the earlier ones left.
                    float before = 0;
                    // Subtracting the earlier pieces makes the widths add up to the original,
                    // whatever splitting does to the measurement: from a fragment of 100 whose
                    // first piece measures 60, the last gets 40.
                    for (uint64_t j = order[k]; j-- > 0 && pieces[j].fragment == piece.fragment;)
                    {
                        const core::StringView earlier(source.text.Data() + pieces[j].byteStart,
                                                       source.text.Data() + pieces[j].byteEnd);
                        const style::ComputedStyle& style = source.style != nullptr ? *source.style : *m_style;
                        before += RunWidth(m_measurer, earlier, style) +
                                  source.justificationExtra * static_cast<float>(CountJustifiedSpaces(earlier));
                    }
                    fragment.width = source.width - before;
                }
            }
            // Odd levels run right to left. The text is rewritten in the order it is drawn, with
            // paired characters such as parentheses replaced by their mirror images.
            if (IsBidiTextFragment(source) && (piece.level & 1) != 0 && !fragment.text.IsEmpty())
            {
                core::Array<uint32_t> characters;
                const char* p = fragment.text.Data();
                const char* end = p + fragment.text.Length();
                while (p < end)
                {
                    uint32_t length = 1;
                    characters.PushBack(text::DecodeUtf8Lenient(p, static_cast<uint64_t>(end - p), length));
                    p += length;
                }
                // Reversed by cluster: the marks after a character stay after it, so that they are
                // still drawn on it.
                core::String mirrored;
                for (uint64_t clusterEnd = characters.Count(); clusterEnd > 0;)
                {
                    uint64_t clusterStart = clusterEnd - 1;
                    // Walks back over combining marks to the character they belong to. For alef,
                    // bet and a mark on the bet, the output is bet, mark, alef. Marks at the very
                    // start have no such character and form a cluster with whatever mark is at
                    // index 0.
                    while (clusterStart > 0 && text::IsCombiningMark(characters[clusterStart]))
                        --clusterStart;
                    for (uint64_t j = clusterStart; j < clusterEnd; ++j)
                        mirrored += core::String::FromCodePoint(text::MirroredCodePoint(characters[j])).View();
                    clusterEnd = clusterStart;
                }
                fragment.text = std::move(mirrored);
            }
            // Advances by widths alone. The margins of box edges are added when PlaceEdgeFragments
            // sets x again.
            fragment.x = x;
            x += fragment.width;
            reordered.PushBack(std::move(fragment));
        }
        m_fragments = std::move(reordered);
        m_reordered = true;
    }

    void LineBuilder::PlaceEdgeFragments()
    {
        // Without reordering the edges already stand around their content, and the positions are
        // left alone.
        if (!m_reordered)
            return;
        // Content fragments (everything but the single edges of inline boxes) keep their visual
        // order; each box's edges go around the span of its content, outer boxes outside inner
        // ones. A box without content on the line keeps its edges before the next content.
        InlineAncestry ancestry(m_block);
        // True for exactly one edge. A fragment with both edges counts as content and moves with
        // it.
        auto isSingleEdge = [](const LineFragment& fragment) {
            return fragment.box != nullptr && fragment.startEdge != fragment.endEdge;
        };
        // The span of each box's content, first to last content position, indexed by ancestry
        // entry.
        core::Array<uint64_t> first;
        core::Array<uint64_t> last;
        auto grow = [&](uint64_t entry, uint64_t position) {
            // Content directly in the block has no inline box whose span could grow.
            if (entry == InlineAncestry::kNone)
                return;
            while (first.Count() < ancestry.entries.Count())
            {
                // A first of UINT64_MAX marks a box with no content on this line; std::min
                // replaces it with the first real position.
                first.PushBack(UINT64_MAX);
                last.PushBack(0);
            }
            first[entry] = std::min(first[entry], position);
            last[entry] = std::max(last[entry], position);
        };
        uint64_t contentCount = 0;
        core::Array<uint64_t> anchor; // per fragment: the content position a single edge stands before
        anchor.Resize(m_fragments.Count());
        for (uint64_t i = 0; i < m_fragments.Count(); ++i)
        {
            LineFragment& fragment = m_fragments[i];
            if (isSingleEdge(fragment))
            {
                ancestry.Of(fragment.box);
                anchor[i] = contentCount;
                continue;
            }
            // A content fragment of an ordinary inline box itself counts toward that box's span;
            // text and atomic boxes count toward their parent's.
            LayoutBox* owner = fragment.box != nullptr && fragment.box->kind == BoxKind::Inline &&
                                       !fragment.box->isReplaced
                                   ? fragment.box
                                   : fragment.parent;
            grow(ancestry.Of(owner), contentCount);
            anchor[i] = contentCount++;
        }
        // Children's entries follow their parents': one backward pass gives every box its span.
        for (uint64_t i = first.Count(); i-- > 0;)
            if (first[i] != UINT64_MAX && ancestry.entries[i].parent != InlineAncestry::kNone)
            {
                // Both ends are passed up. If an inner box spans positions 2 to 4 and its parent
                // has text of its own at 1, the parent ends up with 1 to 4.
                grow(ancestry.entries[i].parent, first[i]);
                grow(ancestry.entries[i].parent, last[i]);
            }

        // The sort key, compared in the order position, phase, depth, sequence. The sequence is
        // the fragment's index, which is unique, so no two placements tie.
        struct Placement
        {
            uint64_t position;
            uint8_t phase; // 0 left edges, 1 content, 2 right edges
            uint64_t depth;
            uint64_t sequence;
        };
        core::Array<Placement> placements;
        placements.Reserve(m_fragments.Count());
        for (uint64_t i = 0; i < m_fragments.Count(); ++i)
        {
            const LineFragment& fragment = m_fragments[i];
            if (!isSingleEdge(fragment))
            {
                placements.PushBack(Placement{anchor[i], 1, 0, i});
                continue;
            }
            const uint64_t entry = ancestry.Of(fragment.box);
            const uint64_t depth = ancestry.entries[entry].depth;
            // The start edge is on the left in a left-to-right box and on the right in a
            // right-to-left one; the box's own direction decides, not the block's.
            const bool onLeft = fragment.startEdge != (StyleOrBlock(fragment.box).direction == 1);
            // On the left a smaller depth sorts first, so outer edges come before inner ones. On
            // the right depth is subtracted from UINT64_MAX to turn that round: for depths 1 and 2
            // the inner box closes first. The edges of a box without content share one position,
            // phase and depth, so their sequence keeps them in order.
            if (entry < first.Count() && first[entry] != UINT64_MAX)
                placements.PushBack(onLeft ? Placement{first[entry], 0, depth, i}
                                           : Placement{last[entry], 2, UINT64_MAX - depth, i});
            else
                placements.PushBack(Placement{anchor[i], 0, depth, i});
        }
        std::stable_sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
            if (a.position != b.position)
                return a.position < b.position;
            if (a.phase != b.phase)
                return a.phase < b.phase;
            if (a.depth != b.depth)
                return a.depth < b.depth;
            return a.sequence < b.sequence;
        });
        core::Array<LineFragment> placed;
        placed.Reserve(m_fragments.Count());
        // Each index occurs in exactly one placement, so no fragment is moved twice.
        for (const Placement& placement : placements)
            placed.PushBack(std::move(m_fragments[placement.sequence]));
        m_fragments = std::move(placed);

        // Starts again from the line's left edge and indent, replacing the positions ReorderLine
        // gave.
        float x = m_lineLeft + m_indent;
        for (LineFragment& fragment : m_fragments)
        {
            const bool isEdge = isSingleEdge(fragment);
            bool onLeft = false;
            if (isEdge)
                onLeft = fragment.startEdge != (StyleOrBlock(fragment.box).direction == 1);
            // A margin lies outside its box: before a left edge, after a right one. A left edge at
            // 10 with margin 4 and width 3 is placed at 14, and what follows starts at 17.
            if (isEdge && onLeft)
                x += fragment.margin;
            fragment.x = x;
            x += fragment.width;
            if (isEdge && !onLeft)
                x += fragment.margin;
        }
    }
}
