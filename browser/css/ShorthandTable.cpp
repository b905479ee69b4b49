/*
 * Expands shorthand declarations into longhands and rebuilds shorthand text from longhands, with
 * the grammar of each property left to the callbacks in its table record. The included rows are
 * copied once into a sorted table, and a second structure built from that table maps shorthand and
 * longhand names to table positions. The lookups go through that index, and asking for it first
 * builds the table if need be. The index holds positions rather than records, so the table must
 * keep its order once the index exists. Expansion passes each produced value through the longhand
 * normaliser.
 */
#include "browser/css/Shorthands.h"

#include "browser/css/CssText.h"
#include "browser/css/SpecifiedValues.h"

#include "core/HashMap.h"

#include <utility>

namespace browser::css
{
#include "browser/css/ShorthandRows.inc"

    namespace
    {
        // Looks at the token list itself, so a var() nested inside another function, as in
        // calc(var(--a) + 1px), counts too. Such a value cannot be split or joined, since its
        // final tokens are unknown until substitution.
        bool ShorthandValueHasSubstitution(const TokenVector& value) noexcept
        {
            for (const Token& token : value)
                if (token.IsVarOrEnv())
                    return true;
            return false;
        }

        // The produced longhand value in canonical form, url tokens quoted.
        TokenVector NormalizedLonghand(core::StringView name, TokenVector&& value)
        {
            // Keywords such as inherit apply to any property, so they bypass the normaliser of
            // this property's kind.
            if (IsCssWideKeyword(value))
                return std::move(value);
            TokenVector normalized;
            // A refused value is kept as the parse callback produced it. The normaliser may have
            // appended some tokens before refusing, which is why it writes to a separate vector
            // that is dropped here.
            if (!NormalizeLonghandValue(ValueKindOf(name), value, normalized))
                return std::move(value);
            QuoteUrlTokens(normalized);
            return normalized;
        }
    }

    // Appends to the list it is given and then sorts the whole of it, so the caller passes an
    // empty one.
    void BuildShorthandTable(core::Array<ShorthandInfo>& table)
    {
        for (const ShorthandRow& row : kShorthandRows)
        {
            ShorthandInfo info;
            info.name = core::StringView(row.name);
            for (uint64_t i = 0; i < row.count; ++i)
                info.longhands.PushBack(core::StringView(row.longhands[i]));
            info.parse = row.parse;
            info.serialize = row.serialize;
            info.isLogical = row.isLogical;
            table.PushBack(std::move(info));
        }
        // Stable: a record moves only in front of records with strictly fewer longhands.
        for (uint64_t i = 1; i < table.Count(); ++i)
            for (uint64_t j = i; j > 0 && table[j - 1].longhands.Count() < table[j].longhands.Count(); --j)
                std::swap(table[j - 1], table[j]);
    }

    const core::Array<ShorthandInfo>& ShorthandTable()
    {
        // The language runs this initialiser once even when several threads arrive together; later
        // calls just return the finished table.
        static const core::Array<ShorthandInfo> table = [] {
            core::Array<ShorthandInfo> built;
            BuildShorthandTable(built);
            return built;
        }();
        return table;
    }

    namespace
    {
        // Every declaration of a block asks both lookups: an index of the table's
        // names answers them without scanning the 49 records and their longhands.
        struct ShorthandNameIndex
        {
            core::HashMap<core::StringView, uint64_t> shorthands;
            // Table positions of the shorthands holding each longhand, in table order.
            core::HashMap<core::StringView, core::Array<uint64_t>> containing;
        };

        const ShorthandNameIndex& ShorthandNames()
        {
            // Calling ShorthandTable() inside the initialiser fixes the order of construction: the
            // table is complete before any position in it is recorded.
            static const ShorthandNameIndex index = [] {
                ShorthandNameIndex built;
                const core::Array<ShorthandInfo>& table = ShorthandTable();
                for (uint64_t i = 0; i < table.Count(); ++i)
                {
                    built.shorthands.TryInsert(table[i].name, i);
                    for (const core::StringView& longhand : table[i].longhands)
                    {
                        // The pointer is used before the next insertion into the map and fetched
                        // anew for each longhand, so growth of the map cannot leave a stale one in
                        // use.
                        core::Array<uint64_t>* positions = built.containing.Find(longhand);
                        if (positions == nullptr)
                            positions = &built.containing.Insert(longhand, core::Array<uint64_t>())->value;
                        // Records are visited in rising order, so comparing with the last position
                        // is enough to keep a longhand listed twice in one record from being
                        // entered twice.
                        if (positions->IsEmpty() || (*positions)[positions->Count() - 1] != i)
                            positions->PushBack(i);
                    }
                }
                return built;
            }();
            return index;
        }
    }

    const ShorthandInfo* FindShorthand(core::StringView name)
    {
        const uint64_t* position = ShorthandNames().shorthands.Find(name);
        return position == nullptr ? nullptr : &ShorthandTable()[*position];
    }

