/*
 * Computes the styles of pseudo-elements and builds the records for ::first-line, ::first-letter
 * and ::placeholder. A style is made by collecting the rules of one kind, filtering them for kinds
 * 4 and 5, then cascading them over values inherited from the originating style. The attach
 * functions hang the resulting boxes on the rare part of a StyledNode. For a block, the
 * ::first-line record has to exist before the letter is styled, because the letter may inherit
 * from it. The letter itself is found by walking the child records already built below the block.
 */
#include "browser/style/PseudoStyle.h"

#include "browser/css/CalcUnits.h"
#include "browser/css/StyleSheet.h"
#include "browser/dom/Document.h"
#include "browser/text/FirstLetter.h"
#include "browser/style/Cascade.h"
#include "browser/style/ElementStyle.h"
#include "browser/style/InheritedStyle.h"
#include "browser/style/ListAndBoxValues.h"
#include "browser/style/StyledNode.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // Above the extra bytes the document restyle files elements' styles with.
        constexpr uint8_t kPseudoStyleKeyBase = 16;

        // Prefixes admit whole families: "font" lets font-size through and "--" lets custom
        // properties through. ::first-letter accepts these two lists as well as its own two.
        const char* const kFirstLinePrefixes[] = {"--", "font", "background", "text-decoration", "text-underline",
                                                  "text-emphasis", "-webkit-text"};
        const char* const kFirstLineNames[] = {"color",       "opacity",       "letter-spacing", "word-spacing",
                                               "line-height", "text-shadow",   "text-justify",   "ruby-position",
                                               "text-transform", "vertical-align"};
        const char* const kFirstLetterPrefixes[] = {"margin", "padding", "border", "min-", "max-"};
        const char* const kFirstLetterNames[] = {"float", "box-shadow", "initial-letter", "width", "height",
                                                 "box-sizing"};
        // An in-flow element with one of these names ends the letter search, so a paragraph that
        // opens with an img gets no ::first-letter, even if text follows.
        const char* const kFirstLetterStoppers[] = {"img", "video", "embed", "iframe", "canvas", "object", "br"};

        bool PseudoNameStartsWith(core::StringView name, const char* prefix) noexcept
        {
            // The length test must come first: it keeps the slice below from running past the end
            // of a name shorter than the prefix.
            const core::StringView text(prefix);
            return name.Length() >= text.Length() &&
                   core::StringView(name.Begin(), name.Begin() + text.Length()).Equals(text);
        }

        template <uint64_t N>
        bool PseudoNameListed(core::StringView name, const char* const (&names)[N]) noexcept
        {
            for (const char* listed : names)
                if (name.Equals(listed))
                    return true;
            return false;
        }

        template <uint64_t N>
        bool PseudoNamePrefixed(core::StringView name, const char* const (&prefixes)[N]) noexcept
        {
            for (const char* prefix : prefixes)
                if (PseudoNameStartsWith(name, prefix))
                    return true;
            return false;
        }

        // Filtering happens here, before callers test for emptiness. A ::first-line rule that sets
        // only margin therefore leaves an empty collection, and ComputePseudoStyle reports no
        // style at all.
        void CollectPseudoRules(StyleResolver& resolver, dom::Element* element, uint8_t kind,
                                MatchCollector& collector)
        {
            resolver.CollectUserAgentRules(element, kind, collector);
            resolver.CollectAuthorRules(element, kind, collector);
            if (kind == 4 || kind == 5)
                FilterForPseudo(collector, kind);
        }

        // Maps a display value to its block-level counterpart: 2 becomes 1, 6 becomes 5, 8 becomes
        // 7. Values without a case, such as 0, 5 or 7, come back unchanged. 3 is kept when
        // hasParent is true, which is what the call in ComputePseudoStyleAlways passes.
        uint8_t BlockifiedPseudoDisplay(uint8_t display, bool hasParent) noexcept
        {
            switch (display)
            {
            case 2:
            case 4:
            case 11:
            case 12:
            case 13:
            case 14:
            case 15:
            case 16:
            case 17:
            case 18:
                return 1;
            case 3:
                return hasParent ? 3 : 1;
            case 6:
                return 5;
            case 8:
                return 7;
            case 10:
                return 9;
            default:
                return display;
            }
        }

        // The text of a text record: generated text, or a DOM text node's data.
        core::StringView RecordText(const StyledNode& record) noexcept
        {
            if (record.kind == 2)
                return record.Rare().generatedText.View();
            if (record.kind == 0 && record.node != nullptr && record.node->nodeType == dom::TextNodeType)
                return static_cast<const dom::Text*>(record.node)->data.View();
            return core::StringView();
        }

        // Kept apart from RecordText because an empty view is ambiguous: it can come from a text
        // record without characters or from a record that is not text.
        bool IsTextRecord(const StyledNode& record) noexcept
        {
            return record.kind == 2 ||
                   (record.kind == 0 && record.node != nullptr && record.node->nodeType == dom::TextNodeType);
        }

        // Works on single bytes of UTF-8 text. This cannot split a character, since the bytes of
        // multi-byte sequences are all above the ASCII range. A no-break space is not skipped.
        bool IsLetterSpace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        // True when the rest of the text from offset holds punctuation (class 1) only.
        bool OnlyPunctuationFrom(core::StringView text, uint64_t offset) noexcept
        {
            // NextBounded moves the cursor past each code point it reads, which is what ends the
            // loop. An empty rest counts as punctuation only.
            const char* cursor = text.Begin() + offset;
            while (cursor < text.End())
            {
                const uint32_t codePoint = core::Utf8::NextBounded(cursor, text.End());
                if (browser::text::FirstLetterClass(codePoint) != 1)
                    return false;
            }
            return true;
        }

        // Gates both pseudo-elements: AttachFirstLineAndLetter does nothing for a record with
        // another display value.
        bool DisplaysFirstLine(uint8_t display) noexcept
        {
            return display == 1 || display == 4 || display == 17 || display == 18;
        }
    }

    bool AllowedOnFirstLineOrLetter(core::StringView name, uint8_t kind) noexcept
    {
        if (kind != 4 && kind != 5)
            return true;
        if (PseudoNamePrefixed(name, kFirstLinePrefixes) || PseudoNameListed(name, kFirstLineNames))
            return true;
        return kind == 5 && (PseudoNamePrefixed(name, kFirstLetterPrefixes) || PseudoNameListed(name, kFirstLetterNames));
    }

    // Compacts in place. kept never exceeds i, so no entry is overwritten before it has been read.
    // For kind 4, the entries margin, color, width end as color alone: it moves to index 0 and the
    // collection shrinks to 1.
    void FilterForPseudo(MatchCollector& collector, uint8_t kind)
    {
        uint64_t kept = 0;
        for (uint64_t i = 0; i < collector.Count(); ++i)
            if (AllowedOnFirstLineOrLetter(collector[i].declaration->name.View(), kind))
                collector[kept++] = collector[i];
        collector.Resize(kept);
    }

    // Gives up early, before writing any output, when no rule of the kind exists or none survives
    // the filter. Otherwise it takes a remembered style if one matches, or inherits and cascades a
    // new one. On success without a hit, the style is in out and shared is left as it was, so a
    // caller passing shared should hand in an empty pointer to tell the two results apart.
    bool ComputePseudoStyle(StyleResolver& resolver, dom::Element* element, const ComputedStyle& elementStyle,
                            uint8_t kind, float rootFontSize, ComputedStyle& out, bool* declaresColour,
                            const ComputedStyleRef* elementRecord, core::RCPtr<ComputedStyle>* shared)
    {
        // Nothing to collect: the answer of an empty collection.
        if (!resolver.MayHaveRulesOfKind(kind))
            return false;
        // The scope owns the collection, so the collector reference must not be used after the
        // scope ends.
        StyleDependencyScope scope(resolver, element);
        MatchCollector& collector = scope.Collector();
        CollectPseudoRules(resolver, element, kind, collector);
        if (collector.IsEmpty())
            return false;
        if (declaresColour != nullptr)
        {
            *declaresColour = false;
            for (const MatchedDeclaration& entry : collector)
                *declaresColour = *declaresColour || entry.declaration->name.View().Equals("color");
        }
        // The key's extra byte keeps pseudo-elements' styles apart from those of the element's
        // children, which are filed under the same record.
        StyleResolver::MatchedStyleKey key;
        bool remember = false;
        // The key identifies the parent style by its address, so the lookup is used only when
        // elementStyle is the very object held by elementRecord, not an equal copy.
        if (elementRecord != nullptr && elementRecord->Get() == &elementStyle && resolver.InFullRestyle())
        {
            // Kind 4 gives 20 and kind 5 gives 21, so the two never share an entry even with equal
            // declarations.
            key.extra = static_cast<uint8_t>(kPseudoStyleKeyBase + kind);
            key.hash = MatchedDeclarationsHash(&elementStyle, key.extra, collector);
            key.parent = &elementStyle;
            key.rootFontSize = rootFontSize;
            if (const ComputedStyleRef* found = resolver.FindMatchedStyle(key, collector))
            {
                if (shared != nullptr)
                    *shared = found->Record();
                else
                    out = **found;
                return true;
            }
            // A hash met for the first time is computed but not stored. Only a repeat makes the
            // style worth remembering, so one-off styles do not fill the table.
            remember = !resolver.FirstSightOfMatchedKey(key.hash);
        }
        // uses is a reference to the live counters of the thread and usesBefore a copy of them.
        // Both must be taken before the cascade, or the comparison after it would miss units used
        // there.
        const css::UnitUses& uses = css::ThreadUnitUses();
        const css::UnitUses usesBefore = uses;
        // Inherited values go in first, since the cascade writes the matched declarations on top
        // of them.
        InheritedStyle(out, &elementStyle);
        Cascade(resolver, collector, out, &elementStyle, rootFontSize);
        // A style that used font metrics, viewport or container sizes says more than its declarations.
        if (remember && uses == usesBefore)
            resolver.RememberMatchedStyle(key, *elementRecord, core::Array<MatchedDeclaration>(collector),
                                          resolver.ShareStyle(ComputedStyle(out)));
        return true;
    }

    // Serves boxes that must have a style whether or not a rule matches, so there is no emptiness
    // test, and the result is neither looked up nor remembered.
    ComputedStyle ComputePseudoStyleAlways(StyleResolver& resolver, dom::Element* element,
                                           const ComputedStyle& elementStyle, uint8_t kind, float rootFontSize)
    {
        ComputedStyle style;
        {
            StyleDependencyScope scope(resolver, element);
            MatchCollector& collector = scope.Collector();
            CollectPseudoRules(resolver, element, kind, collector);
            InheritedStyle(style, &elementStyle);
            Cascade(resolver, collector, style, &elementStyle, rootFontSize);
        }
        if (kind == 1 || kind == 2)
        {
            ApplyLegacyBoxLayout(style, &elementStyle);
            // The display is saved before it is blockified, so the cascaded value stays readable.
            // A floated ::before with display 2 ends with cascadedDisplay 2 and display 1.
            style.cascadedDisplay = style.display;
            // Children of a parent with display 5 to 8 are blockified even when they neither float
            // nor are positioned.
            const bool containerParent = elementStyle.display == 5 || elementStyle.display == 6 ||
                                         elementStyle.display == 7 || elementStyle.display == 8;
            if (style.cssFloat != 0 || style.position == 2 || style.position == 3 || containerParent)
                style.display = BlockifiedPseudoDisplay(style.display, true);
        }
        return style;
    }

    void AttachPlaceholder(StyleResolver& resolver, StyledNode& node, dom::Element* element, float rootFontSize)
    {
        if (!element->IsInHTMLNamespace() ||
            !(element->localName.View().Equals("input") || element->localName.View().Equals("textarea")))
            return;
        bool hasPlaceholder = false;
        // Only the attribute's name is tested, so a placeholder with an empty value still gets a
        // box.
        for (const dom::Attribute& attribute : element->attributes)
            hasPlaceholder = hasPlaceholder || attribute.name.View().Equals("placeholder");
        if (!hasPlaceholder)
            return;
        // The box carries the style alone; no text is put in it here. Assigning it below releases
        // the box of an earlier restyle.
        core::Ptr<StyledNode> box = StyledNode::Create(element);
        box->kind = 1;
        box->style = ComputePseudoStyleAlways(resolver, element, node.style, 6, rootFontSize);
        node.MutableRare().placeholder = std::move(box);
    }

    // Walks the records below node in document order with an explicit stack, so deep trees do not
    // consume call stack. Texts of white space are passed over, and texts of punctuation are noted
    // until a letter turns up. A false result may still leave entries in the punctuation arrays,
    // which count for nothing without a letter.
    bool FindFirstLetter(StyledNode& node, FirstLetterSearch& result)
    {
        struct Frame
        {
            StyledNode* record;
            uint64_t next;
        };
        core::Array<Frame> stack;
        stack.PushBack(Frame{&node, 0});
        while (!stack.IsEmpty())
        {
            // This reference is valid only until the PushBack at the end of the loop, which may
            // move the array. The parent and child are taken out, and next is advanced, before
            // that, so the walk resumes at the following sibling when the child's frame is popped.
            Frame& frame = stack[stack.Count() - 1];
            if (frame.next >= frame.record->children.Count())
            {
                stack.DestroyRange(stack.Count() - 1, stack.Count());
                stack.SetCount(stack.Count() - 1);
                continue;
            }
            StyledNode* parent = frame.record;
            StyledNode& child = *parent->children[frame.next++];
            if (child.kind == 4 || child.kind == 3)
                continue;
            if (IsTextRecord(child))
            {
                const core::StringView text = RecordText(child);
                uint64_t offset = 0;
                while (offset < text.Length() && IsLetterSpace(text[offset]))
                    ++offset;
                if (offset == text.Length())
                    continue;
                const uint64_t length = browser::text::FirstLetterLength(text, offset);
                if (length != 0)
                {
                    result.text = &child;
                    result.parent = parent;
                    result.start = offset;
                    result.length = length;
                    return true;
                }
                // Zero length has two meanings. With punctuation alone, as in a text holding just
                // an opening quote, the search goes on to the next text; with anything else it
                // ends without a letter.
                if (!OnlyPunctuationFrom(text, offset))
                {
                    result.stop = true;
                    return false;
                }
                result.punctuation.PushBack(&child);
                result.punctuationParents.PushBack(parent);
                continue;
            }
            if (child.kind == 0 && (child.node == nullptr || !dom::IsElement(child.node)))
                continue;
            // Out-of-flow and undisplayed children are skipped rather than ending the search. This
            // test precedes the stopper names, so a floated img is passed over while an in-flow
            // one stops the walk.
            const ComputedStyle& style = child.style;
            if (style.cssFloat != 0 || style.display == 0 || style.position == 2 || style.position == 3)
                continue;
            if (child.kind == 0)
            {
                const dom::Element* element = static_cast<const dom::Element*>(child.node);
                for (const char* stopper : kFirstLetterStoppers)
                {
                    if (element->localName.View().Equals(stopper))
                    {
                        result.stop = true;
                        return false;
                    }
                }
            }
            // Only these display values are entered. A child laid out any other way, such as one
            // with display 5, ends the search.
            if (style.display != 1 && style.display != 2 && style.display != 3)
            {
                result.stop = true;
                return false;
            }
            stack.PushBack(Frame{&child, 0});
        }
        return false;
    }

    // Records a range and a box on the text record; the text itself is not cut. For the text "\n
    // Hello" with start 2 and length 1, the box gets a generated text "H" and the range 2, 1 is
    // stored.
    void SplitFirstLetter(StyledNode& text, uint64_t start, uint64_t length, const ComputedStyle& style)
    {
        // The record keeps the range in 32 bits: a text of more than 4 GiB goes unsplit.
        if (start > UINT32_MAX || length > UINT32_MAX - start)
            return;
        core::Ptr<StyledNode> box = StyledNode::Create(text.node);
        box->kind = 1;
        box->style = style;
        // Taken before the content is read, because the view of a generated text points into this
        // same rare part.
        StyledNodeRare& parts = text.MutableRare();
        if (parts.firstLetterRecords.IsEmpty())
        {
            const core::StringView content = RecordText(text);
            core::Ptr<StyledNode> letter = StyledNode::Create(text.node);
            letter->kind = 2;
            letter->MutableRare().generatedText = core::String(core::StringView(content.Begin() + start, content.Begin() + start + length));
            // The letter inherits from the box instead of copying its style, so margins, borders
            // or a float apply once, on the box.
            InheritedStyle(letter->style, &style);
            box->children.PushBack(std::move(letter));
            parts.firstLetterStart = static_cast<uint32_t>(start);
            parts.firstLetterLength = static_cast<uint32_t>(length);
        }
        parts.firstLetterRecords.PushBack(std::move(box));
    }

    // Runs after the children of node have been built, since the letter is searched among them.
    void AttachFirstLineAndLetter(StyleResolver& resolver, StyledNode& node, dom::Element* element, float rootFontSize)
    {
        if (!DisplaysFirstLine(node.style->display))
            return;
        // 1. ::first-line. Skipped without such rules (most sheets have none): the record would
        // be made and thrown away for every block.
        if (resolver.MayHaveRulesOfKind(4))
        {
            ComputedStyle firstLine;
            bool declaresColour = false;
            if (ComputePseudoStyle(resolver, element, node.style, 4, rootFontSize, firstLine, &declaresColour))
            {
                core::Ptr<StyledNode> box = StyledNode::Create(element);
                box->kind = 1;
                box->style = std::move(firstLine);
                node.MutableRare().firstLine = std::move(box);
                node.firstLineDeclaresColour = declaresColour ? 1 : 0;
            }
        }
        // 2. Any ::first-letter rule at all?
        if (!resolver.MayHaveRulesOfKind(5))
            return;
        {
            // A cheap test of whether any rule matches this element. It does not filter, so a rule
            // with only disallowed properties passes here and is rejected later by
            // ComputePseudoStyle. Author rules are collected only if the user agent ones gave
            // nothing.
            MatchCollector& probe = resolver.BeginCollect();
            struct CollectorRelease
            {
                StyleResolver& resolver;
                // Closes the collection on the early return as well as at the end of the block,
                // before ComputePseudoStyle opens its own.
                ~CollectorRelease() { resolver.EndCollect(); }
            } release{resolver};
            resolver.CollectUserAgentRules(element, 5, probe);
            if (probe.IsEmpty())
                resolver.CollectAuthorRules(element, 5, probe);
            if (probe.IsEmpty())
                return;
        }
        // 3. The letter depends on text beyond this element.
        resolver.RequestFullRestyle();
        FirstLetterSearch search;
        if (!FindFirstLetter(node, search))
            return;
        // The letter inherits from the record directly around its text: from the em when the block
        // starts with one. Only a text that is a direct child of the block inherits from the
        // ::first-line record instead.
        const ComputedStyle* inherited = search.parent->style.Get();
        if (search.parent == &node && node.Rare().firstLine)
            inherited = node.Rare().firstLine->style.Get();
        ComputedStyle letterStyle;
        if (!ComputePseudoStyle(resolver, element, *inherited, 5, rootFontSize, letterStyle, nullptr))
            return;
        // A text kept from an earlier restyle still holds that restyle's boxes: they are replaced, not added to.
        for (StyledNode* punctuation : search.punctuation)
            if (punctuation->rare)
                punctuation->rare->firstLetterRecords.Clear();
        if (search.text->rare)
            search.text->rare->firstLetterRecords.Clear();
        for (StyledNode* punctuation : search.punctuation)
        {
            // Leading punctuation in separate texts is styled with the letter. White space before
            // it stays outside the range: for " (" the offset is 1 and the length 1.
            const core::StringView text = RecordText(*punctuation);
            uint64_t offset = 0;
            while (offset < text.Length() && IsLetterSpace(text[offset]))
                ++offset;
            SplitFirstLetter(*punctuation, offset, text.Length() - offset, letterStyle);
        }
        SplitFirstLetter(*search.text, search.start, search.length, letterStyle);
    }
}
