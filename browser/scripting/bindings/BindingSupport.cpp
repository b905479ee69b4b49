/*
 * Turns script calls into native ones and native failures back into script exceptions. A binding's
 * callback checks its arguments and unwraps the receiver here before it touches the DOM, so a
 * wrong call leaves by an exception before any native pointer is used. The engine comes from the
 * runtime's host data and the window from the current realm, and interface prototypes are looked
 * up through that window. The exception builders use the same lookup, so a DOMException gets the
 * prototype of the realm that is current when it is made.
 */
#include "browser/scripting/bindings/BindingSupport.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Node.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    // Codes run from 1 to 25 in row order, so a row's code is its index plus one. A row with a
    // null name still supplies its constant but can't be found by an error name.
    const LegacyCodeRow LegacyCodes[LegacyCodeCount] = {
        {"INDEX_SIZE_ERR", "IndexSizeError", 1},
        {"DOMSTRING_SIZE_ERR", nullptr, 2},
        {"HIERARCHY_REQUEST_ERR", "HierarchyRequestError", 3},
        {"WRONG_DOCUMENT_ERR", "WrongDocumentError", 4},
        {"INVALID_CHARACTER_ERR", "InvalidCharacterError", 5},
        {"NO_DATA_ALLOWED_ERR", nullptr, 6},
        {"NO_MODIFICATION_ALLOWED_ERR", "NoModificationAllowedError", 7},
        {"NOT_FOUND_ERR", "NotFoundError", 8},
        {"NOT_SUPPORTED_ERR", "NotSupportedError", 9},
        {"INUSE_ATTRIBUTE_ERR", "InUseAttributeError", 10},
        {"INVALID_STATE_ERR", "InvalidStateError", 11},
        {"SYNTAX_ERR", "SyntaxError", 12},
        {"INVALID_MODIFICATION_ERR", "InvalidModificationError", 13},
        {"NAMESPACE_ERR", "NamespaceError", 14},
        {"INVALID_ACCESS_ERR", "InvalidAccessError", 15},
        {"VALIDATION_ERR", nullptr, 16},
        {"TYPE_MISMATCH_ERR", "TypeMismatchError", 17},
        {"SECURITY_ERR", "SecurityError", 18},
        {"NETWORK_ERR", "NetworkError", 19},
        {"ABORT_ERR", "AbortError", 20},
        {"URL_MISMATCH_ERR", "URLMismatchError", 21},
        {"QUOTA_EXCEEDED_ERR", "QuotaExceededError", 22},
        {"TIMEOUT_ERR", "TimeoutError", 23},
        {"INVALID_NODE_TYPE_ERR", "InvalidNodeTypeError", 24},
        {"DATA_CLONE_ERR", "DataCloneError", 25},
    };

    namespace
    {
        // Not enumerable: name, code, stack, quota and requested stay out of for-in loops and
        // Object.keys, as an Error's own message does.
        constexpr uint8_t ExceptionPropertyAttributes =
            javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable;

        // "quota" or "requested" of the options: NaN (absent) when there are no options or the
        // member is undefined; else a finite, non-negative number.
        double ReadQuotaMember(javascript::Runtime* runtime, const javascript::Value& options, core::StringView member)
        {
            // Covers null and undefined options too, which the constructor lets through as "no
            // options given".
            if (!options.IsObject())
                return NAN;
            javascript::Value value;
            // An ordinary property read, so a getter on the options object may run script or throw
            // here.
            static_cast<javascript::Object*>(options.AsCell())->GetByName(value, member);
            if (value.IsUndefined())
                return NAN;
            // A null member becomes 0 and counts as given; only undefined means absent. A text
            // such as "abc" becomes NaN and is refused below, so a NaN result can't come from a
            // script value and is free to mean "absent".
            const double number = javascript::ToNumber(runtime, value);
            if (!std::isfinite(number))
                runtime->ThrowTypeError(core::FormatToString(
                    "Failed to construct 'QuotaExceededError': Failed to read the '{0}' property from "
                    "'QuotaExceededErrorOptions': The provided double value is non-finite.",
                    member));
            // Infinities were refused above, so this sees finite numbers only. Negative zero is
            // not less than 0 and passes.
            if (number < 0)
                runtime->ThrowRangeError(core::FormatToString(
                    "Failed to construct 'QuotaExceededError': The {0} cannot be negative.", member));
            return number;
        }

        // Translates the NaN that ReadQuotaMember returns for an absent member into the null that
        // script sees.
        javascript::Value NumberOrNull(double number) noexcept
        {
            return std::isnan(number) ? javascript::Value::Null() : javascript::Value::Number(number);
        }

        // The text of argument index, or the fallback when it is undefined.
        core::String TextArgument(javascript::CallContext& context, uint64_t index, core::StringView fallback)
        {
            // An argument passed explicitly as undefined takes the fallback as well, while null is
            // converted to the text "null". The conversion may run script through an object's
            // toString.
            const javascript::Value* value = context.Argument(index);
            if (value->IsUndefined())
                return core::String(fallback);
            return javascript::ToString(context.runtime, *value)->ToUtf8();
        }

        javascript::Object* WindowPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
        {
            return CurrentInterfacePrototype(runtime, id);
        }
    }

    uint16_t LegacyCodeOf(core::StringView name) noexcept
    {
        // A linear scan that skips rows without a name before building a view of it. For example,
        // "NotFoundError" gives 8, while "Error" matches no row and gives 0.
        for (const LegacyCodeRow& row : LegacyCodes)
            if (row.name != nullptr && name == core::StringView(row.name))
                return row.code;
        return 0;
    }

    void CheckArgumentCount(const javascript::CallContext& context, uint64_t required, core::StringView operation,
                            core::StringView interfaceName)
    {
        // Compares the number of arguments passed, not their values: an explicit undefined counts
        // as present, and extra arguments are accepted. With 2 required and 1 passed the text ends
        // "2 arguments required, but only 1 present."
        if (context.count >= required)
            return;
        context.runtime->ThrowTypeError(core::FormatToString(
            "Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.", operation, interfaceName,
            required, core::StringView(required == 1 ? "argument" : "arguments"), context.count));
    }

    bool IsArgumentMissing(const javascript::CallContext& context, uint64_t index) noexcept
    {
        // The range test comes first, so the array isn't read past the arguments passed. Null is
        // not missing; a binding that treats null as absent must test for it itself.
        return index >= context.count || context.arguments[index].IsUndefined();
    }

    void DefineMethod(javascript::Runtime* runtime, javascript::Object* target, core::StringView name,
                      javascript::NativeCallback callback, int32_t length)
    {
        // The reference holds the interned name for the length of the definition call, which takes
        // the bare pointer.
        const javascript::StringRef key = runtime->Intern(name);
        runtime->DefineNativeMethodOnDemand(target, key.Get(), callback, length, javascript::PropertyAttribute::Default,
                                            nullptr);
    }

    void DefineMethod(javascript::Runtime* runtime, javascript::Object* target, core::StringView name,
                      javascript::NativeCallback callback, int32_t length, javascript::FastNativeCallback fast)
    {
        const javascript::StringRef key = runtime->Intern(name);
        runtime->DefineNativeMethodOnDemand(target, key.Get(), callback, length, javascript::PropertyAttribute::Default,
                                            fast);
    }

    void DefineMethodWithData(javascript::Runtime* runtime, javascript::Object* target, core::StringView name,
                              javascript::NativeCallback callback, int32_t length, void* data)
    {
        const javascript::StringRef key = runtime->Intern(name);
        runtime->DefineNativeMethodOnDemand(target, key.Get(), callback, length, javascript::PropertyAttribute::Default,
                                            nullptr, data);
    }

    void DefineToStringTag(javascript::Runtime* runtime, javascript::Object* target, core::StringView name)
    {
        target->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolToStringTag),
                                  javascript::PropertyDescriptor::Data(StringValue(runtime, name),
                                                                       javascript::PropertyAttribute::Configurable));
    }

    void DefineArrayValuesIterator(javascript::Runtime* runtime, javascript::Object* list)
    {
        // The function is read from the current realm's Array.prototype at this moment, so the
        // list keeps whatever "values" holds when this runs. The realm the list belongs to must
        // therefore be the current one.
        javascript::Object* arrayPrototype = runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ArrayPrototype);
        javascript::Value values;
        arrayPrototype->GetByName(values, "values");
        list->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::SymbolIterator),
                                javascript::PropertyDescriptor::Data(values, javascript::PropertyAttribute::Writable |
                                                                                 javascript::PropertyAttribute::Configurable));
    }

    dom::Node* UnwrapNode(const javascript::CallContext& context)
    {
        const javascript::Value& receiver = *context.thisValue;
        // The receiver can be any value, since script may call a method with another this. The
        // type test has to come before the cast.
        if (IsNodeWrapper(receiver))
        {
            // A wrapper can outlive its node; its pointer is then null, and that case gets its own
            // message rather than "Illegal invocation".
            dom::Node* node = static_cast<NodeWrapper*>(receiver.AsCell())->node;
            if (node == nullptr)
                context.runtime->ThrowTypeError("The document of the node is gone");
            return node;
        }
        context.runtime->ThrowTypeError("Illegal invocation");
    }

    dom::Element* UnwrapElement(const javascript::CallContext& context)
    {
        dom::Node* node = UnwrapNode(context);
        // The downcast below is unchecked, so this test is what makes it valid. A text node, for
        // example, is a proper node wrapper but is refused here.
        if (!dom::IsElement(node))
            context.runtime->ThrowTypeError("Illegal invocation");
        return static_cast<dom::Element*>(node);
    }

    dom::Document* UnwrapDocument(const javascript::CallContext& context)
    {
        dom::Node* node = UnwrapNode(context);
        if (node->nodeType != dom::DocumentNodeType)
            context.runtime->ThrowTypeError("Illegal invocation");
        return static_cast<dom::Document*>(node);
    }

    dom::Node* UnwrapParentNode(const javascript::CallContext& context)
    {
        dom::Node* node = UnwrapNode(context);
        // Admits the three node types that can hold children here; the result stays a plain Node
        // because they share no narrower type in this signature.
        if (node->nodeType != dom::DocumentNodeType && node->nodeType != dom::FragmentNodeType &&
            node->nodeType != dom::ElementNodeType)
            context.runtime->ThrowTypeError("Illegal invocation");
        return node;
    }

    dom::Node* ArgumentNode(const javascript::CallContext& context, uint64_t index)
    {
        dom::Node* node = NodeOfValue(*context.Argument(index));
        // The index is 0-based but the message counts from 1: a bad value at index 0 reads
        // "Argument 1 is not a node".
        if (node == nullptr)
            context.runtime->ThrowTypeError(core::FormatToString("Argument {0} is not a node", index + 1));
        return node;
    }

    dom::Node* NullableArgumentNode(const javascript::CallContext& context, uint64_t index)
    {
        // Only null and undefined give a null node. Any other value that is no node, such as a
        // number or a string, still throws in ArgumentNode.
        return context.Argument(index)->IsNullish() ? nullptr : ArgumentNode(context, index);
    }

    ScriptEngine* ScriptEngineOf(const javascript::CallContext& context) noexcept
    {
        // The cast is unchecked: it relies on the host data of a runtime used with these bindings
        // being a ScriptEngine or null.
        return static_cast<ScriptEngine*>(context.runtime->HostData());
    }

    ScriptEngine& EngineOfRuntime(javascript::Runtime* runtime)
    {
        ScriptEngine* engine = static_cast<ScriptEngine*>(runtime->HostData());
        if (engine == nullptr)
            runtime->ThrowTypeError("The document of the window is gone");
        return *engine;
    }

    ScriptWindow* CurrentWindowOf(javascript::Runtime* runtime) noexcept
    {
        ScriptEngine* engine = static_cast<ScriptEngine*>(runtime->HostData());
        // Either the engine or its runtime may be absent, and callers such as
        // CurrentInterfacePrototype count on null rather than an exception, since this function is
        // noexcept.
        if (engine == nullptr || engine->GetRuntime() == nullptr)
            return nullptr;
        return ScriptEngine::WindowOfRealm(engine->GetRuntime()->CurrentRealm());
    }

    javascript::Object* CurrentInterfacePrototype(javascript::Runtime* runtime, uint32_t id) noexcept
    {
        // The window record is preferred. Without one, the realm's global object is asked for the
        // prototype it kept, so code that still runs in such a realm can make exceptions with the
        // right prototype. Callers must accept null.
        if (ScriptWindow* window = CurrentWindowOf(runtime))
            return InterfacePrototype(*window, id);
        const javascript::Realm* realm = runtime->CurrentRealm();
        return realm != nullptr ? KeptInterfacePrototype(realm->GlobalObject(), id) : nullptr;
    }

    ScriptWindow& CurrentWindowOrThrow(const javascript::CallContext& context)
    {
        ScriptWindow* window = CurrentWindowOf(context.runtime);
        if (window == nullptr)
            context.runtime->ThrowTypeError("The document of the window is gone");
        return *window;
    }

    javascript::Value StringValue(javascript::Runtime* runtime, core::StringView text)
    {
        return javascript::Value(runtime->StringFromUtf8(text));
    }

    Utf8Text::Utf8Text(const javascript::PrimitiveString& string) { Convert(string); }

    Utf8Text::Utf8Text(javascript::Runtime* runtime, const javascript::Value& value)
    {
        // The reference keeps the converted string alive until Convert has copied its text; the
        // view doesn't depend on it afterwards.
        const javascript::StringRef string = javascript::ToString(runtime, value);
        Convert(*string);
    }

    Utf8Text::Utf8Text(javascript::Runtime* runtime, const javascript::Value& value, NullAsEmpty)
    {
        // Leaves the view in its default, empty state. Undefined is not included and becomes the
        // text "undefined".
        if (value.IsNull())
            return;
        const javascript::StringRef string = javascript::ToString(runtime, value);
        Convert(*string);
    }

    // Sets the view to one of two buffers inside this object, which is why the object can't be
    // copied: a copy's view would point into the original.
    void Utf8Text::Convert(const javascript::PrimitiveString& string)
    {
        const char16_t* units = string.Data();
        const uint64_t length = string.Length();
        // The inline buffer takes up to 120 units, so 120 ASCII characters fit and 121 go to the
        // conversion. Empty text passes too, with a view of length 0.
        if (length <= InlineBytes)
        {
            uint64_t i = 0;
            // Units below 0x80 are the same single byte in UTF-8, so narrowing is exact. The loop
            // stops at the first other unit: for "café" it copies 3 of 4 units, i differs from
            // length, and the whole string is converted anew to 5 bytes, the partial copy being
            // ignored.
            for (; i < length && units[i] < 0x80; ++i)
                m_inline[i] = static_cast<char>(units[i]);
            if (i == length)
            {
                m_view = core::StringView(m_inline, m_inline + length);
                return;
            }
        }
        m_converted = string.ToUtf8();
        m_view = m_converted.View();
    }

    // Starts from an ordinary runtime error, so the message and stack come from the runtime, and
    // then changes its prototype and adds own properties. A null prototype leaves the one the
    // error was made with.
    javascript::Value BuildDOMException(javascript::Runtime* runtime, javascript::Object* prototype,
                                        core::StringView name, core::StringView message)
    {
        javascript::CellRef error = runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::Error), message);
        javascript::Object* object = error.As<javascript::Object>();
        if (prototype != nullptr)
            object->SetPrototypeOf(prototype);
        object->DefineDataProperty("name", StringValue(runtime, name), ExceptionPropertyAttributes);
        object->DefineDataProperty("code", javascript::Value::Number(LegacyCodeOf(name)), ExceptionPropertyAttributes);
        javascript::Value stack;
        object->GetByName(stack, "stack");
        if (stack.IsString())
        {
            const core::String text = stack.AsString()->ToUtf8();
            // The stack begins with "Error" because the error was created under that kind. Its
            // first 5 characters are replaced by the name: "Error: gone" with the name
            // "NotFoundError" becomes "NotFoundError: gone". The length is tested first so the
            // view stays inside the text, and a stack that begins otherwise is left as it is.
            if (text.Length() >= 5 && core::StringView(text.Data(), text.Data() + 5) == core::StringView("Error"))
            {
                core::String renamed(name);
                renamed.AppendView(core::StringView(text.Data() + 5, text.Data() + text.Length()));
                object->DefineDataProperty("stack", StringValue(runtime, renamed.View()), ExceptionPropertyAttributes);
            }
        }
        return javascript::Value(static_cast<javascript::CellRef&&>(error));
    }

    javascript::Value NewDOMException(javascript::Runtime* runtime, core::StringView name, core::StringView message)
    {
        // The name alone selects the interface, so native code throws a quota error through the
        // same call as any other DOMException. Its quota and requested are then present but null,
        // as the caller supplies no numbers.
        const bool quota = name == core::StringView("QuotaExceededError");
        javascript::Object* prototype =
            WindowPrototype(runtime, quota ? QuotaExceededErrorInterfaceId : DOMExceptionInterfaceId);
        javascript::Value exception = BuildDOMException(runtime, prototype, name, message);
        if (quota)
        {
            javascript::Object* object = static_cast<javascript::Object*>(exception.AsCell());
            object->DefineDataProperty("quota", javascript::Value::Null(), ExceptionPropertyAttributes);
            object->DefineDataProperty("requested", javascript::Value::Null(), ExceptionPropertyAttributes);
        }
        return exception;
    }

    void ThrowDOMException(javascript::Runtime* runtime, core::StringView name, core::StringView message)
    {
        javascript::Throw(NewDOMException(runtime, name, message));
    }

    void ConstructDOMException(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // newTarget is null for a plain call without new; this is refused before any argument is
        // converted.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'DOMException': Please use the 'new' operator.");
        // Message is converted before name, and the prototype is looked up last. Each step can run
        // script, so the order is visible to a page. The name is free text: "AbortError" gives
        // code 20, an unlisted name gives code 0.
        const core::String message = TextArgument(*context, 0, core::StringView());
        const core::String name = TextArgument(*context, 1, core::StringView("Error"));
        // Takes the prototype from newTarget, so a subclass's instances get the subclass's
        // prototype; the window's DOMException prototype is the default. The CellRef holds it
        // while the exception is built.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, DOMExceptionInterfaceId));
        *out = BuildDOMException(runtime, prototype.As<javascript::Object>(), name.View(), message.View());
    }

    void ConstructQuotaExceededError(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'QuotaExceededError': Please use the 'new' operator.");
        const core::String message = TextArgument(*context, 0, core::StringView());
        const javascript::Value options = *context->Argument(1);
        // Refuses primitives such as a number or a string, while null and undefined stand for
        // empty options.
        if (!options.IsNullish() && !options.IsObject())
            runtime->ThrowTypeError("Failed to construct 'QuotaExceededError': The provided value is not of type "
                                    "'QuotaExceededErrorOptions'.");
        // Quota is read and validated in full before requested is touched, so a bad quota throws
        // without running a getter for requested.
        const double quota = ReadQuotaMember(runtime, options, "quota");
        const double requested = ReadQuotaMember(runtime, options, "requested");
        // Compared only when both were given. A quota of 10 with 5 requested throws; 5 with 10
        // requested, or two equal numbers, pass.
        if (!std::isnan(quota) && !std::isnan(requested) && quota > requested)
            runtime->ThrowRangeError(
                "Failed to construct 'QuotaExceededError': The requested cannot be less than the quota.");
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, WindowPrototype(runtime, QuotaExceededErrorInterfaceId));
        *out = BuildDOMException(runtime, prototype.As<javascript::Object>(), "QuotaExceededError", message.View());
        // The result is already stored in out, so the object is reached through it to add the two
        // members. An absent number is shown as null, whereas a given 0 stays 0.
        javascript::Object* object = static_cast<javascript::Object*>(out->AsCell());
        object->DefineDataProperty("quota", NumberOrNull(quota), ExceptionPropertyAttributes);
        object->DefineDataProperty("requested", NumberOrNull(requested), ExceptionPropertyAttributes);
    }

    void IllegalConstructor(javascript::Value*, javascript::CallContext* context)
    {
        context->runtime->ThrowTypeError("Illegal constructor");
    }
}