    core::Array<core::StringView> ShorthandsContaining(core::StringView longhand)
    {
        core::Array<core::StringView> names;
        if (const core::Array<uint64_t>* positions = ShorthandNames().containing.Find(longhand))
            for (const uint64_t position : *positions)
                names.PushBack(ShorthandTable()[position].name);
        return names;
    }

    bool IsInAnyShorthand(core::StringView longhand)
    {
        const core::Array<uint64_t>* positions = ShorthandNames().containing.Find(longhand);
        return positions != nullptr && !positions->IsEmpty();
    }

    // Tests the name cheaply before the index lookup. The text after the first dash must begin
    // with block or inline: margin-top stops there, while border-block-start leaves block-start
    // and goes on to the table. The record's flag has the final word, but a flagged record whose
    // name fails the prefix test still gives false.
    bool IsLogicalShorthand(core::StringView name)
    {
        const char* dash = nullptr;
        for (const char& c : name)
            if (c == '-')
            {
                dash = &c;
                break;
            }
        if (dash == nullptr)
            return false;
        // With a dash as the last character this view is empty and both prefix tests fail.
        const core::StringView rest(dash + 1, name.End());
        auto startsWith = [&](core::StringView prefix) {
            return rest.Length() >= prefix.Length() &&
                   core::StringView(rest.Data(), rest.Data() + prefix.Length()) == prefix;
        };
        if (!startsWith("block") && !startsWith("inline"))
            return false;
        const ShorthandInfo* info = FindShorthand(name);
        return info != nullptr && info->isLogical;
    }

    bool ExpandShorthand(const Declaration& declaration, core::Array<Declaration>& out)
    {
        const ShorthandInfo* info = FindShorthand(declaration.name);
        if (info == nullptr || declaration.value.IsEmpty() || ShorthandValueHasSubstitution(declaration.value))
            return false;
        // Values are collected here first, so a parse that fails halfway leaves out untouched.
        core::Array<TokenVector> values;
        if (IsCssWideKeyword(declaration.value))
        {
            // The keyword goes to every longhand in lower case, so INHERIT on a shorthand of four
            // longhands yields four declarations of inherit.
            const core::String keyword = AsciiLowercase(declaration.value[0].value);
            for (uint64_t i = 0; i < info->longhands.Count(); ++i)
                values.PushBack(MakeTokenVector(MakeIdentToken(keyword)));
        }
        else if (!info->parse(declaration.value, values) || values.Count() != info->longhands.Count())
            return false;
        // The counts match by now on both paths, so values[i] belongs to longhands[i]. Each
        // longhand takes over the importance of the shorthand.
        for (uint64_t i = 0; i < info->longhands.Count(); ++i)
        {
            Declaration longhand;
            longhand.name = core::String(info->longhands[i]);
            longhand.important = declaration.important;
            longhand.value = NormalizedLonghand(info->longhands[i], std::move(values[i]));
            out.PushBack(std::move(longhand));
        }
        return true;
    }

    // Gathers one value per longhand in table order, then rules out mixtures a single declaration
    // cannot express. On false, text and important keep their former contents.
    bool GetShorthandValue(core::StringView name, const core::Array<Declaration>& declarations, core::String& text,
                           bool& important)
    {
        const ShorthandInfo* info = FindShorthand(name);
        if (info == nullptr)
            return false;
        core::Array<TokenVector> values;
        uint64_t importantCount = 0;
        uint64_t keywordCount = 0;
        for (const core::StringView& longhand : info->longhands)
        {
            const Declaration* found = nullptr;
            for (const Declaration& declaration : declarations)
                if (declaration.name == longhand)
                {
                    found = &declaration;
                    break;
                }
            // One absent longhand is enough to give up, because the shorthand would otherwise set
            // a property the block does not declare.
            if (found == nullptr || ShorthandValueHasSubstitution(found->value))
                return false;
            values.PushBack(found->value);
            if (found->important)
                ++importantCount;
            if (IsCssWideKeyword(found->value))
                ++keywordCount;
        }
        // Importance must be all or nothing: with three of four longhands important, no single
        // shorthand declaration says the same.
        if (importantCount != 0 && importantCount != values.Count())
            return false;
        if (keywordCount > 0)
        {
            // A CSS-wide keyword has to stand alone in a shorthand, so inherit beside an ordinary
            // value has no shorthand form. The serialise callback is therefore never given such
            // keywords.
            if (keywordCount != values.Count())
                return false;
            for (const TokenVector& value : values)
                if (!EqualsIgnoringAsciiCase(value[0].value, values[0][0].value))
                    return false;
            important = importantCount != 0;
            text = AsciiLowercase(values[0][0].value);
            return true;
        }
        // The callback writes to a local string, so partial text from a failed serialisation does
        // not reach the caller.
        core::String written;
        if (!info->serialize(values, written, *info))
            return false;
        important = importantCount != 0;
        text = std::move(written);
        return true;
    }
}
