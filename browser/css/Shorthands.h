#pragma once

// The shorthand table: the 49 shorthand properties the object model expands
// into longhands and rebuilds from them, each with its longhands, a parse
// callback that splits a shorthand value into one value per longhand and a
// serialise callback that joins longhand values into shorthand text; the
// lookups over the table, ExpandShorthand and GetShorthandValue, and the
// callbacks and value normalisers of every shorthand.
//
// Names are compared byte for byte (property names arrive lower-cased).
// Parse callbacks answer false for a value outside the shorthand's grammar
// and serialise callbacks false for longhands the shorthand cannot express;
// a false result leaves the caller's list as it was (a failed parse's
// appended values are discarded by the caller). The table is built once,
// thread-safely, on first use and is read-only afterwards. Nothing but
// core::OutOfMemory is raised.

#include "browser/css/Declaration.h"
#include "browser/css/ValueUtilities.h"

namespace browser::css
{
    struct ShorthandInfo;

    // Never called with a lone CSS-wide keyword or a value holding var() or env().
    using ShorthandParseFn = bool (*)(const TokenVector& value, core::Array<TokenVector>& out);
    // values: one per longhand, in longhand order.
    using ShorthandSerializeFn = bool (*)(const core::Array<TokenVector>& values, core::String& out,
                                          const ShorthandInfo& info);

    struct ShorthandInfo
    {
        core::StringView name;
        core::Array<core::StringView> longhands;
        ShorthandParseFn parse = nullptr;
        ShorthandSerializeFn serialize = nullptr;
        // The flow-relative shorthands, the only ones the style code expands.
        bool isLogical = false;
    };

    // ---- the table ----

    // The records, largest shorthand first (built on first use of a lookup).
    const core::Array<ShorthandInfo>& ShorthandTable();
    void BuildShorthandTable(core::Array<ShorthandInfo>& table);
    const ShorthandInfo* FindShorthand(core::StringView name);
    // The shorthands holding the longhand, in table order.
    core::Array<core::StringView> ShorthandsContaining(core::StringView longhand);
    // Whether any shorthand holds the longhand (ShorthandsContaining not empty).
    bool IsInAnyShorthand(core::StringView longhand);
    bool IsLogicalShorthand(core::StringView name);
    // Appends one declaration per longhand; false (nothing appended) for an
    // unknown name, an empty value, var() or env(), or a refused value.
    bool ExpandShorthand(const Declaration& declaration, core::Array<Declaration>& out);
    // The shorthand's text built from the first declaration of each of its
    // longhands; important tells whether they were all important.
    bool GetShorthandValue(core::StringView name, const core::Array<Declaration>& declarations, core::String& text,
                           bool& important);

    // ---- grid-row, grid-column, grid-area ----

    bool NormalizeGridLine(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out);
    TokenVector OmittedGridLine(const TokenVector& value);
    bool ParseGridPlacementShorthand(const TokenVector& value, uint64_t count, core::Array<TokenVector>& out);
    bool ParseGridLineShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool ParseGridAreaShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool CanOmitGridLine(const core::Array<TokenVector>& values, uint64_t a, uint64_t b);
    bool SerializeGridPlacementShorthand(const core::Array<TokenVector>& values, core::String& out,
                                         const ShorthandInfo& info);

    // ---- grid-template, grid ----

