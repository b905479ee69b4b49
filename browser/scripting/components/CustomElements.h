#pragma once

// Custom elements: each window's CustomElementRegistry (the "customElements" object) with its
// definitions, the HTMLElement constructor through which custom element classes make their
// instances, and the engine's one browser::scripting::CustomElementReactions, which keeps each
// element's queue of reactions (lifecycle callbacks and upgrades), groups elements into element
// queues, upgrades elements and runs the queues when a reaction-scoped binding returns (or in a
// microtask when none is running).
//
// Reaction scopes: every binding member that can change attributes or the tree runs inside
// WithCEReactions<Operation>, which opens a CEReactionsScope before the operation (and its receiver
// check) and leaves it afterwards, running the reactions the operation queued. Script runs only
// from Leave, never from the scope's destructor: a member that throws a script exception leaves the
// scope in its catch (running the reactions) and rethrows; a scope unwound by anything else (a
// stopped script, an engine failure) hands its elements to the backup queue, which a microtask
// drains later. No count of exceptions in flight is consulted: that count belongs to the thread,
// and script may run on coroutine stacks that share it.
//
// Element states (dom::Element::customElementState): 0 undefined, 1 failed, 2 uncustomized,
// 3 precustomized, 4 custom.
//
// Errors: the script-facing members throw TypeErrors and DOMExceptions with the texts of their
// definitions; constructor and callback exceptions are reported (ScriptEngine::ReportException)
// and never reach the code that caused the reaction. Allocation raises core::OutOfMemory. All of it
// runs on the engine's agent thread.

#include "browser/dom/Node.h"
#include "core/Allocator.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/MemoryAccount.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/Value.h"

#include <cstdint>
#include <initializer_list>

namespace browser::dom
{
    class Document;
    class Element;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    namespace CustomElementState
    {
        constexpr uint8_t Undefined = 0;
        constexpr uint8_t Failed = 1;
        constexpr uint8_t Uncustomized = 2;
        constexpr uint8_t Precustomized = 3;
        constexpr uint8_t Custom = 4;
    }

    struct CustomElementDefinition
    {
        core::String name;
        // The name for an autonomous custom element, else the "extends" value.
        core::String localName;
        javascript::Value constructor;
        javascript::Value connectedCallback;
        javascript::Value disconnectedCallback;
        javascript::Value adoptedCallback;
        javascript::Value attributeChangedCallback;
        // The form-associated callbacks, kept for the element internals (null when absent).
        javascript::Value formAssociatedCallback;
        javascript::Value formResetCallback;
        javascript::Value formDisabledCallback;
        javascript::Value formStateRestoreCallback;
        javascript::CellRef realm;
        core::Array<core::String> observedAttributes;
        uint8_t formAssociated = 0;
        uint8_t disableInternals = 0;
        uint8_t disableShadow = 0;
        // Wrappers of the elements being upgraded; an entry becomes the empty value once the
        // HTMLElement constructor returned it.
        core::Array<javascript::Value> constructionStack;

        bool IsAutonomous() const noexcept { return name.View() == localName.View(); }
        bool Observes(core::StringView attribute) const noexcept;
    };

    // The script object of CustomElementRegistry, one per window.
    class RegistryObject final : public javascript::Object
    {
    public:
        static const uint8_t ClassTag;

        RegistryObject(javascript::Runtime* runtime, javascript::Object* prototype);

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "CustomElementRegistry"; }

        CustomElementDefinition* FindByName(core::StringView name) const noexcept;
        // The definition whose name and local name both are the local name.
        CustomElementDefinition* FindAutonomous(core::StringView localName) const noexcept;
        CustomElementDefinition* FindByConstructor(const javascript::Object* constructor) const noexcept;

