#pragma once

// The small layer every script binding shares: argument counts, method definition, receiver and
// node-argument checks, the current window, DOMException and QuotaExceededError, and the
// messages by which a binding reports a wrong call.
//
// Every check reports failure by throwing a script exception (javascript::ThrownValue): a TypeError
// or RangeError made by the runtime, or a DOMException made here. Nothing is changed before a check
// throws. Allocation raises core::OutOfMemory. Everything runs on the thread of the runtime it is
// given; nothing is locked.

#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Object;
    class PrimitiveString;
    class Runtime;
    using NativeCallback = void (*)(Value* out, CallContext* context);
    using FastNativeCallback = bool (*)(Runtime* runtime, const Value& thisValue, const Value* arguments,
                                        uint64_t count, Value& out);
}

namespace browser::dom
{
    class Document;
    class Element;
    class Node;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // Interface ids this layer reads.
    constexpr uint32_t DOMExceptionInterfaceId = 17;
    constexpr uint32_t QuotaExceededErrorInterfaceId = 207;

    // One row of the legacy code table; name is null for the codes that are only constants.
    struct LegacyCodeRow
    {
        const char* constant;
        const char* name;
        uint16_t code;
    };
    constexpr uint32_t LegacyCodeCount = 25;
    extern const LegacyCodeRow LegacyCodes[LegacyCodeCount];
    // The legacy code of an error name (whole-string comparison), 0 for any other name.
    uint16_t LegacyCodeOf(core::StringView name) noexcept;

    // Throws TypeError "Failed to execute '{0}' on '{1}': {2} argument(s) required, but only {3}
    // present." when the call passed fewer than required arguments.
    void CheckArgumentCount(const javascript::CallContext& context, uint64_t required, core::StringView operation,
                            core::StringView interfaceName);

    // Whether an optional argument takes its default: it was not passed, or was passed as undefined
    // (which a caller forwarding its own missing argument passes).
    bool IsArgumentMissing(const javascript::CallContext& context, uint64_t index) noexcept;

    // Defines a native method named after the property (interned) with the length, no data word,
    // writable, enumerable and configurable, in the runtime's current realm; the function is made
    // when the property is first read (a window defines thousands that most pages never reach).
    void DefineMethod(javascript::Runtime* runtime, javascript::Object* target, core::StringView name,
                      javascript::NativeCallback callback, int32_t length);
    // The same with a fast entry the interpreter tries first: it answers without a call's set-up
    // (no realm switch, no stack check) or returns false, having changed nothing, for the callback.
    void DefineMethod(javascript::Runtime* runtime, javascript::Object* target, core::StringView name,
                      javascript::NativeCallback callback, int32_t length, javascript::FastNativeCallback fast);
    // The same with a data word the callback reads (CallContext::data): a number or a constant
    // of the program (a name, a table row) lets the function wait for its first read as well.
    void DefineMethodWithData(javascript::Runtime* runtime, javascript::Object* target, core::StringView name,
                              javascript::NativeCallback callback, int32_t length, void* data);
    // Gives a namespace or prototype object its @@toStringTag (configurable, neither writable nor
    // enumerable), so Object.prototype.toString names it "[object NAME]".
    void DefineToStringTag(javascript::Runtime* runtime, javascript::Object* target, core::StringView name);
    // Gives an indexed list's prototype the realm's Array.prototype.values as its @@iterator
    // (writable and configurable), so iteration reads length and the indexes.
    void DefineArrayValuesIterator(javascript::Runtime* runtime, javascript::Object* list);