    void NormalizeTrackList(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out);
    void NormalizeTrackSize(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out);
    void NormalizeTrackFunction(const TokenVector& value, uint64_t first, uint64_t end, TokenVector& out);
    void AppendLineNames(const TokenVector& names, TokenVector& out);
    Token NormalizeAreaString(const Token& string);
    bool NormalizeGridAutoFlow(const TokenVector& value, TokenVector& out);
    bool ParseGridTemplateValue(const TokenVector& value, TokenVector& rows, TokenVector& columns, TokenVector& areas);
    bool ParseGridTemplateShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeGridTemplateValue(const TokenVector& rows, const TokenVector& columns, const TokenVector& areas,
                                    core::String& out);
    bool SerializeGridTemplateShorthand(const core::Array<TokenVector>& values, core::String& out,
                                        const ShorthandInfo& info);
    bool ParseGridShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeGridShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo& info);

    // ---- sides, pairs, place-*, border-radius ----

    bool ParseFourSides(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeFourSides(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo& info);
    bool ParseValuePair(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeValuePair(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo& info);
    bool ParseLogicalBorderWidths(const TokenVector& value, core::Array<TokenVector>& out);
    bool ParseLogicalBorderStyles(const TokenVector& value, core::Array<TokenVector>& out);
    bool ParseLogicalBorderColors(const TokenVector& value, core::Array<TokenVector>& out);
    bool ParsePlaceShorthand(const TokenVector& value, bool isContent, bool isSelf, core::Array<TokenVector>& out);
    bool ParsePlaceContent(const TokenVector& value, core::Array<TokenVector>& out);
    bool ParsePlaceItems(const TokenVector& value, core::Array<TokenVector>& out);
    bool ParsePlaceSelf(const TokenVector& value, core::Array<TokenVector>& out);
    bool ParseBorderRadiusShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeBorderRadiusShorthand(const core::Array<TokenVector>& values, core::String& out,
                                        const ShorthandInfo& info);
    // The first n texts joined by single spaces.
    core::String JoinWithSpaces(const core::String* texts, uint64_t n);

    // ---- border, border sides, outline, text-decoration ----

    // The texts of the longhands that differ from their defaults, or the
    // fallback longhand's text when all are at their defaults.
    core::String JoinNonDefaultLonghands(const core::Array<TokenVector>& values, const char* const* defaults,
                                         uint64_t fallback);
    // source none, slice 100%, width 1, outset 0, repeat stretch.
    core::Array<TokenVector> MakeBorderImageDefaults();
    bool ParseBorderSide(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeBorderSide(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo& info);
    bool ParseBorderShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeBorderShorthand(const core::Array<TokenVector>& values, core::String& out,
                                  const ShorthandInfo& info);
    bool ParseLogicalBorderShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeLogicalBorderShorthand(const core::Array<TokenVector>& values, core::String& out,
                                         const ShorthandInfo& info);
    bool ParseOutlineShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeOutlineShorthand(const core::Array<TokenVector>& values, core::String& out,
                                   const ShorthandInfo& info);
    bool ParseTextDecorationShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeTextDecorationShorthand(const core::Array<TokenVector>& values, core::String& out,
                                          const ShorthandInfo& info);

    // ---- border-image ----

    bool ParseBorderImageShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeBorderImageShorthand(const core::Array<TokenVector>& values, core::String& out,
                                       const ShorthandInfo& info);

    // ---- flex, flex-flow, list-style, container ----

    bool ParseFlexShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeFlexShorthand(const core::Array<TokenVector>& values, core::String& out, const ShorthandInfo& info);
    bool ParseFlexFlowShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeFlexFlowShorthand(const core::Array<TokenVector>& values, core::String& out,
                                    const ShorthandInfo& info);
    bool ParseListStyleShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeListStyleShorthand(const core::Array<TokenVector>& values, core::String& out,
                                     const ShorthandInfo& info);
    bool ParseContainerShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeContainerShorthand(const core::Array<TokenVector>& values, core::String& out,
                                     const ShorthandInfo& info);

    // ---- background, background-position ----

    // One layer into its eight parts (image, position-x, position-y, size,
    // repeat, attachment, origin, clip) and, for the final layer, the colour.
    bool ParseBackgroundLayer(const TokenVector& layer, bool isFinalLayer, core::Array<TokenVector>& parts,
                              TokenVector& colour);
    bool ParseBackgroundShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeBackgroundShorthand(const core::Array<TokenVector>& values, core::String& out,
                                      const ShorthandInfo& info);
    bool ParseBackgroundPositionShorthand(const TokenVector& value, core::Array<TokenVector>& out);
    bool SerializeBackgroundPositionShorthand(const core::Array<TokenVector>& values, core::String& out,
                                              const ShorthandInfo& info);
}
