/*
 * Brings declaration lists into the form they are stored in and writes them back as text. Storing
 * simplifies math functions, expands shorthands where that is possible and normalises longhand
 * values; a later declaration replaces an earlier one of the same name unless that would let a
 * normal one beat an important one. Short lists without shorthands or repeated names take a quick
 * path that only rewrites values. Writing goes the other way and folds complete sets of longhands
 * back into a shorthand.
 */
#include "browser/css/DeclarationList.h"

#include "browser/css/CalcSerialize.h"
#include "browser/css/CssText.h"
#include "browser/css/Shorthands.h"
#include "browser/css/SpecifiedValues.h"
#include "browser/css/TokenSerialize.h"

#include "core/HashMap.h"

#include <utility>

namespace browser::css
{
    namespace
    {
        bool IsStoredCustomPropertyName(core::StringView name) noexcept
        {
            return name.Length() >= 3 && name[0] == '-' && name[1] == '-';
        }

        bool ValueHasSubstitution(const TokenVector& value) noexcept
        {
            for (const Token& token : value)
                if (token.IsVarOrEnv())
                    return true;
            return false;
        }

        // Compares by names, in any order. A shorthand lies within itself, so expanding one also
        // covers an earlier whole declaration of the same shorthand.
        bool LonghandsWithin(const ShorthandInfo& inner, const ShorthandInfo& outer)
        {
            for (const core::StringView& longhand : inner.longhands)
            {
                bool found = false;
                for (const core::StringView& candidate : outer.longhands)
                    if (candidate == longhand)
                    {
                        found = true;
                        break;
                    }
                if (!found)
                    return false;
            }
            return true;
        }

        // The output list under construction: removed entries are marked dead and
        // dropped at the end, and names are found through an index.
        class StoredDeclarationList
        {
        public:
            // Sets position only when the name is found. The returned pointer lasts until the next
            // entry is added, which may move the array.
            const Declaration* Find(core::StringView name, uint64_t& position) const
            {
                const uint64_t* found = m_index.Find(name);
                if (found == nullptr)
                    return nullptr;
                position = *found;
                return &m_entries[position];
            }

            // The entry keeps its slot and its name; only the mark and the index change, so other
            // stored positions stay right.
            void Remove(uint64_t position)
            {
                m_alive[position] = 0;
                m_index.Remove(m_entries[position].name.View());
            }

            void Set(Declaration&& declaration)
            {
                uint64_t position = 0;
                if (const Declaration* existing = Find(declaration.name, position))
                {
                    // With "color: red !important" stored, a later "color: blue" is dropped. In
                    // all other cases the old entry goes and the new one is appended, so it takes
                    // its place in the order from its last setting.
                    if (existing->important && !declaration.important)
                        return;
                    Remove(position);
                }
                // The new entry's slot, worked out before the push. The shorthand lookup and the
                // index insertion also have to come first, because the move below takes the name
                // away.
                const uint64_t added = m_entries.Count();
                const bool shorthand = FindShorthand(declaration.name) != nullptr;
                m_index.InsertOrAssign(declaration.name, added);
                m_entries.PushBack(std::move(declaration));
                m_alive.PushBack(1);
                if (shorthand)
                    m_wholeShorthands.PushBack(added);
            }

            // Shorthands kept whole that the expanded shorthand covers give way to it.
            // Dead positions are dropped on the way, so the list holds at most the
            // live whole shorthands (one per name) however often they were replaced.
            void RemoveCoveredShorthands(const ShorthandInfo& expanded, bool important)
            {
                uint64_t kept = 0;
                for (uint64_t k = 0; k < m_wholeShorthands.Count(); ++k)
                {
                    const uint64_t position = m_wholeShorthands[k];
                    if (!m_alive[position])
                        continue;
                    const Declaration& whole = m_entries[position];
                    const ShorthandInfo* info = FindShorthand(whole.name);
                    // A whole shorthand marked important outlasts a normal expansion, even one
                    // that covers all its longhands.
                    if (info != nullptr && LonghandsWithin(*info, expanded) && !(whole.important && !important))
                    {
                        Remove(position);
                        continue;
                    }
                    // Closes the list up in place; kept never exceeds k, so no position is lost
                    // before it is read.
                    m_wholeShorthands[kept++] = position;
                }
                m_wholeShorthands.Resize(kept);
            }

