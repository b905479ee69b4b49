/*
 * Presents an element's "data-" attributes to script as the properties of one map object,
 * translating names both ways between camel case and hyphens. The dataset accessor makes the map
 * on first read and keeps it in the element wrapper's cached slot, so later reads give the same
 * object. The map stores no attribute values: a read searches the element's attributes, and a
 * write or delete goes through the shared attribute operations inside a custom element reactions
 * scope. Symbol keys, and operations that start on a map whose element is gone, fall back to
 * ordinary object behaviour.
 */
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace dataset_impl
    {
        namespace
        {
            constexpr uint32_t StringMapInterface = 58;
            // Serves two purposes: the dataset accessor on the prototypes, and, with Writable
            // added, the properties the map reports.
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // The constructor stores the address of this byte as the object's extension; the
            // byte's value carries no meaning.
            const uint8_t StringMapClassTag = 0;

            // A plain ASCII range, independent of locale. The bytes of a multi-byte UTF-8
            // character fall outside it and outside IsUpperAscii, so the name conversions copy
            // such characters unchanged.
            bool IsLowerAscii(char c) noexcept { return c >= 'a' && c <= 'z'; }
            bool IsUpperAscii(char c) noexcept { return c >= 'A' && c <= 'Z'; }

            // The element's "data-" attributes under camel-cased names; it keeps no data of its own.
            class StringMapObject final : public HoldsOwner<javascript::Object>
            {
            public:
                StringMapObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                const javascript::Value& ownerValue)
                    : HoldsOwner(runtime, prototype, ownerValue)
                {
                    MarkExotic();
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&StringMapClassTag));
                }

                core::StringView ClassName() override { return "DOMStringMap"; }
                // Symbols are claimed here too, which is why the overrides below test IsSymbol
                // themselves and pass those keys to the base class.
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }

                // Reading "fooBar" looks for the attribute "data-foo-bar". A name that has no
                // attribute form, such as "foo-bar", is not an error on a read; it is simply
                // looked up as an ordinary property.
                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    dom::Element* element = OwnerElement(owner);
                    if (element != nullptr && !key->IsSymbol())
                    {
                        const core::String property = key->ToUtf8();
                        const core::String name = DatasetPropertyToAttributeName(property.View());
                        if (!name.IsEmpty())
                            if (const dom::Attribute* found = FindByLocalName(element, name.View()))
                            {
                                // The descriptor is built from the attribute's present value at
                                // each call, so a change made by setAttribute shows at the next
                                // read with nothing to invalidate.
                                out = javascript::PropertyDescriptor::Data(
                                    StringValue(GetRuntime(), found->value.View()),
                                    javascript::PropertyAttribute::Writable | AccessorAttributes);
                                return true;
                            }
                    }
                    // Reached for symbols, a missing element, an invalid name or an absent
                    // attribute.
                    return javascript::Object::GetOwnProperty(key, out);
                }

                bool DefineOwnProperty(javascript::PrimitiveString* key,
                                       const javascript::PropertyDescriptor& descriptor) override
                {
                    dom::Element* element = OwnerElement(owner);
                    if (element == nullptr || key->IsSymbol())
                        return javascript::Object::DefineOwnProperty(key, descriptor);
                    // An attribute can hold text but no getter or setter, so an accessor
                    // descriptor is refused before the name is checked or any value converted.
                    if (descriptor.hasGetter || descriptor.hasSetter)
                        return false;
                    const core::String property = key->ToUtf8();
                    const core::String name = DatasetPropertyToAttributeName(property.View());
                    // A valid result starts with "data-", so empty can only mean a hyphen followed
                    // by a lower-case letter. Writing "foo-bar" therefore throws, whereas reading
                    // or deleting it does not.
                    if (name.IsEmpty())
                        ThrowDOMException(GetRuntime(), "SyntaxError",
                                          core::FormatToString("Failed to set the '{0}' property on 'DOMStringMap': "
                                                               "'{0}' is not a valid property name.",
                                                               property.View()));
                    // The same names are refused here as by setAttribute.
                    for (const char c : name)
                        if (c == ' ')
                            ThrowDOMException(GetRuntime(), "InvalidCharacterError",
                                              core::FormatToString("'{0}' is not a valid attribute name", name.View()));
                    ScriptEngine& engine = EngineOfRuntime(GetRuntime());
                    // Opened before the value is converted, because that conversion can run script
                    // which itself changes elements. Leave is called on the normal path and also
                    // before a script exception is passed on.
                    CEReactionsScope scope(engine);
                    try
                    {
                        // ToString may call a toString method written in script, so nothing
                        // learned about the element before this line can be relied on after it.
                        const core::String value = javascript::ToString(GetRuntime(), descriptor.value)->ToUtf8();
                        // The element may have gone while the value converted.
                        element = OwnerElement(owner);
                        // The attribute in no namespace is the one set: a namespaced attribute of the
                        // same name is left alone, as the map reads it but never writes it.
                        if (element != nullptr)
                            SetAttributeWithExactName(engine, element, name.View(), value.View());
                    }
                    catch (const javascript::ThrownValue&)
                    {
                        scope.Leave();
                        throw;
                    }
                    scope.Leave();
                    // Success is reported even when the element went away during the conversion;
                    // the write then has no effect.
                    return true;
                }

                // A named setter: an assignment to the map itself goes straight to the attribute,
                // without first looking the name up as a property.
                bool Set(javascript::PrimitiveString* key, const javascript::Value& value,
                         const javascript::Value& receiver) override
                {
                    // The shortcut holds only when the map itself is the target. If another object
                    // inherits from the map, the receiver differs, and the ordinary algorithm
                    // decides where the value goes.
                    if (key->IsSymbol() || !receiver.IsObject() || receiver.AsCell() != this ||
                        OwnerElement(owner) == nullptr)
                        return javascript::Object::Set(key, value, receiver);
                    // The attributes given here have no effect: with a live element and a string
                    // key, DefineOwnProperty takes just the value from the descriptor.
                    return DefineOwnProperty(
                        key, javascript::PropertyDescriptor::Data(value, javascript::PropertyAttribute::Default));
                }

                // Removes the matching attribute and reports success. When no attribute matches,
                // the ordinary delete decides the result.
                bool Delete(javascript::PrimitiveString* key) override
                {
                    dom::Element* element = OwnerElement(owner);
                    if (element != nullptr && !key->IsSymbol())
                    {
                        const core::String property = key->ToUtf8();
                        const core::String name = DatasetPropertyToAttributeName(property.View());
                        if (!name.IsEmpty() && FindByLocalName(element, name.View()) != nullptr)
                        {
                            ScriptEngine& engine = EngineOfRuntime(GetRuntime());
                            CEReactionsScope scope(engine);
                            try
                            {
                                RemoveAttributeForScript(engine, element, name.View());
                            }
                            catch (const javascript::ThrownValue&)
                            {
                                scope.Leave();
                                throw;
                            }
                            scope.Leave();
                            return true;
                        }
                    }
                    return javascript::Object::Delete(key);
                }

                // Attribute names come first, in the order the element stores them, followed by
                // the ordinary keys of the object itself.
                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    if (dom::Element* element = OwnerElement(owner))
                        for (const dom::Attribute& attribute : element->attributes)
                        {
                            if (!attribute.prefix.IsEmpty())
                                continue;
                            // Empty for attributes such as "class" or "id", which lack the "data-"
                            // start and so are left out of the keys.
                            const core::String property = DatasetAttributeToPropertyName(attribute.name.View());
                            if (!property.IsEmpty())
                                out.PushBack(GetRuntime()->Intern(property.View()));
                        }
                    javascript::Object::OwnPropertyKeys(out);
                }
            };

            void DatasetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                // UnwrapNode accepts other kinds of node as well, so a text node used as receiver
                // has to be turned away here.
                if (!dom::IsElement(node))
                    context->runtime->ThrowTypeError("Illegal invocation");
                NodeWrapper* wrapper = static_cast<NodeWrapper*>(context->thisValue->AsCell());
                // Keeping the map on the wrapper makes two reads of dataset compare equal and
                // preserves ordinary properties, such as symbol keys, that script has put on the
                // map.
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Dataset);
                if (cached.IsObject())
                {
                    *out = cached;
                    return;
                }
                javascript::Object* prototype = CurrentInterfacePrototype(context->runtime, StringMapInterface);
                const javascript::Value map = javascript::Value::FromCell(
                    context->runtime->GetHeap().NewCell<StringMapObject>(context->runtime, prototype, *context->thisValue));
                // Map and wrapper now refer to each other: the map was given the wrapper as its
                // owner, and the wrapper keeps the map in this slot.
                wrapper->SetCachedSlot(CachedSlotKind::Dataset, map);
                *out = map;
            }
        }
    }

    // Turns "fooBar" into "data-foo-bar": each upper-case letter becomes a hyphen and its
    // lower-case form. Returns empty for a name that could not be translated back.
    core::String DatasetPropertyToAttributeName(core::StringView property)
    {
        core::String name("data-");
        // Each upper-case letter takes two bytes; reserved at once, since the string grows to exact sizes.
        name.Reserve(5 + 2 * property.Length());
        const char* cursor = property.Begin();
        const char* end = property.End();
        for (; cursor < end; ++cursor)
        {
            const char c = *cursor;
            // "foo-bar" and "fooBar" would otherwise both give "data-foo-bar". A hyphen before
            // anything else is kept, so "foo-Bar" gives "data-foo--bar".
            if (c == '-' && cursor + 1 < end && dataset_impl::IsLowerAscii(cursor[1]))
                return core::String();
            if (dataset_impl::IsUpperAscii(c))
            {
                const char lowered[2] = {'-', static_cast<char>(c - 'A' + 'a')};
                name.AppendView(core::StringView(lowered, lowered + 2));
            }
            else
                name.AppendView(core::StringView(cursor, cursor + 1));
        }
        return name;
    }

    // The inverse of DatasetPropertyToAttributeName: "data-foo-bar" gives "fooBar", and
    // "data-foo--bar" gives "foo-Bar". Empty tells the caller that the attribute has no place in
    // the map.
    core::String DatasetAttributeToPropertyName(core::StringView attribute)
    {
        if (attribute.Length() < 5 || !(core::StringView(attribute.Begin(), attribute.Begin() + 5) == core::StringView("data-")))
            return core::String();
        core::String property;
        // An upper bound: a hyphen and letter shrink to one byte, and other bytes are copied one
        // for one.
        property.Reserve(attribute.Length() - 5);
        const char* cursor = attribute.Begin() + 5;
        const char* end = attribute.End();
        for (; cursor < end; ++cursor)
        {
            const char c = *cursor;
            // The other direction lowers upper-case letters, so no property name could lead back
            // to such an attribute.
            if (dataset_impl::IsUpperAscii(c))
                return core::String();
            if (c == '-' && cursor + 1 < end && dataset_impl::IsLowerAscii(cursor[1]))
            {
                const char upper = static_cast<char>(cursor[1] - 'a' + 'A');
                property.AppendView(core::StringView(&upper, &upper + 1));
                // Steps over the letter just consumed; the loop's own increment passes the hyphen.
                // Without this, "data-a-b" would give "aBb" instead of "aB".
                ++cursor;
            }
            else
                property.AppendView(core::StringView(cursor, cursor + 1));
        }
        return property;
    }

    void DefineDataset(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // An interface the window has no prototype for is skipped. The accessor gets no setter, so
        // dataset itself cannot be replaced by assignment.
        for (const uint32_t id : {InterfaceId::HTMLElement, InterfaceId::SVGElement})
            if (javascript::Object* prototype = InterfacePrototype(window, id))
                runtime->DefineNativeAccessor(prototype, "dataset", &dataset_impl::DatasetGetter, nullptr,
                                              dataset_impl::AccessorAttributes, nullptr);
    }
}
