/*
 * Connects script to the pointer lock held by the top-level page's input controller. A request is
 * checked and decided during the call; only its outcome, the settling of the promise and the error
 * event before a rejection, waits for a queued task. Exiting and both getters start from the same
 * lookup of the locked element and then compare the tree it lives in with the document or shadow
 * root that asks. No lock state is kept here, so answers reflect the controller at the time of the
 * call.
 */
#include "browser/scripting/events/PointerLockBindings.h"

#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/components/ShadowBindings.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace pointer_lock
    {
    namespace
    {
        // The accessors are defined with a null setter, so script can read or redefine them, but
        // plain assignment does not change them.
        constexpr uint8_t AccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // The document the element is in, through shadow hosts; null for a detached tree.
        dom::Document* RootDocumentOf(dom::Node* node) noexcept
        {
            dom::Node* root = dom::ShadowIncludingRoot(node);
            return root != nullptr && root->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(root)
                                                                               : nullptr;
        }

        // The locked element, or null; the controller is only looked at, never made.
        dom::Element* LockedElement(Page* page)
        {
            if (page == nullptr)
                return nullptr;
            Page* top = page->TopPage();
            return top->inputController ? top->inputController->PointerLockElement(nullptr) : nullptr;
        }

        // The promise is made before the checks, yet a wrong receiver, bad options or a wrong
        // document throw synchronously and the promise is dropped; only a refusal of the lock
        // itself reaches script as a rejection.
        void RequestPointerLockMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::CellRef promise = runtime->NewPromise();
            dom::Node* node = UnwrapNode(*context);
            if (node->nodeType != dom::ElementNodeType)
                runtime->ThrowTypeError("Illegal invocation");
            dom::Element* element = static_cast<dom::Element*>(node);
            const javascript::Value options = *context->Argument(0);
            if (!options.IsNullish())
            {
                if (!options.IsObject())
                    runtime->ThrowTypeError("Failed to execute 'requestPointerLock' on 'Element': The provided value "
                                            "is not of type 'PointerLockOptions'.");
                // The member is read for the effects of the read: a getter runs, and an exception
                // from it ends the call. The value plays no part in the request.
                const javascript::StringRef key = runtime->Intern("unadjustedMovement");
                javascript::GetV(runtime, options, key.Get());
            }
            // Looked up only after the options read, because a getter there can run script that
            // moves the element to another tree.
            ScriptEngine& engine = EngineOfRuntime(runtime);
            dom::Document* document = RootDocumentOf(element);
            ScriptWindow* window = document != nullptr ? engine.WindowOfDocument(document) : nullptr;
            if (window == nullptr || window->page == nullptr)
                ThrowDOMException(runtime, "WrongDocumentError",
                                  "Failed to execute 'requestPointerLock' on 'Element': The root document of this "
                                  "element is not valid for pointer lock.");
            Page* page = window->page;
            Page* top = page->TopPage();
            InputController* controller = top->inputController.Get();
            const char* error = nullptr;
            // An element that already holds the lock passes with no further check and its promise
            // resolves. For another element the sandbox flag is tested first, whether or not a
            // lock is held.
            dom::Element* locked = controller != nullptr ? controller->PointerLockElement(nullptr) : nullptr;
            if (locked != element && page->IsSandboxed(SandboxPointerLock))
                error = "Failed to execute 'requestPointerLock' on 'Element': The document is sandboxed and lacks the "
                        "'allow-pointer-lock' flag.";
            else if (locked != element)
            {
                // A lock already held by another element can move to this one without fresh user
                // activation; activation is needed only when no lock is held.
                if (locked != nullptr || page->HasTransientActivation())
                {
                    if (!top->GetInputController().RequestPointerLock(page, element))
                        error = "Failed to execute 'requestPointerLock' on 'Element': The pointer lock was refused.";
                }
                else
                    error = "Failed to execute 'requestPointerLock' on 'Element': The user has to interact with the "
                            "page before the pointer can be locked.";
            }
            if (error == nullptr)
            {
                // The lambda keeps its own CellRef to the promise, so the promise outlives this
                // call until the task runs.
                engine.QueueTask(window, [runtime, promise]() {
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value());
                });
            }
            else
            {
                const javascript::Value exception = NewDOMException(runtime, "NotAllowedError", error);
                ScriptEngine* engineAddress = &engine;
                engine.QueueTask(window, [engineAddress, window, runtime, promise, exception]() {
                    // The window may have lost its page or document by the time the task runs; the
                    // event is then skipped, but the promise is still rejected. Firing first lets
                    // pointerlockerror listeners run before the promise's own reactions.
                    if (window->page != nullptr && window->page->document)
                        engineAddress->DispatchPlainEvent(*window->page, window->page->document.Get(),
                                                          "pointerlockerror", true, false);
                    runtime->RejectPromise(promise.As<javascript::PromiseObject>(), exception);
                });
            }
            *out = javascript::Value::FromCell(promise.Get());
        }

        void ExitPointerLockMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Document* node = UnwrapDocument(*context);
            ScriptEngine* engine = ScriptEngineOf(*context);
            ScriptWindow* window = engine != nullptr ? engine->WindowOfDocument(node) : nullptr;
            if (window == nullptr || window->page == nullptr)
                return;
            dom::Element* locked = LockedElement(window->page);
            // Only the document whose tree, counted through shadow hosts, holds the locked element
            // can end the lock; a call on another frame's document does nothing. A non-null locked
            // element also proves that inputController exists, so it is used directly.
            if (locked != nullptr && RootDocumentOf(locked) == node)
                window->page->TopPage()->inputController->ExitPointerLock();
        }

        void DocumentPointerLockElementGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = PointerLockElementFor(*context, UnwrapDocument(*context));
        }

        void RootPointerLockElementGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = PointerLockElementFor(*context, UnwrapShadowRoot(*context));
        }
    }
    }

    javascript::Value PointerLockElementFor(const javascript::CallContext& context, dom::Node* scope)
    {
        ScriptEngine* engine = ScriptEngineOf(context);
        dom::Document* document = pointer_lock::RootDocumentOf(scope);
        // Each lookup depends on the one before, so a non-null locked element implies a non-null
        // engine, which the loop relies on.
        ScriptWindow* window = engine != nullptr && document != nullptr ? engine->WindowOfDocument(document) : nullptr;
        dom::Element* locked = window != nullptr ? pointer_lock::LockedElement(window->page) : nullptr;
        // Out of every shadow tree that does not hold the scope, to its host.
        for (dom::Element* candidate = locked; candidate != nullptr;)
        {
            // Take button B in shadow root S of host H in document D. Asked from S, B's root
            // matches at once and B is returned. Asked from D, B moves out to H, whose root is D,
            // so H is returned. Asked from a sibling shadow root, the walk ends at D and gives
            // null.
            dom::Node* root = const_cast<dom::Node*>(dom::RootOf(candidate));
            if (root == scope)
                return engine->GetWrapper(candidate);
            if (root->nodeType != dom::FragmentNodeType)
                break;
            candidate = static_cast<dom::Element*>(static_cast<dom::DocumentFragment*>(root)->host);
        }
        return javascript::Value::Null();
    }

    void DefinePointerLockMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace pointer_lock;
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        runtime->DefineNativeAccessor(document, "pointerLockElement", &DocumentPointerLockElementGetter, nullptr,
                                      AccessorAttributes, nullptr);
        DefineMethod(runtime, document, "exitPointerLock", &ExitPointerLockMethod, 0);
        runtime->DefineNativeAccessor(InterfacePrototype(window, InterfaceId::ShadowRoot), "pointerLockElement",
                                      &RootPointerLockElementGetter, nullptr, AccessorAttributes, nullptr);
        DefineMethod(runtime, InterfacePrototype(window, InterfaceId::Element), "requestPointerLock",
                     &RequestPointerLockMethod, 0);
    }
}
