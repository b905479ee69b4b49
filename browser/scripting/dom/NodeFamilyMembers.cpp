/*
 * Two read-only accessors are put on a window's prototypes, each backed by a getter that unwraps
 * the receiver, checks its node type and only then casts it to the concrete class.
 */
#include "browser/scripting/dom/NodeFamilyMembers.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace node_family_members
    {
        namespace
        {
            // Handed to InterfacePrototype like the named InterfaceId values, so it has to stay in
            // step with the interface table; if the table is renumbered, content would land on
            // another prototype.
            constexpr uint32_t HTMLTemplateElementId = 62;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            void TargetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                // The accessor can be called with any node as receiver, so the type test must come
                // before the cast, which checks nothing itself.
                if (node->nodeType != dom::ProcessingInstructionNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = StringValue(context->runtime, static_cast<dom::ProcessingInstruction*>(node)->target.View());
            }

            void ContentGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                if (node->nodeType != dom::ElementNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                // The element keeps its hold on the fragment; only a borrowed pointer goes to
                // GetWrapper.
                dom::DocumentFragment* contents = static_cast<dom::Element*>(node)->templateContents.Get();
                *out = contents != nullptr ? EngineOfRuntime(context->runtime).GetWrapper(contents)
                                           : javascript::Value::Null();
            }
        }
    }

    void InstallNodeFamilyMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // Each accessor is installed only if the window has that prototype; a null one is skipped
        // without an error. The null setter makes the property read-only.
        if (javascript::Object* instruction = InterfacePrototype(window, InterfaceId::ProcessingInstruction))
            runtime->DefineNativeAccessor(instruction, "target", &node_family_members::TargetGetter, nullptr,
                                          node_family_members::AccessorAttributes, nullptr);
        if (javascript::Object* templateElement =
                InterfacePrototype(window, node_family_members::HTMLTemplateElementId))
            runtime->DefineNativeAccessor(templateElement, "content", &node_family_members::ContentGetter, nullptr,
                                          node_family_members::AccessorAttributes, nullptr);
    }
}