            // For a shorthand that is kept whole: it resets its longhands, so earlier ones give
            // way, except important ones against a normal shorthand.
            void RemoveLonghandsOf(const ShorthandInfo& shorthand, bool important)
            {
                for (const core::StringView& longhand : shorthand.longhands)
                {
                    uint64_t position = 0;
                    const Declaration* existing = Find(longhand, position);
                    if (existing != nullptr && !(existing->important && !important))
                        Remove(position);
                }
            }

            // Moves the live entries out in order, so the object is used up afterwards.
            core::Array<Declaration> Take()
            {
                core::Array<Declaration> list;
                for (uint64_t i = 0; i < m_entries.Count(); ++i)
                    if (m_alive[i])
                        list.PushBack(std::move(m_entries[i]));
                return list;
            }

        private:
            // Entries and marks run in parallel and only grow until the list is taken. The index
            // maps each live name to its slot, and the last array holds the slots of shorthands
            // stored whole, possibly dead ones until the next clean-up.
            core::Array<Declaration> m_entries;
            core::Array<uint8_t> m_alive;
            core::HashMap<core::String, uint64_t> m_index;
            core::Array<uint64_t> m_wholeShorthands;
        };
    }

    // Rewrites the value only, so the view of the name stays valid throughout. Custom properties,
    // empty values and values with var() or env() stay as they are, the last because their final
    // tokens are not known yet.
    void NormalizeDeclaration(Declaration& declaration)
    {
        const core::StringView name = declaration.name;
        if (IsStoredCustomPropertyName(name))
            return;
        const ValueKind kind = ValueKindOf(name);
        const bool normalized = IsInAnyShorthand(name) || name == "aspect-ratio" || kind == 14 ||
                                kind == 19 || IsTransformProperty(name);
        if (!normalized || declaration.value.IsEmpty() || ValueHasSubstitution(declaration.value))
            return;
        if (IsCssWideKeyword(declaration.value))
        {
            // The keyword is stored in lower case, "INHERIT" as "inherit", and skips the
            // property's own rules.
            declaration.value = MakeTokenVector(MakeIdentToken(AsciiLowercase(declaration.value[0].value)));
            return;
        }
        // Built apart from the declaration, so a value that cannot be normalised is kept as it
        // came.
        TokenVector value;
        if (!NormalizeLonghandValue(kind, declaration.value, value))
            return;
        QuoteUrlTokens(value);
        declaration.value = std::move(value);
    }

    // True when no entry can replace or cover another, so values can be rewritten one by one with
    // the order unchanged. The limit of 16 bounds the pairwise comparison to 120 pairs. An empty
    // list counts as plain.
    bool IsPlainLonghandList(const core::Array<Declaration>& in)
    {
        if (in.Count() > 16)
            return false;
        for (uint64_t i = 0; i < in.Count(); ++i)
        {
            if (FindShorthand(in[i].name) != nullptr)
                return false;
            for (uint64_t j = 0; j < i; ++j)
                if (in[j].name.View() == in[i].name.View())
                    return false;
        }
        return true;
    }

    namespace
    {
        // What storing does to a longhand's value.
        void NormalizeLonghandInPlace(Declaration& declaration)
        {
            // Math functions are simplified first, so that normalising sees the reduced value.
            if (!IsStoredCustomPropertyName(declaration.name) && !ValueHasSubstitution(declaration.value))
                SimplifyMathFunctions(declaration.value);
            NormalizeDeclaration(declaration);
        }
    }

    core::Array<Declaration> NormalizeDeclarationList(core::Array<Declaration>&& in)
    {
        // Shorthands and repeated names need merging, which the copying overload does; the list is
        // then read but not changed.
        if (!IsPlainLonghandList(in))
            return NormalizeDeclarationList(static_cast<const core::Array<Declaration>&>(in));
        for (Declaration& declaration : in)
            NormalizeLonghandInPlace(declaration);
        return static_cast<core::Array<Declaration>&&>(in);
    }

