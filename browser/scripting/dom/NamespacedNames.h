#pragma once

// Namespaced names on behalf of script: the check of a qualified name against a namespace that
// createElementNS, createDocument and setAttributeNS share, the lookup of an attribute by
// namespace and local name, the set and remove steps behind setAttributeNS and removeAttributeNS
// (which the NamedNodeMap and Attr bindings reuse), and the Element members getAttributeNS,
// hasAttributeNS, setAttributeNS and removeAttributeNS.
//
// A namespace is UTF-8 text; "no namespace" is the empty text (script's null, undefined and the
// empty string all give it). Failures are script exceptions: DOMException "InvalidCharacterError"
// and "NamespaceError" from ValidateAndExtract, TypeError "Illegal invocation" for a receiver that
// is no element, and what the conversions throw, all before any attribute changes. The set and
// remove steps never throw but core::OutOfMemory. Main thread only.

#include "core/String.h"

namespace javascript
{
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

    // Splits the qualified name at its first ':' into prefix (maybe empty) and local name and
    // checks both against the namespace; elementRules checks the local name as an element's.
    void ValidateAndExtract(javascript::Runtime* runtime, core::StringView space, core::StringView qualified,
                            bool elementRules, core::String& prefix, core::String& local);
    // The namespace URI of the attribute: its kind's standard URI, the stored one, or empty.
    core::StringView AttributeNamespaceOf(const dom::Attribute& attribute) noexcept;
    // The first attribute whose local name and namespace equal the given ones byte for byte.
    const dom::Attribute* FindAttributeNS(const dom::Element* element, core::StringView space, core::StringView local);
    // Sets the attribute (namespace, prefix, local name) with its record and change steps. Without
    // a namespace the local name is kept exactly as given, whatever the element.
    void SetAttributeNSForScript(ScriptEngine& engine, dom::Element* element, core::StringView space,
                                 core::StringView prefix, core::StringView local, core::StringView value);
    // Removes the attribute of that namespace and local name; nothing when there is none.
    void RemoveAttributeNSForScript(ScriptEngine& engine, dom::Element* element, core::StringView space,
                                    core::StringView local);

    // getAttributeNS, hasAttributeNS, setAttributeNS and removeAttributeNS on the window's Element.
    void InstallNamespacedAttributeMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
