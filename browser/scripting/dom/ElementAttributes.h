#pragma once

// Attribute changes on behalf of script and the reflecting members built on them. Every attribute
// a script sets or removes goes through SetAttributeForScript or RemoveAttributeForScript, which
// queue the mutation record and then tell the parts of the engine that react to particular
// attributes (slots, frames, script elements, the page's rendering). The attribute methods of
// Element, its id, className and ARIA members, HTMLElement's title, lang, dir, hidden and click,
// and the frame members of iframe and object elements are installed from here.
//
// Failures are script exceptions (javascript::ThrownValue): TypeError "Illegal invocation" for a
// receiver that is no element, DOMException "InvalidCharacterError" for a name setAttribute
// refuses; conversions throw what ToString throws, always before anything changes. The two
// operations themselves never throw but core::OutOfMemory. Main thread only.

#include "core/String.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::dom
{
    class Element;
    struct Attribute;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // Sets or re-sets the attribute (no namespace); the value is UTF-8.
    void SetAttributeForScript(ScriptEngine& engine, dom::Element* element, core::StringView name, core::StringView value);
    // As SetAttributeForScript, with the name stored exactly as given (no lowering).
    void SetAttributeWithExactName(ScriptEngine& engine, dom::Element* element, core::StringView name,
                                   core::StringView value);
    // The first attribute whose qualified name (prefix, ":" and local name, or the local name alone)
    // is the name as given; null when there is none.
    const dom::Attribute* FirstAttributeNamed(const dom::Element* element, core::StringView qualified) noexcept;
    // Removes the first attribute of that qualified name, in any namespace; nothing when there is none.
    void RemoveAttributeForScript(ScriptEngine& engine, dom::Element* element, core::StringView name);
    // The name ASCII-lowercased for an HTML-namespace element, else unchanged.
    core::String AttributeNameForLookup(const dom::Element* element, core::StringView name);

    // Reflection bodies for the receiver element (TypeError "Illegal invocation" otherwise).
    // The value, or the empty string without the attribute.
    javascript::Value GetReflectedAttribute(const javascript::CallContext& context, core::StringView name);
    // ToString of argument 1, then SetAttributeForScript.
    void SetReflectedAttribute(const javascript::CallContext& context, core::StringView name);
    // Native getter and setter whose data word is the attribute name (a C string): the value or
    // null; undefined and null remove, anything else sets ToString of it.
    void GetNullableReflectedAttribute(javascript::Value* out, javascript::CallContext* context);
    void SetNullableReflectedAttribute(javascript::Value* out, javascript::CallContext* context);
    // The attribute as a URL-valued attribute reads (GetURLAttribute of HTMLElementBindings.h).
    javascript::Value GetReflectedURLAttribute(const javascript::CallContext& context, core::StringView name);
    // "ltr", "rtl" or "auto" when the "dir" attribute is one of them in any case, else empty.
    javascript::Value GetDirAttribute(const javascript::CallContext& context, const dom::Element* element);

    // A frame, iframe or object element's "name" changed: the nested page is known by it again.
    void FrameNameChanged(ScriptEngine& engine, dom::Element* element, core::StringView name);
    // Before an iframe's "sandbox" changes: a navigation already asked for keeps the old flags.
    void FrameSandboxChanging(ScriptEngine& engine, dom::Element* element, core::StringView name);
    // The nested page's document (null without one, or when it is of another origin than the
    // current window), its window proxy, and its document when that is an SVG image.
    javascript::Value FrameContentDocument(ScriptEngine& engine, dom::Element* element);
    javascript::Value FrameContentWindow(ScriptEngine& engine, dom::Element* element);
    javascript::Value FrameSVGDocument(ScriptEngine& engine, dom::Element* element);

    // Attr, the live NamedNodeMap of "attributes" and the attribute-node members of Element (the
    // reading ones and toggleAttribute).
    void DefineAttributeInterfaces(javascript::Runtime* runtime, ScriptWindow& window);
    // "dataset" on the window's HTMLElement and SVGElement: the element's DOMStringMap.
    void DefineDataset(javascript::Runtime* runtime, ScriptWindow& window);
    // The data attribute's name for a dataset property ("data-" and the name with each upper-case
    // ASCII letter as '-' and its lower case), empty when a '-' precedes a lower-case letter; and
    // the property of a data attribute, empty for any other attribute or one with upper case.
    core::String DatasetPropertyToAttributeName(core::StringView property);
    core::String DatasetAttributeToPropertyName(core::StringView attribute);
    // Whether the value is an Attr object.
    bool IsAttrObject(const javascript::Value& value) noexcept;

    // ---- shared by the Attr, NamedNodeMap, DOMTokenList and dataset wrappers
    // The element behind an owner wrapper; null for a cut wrapper or any other value.
    dom::Element* OwnerElement(const javascript::Value& owner) noexcept;
    // The first attribute of the local name in any namespace; null when there is none.
    const dom::Attribute* FindByLocalName(const dom::Element* element, core::StringView name) noexcept;

    // The members above on the window's Element, HTMLElement, HTMLIFrameElement and
    // HTMLObjectElement prototypes.
    void InstallElementAttributes(javascript::Runtime* runtime, ScriptWindow& window);
}