    core::Array<Declaration> NormalizeDeclarationList(const core::Array<Declaration>& in)
    {
        if (IsPlainLonghandList(in))
        {
            core::Array<Declaration> out = in;
            for (Declaration& declaration : out)
                NormalizeLonghandInPlace(declaration);
            return out;
        }
        StoredDeclarationList stored;
        for (const Declaration& original : in)
        {
            Declaration copy = original;
            // Done before the expansion so that the longhands made from a shorthand receive
            // simplified values too.
            if (!IsStoredCustomPropertyName(copy.name) && !ValueHasSubstitution(copy.value))
                SimplifyMathFunctions(copy.value);
            core::Array<Declaration> added;
            const ShorthandInfo* shorthand = FindShorthand(copy.name);
            // Relies on the expansion succeeding only for names that the lookup above knows, since
            // the pointer is used without a test.
            if (ExpandShorthand(copy, added))
                stored.RemoveCoveredShorthands(*shorthand, copy.important != 0);
            else
            {
                // A shorthand that was not expanded is stored whole, after the longhands it resets
                // have been removed. A plain longhand comes here with a null pointer and is just
                // normalised.
                if (shorthand != nullptr)
                    stored.RemoveLonghandsOf(*shorthand, copy.important != 0);
                NormalizeDeclaration(copy);
                added.PushBack(std::move(copy));
            }
            // One entry or a whole set of longhands; each is weighed on its own against an earlier
            // important one.
            for (Declaration& declaration : added)
                stored.Set(std::move(declaration));
        }
        return stored.Take();
    }

    // Replaces the first entry of the same name and moves it to the end, or leaves the list alone
    // when a normal declaration meets an important one. Taking the declaration by value keeps it
    // intact while entries shift, even if it was copied from this very list.
    void SetDeclaration(core::Array<Declaration>& list, Declaration declaration)
    {
        for (uint64_t i = 0; i < list.Count(); ++i)
        {
            if (!(list[i].name == declaration.name.View()))
                continue;
            if (list[i].important && !declaration.important)
                return;
            list.RemoveAt(i);
            break;
        }
        list.PushBack(std::move(declaration));
    }

    void AppendDeclarationText(core::String& text, core::StringView name, core::StringView valueText, bool important)
    {
        // The space goes between declarations only, giving "color: red; top: 0 !important;"
        // without one at either end.
        if (!text.IsEmpty())
            text.AppendView(" ");
        text.AppendView(name);
        text.AppendView(": ");
        text.AppendView(valueText);
        if (important)
            text.AppendView(" !important");
        text.AppendView(";");
    }

    // Each name is written once, at its first place in the list. Before a longhand is written
    // alone, the shorthands that contain it are tried in turn; the first that can express its
    // longhands is written there and marks them all as done, so their later entries are skipped.
    core::String SerializeDeclarationBlock(const core::Array<Declaration>& list)
    {
        core::HashMap<core::String, uint64_t> first;
        for (uint64_t i = 0; i < list.Count(); ++i)
            first.TryInsert(list[i].name, i);
        core::HashMap<core::String, uint8_t> done;
        core::String text;
        for (const Declaration& declaration : list)
        {
            if (done.Find(declaration.name.View()) != nullptr)
                continue;
            bool written = false;
            for (const core::StringView& name : ShorthandsContaining(declaration.name))
            {
                const ShorthandInfo* info = FindShorthand(name);
                // The first declaration of each longhand, as the shorthand reads them.
                core::Array<Declaration> longhands;
                bool candidate = true;
                for (const core::StringView& longhand : info->longhands)
                {
                    const uint64_t* position = first.Find(longhand);
                    // A missing longhand rules the shorthand out, and so does one already written,
                    // which would otherwise appear twice.
                    if (position == nullptr || done.Find(longhand) != nullptr)
                    {
                        candidate = false;
                        break;
                    }
                    longhands.PushBack(list[*position]);
                }
                core::String value;
                bool important = false;
                // Having all the longhands is not enough: their values must also be expressible as
                // one shorthand, otherwise the next one is tried.
                if (!candidate || !GetShorthandValue(name, longhands, value, important))
                    continue;
                AppendDeclarationText(text, name, value, important);
                for (const core::StringView& longhand : info->longhands)
                    done.InsertOrAssign(core::String(longhand), uint8_t(1));
                written = true;
                break;
            }
            if (written)
                continue;
            AppendDeclarationText(text, declaration.name, SerializeComponentValues(declaration.value),
                                  declaration.important != 0);
            done.InsertOrAssign(declaration.name, uint8_t(1));
        }
        return text;
    }
}
