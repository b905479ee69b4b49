// HTMLElement's attachInternals with the ElementInternals members, and the fullscreen members,
// which refuse every request (see ShadowBindings.h).

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/components/ShadowBindings.h"
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // DefineShadowInterfaces in ShadowBindings.cpp calls this function through its own copy of the
    // declaration, so a change of signature has to be made in both files.
    void DefineElementInternals(javascript::Runtime* runtime, ScriptWindow& window);

    namespace element_internals
    {
    namespace
    {
        // The same index serves AttachInternalsMethod, which takes the prototype for a new object
        // from it, and DefineElementInternals, which fills that prototype. If the two used
        // different indexes, the objects would lack their accessors.
        constexpr uint32_t ElementInternalsInterface = 151;
        // Writable is absent because accessor properties have no such attribute; the setter, or
        // its absence, decides what an assignment does.
        constexpr uint8_t AccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        constexpr uint8_t DataAttributes = javascript::PropertyAttribute::Writable |
                                           javascript::PropertyAttribute::Enumerable |
                                           javascript::PropertyAttribute::Configurable;
        // attachInternals goes ahead for these two values of customElementState and throws for the
        // rest, so they must stay equal to the numbers stored on elements.
        constexpr uint8_t CustomElementPrecustomized = 3;
        constexpr uint8_t CustomElementCustom = 4;
        // The address of this byte is what marks an object as an InternalsObject. Its value is not
        // read here, so the 0 carries no meaning.
        const uint8_t InternalsClassTag = 0;

        // The host object behind ElementInternals. It ties the wrapper of one element to a set of
        // states that is created on first use; both are held as script values, so both depend on
        // Trace to stay alive.
        class InternalsObject final : public javascript::Object
        {
        public:
            InternalsObject(javascript::Runtime* runtime, javascript::Object* prototype, const javascript::Value& element)
                : javascript::Object(runtime, prototype), target(element)
            {
                SetKind(javascript::ObjectKind::Host);
                // The const_cast only satisfies the parameter type of SetExtension; the tag is
                // used as an identity and is not written through this pointer.
                SetExtension(const_cast<uint8_t*>(&InternalsClassTag));
            }

            // Reports the two values to the collector, which cannot find them in plain fields by
            // itself. A further Value field has to be added here and in Clear, or its object could
            // be collected while still in use.
            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                // The element's wrapper stores this object in its cached slot, so the two refer to
                // each other. Tracing copes with such a cycle, where reference counts would keep
                // both forever.
                if (target.IsObject())
                    visitor.VisitCell(target.AsCell());
                // No set exists until the states getter has run, so the field may still hold a
                // non-object.
                if (states.IsObject())
                    visitor.VisitCell(states.AsCell());
            }

            // Resets both values so that this object no longer refers to any cell; a Trace that
            // came later would find nothing of its own to visit.
            void Clear() noexcept override
            {
                javascript::Object::Clear();
                target = javascript::Value();
                states = javascript::Value();
            }

            core::StringView ClassName() override { return "ElementInternals"; }

            javascript::Value target;
            javascript::Value states;
        };

        // Shared receiver check of the ElementInternals members. Callers such as StatesGetter use
        // the result without a null test and so rely on ReceiverWithTag not returning for a
        // foreign object. Members with a constant answer call it for the check alone and drop the
        // result.
        InternalsObject* UnwrapInternals(const javascript::CallContext& context)
        {
            return ReceiverWithTag<InternalsObject>(context, &InternalsClassTag);
        }

        // Runs its checks in a fixed order, which decides the message script sees when several
        // apply: no definition, internals disabled, already attached, called too early. Each of
        // these throws NotSupportedError. Only after the last check is an object created, so a
        // refused call leaves the wrapper unchanged.
        void AttachInternalsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // This must come first, because the cast of the receiver to NodeWrapper further down
            // is valid only for a value accepted here.
            dom::Element* element = UnwrapElement(*context);
            // The definition comes from the registry's record: a failed upgrade drops it.
            CustomElementReactions* reactions = CustomElementReactionsOf(EngineOfRuntime(runtime));
            // An engine without a reactions object is treated like an element without a
            // definition, so both end in the same exception.
            const CustomElementDefinition* definition =
                reactions != nullptr ? reactions->FindDefinition(element) : nullptr;
            // A definition alone is not enough: an element outside the HTML namespace is refused
            // as well.
            if (definition == nullptr || element->namespaceId != dom::HTMLNamespace)
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'attachInternals' on 'HTMLElement': Unable to attach "
                                  "ElementInternals to non-custom elements.");
            if (definition->disableInternals)
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'attachInternals' on 'HTMLElement': ElementInternals is disabled "
                                  "by disabledFeature static field.");
            // AsCell yields the general cell type, so the cast goes through Object before it
            // reaches NodeWrapper.
            NodeWrapper* wrapper = static_cast<NodeWrapper*>(static_cast<javascript::Object*>(context->thisValue->AsCell()));
            // The filled slot is the only record of an earlier attachment. It lives on the
            // wrapper, not on the DOM element.
            if (wrapper->CachedSlot(CachedSlotKind::ElementInternals).IsObject())
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'attachInternals' on 'HTMLElement': ElementInternals for the "
                                  "specified element was already attached.");
            // Having a definition does not mean that the constructor has started. With the
            // definition found, a state of 3 or 4 passes, while a state of 2 throws here.
            if (element->customElementState != CustomElementPrecustomized &&
                element->customElementState != CustomElementCustom)
                ThrowDOMException(runtime, "NotSupportedError",
                                  "Failed to execute 'attachInternals' on 'HTMLElement': The attachInternals() "
                                  "function cannot be called prior to the execution of the custom element "
                                  "constructor.");
            javascript::Object* prototype = CurrentInterfacePrototype(runtime, ElementInternalsInterface);
            const javascript::Value internals = javascript::Value::FromCell(
                runtime->GetHeap().NewCell<InternalsObject>(runtime, prototype, *context->thisValue));
            // Storing the object is what makes a second attachInternals call on the same element
            // throw.
            wrapper->SetCachedSlot(CachedSlotKind::ElementInternals, internals);
            *out = internals;
        }

        // Returns the root whatever its mode is. For a closed root, element.shadowRoot in
        // ShadowBindings.cpp gives null, while this getter still hands the root to the holder of
        // the internals.
        void InternalsShadowRootGetter(javascript::Value* out, javascript::CallContext* context)
        {
            InternalsObject* internals = UnwrapInternals(*context);
            // The null and node type tests guard the cast to Element; a target that fails either
            // one reads as having no root.
            dom::Node* node = NodeOfValue(internals->target);
            dom::ShadowRoot* root = node != nullptr && node->nodeType == dom::ElementNodeType
                                        ? static_cast<dom::Element*>(node)->shadowRoot.Get()
                                        : nullptr;
            *out = root != nullptr ? EngineOfRuntime(context->runtime).GetWrapper(root) : javascript::Value::Null();
        }

        // Creates the set on the first read and returns that same object on later reads, so
        // entries added by script persist.
        void StatesGetter(javascript::Value* out, javascript::CallContext* context)
        {
            InternalsObject* internals = UnwrapInternals(*context);
            if (!internals->states.IsObject())
            {
                javascript::Runtime* runtime = context->runtime;
                javascript::Value constructor;
                runtime->CurrentRealm()->GlobalObject()->GetByName(constructor, "Set");
                // The field is assigned only after Construct has returned. If the lookup or the
                // constructor throws, the field stays empty and the next read tries again.
                internals->states = javascript::Construct(runtime, constructor, nullptr, 0);
            }
            *out = internals->states;
        }

        void FormGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Called for its receiver check alone; without it, the getter would answer null for
            // any object it was applied to.
            UnwrapInternals(*context);
            *out = javascript::Value::Null();
        }

        void WillValidateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The answer is a constant, but a foreign receiver must still throw rather than read
            // false.
            UnwrapInternals(*context);
            *out = javascript::Value::Boolean(false);
        }

        // Builds a new plain object on each read, so two reads are not identical to each other.
        // The properties are writable, but a script that changes one affects only its own copy.
        void ValidityGetter(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapInternals(*context);
            javascript::Runtime* runtime = context->runtime;
            javascript::Object* validity = runtime->GetHeap().NewCell<javascript::Object>(
                runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
            *out = javascript::Value::FromCell(validity);
            // Ten failure flags are false and valid is true, which agrees with ValidityCheckMethod
            // returning true. Flags given to setValidity do not show up here, since that method
            // stores nothing.
            for (const char* name : {"valueMissing", "typeMismatch", "patternMismatch", "tooLong", "tooShort",
                                     "rangeUnderflow", "rangeOverflow", "stepMismatch", "badInput", "customError"})
                validity->DefineDataProperty(name, javascript::Value::Boolean(false), DataAttributes);
            validity->DefineDataProperty("valid", javascript::Value::Boolean(true), DataAttributes);
        }

        void ValidationMessageGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The message is constantly empty, in keeping with a validity object that reports no
            // failure.
            UnwrapInternals(*context);
            *out = StringValue(context->runtime, core::StringView());
        }

        void LabelsGetter(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapInternals(*context);
            // Each read makes a fresh empty array, so a script that pushes to it does not alter
            // what the next read returns.
            javascript::CellRef array = context->runtime->NewArray();
            *out = javascript::Value::FromCell(array.Get());
        }

        // setFormValue and setValidity: nothing to store while nothing is validated.
        void IgnoredSetterMethod(javascript::Value*, javascript::CallContext* context) { UnwrapInternals(*context); }

        // checkValidity and reportValidity: always valid.
        void ValidityCheckMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // Even with a constant result, the receiver is checked before out is written.
            UnwrapInternals(*context);
            *out = javascript::Value::Boolean(true);
        }

        // ---- fullscreen

        dom::Document* ReceiverDocument(const javascript::CallContext& context)
        {
            // UnwrapNode accepts nodes of other kinds too, so the type test below narrows the
            // receiver to a document and makes the cast valid.
            dom::Node* node = UnwrapNode(context);
            if (node->nodeType != dom::DocumentNodeType)
                context.runtime->ThrowTypeError("Illegal invocation");
            return static_cast<dom::Document*>(node);
        }

        // Serves both fullscreenEnabled and fullscreen, whose answer is the same constant.
        void DocumentFalseGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ReceiverDocument(*context);
            *out = javascript::Value::Boolean(false);
        }

        void DocumentNullGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ReceiverDocument(*context);
            *out = javascript::Value::Null();
        }

        // Accepts an assignment and drops the value. With no setter at all, strict mode code that
        // assigns to the property would get a TypeError.
        void DocumentIgnoredSetter(javascript::Value*, javascript::CallContext* context) { ReceiverDocument(*context); }

        // The shadow root version of fullscreenElement needs its own handler, because
        // ReceiverDocument would reject a shadow root.
        void RootNullGetter(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapShadowRoot(*context);
            *out = javascript::Value::Null();
        }

        // Ignores the assigned value like DocumentIgnoredSetter, but checks for a shadow root.
        void RootIgnoredSetter(javascript::Value*, javascript::CallContext* context) { UnwrapShadowRoot(*context); }

        // Reports failure through the returned promise instead of throwing at the call. The
        // promise is put in out before the try block, so script receives it on the paths that
        // reject.
        void ExitFullscreenMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                // The receiver check sits inside the try block so that a wrong receiver also
                // produces a rejected promise.
                ReceiverDocument(*context);
                // Thrown unconditionally: a valid document ends in a rejection too, and the
                // promise is never resolved.
                runtime->ThrowTypeError("Failed to execute 'exitFullscreen' on 'Document': Document not active");
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // Reuses the thrown script value as the rejection reason, so the promise carries
                // the very TypeError that was raised.
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
            }
        }

        // Validates its input, queues a fullscreenerror event where one can be delivered, and then
        // rejects. A wrong receiver or a bad option rejects before the queueing step, so those
        // calls fire no event.
        void RequestFullscreenMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                dom::Element* element = UnwrapElement(*context);
                const javascript::Value options = *context->Argument(0);
                // Null and undefined count as no options; other non-objects, such as a number, are
                // refused.
                if (!options.IsNullish() && !options.IsObject())
                    runtime->ThrowTypeError("Failed to execute 'requestFullscreen' on 'Element': The provided value "
                                            "is not of type 'FullscreenOptions'.");
                if (options.IsObject())
                {
                    const javascript::StringRef key = runtime->Intern("navigationUI");
                    // The lookup can run a getter written by the page. What it throws is caught
                    // below and becomes the rejection reason.
                    const javascript::Value navigation = javascript::GetV(runtime, options, key.Get());
                    if (!navigation.IsUndefined())
                    {
                        // The comparison is exact and case-sensitive. With navigationUI set to
                        // "Auto", text is "Auto", none of the three names match, and the promise
                        // rejects with a TypeError. A null value becomes "null" and fails in the
                        // same way. An accepted value has no further effect.
                        const core::String text = javascript::ToString(runtime, navigation)->ToUtf8();
                        if (text.View() != core::StringView("auto") && text.View() != core::StringView("show") &&
                            text.View() != core::StringView("hide"))
                            runtime->ThrowTypeError(core::FormatToString(
                                "Failed to execute 'requestFullscreen' on 'Element': Failed to read the "
                                "'navigationUI' property from 'FullscreenOptions': The provided value '{0}' is not a "
                                "valid enum value of type FullscreenNavigationUI.",
                                text.View()));
                    }
                }
                // This may throw as well, so it also stays inside the try block.
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                // A detached element, or a window without a page, gets the rejection but no event.
                if (dom::ConnectedDocument(element) != nullptr && window.page != nullptr)
                {
                    ScriptEngine& engine = EngineOfRuntime(runtime);
                    Page* page = window.page;
                    // The receiver keeps the element alive until the task has run.
                    const javascript::Value receiver = *context->thisValue;
                    // Queueing delays the event until after this call, when the promise has
                    // already been rejected. The lambda's reference to engine names the engine
                    // itself rather than the local alias, so it does not depend on this scope.
                    engine.QueueTask(&window, [&engine, page, element, receiver]() {
                        engine.DispatchPlainEvent(*page, element, "fullscreenerror", true, false);
                    });
                }
                // Every call that passed validation ends here, whether or not an event was queued.
                runtime->ThrowTypeError("Failed to execute 'requestFullscreen' on 'Element': Fullscreen is not "
                                        "supported.");
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
            }
        }
    }
    }

    // Puts attachInternals on the HTMLElement prototype and the remaining members on the
    // ElementInternals prototype, where the objects made by AttachInternalsMethod find them.
    void DefineElementInternals(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace element_internals;
        DefineMethod(runtime, InterfacePrototype(window, InterfaceId::HTMLElement), "attachInternals",
                     &AttachInternalsMethod, 0);
        javascript::Object* internals = InterfacePrototype(window, ElementInternalsInterface);
        // The null in the setter position makes the property read-only; the accessors below follow
        // the same pattern.
        runtime->DefineNativeAccessor(internals, "shadowRoot", &InternalsShadowRootGetter, nullptr, AccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(internals, "states", &StatesGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(internals, "form", &FormGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(internals, "willValidate", &WillValidateGetter, nullptr, AccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(internals, "validity", &ValidityGetter, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(internals, "validationMessage", &ValidationMessageGetter, nullptr,
                                      AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(internals, "labels", &LabelsGetter, nullptr, AccessorAttributes, nullptr);
        // setFormValue and setValidity share one handler that checks the receiver and leaves out
        // untouched.
        DefineMethod(runtime, internals, "setFormValue", &IgnoredSetterMethod, 1);
        DefineMethod(runtime, internals, "setValidity", &IgnoredSetterMethod, 0);
        // Both validity checks use one handler, so they cannot disagree.
        DefineMethod(runtime, internals, "checkValidity", &ValidityCheckMethod, 0);
        DefineMethod(runtime, internals, "reportValidity", &ValidityCheckMethod, 0);
    }

    // Installs the fullscreen members on the document, shadow root and element prototypes. The
    // document prototype should already have its unscopables object by now, because the entry for
    // fullscreen is added only to an existing one.
    void DefineFullscreenMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace element_internals;
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        javascript::Object* root = InterfacePrototype(window, InterfaceId::ShadowRoot);
        // These properties get setters that ignore the value, unlike the read-only accessors of
        // ElementInternals.
        runtime->DefineNativeAccessor(document, "fullscreenEnabled", &DocumentFalseGetter, &DocumentIgnoredSetter,
                                      AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "fullscreen", &DocumentFalseGetter, &DocumentIgnoredSetter,
                                      AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "fullscreenElement", &DocumentNullGetter, &DocumentIgnoredSetter,
                                      AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(root, "fullscreenElement", &RootNullGetter, &RootIgnoredSetter,
                                      AccessorAttributes, nullptr);
        // Names listed under Symbol.unscopables are skipped by a with statement. The entry keeps a
        // bare fullscreen inside with (document) from resolving to this accessor, so an outer
        // variable of that name is still found.
        const javascript::Value unscopables = javascript::GetV(
            runtime, javascript::Value::FromCell(document),
            runtime->WellKnownName(javascript::WellKnown::SymbolUnscopables));
        // If the prototype has no such object, none is created and the name stays visible to with.
        if (unscopables.IsObject())
            static_cast<javascript::Object*>(unscopables.AsCell())
                ->DefineDataProperty("fullscreen", javascript::Value::Boolean(true), DataAttributes);
        DefineMethod(runtime, document, "exitFullscreen", &ExitFullscreenMethod, 0);
        DefineMethod(runtime, InterfacePrototype(window, InterfaceId::Element), "requestFullscreen",
                     &RequestFullscreenMethod, 0);
    }
}