        struct WhenDefined
        {
            core::String name;
            javascript::Value promise;
            javascript::Value resolve;
        };
        core::Array<core::Ptr<CustomElementDefinition>> definitions;
        core::Array<WhenDefined> whenDefined;
        bool definitionRunning = false;
    };

    class CustomElementReactions
    {
    public:
        explicit CustomElementReactions(ScriptEngine& engine) noexcept : m_engine(engine) {}
        CustomElementReactions(const CustomElementReactions&) = delete;
        CustomElementReactions& operator=(const CustomElementReactions&) = delete;
        ~CustomElementReactions();

        // Definitions made by "define" in any window; while 0 the mutation hooks do nothing.
        int32_t definitionCount = 0;

        void EnqueueCallbackReaction(dom::Element* element, const CustomElementDefinition& definition,
                                     const javascript::Value& callback, core::Array<javascript::Value> arguments);
        void EnqueueUpgradeReaction(dom::Element* element, RegistryObject* registry, CustomElementDefinition* definition);
        // Before an attribute of the element changes (absent values: no attribute).
        void EnqueueAttributeChangedReaction(dom::Element* element, core::StringView name,
                                             const core::Optional<core::String>& oldValue,
                                             const core::Optional<core::String>& newValue);
        // The hook of the form steps and the element internals: a callback reaction for one of the
        // form callbacks of a custom element whose definition is form-associated; nothing for other
        // elements or an absent callback.
        enum FormCallback : uint8_t
        {
            FormAssociated = 0,
            FormReset = 1,
            FormDisabled = 2,
            FormStateRestore = 3,
        };
        void EnqueueFormCallbackReaction(dom::Element* element, FormCallback which,
                                         core::Array<javascript::Value> arguments);
        // An upgrade reaction when the element's window defines its local name.
        void TryUpgrade(dom::Element* element);
        // Runs the definition's constructor for an existing element; false with the thrown value on
        // failure (the element is then failed, without definition or reactions).
        bool Upgrade(dom::Element* element, RegistryObject* registry, CustomElementDefinition* definition,
                     javascript::Value& failure);
        CustomElementDefinition* FindDefinition(const dom::Element* element) const noexcept;
        // Records an element made by "new" on a defined class.
        void RecordDefinition(dom::Element* element, RegistryObject* registry, CustomElementDefinition* definition);
        // Runs the reactions of every element of the queue (which may grow meanwhile).
        void InvokeReactions(core::Array<javascript::Value>& queue);

        // The mutation hooks: an inserted (now connected) subtree gets connectedCallback reactions
        // and upgrades; a removed subtree that was connected gets disconnectedCallback reactions.
        void SubtreeConnected(dom::Node* root);
        void SubtreeDisconnected(dom::Node* root);

        // The element no longer reaches script: its reactions and definition record go.
        void NodeGone(const dom::Node* node) noexcept;
        // Everything goes (the engine's reset).
        void Clear() noexcept;

        // The element queue stack of the reaction scopes.
        void PushElementQueue();
        // Pops the current queue: runs it, or (deferred) hands it to the backup queue.
        void PopElementQueue(bool deferred);
        uint64_t ElementQueueDepth() const noexcept { return m_queueDepth; }
        void RunBackupQueue();
        uint64_t PendingElementCount() const noexcept { return m_reactionQueues.Count(); }
        uint64_t RecordedElementCount() const noexcept { return m_elementDefinitions.Count(); }

    private:
        struct Reaction
        {
            uint8_t kind = 0; // 0 callback, 1 upgrade
            javascript::CellRef registry;
            CustomElementDefinition* definition = nullptr;
            javascript::Value callback;
            javascript::CellRef realm;
            core::Array<javascript::Value> arguments;
        };
        struct ElementRecord
        {
            javascript::CellRef registry;
            CustomElementDefinition* definition = nullptr;
        };

        void EnqueueElement(dom::Element* element, Reaction reaction);
        void QueueBackupMicrotask();
        void StateChanged(dom::Element* element);

        ScriptEngine& m_engine;
        core::HashMap<const dom::Node*, core::Array<Reaction>> m_reactionQueues;
        core::HashMap<const dom::Node*, ElementRecord> m_elementDefinitions;
        // The element queues of the open scopes are the first m_queueDepth entries; the arrays past
        // them stay for reuse, so opening a scope allocates nothing once the stack has been that deep.
        core::Array<core::Ptr<core::Array<javascript::Value>>> m_queueStack;
        uint64_t m_queueDepth = 0;
        core::Array<javascript::Value> m_backupQueue;
        bool m_processingBackup = false;
    };

    // The bracket of a reaction-scoped member; see the header note.
    class CEReactionsScope
    {
    public:
        explicit CEReactionsScope(const javascript::CallContext& context);
        // For the exotic operations of host objects (DOMStringMap), which have no call context.
        explicit CEReactionsScope(ScriptEngine& engine);
        ~CEReactionsScope();
        CEReactionsScope(const CEReactionsScope&) = delete;
        CEReactionsScope& operator=(const CEReactionsScope&) = delete;

        // Pops the scope's element queue and runs its reactions (once; later calls do nothing).
        void Leave();

    private:
        void Open(ScriptEngine& engine);

        CustomElementReactions* m_reactions = nullptr;
        uint64_t m_depth = 0;
    };

    // The reaction-scoped entry point of an operation.
    template <javascript::NativeCallback Operation>
    void WithCEReactions(javascript::Value* out, javascript::CallContext* context)
    {
        CEReactionsScope scope(*context);
        try
        {
            // The tree, its parser and its indexes are the engine's memory, bounded by the
            // process, not the script's: charged to the script's limit, a mutation refused halfway
            // would leave a half-built tree. The wrappers and values it hands the script are cells
            // of the script's heap and still meet the limit.
            // The nodes it makes are the page's all the same (counted, never refused; the
            // members that make them refuse first, RefuseNewNodesPastTheLimit).
            const dom::NodeMemoryScope pageNodes(&context->runtime->Memory());
            const core::MemoryAccountScope engineMemory(nullptr);
            Operation(out, context);
        }
        catch (const javascript::ThrownValue&)
        {
            scope.Leave();
            throw;
        }
        scope.Leave();
    }

    // The check of a member that makes new nodes (their bytes count to the page's memory but are
    // never refused where they are made): while the page is past its limit it raises the
    // limit's refusal, which the script meets as its RangeError. Called before the member makes
    // anything and again once it made its nodes, before they go into a tree: they go then, so
    // that a page never stays past its limit by nodes, where no script of its own could run to
    // let them go.
    inline void RefuseNewNodesPastTheLimit(javascript::Runtime* runtime)
    {
        if (runtime->Memory().IsOver())
            core::detail::ThrowOutOfMemory();
    }
    inline void RefuseNewNodesPastTheLimit(const javascript::CallContext& context)
    {
        RefuseNewNodesPastTheLimit(context.runtime);
    }

    // The engine's reactions object, or null before its runtime exists.
    CustomElementReactions* CustomElementReactionsOf(ScriptEngine& engine);

    // createElement's hook: when the element's window defines its local name, the definition's
    // constructor makes the element; true with its wrapper (or a failed element's wrapper when the
    // constructor failed, the failure reported) in out. False: the caller keeps its element.
    bool TryCreateCustomElement(const javascript::CallContext& context, dom::Document* document,
                                dom::Element* provisional, javascript::Value& out);
    // importNode's hook: inside a reaction scope, the clone's undefined elements whose local name
    // the document's window defines get upgrade reactions.
    void EnqueueImportUpgrades(ScriptEngine& engine, dom::Document* document, dom::Node* clone);
    // The attribute setters' hook (after the mutation record, before the change).
    void NoteAttributeChange(ScriptEngine& engine, dom::Element* element, core::StringView name,
                             const core::Optional<core::String>& oldValue, const core::Optional<core::String>& newValue);

    // The HTMLElement interface object's behaviour.
    void ConstructHTMLElement(javascript::Value* out, javascript::CallContext* context);
    // The unscopables object of a prototype: a null-prototype object holding each name as true
    // (writable, enumerable, configurable), under Symbol.unscopables (configurable only).
    void DefineUnscopables(javascript::Runtime* runtime, javascript::Object* prototype,
                           std::initializer_list<const char*> names);
    // Those of CharacterData, DocumentType, Element, Document and DocumentFragment.
    void InstallUnscopables(javascript::Runtime* runtime, ScriptWindow& window);
    // CustomElementRegistry's members, the window's registry object and its "customElements".
    void DefineCustomElementInterfaces(javascript::Runtime* runtime, ScriptWindow& window);
}
