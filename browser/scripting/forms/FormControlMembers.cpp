// The few form-control members the select wrapper leans on: a select's name, type, length, add,
// remove, item and namedItem. The other controls' members are the form-control bindings'
// (FormControlBindings.cpp).
//
// Receivers are checked (TypeError "Illegal invocation"); the option steps are the engine's
// (browser/scripting/forms/SelectOptions.cpp) and throw what they report there.

#include "browser/scripting/forms/FormControlMembers.h"

#include "browser/dom/Element.h"
#include "browser/forms/FormState.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace form_control_members
    {
        namespace
        {
            constexpr uint32_t SelectInterface = 43;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            dom::Element* ReceiverElement(const javascript::CallContext& context, core::StringView localName)
            {
                dom::Node* node = NodeOfValue(*context.thisValue);
                if (node == nullptr || !dom::IsElement(node) || !static_cast<dom::Element*>(node)->IsHTML(localName))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<dom::Element*>(node);
            }

            // "name" of selects: the attribute, or the empty string.
            void NameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = GetReflectedAttribute(*context, "name");
            }

            void NameSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetReflectedAttribute(*context, "name");
                *out = javascript::Value();
            }

            void SelectTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = ReceiverElement(*context, "select");
                *out = StringValue(context->runtime,
                                   forms::HasAttribute(select, "multiple") ? "select-multiple" : "select-one");
            }

            void SelectLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = ReceiverElement(*context, "select");
                *out = javascript::Value::Number(static_cast<double>(forms::SelectOptions(select).Count()));
            }

            void SelectLengthSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = ReceiverElement(*context, "select");
                const uint32_t count = static_cast<uint32_t>(
                    javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0))));
                EngineOfRuntime(context->runtime).SetOptionCount(select, count);
                *out = javascript::Value();
            }

            void SelectAdd(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = ReceiverElement(*context, "select");
                CheckArgumentCount(*context, 1, "add", "HTMLSelectElement");
                EngineOfRuntime(context->runtime)
                    .AddOption(context->runtime, select, context->arguments[0], *context->Argument(1));
                *out = javascript::Value();
            }

            // remove() without an argument is ChildNode's: the select leaves its parent.
            void SelectRemove(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = ReceiverElement(*context, "select");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                *out = javascript::Value();
                if (context->count == 0)
                {
                    if (dom::Node* parent = select->parent)
                    {
                        engine.HoldNode(engine.RemoveNode(select));
                        engine.MarkWindowDirty(parent);
                    }
                    return;
                }
                const int32_t index = javascript::ToInt32(javascript::ToNumber(context->runtime, context->arguments[0]));
                engine.RemoveOptionAt(select, index);
            }

            void SelectItem(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = ReceiverElement(*context, "select");
                CheckArgumentCount(*context, 1, "item", "HTMLSelectElement");
                const uint32_t index =
                    static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(context->runtime, context->arguments[0])));
                const core::Array<dom::Element*> options = forms::SelectOptions(select);
                *out = index < options.Count() ? EngineOfRuntime(context->runtime).GetWrapper(options[index])
                                               : javascript::Value::Null();
            }

            void SelectNamedItem(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* select = ReceiverElement(*context, "select");
                CheckArgumentCount(*context, 1, "namedItem", "HTMLSelectElement");
                const core::String name = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
                *out = javascript::Value::Null();
                if (name.IsEmpty())
                    return;
                for (dom::Element* option : forms::SelectOptions(select))
                {
                    const dom::Attribute* id = option->FindAttribute("id", dom::NoNamespace);
                    const core::StringView named = forms::AttributeValue(option, "name");
                    if ((id != nullptr && id->value.View() == name.View()) ||
                        (named.Begin() != nullptr && named == name.View()))
                    {
                        *out = EngineOfRuntime(context->runtime).GetWrapper(option);
                        return;
                    }
                }
            }
        }
    }

    void InstallFormControlMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace form_control_members;
        if (javascript::Object* select = InterfacePrototype(window, SelectInterface))
            runtime->DefineNativeAccessor(select, "name", &NameGetter, &NameSetter, AccessorAttributes, nullptr);
        if (javascript::Object* select = InterfacePrototype(window, SelectInterface))
        {
            runtime->DefineNativeAccessor(select, "type", &SelectTypeGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(select, "length", &SelectLengthGetter, &SelectLengthSetter,
                                          AccessorAttributes, nullptr);
            DefineMethod(runtime, select, "add", &SelectAdd, 1);
            DefineMethod(runtime, select, "remove", &SelectRemove, 0);
            DefineMethod(runtime, select, "item", &SelectItem, 1);
            DefineMethod(runtime, select, "namedItem", &SelectNamedItem, 1);
        }
    }
}
