/*
 * Gives an element its starting style by copying the shared initial record over the target and
 * then overwriting the inherited fields with the parent's. The reset comes first, so nothing the
 * target held survives, and a field not listed here keeps its initial value. The parent must
 * therefore be a different record from the target, or its values would be lost before they are
 * read. The overload for a holder runs the same steps on a local record and moves the result in.
 */
#include "browser/style/InheritedStyle.h"

#include "browser/css/SvgPresentation.h"
#include "browser/style/ComputedStyle.h"

#include <utility>

namespace browser::style
{
    // The block-scope static is initialised by the first caller while others wait, so no lock is
    // needed here.
    const ComputedStyle& InitialComputedStyle() noexcept
    {
        // Never freed, so that no thread can read it during exit.
        static const ComputedStyle* const initial = new ComputedStyle();
        return *initial;
    }

    void InheritedStyle(ComputedStyle& style, const ComputedStyle* parent)
    {
        // Copied from the kept record rather than built afresh and moved in: the record holds
        // no heap blocks, so the copy allocates nothing.
        style = InitialComputedStyle();
        if (parent == nullptr)
            return;
        const ComputedStyle& p = *parent;
        style.color = p.color;
        style.fontSize = p.fontSize;
        style.fontWeight = p.fontWeight;
        style.fontStyle = p.fontStyle;
        style.fontVariant = p.fontVariant;
        style.fontFamily = p.fontFamily;
        style.fontKerning = p.fontKerning;
        style.lineHeight = p.lineHeight;
        style.lineHeightNumber = p.lineHeightNumber;
        style.textAlign = p.textAlign;
        // When the parent has no explicit value, both fields keep what the reset above gave them.
        if (p.textAlignLastSet)
        {
            style.textAlignLastSet = 1;
            style.textAlignLast = p.textAlignLast;
        }
        style.direction = p.direction;
        style.whiteSpace = p.whiteSpace;

        style.textIndent = p.textIndent;
        style.textIndentEachLine = p.textIndentEachLine;
        style.textIndentHanging = p.textIndentHanging;
        style.letterSpacing = p.letterSpacing;
        style.wordSpacing = p.wordSpacing;
        style.tabSize = p.tabSize;
        style.tabSizeIsLength = p.tabSizeIsLength;
        style.textTransform = p.textTransform;
        style.textUnderlinePosition = p.textUnderlinePosition;
        style.textUnderlineOffset = p.textUnderlineOffset;
        style.textDecorationSkipSpaces = p.textDecorationSkipSpaces;

        style.borderCollapse = p.borderCollapse;
        style.borderSpacingH = p.borderSpacingH;
        style.borderSpacingV = p.borderSpacingV;
        style.captionSide = p.captionSide;
        style.emptyCells = p.emptyCells;
        style.visibility = p.visibility;
        style.cursor = p.cursor;
        style.pointerEvents = p.pointerEvents;

        style.scrollbarColorAuto = p.scrollbarColorAuto;
        style.scrollbarThumbColor = p.scrollbarThumbColor;
        style.scrollbarTrackColor = p.scrollbarTrackColor;
        style.accentColorAuto = p.accentColorAuto;
        style.accentColor = p.accentColor;
        style.caretColorAuto = p.caretColorAuto;
        style.caretColor = p.caretColor;

        style.quotes = p.quotes;
        style.quotesKind = p.quotesKind;
        style.listStyleType = p.listStyleType;
        style.listStyleTypeString = p.listStyleTypeString;
        style.listStyleImage = p.listStyleImage;
        style.listStylePosition = p.listStylePosition;
        style.textShadow = p.textShadow;

        style.quirksMode = p.quirksMode;
        style.lang = p.lang;

        // Only these two members are taken, not the whole customProperties object.
        style.customProperties.chain = p.customProperties.chain;
        style.customProperties.registry = p.customProperties.registry;

        style.svg = svg::InheritPresentationStyle(p.svg);
    }

    void InheritedStyle(ComputedStyleRef& style, const ComputedStyle* parent)
    {
        // Built apart from the holder, so if a copy runs out of memory the holder still has its
        // previous style.
        ComputedStyle fresh;
        InheritedStyle(fresh, parent);
        style = std::move(fresh);
    }
}
