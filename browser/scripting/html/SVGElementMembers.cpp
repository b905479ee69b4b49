/*
 * Gives SVG elements their className, ownerSVGElement and viewportElement accessors, and gives the
 * object returned by className its baseVal and animVal. That object holds no text of its own, only
 * the owning element's wrapper and an attribute name, so each read or write goes through to the
 * element's current attributes. It is made on first use and kept in a slot on the wrapper, so
 * later reads return the same object. The two ancestor accessors share one walk up the parent
 * chain.
 */
#include "browser/scripting/html/SVGElementMembers.h"

#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace svg_members
    {
    namespace
    {
        // Used both to find the prototype that receives baseVal and animVal and to choose the
        // prototype of each new object. The two uses must agree, or the objects would not inherit
        // those accessors.
        constexpr uint32_t SVGAnimatedStringInterface = 158;
        constexpr uint8_t AccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // Only the address matters, as the mark that identifies these objects; the value is not
        // read here. It must therefore remain a single distinct variable.
        const uint8_t AnimatedStringClassTag = 0;

        // A host object that links an element to one attribute by name. It stores the element as a
        // script value and not as a raw node pointer, so the collector can follow the reference.
        class AnimatedStringObject final : public javascript::Object
        {
        public:
            AnimatedStringObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                 const javascript::Value& owner, core::StringView name)
                : javascript::Object(runtime, prototype), element(owner), attributeName(name)
            {
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&AnimatedStringClassTag));
            }

            // Visiting the owner keeps the element's wrapper alive while script holds just this
            // object, as in "const c = el.className". The object test is needed because Clear
            // leaves a value that is not a cell.
            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                if (element.IsObject())
                    visitor.VisitCell(element.AsCell());
            }

            void Clear() noexcept override
            {
                javascript::Object::Clear();
                element = javascript::Value();
            }

            core::StringView ClassName() override { return "SVGAnimatedString"; }

            javascript::Value element;
            core::String attributeName;
        };

        // Checks the receiver by tag before it is used as this type, so baseVal and animVal can't
        // run on an unrelated object that merely inherits them.
        AnimatedStringObject* UnwrapAnimatedString(const javascript::CallContext& context)
        {
            return ReceiverWithTag<AnimatedStringObject>(context, &AnimatedStringClassTag);
        }

        dom::Element* UnwrapSVGElement(const javascript::CallContext& context)
        {
            dom::Node* node = UnwrapNode(context);
            // The node type is tested first because namespaceId may only be read once the node is
            // known to be an element. An HTML element fails the second test and gets a TypeError,
            // which must leave the function before the cast below.
            if (node->nodeType != dom::ElementNodeType ||
                static_cast<dom::Element*>(node)->namespaceId != dom::SVGNamespace)
                context.runtime->ThrowTypeError("Illegal invocation");
            return static_cast<dom::Element*>(node);
        }

        void ClassNameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Called only for its check, with the result dropped. The unchecked casts on the next
            // line rely on it having thrown for any receiver that is not an SVG element's wrapper.
            UnwrapSVGElement(*context);
            NodeWrapper* wrapper = static_cast<NodeWrapper*>(static_cast<javascript::Object*>(context->thisValue->AsCell()));
            const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::SVGClassName);
            if (cached.IsObject())
            {
                *out = cached;
                return;
            }
            javascript::Runtime* runtime = context->runtime;
            javascript::Object* prototype = CurrentInterfacePrototype(runtime, SVGAnimatedStringInterface);
            const javascript::Value made = javascript::Value::FromCell(
                runtime->GetHeap().NewCell<AnimatedStringObject>(runtime, prototype, *context->thisValue, "class"));
            // Without this store each read would build a new object, and el.className ===
            // el.className would be false.
            wrapper->SetCachedSlot(CachedSlotKind::SVGClassName, made);
            *out = made;
        }

        // Serves both baseVal and animVal, so the two always report the same text. An absent
        // attribute reads as the empty string, as does an owner that yields no element.
        void ValueGetter(javascript::Value* out, javascript::CallContext* context)
        {
            AnimatedStringObject* animated = UnwrapAnimatedString(*context);
            dom::Node* node = NodeOfValue(animated->element);
            if (node != nullptr && node->nodeType == dom::ElementNodeType)
                for (const dom::Attribute& attribute : static_cast<dom::Element*>(node)->attributes)
                    if (attribute.name.View() == animated->attributeName.View())
                    {
                        *out = StringValue(context->runtime, attribute.value.View());
                        return;
                    }
            *out = StringValue(context->runtime, core::StringView());
        }

        void BaseValSetter(javascript::Value*, javascript::CallContext* context)
        {
            AnimatedStringObject* animated = UnwrapAnimatedString(*context);
            // Conversion can run script through the argument's toString, so it is done before the
            // node is looked up and no node pointer is held across it. If no element is found
            // afterwards, the converted value is dropped without an error.
            const core::String value = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            dom::Node* node = NodeOfValue(animated->element);
            if (node != nullptr && node->nodeType == dom::ElementNodeType)
                SetAttributeForScript(EngineOfRuntime(context->runtime), static_cast<dom::Element*>(node),
                                      animated->attributeName.View(), value.View());
        }

        // ownerSVGElement and viewportElement: the nearest "svg" ancestor within SVG content.
        void NearestSVGGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapSVGElement(*context);
            // The walk starts at the parent, so an "svg" element never reports itself. For a
            // "rect" in an inner "svg" nested in an outer one, the result is the inner; for the
            // inner it is the outer; for the outer, placed in HTML, it is null. A parent that is
            // not an element also ends the walk.
            for (dom::Node* node = element->parent; node != nullptr && node->nodeType == dom::ElementNodeType;
                 node = node->parent)
            {
                dom::Element* ancestor = static_cast<dom::Element*>(node);
                // Leaving SVG content ends the search even if another "svg" lies further up. An
                // "svg" directly inside "foreignObject" therefore gets null and not the outer
                // drawing.
                if (ancestor->namespaceId != dom::SVGNamespace || ancestor->localName.View() == core::StringView("foreignObject"))
                    break;
                if (ancestor->localName.View() == core::StringView("svg"))
                {
                    *out = EngineOfRuntime(context->runtime).GetWrapper(ancestor);
                    return;
                }
            }
            *out = javascript::Value::Null();
        }
    }
    }

    void DefineSVGElementMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace svg_members;
        javascript::Object* element = InterfacePrototype(window, InterfaceId::SVGElement);
        // No setter is passed, so assigning to className does not replace the object; script
        // changes the class through className.baseVal.
        runtime->DefineNativeAccessor(element, "className", &ClassNameGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(element, "ownerSVGElement", &NearestSVGGetter, nullptr, AccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(element, "viewportElement", &NearestSVGGetter, nullptr, AccessorAttributes,
                                      nullptr);
        javascript::Object* animated = InterfacePrototype(window, SVGAnimatedStringInterface);
        // Of the accessors defined here, only baseVal has a setter, wrapped in WithCEReactions
        // because it writes a content attribute.
        runtime->DefineNativeAccessor(animated, "baseVal", &ValueGetter, &WithCEReactions<&BaseValSetter>, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(animated, "animVal", &ValueGetter, nullptr, AccessorAttributes, nullptr);
    }
}
