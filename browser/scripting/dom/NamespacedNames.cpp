/*
 * Script calls to the four attribute members arrive as native callbacks that turn their arguments
 * into UTF-8 text, with null and undefined as the empty namespace. A read goes straight to the
 * lookup by namespace and local name. A write first has its qualified name split and checked, then
 * runs the set or remove steps. Those steps keep one order: the old value is copied, the mutation
 * record and the custom element reaction are queued, the attribute changes, then slots are
 * reassigned and the window is marked dirty. Names without a namespace are handed on to the plain
 * attribute functions.
 */
#include "browser/scripting/dom/NamespacedNames.h"
#include "browser/scripting/components/CustomElements.h" // ---- custom elements

#include "browser/dom/Element.h"
#include "browser/dom/Names.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace namespaced_names_impl
    {
        namespace
        {
            const core::StringView XMLNamespaceURI("http://www.w3.org/XML/1998/namespace");
            const core::StringView XMLNSNamespaceURI("http://www.w3.org/2000/xmlns/");

            // The bytes refused in a prefix, and in an attribute's local name (NUL included).
            const char PrefixBytes[] = {'\0', '\t', '\n', '\f', '\r', ' ', '/', '>'};
            // Beyond the prefix bytes this list also refuses '='. The colon is in neither list, so
            // an attribute name with two colons gets through: "a:b:c" becomes prefix "a" and local
            // name "b:c".
            const char LocalBytes[] = {'\0', '\t', '\n', '\f', '\r', ' ', '/', '=', '>'};

            // Comparing single bytes is enough for UTF-8 text here: the refused bytes are all
            // ASCII, and no byte of a multi-byte character falls in that range. An empty text
            // gives false, so callers test for emptiness themselves.
            bool HasByteOf(core::StringView text, core::StringView bytes) noexcept
            {
                for (const char c : text)
                    for (const char b : bytes)
                        if (c == b)
                            return true;
                return false;
            }

            // ToString can run script (an object's own toString) and can throw, so callers convert
            // before they change the element.
            core::String Text(const javascript::CallContext& context, uint64_t index)
            {
                return javascript::ToString(context.runtime, *context.Argument(index))->ToUtf8();
            }

            // The nullish test comes before the conversion, because ToString would turn null into
            // the text "null" and make that a namespace.
            core::String NamespaceArgument(const javascript::CallContext& context, uint64_t index)
            {
                return context.Argument(index)->IsNullish() ? core::String() : Text(context, index);
            }

            // Building a record is skipped unless some observer is registered. An unset old value
            // means the attribute did not exist before the change.
            void QueueRecord(ScriptEngine& engine, dom::Element* element, core::StringView name,
                             const core::Optional<core::String>& oldValue, core::StringView space)
            {
                MutationObserverRegistry* observers = engine.MutationObservers();
                if (observers != nullptr && observers->HasRegistrations())
                    observers->AttributeChanged(element, name, oldValue, space);
            }

            void GetAttributeNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const core::String space = NamespaceArgument(*context, 0);
                const core::String local = Text(*context, 1);
                // The pointer leads into the element's own attribute list, so it is read at once
                // and not kept. A missing attribute gives null, which script can tell from an
                // attribute with an empty value.
                const dom::Attribute* found = FindAttributeNS(element, space.View(), local.View());
                *out = found != nullptr ? StringValue(context->runtime, found->value.View()) : javascript::Value::Null();
            }

            void HasAttributeNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const core::String space = NamespaceArgument(*context, 0);
                const core::String local = Text(*context, 1);
                *out = javascript::Value::Boolean(FindAttributeNS(element, space.View(), local.View()) != nullptr);
            }

            void SetAttributeNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapElement(*context);
                const core::String space = NamespaceArgument(*context, 0);
                const core::String qualified = Text(*context, 1);
                core::String prefix;
                core::String local;
                // Throws on a bad name, so the set steps below see a checked prefix and local
                // name. The false picks the attribute rules for the local name.
                ValidateAndExtract(context->runtime, space.View(), qualified.View(), false, prefix, local);
                const core::String value = Text(*context, 2);
                SetAttributeNSForScript(EngineOfRuntime(context->runtime), element, space.View(), prefix.View(),
                                        local.View(), value.View());
                *out = javascript::Value();
            }

            void RemoveAttributeNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String local = Text(*context, 1);
                const core::String space = NamespaceArgument(*context, 0);
                dom::Element* element = UnwrapElement(*context);
                RemoveAttributeNSForScript(EngineOfRuntime(context->runtime), element, space.View(), local.View());
                *out = javascript::Value();
            }
        }
    }

    void ValidateAndExtract(javascript::Runtime* runtime, core::StringView space, core::StringView qualified,
                            bool elementRules, core::String& prefix, core::String& local)
    {
        using namespace namespaced_names_impl;
        // Only the first colon splits. Without one the whole name is the local name and the prefix
        // is empty; with one at the very start, as in ":a", the prefix is empty too, and that is
        // refused.
        const char* colon = nullptr;
        for (const char* c = qualified.Begin(); c != qualified.End() && colon == nullptr; ++c)
            if (*c == ':')
                colon = c;
        if (colon != nullptr)
        {
            prefix = core::String(core::StringView(qualified.Begin(), colon));
            local = core::String(core::StringView(colon + 1, qualified.End()));
            // The byte list starts with NUL and has no terminator, so its length must come from
            // sizeof; read as a C string it would be empty.
            if (prefix.IsEmpty() || HasByteOf(prefix.View(), core::StringView(PrefixBytes, PrefixBytes + sizeof PrefixBytes)))
                ThrowDOMException(runtime, "InvalidCharacterError",
                                  core::FormatToString("'{0}' is not a valid prefix", prefix.View()));
        }
        else
        {
            prefix = core::String();
            local = core::String(qualified);
        }
        // An empty local name, as from "a:", has no refused byte, hence the separate emptiness
        // test on the attribute side. Character checks come before the namespace checks, so a name
        // that fails both reports InvalidCharacterError.
        const bool validLocal = elementRules ? dom::IsValidElementLocalName(local.View())
                                             : !local.IsEmpty() && !HasByteOf(local.View(), core::StringView(LocalBytes, LocalBytes + sizeof LocalBytes));
        if (!validLocal)
            ThrowDOMException(runtime, "InvalidCharacterError",
                              core::FormatToString("'{0}' is not a valid local name", local.View()));
        if (!prefix.IsEmpty() && space.IsEmpty())
            ThrowDOMException(runtime, "NamespaceError",
                              core::FormatToString("The prefix '{0}' has no namespace", prefix.View()));
        if (prefix.View() == core::StringView("xml") && space != XMLNamespaceURI)
            ThrowDOMException(runtime, "NamespaceError", "The prefix 'xml' is only for the XML namespace");
        // Both directions are refused by one comparison. "xmlns" with no namespace gives true
        // against false and throws; "a:b" in the XMLNS namespace gives false against true and
        // throws; "xmlns:a" in that namespace gives true twice and passes.
        const bool xmlnsName = qualified == core::StringView("xmlns") || prefix.View() == core::StringView("xmlns");
        if (xmlnsName != (space == XMLNSNamespaceURI))
            ThrowDOMException(runtime, "NamespaceError",
                              "xmlns goes with the XMLNS namespace, and that namespace only with xmlns");
    }

    core::StringView AttributeNamespaceOf(const dom::Attribute& attribute) noexcept
    {
        // For a namespace outside the known kinds the view points into the attribute itself, so it
        // must not outlive the attribute.
        return attribute.namespaceId == dom::OtherNamespace ? attribute.namespaceURI.View()
                                                            : dom::NamespaceURIOf(attribute.namespaceId);
    }

    const dom::Attribute* FindAttributeNS(const dom::Element* element, core::StringView space, core::StringView local)
    {
        // The prefix takes no part in the match: "a:x" and "b:x" in the same namespace find the
        // same attribute, and setting one overwrites the other.
        for (const dom::Attribute& attribute : element->attributes)
            if (attribute.name.View() == local && AttributeNamespaceOf(attribute) == space)
                return &attribute;
        return nullptr;
    }

    void SetAttributeNSForScript(ScriptEngine& engine, dom::Element* element, core::StringView space,
                                 core::StringView prefix, core::StringView local, core::StringView value)
    {
        // The prefix is dropped on this path. Nothing is lost after ValidateAndExtract, which
        // throws for a prefix without a namespace.
        if (space.IsEmpty())
        {
            SetAttributeWithExactName(engine, element, local, value);
            return;
        }
        // This pointer is good only until the attribute list changes, so the old value is copied
        // out of it before SetAttributeNS runs. When nothing is found the old value stays unset,
        // which tells the steps below that the attribute is new.
        const dom::Attribute* existing = FindAttributeNS(element, space, local);
        core::Optional<core::String> oldValue;
        if (existing != nullptr)
            oldValue = core::String(existing->value);
        namespaced_names_impl::QueueRecord(engine, element, local, oldValue, space);
        // ---- custom elements: the attributeChangedCallback reaction (local name, old, new).
        NoteAttributeChange(engine, element, local, oldValue, core::Optional<core::String>(core::String(value)));
        // The change comes after the record and the reaction have been noted, and before the slot
        // step, which has to see the new value.
        element->SetAttributeNS(local, value, prefix, space);
        engine.AssignSlotsAfterAttributeChange(element, local, oldValue);
        engine.MarkWindowDirty(element);
    }

    void RemoveAttributeNSForScript(ScriptEngine& engine, dom::Element* element, core::StringView space,
                                    core::StringView local)
    {
        const dom::Attribute* found = FindAttributeNS(element, space, local);
        // Removing an absent attribute leaves no trace: no record, no reaction and no dirty
        // window.
        if (found == nullptr)
            return;
        if (space.IsEmpty())
        {
            RemoveAttributeForScript(engine, element, local);
            return;
        }
        // A copy, because RemoveAttributeNS takes away the attribute that found points to while
        // the slot step still needs its value.
        const core::Optional<core::String> oldValue(core::String(found->value));
        namespaced_names_impl::QueueRecord(engine, element, local, oldValue, space);
        // ---- custom elements: the attributeChangedCallback reaction (local name, old, null).
        NoteAttributeChange(engine, element, local, oldValue, core::Optional<core::String>());
        element->RemoveAttributeNS(local, space);
        engine.AssignSlotsAfterAttributeChange(element, local, oldValue);
        engine.MarkWindowDirty(element);
    }

    void InstallNamespacedAttributeMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace namespaced_names_impl;
        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        DefineMethod(runtime, element, "getAttributeNS", &GetAttributeNSMethod, 2);
        DefineMethod(runtime, element, "hasAttributeNS", &HasAttributeNSMethod, 2);
        // The two changing members run inside WithCEReactions, which gives the reactions queued by
        // the set and remove steps their scope. The two readers queue nothing and are installed
        // bare.
        DefineMethod(runtime, element, "setAttributeNS", &WithCEReactions<&SetAttributeNSMethod>, 3);
        DefineMethod(runtime, element, "removeAttributeNS", &WithCEReactions<&RemoveAttributeNSMethod>, 2);
    }
}
