// Computing an element's custom properties: the cascaded "--" declarations
// become a new layer of the style's custom-property chain, with CSS-wide
// keywords, registrations and var() resolved on demand with cycle detection.

#include "browser/css/PropertyRegistry.h"
#include "browser/style/Cascade.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/Substitution.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // An item moves from unresolved to resolving and ends as valid or invalid; it never leaves
        // those two end states.
        enum : uint8_t
        {
            kCustomUnresolved = 0,
            kCustomResolving = 1,
            kCustomValid = 2,
            kCustomInvalid = 3,
        };

        // The bare name "--" is not accepted: at least one character must follow the dashes.
        bool IsCustomName(core::StringView name) noexcept
        {
            return name.Length() > 2 && name[0] == '-' && name[1] == '-';
        }

        // The value a CSS-wide keyword gives a custom property: 1 initial, 2 inherit, 0 another value.
        uint8_t CustomKeywordMeaning(const css::TokenVector& value, const css::PropertyRegistration* registration)
        {
            // A keyword counts only as the sole token; with anything beside it the value is an
            // ordinary one.
            if (value.Count() != 1 || value[0].kind != css::TokenKind::Ident)
                return 0;
            const css::Token& token = value[0];
            if (token.MatchesIdent("initial"))
                return 1;
            if (token.MatchesIdent("inherit"))
                return 2;
            // These three keywords share one answer: initial for a registered property that does
            // not inherit, inherit for every other name.
            if (token.MatchesIdent("unset") || token.MatchesIdent("revert") || token.MatchesIdent("revert-layer"))
                return registration != nullptr && !registration->inherits ? 1 : 2;
            return 0;
        }
    }

    // The variable source used while an element's own custom properties are computed: each
    // reference resolves its item on demand; an item met again while it is being resolved marks
    // every item of the cycle invalid.
    class CustomPropertyResolution final : public VariableSource
    {
    public:
        // The two arrays run in parallel. Items whose keyword was settled in the cascade start in
        // an end state, so they are never substituted. The items are held by reference and must
        // not grow or shrink while this object is in use.
        CustomPropertyResolution(core::Array<CustomPropertyEntry>& items, const core::Array<uint8_t>& needsResolution,
                                 const CustomProperties* parent, const css::PropertyRegistry* registry)
            : m_items(items), m_parent(parent), m_registry(registry)
        {
            m_state.Resize(items.Count());
            m_cycle.Resize(items.Count());
            for (uint64_t i = 0; i < items.Count(); ++i)
                m_state[i] = needsResolution[i] ? kCustomUnresolved
                                                : (items[i].hasValue ? kCustomValid : kCustomInvalid);
        }

        // The interface is const, but answering may resolve an item and write to it, hence the
        // cast.
        const css::TokenVector* Lookup(core::StringView name) const override
        {
            return const_cast<CustomPropertyResolution*>(this)->Resolve(name);
        }

        bool IsValid(uint64_t index) const noexcept { return m_state[index] == kCustomValid; }

        // The returned pointer leads into the item, the registration or the parent's map. An
        // item's value is not written again once it is valid, so the pointer holds as long as the
        // items array stays in place.
        const css::TokenVector* Resolve(core::StringView name)
        {
            const uint32_t hash = css::HashCustomPropertyName(name);
            uint64_t index = m_items.Count();
            for (uint64_t i = 0; i < m_items.Count(); ++i)
            {
                if (m_items[i].hash == hash && m_items[i].name.View() == name)
                {
                    index = i;
                    break;
                }
            }
            const css::PropertyRegistration* registration = m_registry ? m_registry->Find(name) : nullptr;
            if (index == m_items.Count())
            {
                // A property that does not inherit must not read the parent's value when this
                // element leaves it undeclared.
                if (registration != nullptr && !registration->inherits)
                    return registration->hasInitialValue ? &registration->initialValue : nullptr;
                return m_parent != nullptr ? m_parent->Lookup(name) : nullptr;
            }
            switch (m_state[index])
            {
            case kCustomResolving:
                // Marks from the top of the stack down to the item met again. With a using b, b
                // using c and c using b, the stack is a, b, c: c and b are marked and a is not,
                // because it only leads into the cycle. A self-reference marks just itself.
                for (uint64_t k = m_stack.Count(); k-- > 0;)
                {
                    m_cycle[m_stack[k]] = 1;
                    if (m_stack[k] == index)
                        break;
                }
                return nullptr;
            case kCustomValid:
                return &m_items[index].value;
            case kCustomInvalid:
                return nullptr;
            default:
                break;
            }
            // The state and the stack entry must be set before substituting, because
            // SubstituteReferences comes back through Lookup and finds a cycle by them.
            m_state[index] = kCustomResolving;
            m_stack.PushBack(index);
            css::TokenVector result;
            // The declared tokens stay in place while references into them are being resolved.
            const css::TokenVector declared = m_items[index].value;
            const bool substituted = SubstituteReferences(declared, 0, declared.Count(), *this, result);
            m_stack.DestroyRange(m_stack.Count() - 1, m_stack.Count());
            m_stack.SetCount(m_stack.Count() - 1);
            // The cycle mark is tested apart from the result, so an item in a cycle turns invalid
            // even when its substitution succeeded.
            if (!substituted || m_cycle[index])
                return Invalidate(index);
            // The keyword test is repeated on the substituted tokens, which can come down to a
            // lone keyword, as var(--b, initial) does when --b has no value.
            uint8_t meaning = CustomKeywordMeaning(result, registration);
            // A value that does not fit the registered syntax acts like unset: a property
            // registered as a length and given red takes the parent's value if it inherits, else
            // its initial value.
            if (meaning == 0 && registration != nullptr && !registration->syntax.Matches(result))
                meaning = registration->inherits ? 2 : 1;
            if (meaning != 0)
            {
                const css::TokenVector* taken = nullptr;
                if (meaning == 1)
                    taken = registration != nullptr && registration->hasInitialValue ? &registration->initialValue
                                                                                     : nullptr;
                else
                    taken = m_parent != nullptr ? m_parent->Lookup(name) : nullptr;
                // Reached by initial on an unregistered name, or by inherit where the parent has
                // nothing to give.
                if (taken == nullptr)
                    return Invalidate(index);
                result = *taken;
            }
            m_items[index].value = std::move(result);
            m_items[index].hasValue = 1;
            m_state[index] = kCustomValid;
            return &m_items[index].value;
        }

    private:
        // The tokens are cleared along with the flag so that invalid entries compare equal. The
        // null result lets Resolve return it directly.
        const css::TokenVector* Invalidate(uint64_t index)
        {
            m_state[index] = kCustomInvalid;
            m_items[index].hasValue = 0;
            m_items[index].value.Clear();
            return nullptr;
        }

        core::Array<CustomPropertyEntry>& m_items;
        // Null at the root, where inherit then finds no value.
        const CustomProperties* m_parent;
        const css::PropertyRegistry* m_registry;
        core::Array<uint8_t> m_state;
        core::Array<uint8_t> m_cycle;
        // Indices of the items being resolved, outermost first; each one is in the resolving
        // state.
        core::Array<uint64_t> m_stack;
    };

    // The style is expected to hold the inherited chain on entry, because the new layer is put in
    // front of whatever chain it has.
    void CascadeCustomProperties(StyleResolver& resolver, const MatchCollector& collector, ComputedStyle& style,
                                 const ComputedStyle* parent)
    {
        const css::PropertyRegistry* registry = resolver.Registry().Get();
        // Set before the early return below, so a style without declarations of its own still
        // applies the registrations in its lookups.
        if (registry != nullptr)
            style.customProperties.registry = resolver.Registry();
        const CustomProperties* parentMap = parent != nullptr ? &parent->customProperties : nullptr;

        // 1. One item per name; a later declaration replaces an earlier one's value.
        core::Array<CustomPropertyEntry> items;
        core::Array<uint8_t> needsResolution;
        // The last declaration of a name wins, so the collector has to yield them from lowest to
        // highest priority.
        for (const MatchedDeclaration& entry : collector)
        {
            const css::Declaration& declaration = *entry.declaration;
            const core::StringView name = declaration.name.View();
            if (!IsCustomName(name))
                continue;
            const uint32_t hash = css::HashCustomPropertyName(name);
            uint64_t index = items.Count();
            for (uint64_t i = 0; i < items.Count(); ++i)
            {
                if (items[i].hash == hash && items[i].name.View() == name)
                {
                    index = i;
                    break;
                }
            }
            if (index == items.Count())
            {
                // The entry starts invalid, and both arrays grow together so that one index serves
                // them.
                items.PushBack(CustomPropertyEntry(name, css::TokenVector(), false));
                needsResolution.PushBack(0);
            }
            const css::PropertyRegistration* registration = registry ? registry->Find(name) : nullptr;
            const uint8_t meaning = CustomKeywordMeaning(declaration.value, registration);
            const css::TokenVector* value = nullptr;
            // Clears what an earlier declaration left: after "--a: var(--b)", a later "--a:
            // inherit" must not be substituted.
            needsResolution[index] = 0;
            // Keywords are settled here against the registration or the parent. Without a value
            // the item stays in the list as invalid, which hides the parent's value instead of
            // letting it through.
            if (meaning == 1)
                value = registration != nullptr && registration->hasInitialValue ? &registration->initialValue : nullptr;
            else if (meaning == 2)
                value = parentMap != nullptr ? parentMap->Lookup(name) : nullptr;
            else
            {
                value = &declaration.value;
                needsResolution[index] = 1;
            }
            items[index].hasValue = value != nullptr ? 1 : 0;
            items[index].value = value != nullptr ? *value : css::TokenVector();
        }

        // 2. Nothing declared: the style keeps the inherited map.
        if (items.IsEmpty())
            return;
        {
            // The scope ends the resolver's reference to the items before they are moved out
            // below. The order of the loop does not matter: an item already resolved through
            // another one returns at once.
            CustomPropertyResolution resolution(items, needsResolution, parentMap, registry);
            for (uint64_t i = 0; i < items.Count(); ++i)
                if (needsResolution[i])
                    resolution.Resolve(items[i].name.View());
            // 3. Only resolved, valid items keep a value.
            for (uint64_t i = 0; i < items.Count(); ++i)
            {
                if (!resolution.IsValid(i))
                {
                    items[i].hasValue = 0;
                    items[i].value.Clear();
                }
            }
        }

        // 4. Registered properties that do not inherit stay out of the chain children see.
        if (registry != nullptr)
        {
            // Compacts in place and keeps the order. For a, b, c with only b not inheriting, b
            // moves to the own entries, c moves to position 1 and the count becomes 2.
            uint64_t kept = 0;
            for (uint64_t i = 0; i < items.Count(); ++i)
            {
                const css::PropertyRegistration* registration = registry->Find(items[i].name.View());
                if (registration != nullptr && !registration->inherits)
                    style.customProperties.own.PushBack(std::move(items[i]));
                else
                {
                    // Skips moving an item onto itself while nothing has been taken out yet.
                    if (kept != i)
                        items[kept] = std::move(items[i]);
                    ++kept;
                }
            }
            // Drops the moved-from items at the tail, which would otherwise enter the new layer.
            items.Resize(kept);
        }

        // 5. The rest becomes a new layer in front of the inherited chain.
        if (!items.IsEmpty())
        {
            // The copy holds its own count on the inherited chain, and the new layer receives that
            // reference as its parent. If every item went to the own entries, this is skipped and
            // the style keeps sharing the inherited chain.
            CustomPropertyChain inherited = style.customProperties.chain;
            style.customProperties.chain = resolver.ShareCustomLayer(std::move(items), std::move(inherited));
        }
    }
}