    // The node behind the receiver: TypeError "The document of the node is gone" for a cut wrapper,
    // "Illegal invocation" for anything that is no node wrapper.
    dom::Node* UnwrapNode(const javascript::CallContext& context);
    // As UnwrapNode, for an element only: "Illegal invocation" for any other node.
    dom::Element* UnwrapElement(const javascript::CallContext& context);
    // As UnwrapNode, for a document only: "Illegal invocation" for any other node.
    dom::Document* UnwrapDocument(const javascript::CallContext& context);
    // As UnwrapNode, for a document, fragment (or shadow root) or element only.
    dom::Node* UnwrapParentNode(const javascript::CallContext& context);
    // The live node behind argument index (0-based): else TypeError "Argument {0} is not a node".
    dom::Node* ArgumentNode(const javascript::CallContext& context, uint64_t index);
    // As ArgumentNode for a nullable node argument: null for undefined as for null, since a nullable
    // argument converts both to null.
    dom::Node* NullableArgumentNode(const javascript::CallContext& context, uint64_t index);

    // The engine hosting the call's runtime (null when the runtime has none).
    ScriptEngine* ScriptEngineOf(const javascript::CallContext& context) noexcept;
    // The engine of a runtime that belongs to one; TypeError "The document of the window is gone"
    // otherwise.
    ScriptEngine& EngineOfRuntime(javascript::Runtime* runtime);
    // The window record of the current realm, or TypeError "The document of the window is gone".
    ScriptWindow& CurrentWindowOrThrow(const javascript::CallContext& context);
    // The window record of the runtime's current realm, or null.
    ScriptWindow* CurrentWindowOf(javascript::Runtime* runtime) noexcept;
    // The current realm's prototype of the interface id: its window's, or, once that window is
    // gone, the one its global kept; null when there is neither.
    javascript::Object* CurrentInterfacePrototype(javascript::Runtime* runtime, uint32_t id) noexcept;

    // A string value of the UTF-8 text; the runtime's shared empty string for empty text.
    javascript::Value StringValue(javascript::Runtime* runtime, core::StringView text);

    // The UTF-8 text of a script string, for a call that only reads it. Short ASCII text (most
    // attribute and style values) is copied in one pass into the object itself, without an
    // allocation; other text is converted into a string of its own (core::OutOfMemory). The view
    // lives as long as the object; the object cannot be copied.
    class Utf8Text
    {
    public:
        explicit Utf8Text(const javascript::PrimitiveString& string);
        // ToString of the value first (what that may throw).
        Utf8Text(javascript::Runtime* runtime, const javascript::Value& value);
        // As above, but null is the empty text: the conversion of the arguments and attributes
        // that take null as "" (a style property set to null is removed, not set to "null").
        struct NullAsEmpty
        {
        };
        Utf8Text(javascript::Runtime* runtime, const javascript::Value& value, NullAsEmpty);
        Utf8Text(const Utf8Text&) = delete;
        Utf8Text& operator=(const Utf8Text&) = delete;

        core::StringView View() const noexcept { return m_view; }

    private:
        static constexpr uint64_t InlineBytes = 120;
        void Convert(const javascript::PrimitiveString& string);

        core::StringView m_view;
        core::String m_converted;
        char m_inline[InlineBytes];
    };

    // A DOMException object with the prototype: an Error of kind Error with the message, then
    // "name", "code" and a "stack" that begins with the name.
    javascript::Value BuildDOMException(javascript::Runtime* runtime, javascript::Object* prototype,
                                        core::StringView name, core::StringView message);
    // A DOMException (or QuotaExceededError for that name, with null quota and requested) with the
    // current window's prototype, falling back to the realm's Error prototype.
    javascript::Value NewDOMException(javascript::Runtime* runtime, core::StringView name, core::StringView message);
    [[noreturn]] void ThrowDOMException(javascript::Runtime* runtime, core::StringView name, core::StringView message);

    // The interface objects' behaviour.
    void ConstructDOMException(javascript::Value* out, javascript::CallContext* context);
    void ConstructQuotaExceededError(javascript::Value* out, javascript::CallContext* context);
    // TypeError "Illegal constructor", with or without new.
    void IllegalConstructor(javascript::Value* out, javascript::CallContext* context);
}
