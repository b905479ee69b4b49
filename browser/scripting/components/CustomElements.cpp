/*
 * Keeps the custom element definitions of a window and runs script constructors and lifecycle
 * callbacks for the elements they match. Defining a name stores a definition and queues upgrades
 * for matching elements; tree, attribute and form changes queue callbacks. Reactions wait in a
 * list per element, while a stack of element queues, one level per open reaction scope, records
 * whose lists to drain when that scope closes; with no scope open, a backup microtask drains them.
 * An upgrade puts the element on its definition's construction stack and runs the constructor,
 * whose super call takes the element from there. Definitions belong to their registry; elements
 * and reactions hold plain pointers to them, paired with a reference to the registry.
 */
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/components/CustomElements.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Names.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationRecords.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Only the address of this byte matters: the constructor stores it in the object and
    // ReceiverRegistry looks for the same address. The value is never read.
    const uint8_t RegistryObject::ClassTag = 0;

    namespace custom_elements_impl
    {
        constexpr uint32_t CustomElementRegistryInterface = 85;
        constexpr uint8_t TypeErrorKind = 5;
        constexpr uint8_t GlobalAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Passes on objects and skips everything else, so callers can hand over fields that are
        // undefined or null, such as a callback the class does not have or a used construction
        // stack entry.
        void VisitValue(javascript::Visitor& visitor, const javascript::Value& value)
        {
            if (value.IsObject())
                visitor.VisitCell(value.AsCell());
        }

        // The object test has to come first, since the cast is only valid for a cell that is an
        // object.
        bool IsCallableObject(const javascript::Value& value)
        {
            return value.IsObject() && static_cast<javascript::Object*>(value.AsCell())->IsCallable();
        }

        // Visits the root and its descendants in tree order, children only (no shadow trees, no
        // template contents); iterative, trees from script may be deep.
        template <typename Visit>
        void WalkElements(dom::Node* root, Visit&& visit)
        {
            // Holds plain pointers to nodes not yet reached, so the visitor must not run script or
            // free nodes. The visitors here only queue reactions, which run later.
            core::Array<dom::Node*> pending;
            pending.PushBack(root);
            while (!pending.IsEmpty())
            {
                dom::Node* node = pending[pending.Count() - 1];
                pending.RemoveAt(pending.Count() - 1);
                if (dom::IsElement(node))
                    visit(static_cast<dom::Element*>(node));
                // Pushed last to first because the array is popped from its end. For a root with
                // children B and C, C goes in before B, so B and its whole subtree come out before
                // C.
                for (uint64_t i = node->children.Count(); i-- > 0;)
                    pending.PushBack(node->children[i].Get());
            }
        }

        // Climbs out of shadow trees through their hosts, so an element inside a shadow root
        // counts as connected when the host is in a document.
        bool IsConnected(dom::Node* node) noexcept
        {
            return dom::ShadowIncludingRoot(node)->nodeType == dom::DocumentNodeType;
        }

        // Takes a null window and gives null back, so callers can pass on the result of a window
        // lookup and test only the registry.
        RegistryObject* RegistryOf(const ScriptWindow* window) noexcept
        {
            return window != nullptr ? window->customElementRegistry.As<RegistryObject>() : nullptr;
        }

        // Wraps a construct in a plain native function, since CallInRealm makes calls: argument 0
        // carries the constructor, and the constructor itself receives no arguments.
        void ConstructTrampoline(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            const javascript::Value constructor = *context->Argument(0);
            // Entered before Construct, so the constructor's own realm is current while the object
            // is being made. This can differ from the definition's realm, which CallInRealm was
            // given.
            javascript::RealmScope realm(runtime, runtime->GetFunctionRealm(constructor));
            *out = javascript::Construct(runtime, constructor, nullptr, 0);
        }

        // The definition's constructor, constructed with no arguments in its own realm, with the
        // definition's realm incumbent; a host entry, so a throw comes back as the completion.
        void RunCustomElementConstructor(javascript::Runtime* runtime, const CustomElementDefinition& definition,
                                         javascript::Completion& out)
        {
            const javascript::CellRef trampoline = runtime->NewNativeFunction("", &ConstructTrampoline, 1, nullptr);
            runtime->CallInRealm(out, javascript::Value::FromCell(trampoline.Get()),
                                 definition.realm.As<javascript::Realm>(), javascript::Value(), &definition.constructor,
                                 1);
        }

        // Finds the window through the realm of the function that failed, so an error in another
        // window's callback is reported there. When the value is not an object, as with a
        // constructor emptied by Clear, no window is passed.
        void ReportFailure(ScriptEngine& engine, const javascript::Value& failure, const javascript::Value& function)
        {
            javascript::Runtime* runtime = engine.GetRuntime();
            javascript::Realm* realm = function.IsObject() ? runtime->GetFunctionRealm(function) : nullptr;
            engine.ReportException(failure, realm != nullptr ? ScriptEngine::WindowOfRealm(realm) : nullptr);
        }

        // The microtask body. The engine comes through the function's data pointer, set in
        // QueueBackupMicrotask; when the engine no longer has a runtime, the lookup gives null and
        // nothing runs.
        void BackupQueueCallback(javascript::Value*, javascript::CallContext* context)
        {
            ScriptEngine* engine = static_cast<ScriptEngine*>(context->data);
            if (CustomElementReactions* reactions = CustomElementReactionsOf(*engine))
                reactions->RunBackupQueue();
        }
    }

    // Compares the names as they stand, with no case folding: an entry "Foo" in observedAttributes
    // does not match an attribute stored as "foo".
    bool CustomElementDefinition::Observes(core::StringView attribute) const noexcept
    {
        for (const core::String& name : observedAttributes)
            if (name.View() == attribute)
                return true;
        return false;
    }

    // ---- the registry object

    RegistryObject::RegistryObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        // The host kind and the tag address together let native operations recognise a registry
        // among other objects before casting to it.
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    // Reports each script value the registry holds on behalf of its definitions and waiting
    // promises. A new value field in either needs a line here and one in Clear; without the first,
    // the collector would not learn of the object through the registry.
    void RegistryObject::Trace(javascript::Visitor& visitor)
    {
        using custom_elements_impl::VisitValue;
        javascript::Object::Trace(visitor);
        for (const core::Ptr<CustomElementDefinition>& definition : definitions)
        {
            for (const javascript::Value* value :
                 {&definition->constructor, &definition->connectedCallback, &definition->disconnectedCallback,
                  &definition->adoptedCallback, &definition->attributeChangedCallback,
                  &definition->formAssociatedCallback, &definition->formResetCallback,
                  &definition->formDisabledCallback, &definition->formStateRestoreCallback})
                VisitValue(visitor, *value);
            if (definition->realm.Get() != nullptr)
                visitor.VisitCell(definition->realm.Get());
            // Entries turn undefined once a super call has taken the element, so the stack can
            // hold a mix of objects and empty values.
            for (const javascript::Value& entry : definition->constructionStack)
                VisitValue(visitor, entry);
        }
        // Until the name is defined, script may hold nothing but the promise, or not even that;
        // the resolve function is kept only through this entry.
        for (const WhenDefined& entry : whenDefined)
        {
            VisitValue(visitor, entry.promise);
            VisitValue(visitor, entry.resolve);
        }
    }

    void RegistryObject::Clear() noexcept
    {
        javascript::Object::Clear();
        // The definitions stay (elements may still point at them); only their script values go.
        for (core::Ptr<CustomElementDefinition>& definition : definitions)
        {
            for (javascript::Value* value :
                 {&definition->constructor, &definition->connectedCallback, &definition->disconnectedCallback,
                  &definition->adoptedCallback, &definition->attributeChangedCallback,
                  &definition->formAssociatedCallback, &definition->formResetCallback,
                  &definition->formDisabledCallback, &definition->formStateRestoreCallback})
            {
                // Moves the old value out and empties the field first; the old value is released
                // at the end of the loop body. Whatever that release sets off then finds the field
                // already empty.
                javascript::Value doomed(static_cast<javascript::Value&&>(*value));
                *value = javascript::Value();
            }
            // The realm, the construction stack and the waiting promises follow the same order as
            // the values above: detach first, release when the local goes out of scope.
            javascript::CellRef doomedRealm(static_cast<javascript::CellRef&&>(definition->realm));
            core::Array<javascript::Value> doomedStack(
                static_cast<core::Array<javascript::Value>&&>(definition->constructionStack));
            definition->constructionStack = core::Array<javascript::Value>();
        }
        core::Array<WhenDefined> doomed(static_cast<core::Array<WhenDefined>&&>(whenDefined));
        whenDefined = core::Array<WhenDefined>();
    }

    // Looks at the registered name only, so it also finds definitions that extend a built-in
    // element. This is what makes names unique in define.
    CustomElementDefinition* RegistryObject::FindByName(core::StringView name) const noexcept
    {
        for (const core::Ptr<CustomElementDefinition>& definition : definitions)
            if (definition->name.View() == name)
                return definition.Get();
        return nullptr;
    }

    // Needs both names to match. After define("x-button", C, {extends: "button"}) the definition
    // has name "x-button" and localName "button", so neither string finds it here; a plain
    // define("x-a", C) is found by "x-a".
    CustomElementDefinition* RegistryObject::FindAutonomous(core::StringView localName) const noexcept
    {
        for (const core::Ptr<CustomElementDefinition>& definition : definitions)
            if (definition->name.View() == localName && definition->localName.View() == localName)
                return definition.Get();
        return nullptr;
    }

    // Compares object identity. The object test matters after Clear, which leaves definitions in
    // the array with an undefined constructor.
    CustomElementDefinition* RegistryObject::FindByConstructor(const javascript::Object* constructor) const noexcept
    {
        for (const core::Ptr<CustomElementDefinition>& definition : definitions)
            if (definition->constructor.IsObject() && definition->constructor.AsCell() == constructor)
                return definition.Get();
        return nullptr;
    }

    // ---- reactions

    CustomElementReactions* CustomElementReactionsOf(ScriptEngine& engine)
    {
        return engine.CustomElements();
    }

    // Creates the reaction state on first use. Without a runtime there is none and the result is
    // null, which is why callers test it.
    CustomElementReactions* ScriptEngine::CustomElements()
    {
        if (!m_runtime)
            return nullptr;
        if (!m_customElements)
            m_customElements = core::Ptr<CustomElementReactions>(new CustomElementReactions(*this));
        return m_customElements.Get();
    }

    // Drops what the engine keeps under this node's address. The members are tested directly
    // instead of through CustomElements(), so a leaving node never causes the reaction state to be
    // created.
    void ScriptEngine::NodeLeavesScript(const dom::Node* node) noexcept
    {
        if (m_mutationObservers)
            m_mutationObservers->NodeGone(node);
        if (m_customElements)
            m_customElements->NodeGone(node);
        if (node->nodeType == dom::DocumentNodeType)
            DropWrittenDocument(static_cast<const dom::Document*>(node));
    }

    CustomElementReactions::~CustomElementReactions()
    {
        Clear();
    }

    // Forgets queued work without running it. A scope still open has recorded a depth of at least
    // 1; with the depth back at 0 its comparison fails, so it does not pop a queue that is gone.
    void CustomElementReactions::Clear() noexcept
    {
        m_reactionQueues.Clear();
        m_elementDefinitions.Clear();
        m_queueStack.Clear();
        m_queueDepth = 0;
        m_backupQueue.Clear();
        m_processingBackup = false;
    }

    // Both maps are keyed by address, so entries have to go with the node: a later node at the
    // same address would otherwise inherit its definition and reactions. The first test spares
    // pages without custom elements the two lookups.
    void CustomElementReactions::NodeGone(const dom::Node* node) noexcept
    {
        if (m_reactionQueues.IsEmpty() && m_elementDefinitions.IsEmpty())
            return;
        m_reactionQueues.Remove(node);
        m_elementDefinitions.Remove(node);
    }

    // Null for an element that was never recorded or whose upgrade failed. The pointer is borrowed
    // from the registry.
    CustomElementDefinition* CustomElementReactions::FindDefinition(const dom::Element* element) const noexcept
    {
        const ElementRecord* record = m_elementDefinitions.Find(element);
        return record != nullptr ? record->definition : nullptr;
    }

    // Stores the registry next to the definition because the definition is a plain pointer into
    // memory the registry owns. An existing record for the element is replaced.
    void CustomElementReactions::RecordDefinition(dom::Element* element, RegistryObject* registry,
                                                  CustomElementDefinition* definition)
    {
        ElementRecord record;
        record.registry = javascript::CellRef(registry);
        record.definition = definition;
        m_elementDefinitions.InsertOrAssign(element, static_cast<ElementRecord&&>(record));
    }

    // Called once an upgrade has succeeded. The mutation count, the style tracker and the window's
    // dirty mark all belong to a connected document, so an element outside one has nothing to
    // update.
    void CustomElementReactions::StateChanged(dom::Element* element)
    {
        if (dom::Document* document = dom::ConnectedDocument(element))
        {
            ++document->mutationCount;
            if (document->styleTracker != nullptr)
                document->styleTracker->StateChanged(element);
            m_engine.MarkWindowDirty(element);
        }
    }

    // Opens a level. Levels are kept after use and only the depth falls, so a new array is made
    // just when the depth reaches a new maximum: going 0, 1, 0, 1 allocates once, and the second
    // push reuses entry 0.
    void CustomElementReactions::PushElementQueue()
    {
        if (m_queueDepth == m_queueStack.Count())
            m_queueStack.PushBack(core::Ptr<core::Array<javascript::Value>>(new core::Array<javascript::Value>()));
        ++m_queueDepth;
    }

    // Closes the innermost level. Normally its elements are processed at once, which runs script;
    // with deferred set they move to the backup queue and a microtask processes them later.
    void CustomElementReactions::PopElementQueue(bool deferred)
    {
        if (m_queueDepth == 0)
            return;
        // The depth falls before any reaction runs, so a scope opened by a callback takes this
        // same level again.
        core::Array<javascript::Value>& top = *m_queueStack[--m_queueDepth];
        if (top.IsEmpty())
            return;
        // Detached before running for that reason: when the outermost scope closes, the depth goes
        // from 1 to 0, and a callback that opens a scope fills entry 0 again. Iterating over the
        // entry itself would mix the two rounds.
        core::Array<javascript::Value> taken(static_cast<core::Array<javascript::Value>&&>(top));
        top = core::Array<javascript::Value>();
        if (deferred)
        {
            for (const javascript::Value& wrapper : taken)
                m_backupQueue.PushBack(wrapper);
            QueueBackupMicrotask();
            return;
        }
        InvokeReactions(taken);
    }

    // Keeps at most one backup microtask outstanding, however many elements are added before it
    // runs.
    void CustomElementReactions::QueueBackupMicrotask()
    {
        if (m_processingBackup)
            return;
        javascript::Runtime* runtime = m_engine.GetRuntime();
        if (runtime == nullptr)
            return;
        const javascript::CellRef function =
            runtime->NewNativeFunction("", &custom_elements_impl::BackupQueueCallback, 0, &m_engine);
        runtime->QueueMicrotask(javascript::Value::FromCell(function.Get()));
        // Set only after the microtask is queued: if creating the function or queueing it throws,
        // the flag stays false and the next element tries again.
        m_processingBackup = true;
    }

    // Passes the live backup queue, not a copy. If the callback of the only entry, a, makes b join
    // the backup queue, the raised flag prevents another microtask and the loop, which rereads the
    // count, goes on to b. The queue is emptied and the flag lowered only after that.
    void CustomElementReactions::RunBackupQueue()
    {
        InvokeReactions(m_backupQueue);
        m_backupQueue.Clear();
        m_processingBackup = false;
    }

    // Appends the reaction to the element's own list and the element to the current queue. An
    // element with two reactions therefore stands in the queue twice; its first turn runs both and
    // its second finds no list and moves on.
    void CustomElementReactions::EnqueueElement(dom::Element* element, Reaction reaction)
    {
        core::Array<Reaction>* list = m_reactionQueues.Find(element);
        if (list == nullptr)
            list = &m_reactionQueues.Insert(element, core::Array<Reaction>())->value;
        list->PushBack(static_cast<Reaction&&>(reaction));
        // Queues hold wrappers instead of node pointers, so InvokeReactions can ask through
        // NodeOfValue whether there is still a node behind the entry.
        javascript::Value wrapper = m_engine.GetWrapper(element);
        // Only the innermost open scope receives the element, so the reaction runs when the
        // operation that caused it ends and not when an outer one does.
        if (m_queueDepth != 0)
        {
            m_queueStack[m_queueDepth - 1]->PushBack(static_cast<javascript::Value&&>(wrapper));
            return;
        }
        m_backupQueue.PushBack(static_cast<javascript::Value&&>(wrapper));
        QueueBackupMicrotask();
    }

    // A callback the class does not define is stored as null and ends here, so callers pass the
    // definition's field without testing it.
    void CustomElementReactions::EnqueueCallbackReaction(dom::Element* element,
                                                         const CustomElementDefinition& definition,
                                                         const javascript::Value& callback,
                                                         core::Array<javascript::Value> arguments)
    {
        if (!custom_elements_impl::IsCallableObject(callback))
            return;
        Reaction reaction;
        // Kind 0 is a callback to call, kind 1 an upgrade. InvokeReactions tells them apart by
        // this number, and each kind fills only its own fields.
        reaction.kind = 0;
        reaction.callback = callback;
        reaction.realm = definition.realm;
        reaction.arguments = static_cast<core::Array<javascript::Value>&&>(arguments);
        EnqueueElement(element, static_cast<Reaction&&>(reaction));
    }

    void CustomElementReactions::EnqueueUpgradeReaction(dom::Element* element, RegistryObject* registry,
                                                        CustomElementDefinition* definition)
    {
        Reaction reaction;
        reaction.kind = 1;
        // The reaction may wait for a microtask, so it carries the registry that owns the
        // definition it points to.
        reaction.registry = javascript::CellRef(registry);
        reaction.definition = definition;
        EnqueueElement(element, static_cast<Reaction&&>(reaction));
    }

    void CustomElementReactions::EnqueueAttributeChangedReaction(dom::Element* element, core::StringView name,
                                                                 const core::Optional<core::String>& oldValue,
                                                                 const core::Optional<core::String>& newValue)
    {
        // An element not yet upgraded gets nothing here; Upgrade reports the attributes it finds
        // at that time, so a change made earlier is seen as part of the initial value.
        if (element->customElementState != CustomElementState::Custom)
            return;
        CustomElementDefinition* definition = FindDefinition(element);
        if (definition == nullptr || !definition->Observes(name))
            return;
        javascript::Runtime* runtime = m_engine.GetRuntime();
        core::Array<javascript::Value> arguments;
        arguments.PushBack(StringValue(runtime, name));
        // An absent value becomes null, which keeps it apart from an empty string. Adding
        // title="t" passes ("title", null, "t", null), and removing it passes ("title", "t", null,
        // null).
        arguments.PushBack(oldValue ? StringValue(runtime, oldValue->View()) : javascript::Value::Null());
        arguments.PushBack(newValue ? StringValue(runtime, newValue->View()) : javascript::Value::Null());
        // The fourth argument of the callback is the attribute's namespace; only the name is known
        // here, so it is null for each change.
        arguments.PushBack(javascript::Value::Null());
        EnqueueCallbackReaction(element, *definition, definition->attributeChangedCallback,
                                static_cast<core::Array<javascript::Value>&&>(arguments));
    }

    void CustomElementReactions::EnqueueFormCallbackReaction(dom::Element* element, FormCallback which,
                                                             core::Array<javascript::Value> arguments)
    {
        if (element->customElementState != CustomElementState::Custom)
            return;
        CustomElementDefinition* definition = FindDefinition(element);
        // A class without a true formAssociated has none of these callbacks read by define, so
        // there is nothing to look up.
        if (definition == nullptr || definition->formAssociated == 0)
            return;
        // Indexed by the FormCallback value, so this order must stay that of the enumeration:
        // swapping two entries would call the wrong method without any error.
        const javascript::Value* callbacks[] = {&definition->formAssociatedCallback, &definition->formResetCallback,
                                                &definition->formDisabledCallback,
                                                &definition->formStateRestoreCallback};
        EnqueueCallbackReaction(element, *definition, *callbacks[which],
                                static_cast<core::Array<javascript::Value>&&>(arguments));
    }

    // Only queues an upgrade; the constructor runs when the reactions do. Just HTML elements in
    // the Undefined state qualify, so custom, failed and currently upgrading elements pass through
    // untouched.
    void CustomElementReactions::TryUpgrade(dom::Element* element)
    {
        if (!element->IsInHTMLNamespace() || element->customElementState != CustomElementState::Undefined)
            return;
        dom::Node* root = dom::ShadowIncludingRoot(element);
        ScriptWindow* window = nullptr;
        // A tree rooted in a document uses the registry of that document's window, and a document
        // without a window upgrades nothing. A detached tree has no document to ask, so the window
        // of the running script decides.
        if (root->nodeType == dom::DocumentNodeType)
        {
            window = m_engine.WindowOfDocument(static_cast<dom::Document*>(root));
            if (window == nullptr)
                return;
        }
        else
            window = CurrentWindowOf(m_engine.GetRuntime());
        RegistryObject* registry = custom_elements_impl::RegistryOf(window);
        if (registry == nullptr)
            return;
        if (CustomElementDefinition* definition = registry->FindAutonomous(element->localName.View()))
            EnqueueUpgradeReaction(element, registry, definition);
    }

    // True means there is nothing to report, which includes an element that needed no upgrade.
    // False means the upgrade failed and failure holds the value to report.
    bool CustomElementReactions::Upgrade(dom::Element* element, RegistryObject* registry,
                                         CustomElementDefinition* definition, javascript::Value& failure)
    {
        const uint8_t state = element->customElementState;
        // The same element can be queued for upgrade more than once, for instance by define and
        // then by being inserted before the first reaction ran. The later one finds the state
        // Custom, Failed or Precustomized and does nothing, so the constructor runs once.
        if (state != CustomElementState::Undefined && state != CustomElementState::Uncustomized)
            return true;
        javascript::Runtime* runtime = m_engine.GetRuntime();
        RecordDefinition(element, registry, definition);
        // Holds until the constructor is about to run, so an exception out of the steps in between
        // leaves the element Failed and not open to another upgrade.
        element->customElementState = CustomElementState::Failed;
        // Attributes already present are reported as changes from null. For a connected element
        // with title="t" observed, the list receives attributeChangedCallback("title", null, "t",
        // null) and then connectedCallback. They only wait here and run after the constructor has
        // succeeded.
        for (const dom::Attribute& attribute : element->attributes)
        {
            if (!definition->Observes(attribute.name.View()))
                continue;
            core::Array<javascript::Value> arguments;
            arguments.PushBack(StringValue(runtime, attribute.name.View()));
            arguments.PushBack(javascript::Value::Null());
            arguments.PushBack(StringValue(runtime, attribute.value.View()));
            arguments.PushBack(javascript::Value::Null());
            EnqueueCallbackReaction(element, *definition, definition->attributeChangedCallback,
                                    static_cast<core::Array<javascript::Value>&&>(arguments));
        }
        if (custom_elements_impl::IsConnected(element))
            EnqueueCallbackReaction(element, *definition, definition->connectedCallback, core::Array<javascript::Value>());
        const javascript::Value wrapper = m_engine.GetWrapper(element);
        // Offers this element to ConstructHTMLElement, so the super call in the constructor
        // returns the existing element and does not create one. Must be in place before the
        // constructor runs.
        definition->constructionStack.PushBack(wrapper);
        // Marks the upgrade as under way: an attempt to upgrade the element again from inside its
        // constructor finds a state that Upgrade and TryUpgrade both ignore.
        element->customElementState = CustomElementState::Precustomized;
        javascript::Completion completion;
        custom_elements_impl::RunCustomElementConstructor(runtime, *definition, completion);
        // Pops the entry pushed above, used or not, and also after a throw. The stack can be empty
        // if the registry was cleared while the constructor ran.
        if (!definition->constructionStack.IsEmpty())
            definition->constructionStack.RemoveAt(definition->constructionStack.Count() - 1);
        // The constructor must give back the very object being upgraded. One that returns a
        // different object fails with a TypeError even though it did not throw.
        if (!completion.threw && completion.value.IsObject() && wrapper.IsObject() &&
            completion.value.AsCell() == wrapper.AsCell())
        {
            element->customElementState = CustomElementState::Custom;
            StateChanged(element);
            return true;
        }
        failure = completion.threw ? completion.value
                                   : javascript::Value::FromCell(
                                         runtime
                                             ->NewError(custom_elements_impl::TypeErrorKind,
                                                        "The result of constructing a custom element must be the "
                                                        "element it upgrades")
                                             .Get());
        // Removing the reaction list discards the attribute and connected callbacks queued above,
        // which must not run on an element whose constructor failed. The loop in InvokeReactions
        // then finds no list and ends this element's turn.
        m_elementDefinitions.Remove(element);
        m_reactionQueues.Remove(element);
        element->customElementState = CustomElementState::Failed;
        return false;
    }

    // Drains the list of each queued element in queue order. The count is read again on every pass
    // because the backup queue can grow while its callbacks run.
    void CustomElementReactions::InvokeReactions(core::Array<javascript::Value>& queue)
    {
        javascript::Runtime* runtime = m_engine.GetRuntime();
        for (uint64_t i = 0; i < queue.Count(); ++i)
        {
            // A copy, not a reference: a callback that adds to the same queue can move its
            // storage.
            const javascript::Value wrapper = queue[i];
            dom::Node* node = NodeOfValue(wrapper);
            // The node behind a wrapper may be gone by the time the queue is processed; such an
            // entry is skipped.
            if (node == nullptr || !dom::IsElement(node))
                continue;
            dom::Element* element = static_cast<dom::Element*>(node);
            for (;;)
            {
                // Looked up anew on each pass, since the reaction just run may have added to this
                // list, drained it through a nested scope or caused it to be removed.
                core::Array<Reaction>* list = m_reactionQueues.Find(element);
                if (list == nullptr || list->IsEmpty())
                    break;
                // Taken off the list before it runs. A callback can cause a nested drain of the
                // same element, which must continue with the next reaction and not repeat this
                // one.
                Reaction reaction(static_cast<Reaction&&>((*list)[0]));
                list->RemoveAt(0);
                if (reaction.kind == 1)
                {
                    javascript::Value failure;
                    if (!Upgrade(element, reaction.registry.As<RegistryObject>(), reaction.definition, failure))
                        custom_elements_impl::ReportFailure(m_engine, failure, reaction.definition->constructor);
                    // Goes round again for the same element, which is how the callbacks queued by
                    // a successful upgrade come to run right after the constructor.
                    continue;
                }
                javascript::Completion completion;
                runtime->CallInRealm(completion, reaction.callback, reaction.realm.As<javascript::Realm>(), wrapper,
                                     reaction.arguments.Data(), reaction.arguments.Count());
                // A throwing callback is reported and the loop goes on, so one failing element
                // does not stop the reactions behind it.
                if (completion.threw)
                    custom_elements_impl::ReportFailure(m_engine, completion.value, reaction.callback);
                // The element may have gone with the callback.
                if (NodeOfValue(wrapper) != node)
                    break;
            }
            // The list is empty by now or belongs to a node that has gone. The pointer serves only
            // as a key here and is not followed.
            m_reactionQueues.Remove(element);
        }
    }

    // To be called once the subtree is in place, because TryUpgrade finds the registry from the
    // root it sees. Elements not yet custom get no connected callback here; Upgrade queues it for
    // them. The walk stays out of shadow trees, so these need calls of their own.
    void CustomElementReactions::SubtreeConnected(dom::Node* root)
    {
        custom_elements_impl::WalkElements(root, [this](dom::Element* element) {
            if (element->customElementState == CustomElementState::Custom)
            {
                if (CustomElementDefinition* definition = FindDefinition(element))
                    EnqueueCallbackReaction(element, *definition, definition->connectedCallback,
                                            core::Array<javascript::Value>());
            }
            else
                TryUpgrade(element);
        });
    }

    // Only elements already custom are told. One still waiting for its upgrade has never had
    // connectedCallback called, so it gets no disconnected callback either.
    void CustomElementReactions::SubtreeDisconnected(dom::Node* root)
    {
        custom_elements_impl::WalkElements(root, [this](dom::Element* element) {
            if (element->customElementState != CustomElementState::Custom)
                return;
            if (CustomElementDefinition* definition = FindDefinition(element))
                EnqueueCallbackReaction(element, *definition, definition->disconnectedCallback,
                                        core::Array<javascript::Value>());
        });
    }

    // ---- reaction scopes

    CEReactionsScope::CEReactionsScope(const javascript::CallContext& context)
    {
        if (ScriptEngine* engine = ScriptEngineOf(context))
            Open(*engine);
    }

    CEReactionsScope::CEReactionsScope(ScriptEngine& engine)
    {
        Open(engine);
    }

    // Without reaction state the scope stays inert, and both Leave and the destructor do nothing.
    void CEReactionsScope::Open(ScriptEngine& engine)
    {
        m_reactions = CustomElementReactionsOf(engine);
        if (m_reactions == nullptr)
            return;
        m_reactions->PushElementQueue();
        // Read after the push, so it counts this scope's own queue: the outermost scope records 1,
        // one nested in it 2. Closing compares against it to make sure the queue on top is still
        // this scope's.
        m_depth = m_reactions->ElementQueueDepth();
    }

    // The normal way out, to be called explicitly because it runs script and may throw, which a
    // destructor must not do.
    void CEReactionsScope::Leave()
    {
        CustomElementReactions* reactions = m_reactions;
        // Cleared before the queue is popped, so if running the reactions throws, the destructor
        // finds nothing left to close.
        m_reactions = nullptr;
        if (reactions != nullptr && reactions->ElementQueueDepth() == m_depth)
            reactions->PopElementQueue(false);
    }

    CEReactionsScope::~CEReactionsScope()
    {
        // Left without Leave: unwound by something other than a script exception. No script runs
        // here; the queue's elements wait for the backup microtask.
        if (m_reactions == nullptr || m_reactions->ElementQueueDepth() != m_depth)
            return;
        try
        {
            m_reactions->PopElementQueue(true);
        }
        catch (...)
        {
            // Out of memory while deferring: the reactions are lost, the unwinding goes on.
        }
    }

    // ---- hooks of the other bindings

    bool TryCreateCustomElement(const javascript::CallContext& context, dom::Document* document,
                                dom::Element* provisional, javascript::Value& out)
    {
        if (!provisional->IsInHTMLNamespace() || provisional->customElementState != CustomElementState::Undefined)
            return false;
        ScriptEngine& engine = EngineOfRuntime(context.runtime);
        // The registry comes from the window of the document the element is created for, whichever
        // script is running.
        RegistryObject* registry = custom_elements_impl::RegistryOf(engine.WindowOfDocument(document));
        if (registry == nullptr)
            return false;
        CustomElementDefinition* definition = registry->FindAutonomous(provisional->localName.View());
        if (definition == nullptr)
            return false;
        javascript::Runtime* runtime = context.runtime;
        javascript::Completion completion;
        custom_elements_impl::RunCustomElementConstructor(runtime, *definition, completion);
        javascript::Value failure;
        if (completion.threw)
            failure = completion.value;
        else
        {
            // The constructor is free to return anything, so the result is checked before use. A
            // constructor that calls setAttribute on itself, for example, gets as far as the
            // attribute test and ends in a NotSupportedError.
            dom::Node* node = NodeOfValue(completion.value);
            dom::Element* made = node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
            if (made == nullptr || !made->IsInHTMLNamespace())
                failure = javascript::Value::FromCell(
                    runtime->NewError(custom_elements_impl::TypeErrorKind, "The result must implement HTMLElement interface")
                        .Get());
            else if (!made->attributes.IsEmpty())
                failure = NewDOMException(runtime, "NotSupportedError", "The result must not have attributes");
            else if (!made->children.IsEmpty())
                failure = NewDOMException(runtime, "NotSupportedError", "The result must not have children");
            else if (made->parent != nullptr)
                failure = NewDOMException(runtime, "NotSupportedError", "The result must not have a parent");
            else if (made->localName.View() != provisional->localName.View())
                failure = NewDOMException(runtime, "NotSupportedError", "The result must have the same localName");
            else
            {
                // ConstructHTMLElement wraps the new element for the document of its current
                // window, which need not be the one asked for, so the element is moved to the
                // requested document.
                engine.AdoptWrapper(made, document);
                out = completion.value;
                return true;
            }
        }
        // The error is reported and not thrown, so the creating call still receives an element: a
        // plain one with the requested name. Its Failed state keeps TryUpgrade from constructing
        // it again later.
        custom_elements_impl::ReportFailure(engine, failure, definition->constructor);
        dom::Element* failed = new dom::Element(provisional->localName.View(), dom::HTMLNamespace);
        failed->customElementState = CustomElementState::Failed;
        // The engine takes ownership before the wrapper is made; from here on the plain pointer is
        // only borrowed.
        engine.HoldNode(core::Ptr<dom::Node>(failed));
        out = engine.WrapNewNode(failed, document);
        return true;
    }

    // Queues upgrades for a freshly cloned tree. Unlike TryUpgrade, which would use the current
    // window for a detached tree, it takes the registry of the document the clone is made for.
    void EnqueueImportUpgrades(ScriptEngine& engine, dom::Document* document, dom::Node* clone)
    {
        CustomElementReactions* reactions = CustomElementReactionsOf(engine);
        // Does nothing unless a reaction scope is open, so these upgrades never go to the backup
        // queue. The definition count spares the tree walk while no element has been defined.
        if (reactions == nullptr || reactions->definitionCount == 0 || reactions->ElementQueueDepth() == 0)
            return;
        RegistryObject* registry = custom_elements_impl::RegistryOf(engine.WindowOfDocument(document));
        if (registry == nullptr)
            return;
        custom_elements_impl::WalkElements(clone, [&](dom::Element* element) {
            if (!element->IsInHTMLNamespace() || element->customElementState != CustomElementState::Undefined)
                return;
            if (CustomElementDefinition* definition = registry->FindAutonomous(element->localName.View()))
                reactions->EnqueueUpgradeReaction(element, registry, definition);
        });
    }

    void NoteAttributeChange(ScriptEngine& engine, dom::Element* element, core::StringView name,
                             const core::Optional<core::String>& oldValue, const core::Optional<core::String>& newValue)
    {
        // The state test comes first because it is a plain field read, and this is called for
        // attribute changes on ordinary elements too.
        if (element->customElementState != CustomElementState::Custom || engine.GetRuntime() == nullptr)
            return;
        CustomElementReactions* reactions = CustomElementReactionsOf(engine);
        if (reactions != nullptr && reactions->definitionCount != 0)
            reactions->EnqueueAttributeChangedReaction(element, name, oldValue, newValue);
    }

    // ---- HTMLElement

    void ConstructHTMLElement(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // Refuses a plain call and new HTMLElement() itself. Only a class derived from it gets
        // further, since new.target is then the derived class.
        if (context->newTarget == nullptr || context->newTarget == context->callee)
            runtime->ThrowTypeError("Illegal constructor");
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        RegistryObject* registry = custom_elements_impl::RegistryOf(&window);
        // Looked up by new.target, not by the function being run: with class A extends HTMLElement
        // defined as "x-a", new A() finds the definition, while an undefined subclass of A finds
        // none and is refused.
        CustomElementDefinition* definition =
            registry != nullptr ? registry->FindByConstructor(context->newTarget) : nullptr;
        if (definition == nullptr || !definition->IsAutonomous())
            runtime->ThrowTypeError("Illegal constructor");
        const javascript::Value target = javascript::Value::FromCell(context->newTarget);
        // Reading the property can run script, for example through a proxy, so it is done before
        // the construction stack is looked at.
        javascript::Value prototype = javascript::GetV(runtime, target, runtime->Intern("prototype").Get());
        if (!prototype.IsObject())
        {
            // When prototype is not an object, the HTMLElement prototype of new.target's own
            // window is used, and that of the current window only if the realm has no window.
            ScriptWindow* targetWindow = ScriptEngine::WindowOfRealm(runtime->GetFunctionRealm(target));
            javascript::Object* fallback =
                InterfacePrototype(targetWindow != nullptr ? *targetWindow : window, InterfaceId::HTMLElement);
            prototype = fallback != nullptr ? javascript::Value::FromCell(fallback) : javascript::Value::Null();
        }
        ScriptEngine& engine = EngineOfRuntime(runtime);
        // An empty stack means no upgrade is under way: the class was constructed with new or
        // through TryCreateCustomElement. The element is made here and is Custom from the start,
        // with no upgrade to follow.
        if (definition->constructionStack.IsEmpty())
        {
            dom::Element* element = new dom::Element(definition->localName.View(), dom::HTMLNamespace);
            element->customElementState = CustomElementState::Custom;
            engine.HoldNode(core::Ptr<dom::Node>(element));
            dom::Document* document = window.page != nullptr ? window.page->document.Get() : nullptr;
            const javascript::Value wrapper = engine.WrapNewNode(element, document);
            if (wrapper.IsObject() && prototype.IsObject())
                static_cast<javascript::Object*>(wrapper.AsCell())
                    ->SetPrototypeOf(static_cast<javascript::Object*>(prototype.AsCell()));
            // Connecting the element or changing its attributes looks up this record; without it
            // the element would be Custom but never receive a callback.
            if (CustomElementReactions* reactions = CustomElementReactionsOf(engine))
                reactions->RecordDefinition(element, registry, definition);
            *out = wrapper;
            return;
        }
        javascript::Value& last = definition->constructionStack[definition->constructionStack.Count() - 1];
        // An empty entry means the element was already handed out, so a constructor that calls
        // super() twice gets its element the first time and this TypeError the second.
        if (!last.IsObject())
            runtime->ThrowTypeError("Failed to construct 'HTMLElement': This instance is already constructed");
        // A copy, because the entry it comes from is emptied below.
        const javascript::Value element = last;
        // The wrapper existed before the upgrade with a general prototype. It needs the class's
        // prototype before the constructor body continues, or the class's methods would be missing
        // from this.
        if (!prototype.IsObject() ||
            !static_cast<javascript::Object*>(element.AsCell())
                 ->SetPrototypeOf(static_cast<javascript::Object*>(prototype.AsCell())))
            runtime->ThrowTypeError("Failed to construct 'HTMLElement': The prototype cannot be set");
        // Emptied but not removed: Upgrade pops one entry after the constructor returns, so the
        // position has to stay occupied.
        definition->constructionStack[definition->constructionStack.Count() - 1] = javascript::Value();
        *out = element;
    }

    // ---- CustomElementRegistry

    namespace custom_elements_impl
    {
        [[noreturn]] void ThrowDefineError(javascript::Runtime* runtime, core::StringView detail)
        {
            runtime->ThrowTypeError(
                core::FormatToString("Failed to execute 'define' on 'CustomElementRegistry': {0}", detail).View());
        }

        void CheckArity(const javascript::CallContext& context, uint64_t required, core::StringView name)
        {
            CheckArgumentCount(context, required, name, "CustomElementRegistry");
        }

        // A property read as a sequence of strings: undefined gives nothing.
        void ReadStringSequence(javascript::Runtime* runtime, const javascript::Value& owner, core::StringView property,
                                core::Array<core::String>& out)
        {
            // Undefined leaves the output empty, but null does not: it falls through to the
            // conversion error below.
            const javascript::Value value = javascript::GetV(runtime, owner, runtime->Intern(property).Get());
            if (value.IsUndefined())
                return;
            javascript::Value method;
            if (value.IsObject())
                method =
                    javascript::GetMethod(runtime, value, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
            // Requires an object, so a string is refused although it can be iterated:
            // observedAttributes = "ab" throws and is not read as "a" and "b".
            if (!value.IsObject() || method.IsUndefined())
                ThrowDefineError(runtime,
                                 core::FormatToString("The '{0}' property cannot be converted to a sequence.", property)
                                     .View());
            // Uses the method fetched above, so a getter on the iterator property runs only once.
            javascript::IteratorRecord iterator = javascript::GetIteratorFromMethod(runtime, value, method);
            javascript::Value item;
            while (javascript::IteratorStepValue(runtime, iterator, item))
                out.PushBack(javascript::ToString(runtime, item)->ToUtf8());
        }

        // Returns either null, for an undefined property, or something callable. A property
        // explicitly set to null is neither and throws.
        javascript::Value ReadCallback(javascript::Runtime* runtime, const javascript::Value& prototype,
                                       core::StringView name)
        {
            const javascript::Value value = javascript::GetV(runtime, prototype, runtime->Intern(name).Get());
            if (value.IsUndefined())
                return javascript::Value::Null();
            if (!IsCallableObject(value))
                ThrowDefineError(runtime,
                                 core::FormatToString("The '{0}' property of the prototype is not a function.", name)
                                     .View());
            return value;
        }

        // Calls one of the functions that settle a promise, with undefined as this and a single
        // argument. A function emptied by Clear is not callable and gives a TypeError.
        void CallSettler(javascript::Runtime* runtime, const javascript::Value& function, const javascript::Value& value)
        {
            if (!IsCallableObject(function))
                runtime->ThrowTypeError(
                    core::FormatToString("{0} is not a function", javascript::DescribeValue(runtime, function)).View());
            javascript::Call(runtime, function, javascript::Value(), &value, 1);
        }

        RegistryObject* ReceiverRegistry(const javascript::CallContext& context)
        {
            return ReceiverWithTag<RegistryObject>(context, &RegistryObject::ClassTag);
        }

        // Works in two stages. First it checks the arguments and reads all it needs from the
        // class, any of which may run script or throw; then it adds the finished definition,
        // queues upgrades and settles the promise. A throw in the first stage leaves the registry
        // without the definition. The order of the reads and checks is visible to script through
        // getters and through which error comes first.
        void DefineOperation(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            RegistryObject* registry = ReceiverRegistry(*context);
            CheckArity(*context, 2, "define");
            const core::String name = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
            const javascript::Value constructor = context->arguments[1];
            if (!IsCallableObject(constructor))
                ThrowDefineError(runtime, "parameter 2 is not of type 'CustomElementConstructor'.");
            const javascript::Value& options = *context->Argument(2);
            // Undefined and null both mean no options; any other value that is not an object is
            // refused.
            if (!options.IsNullish() && !options.IsObject())
                ThrowDefineError(runtime, "The provided value is not of type 'ElementDefinitionOptions'.");
            core::Optional<core::String> extends;
            if (options.IsObject())
            {
                const javascript::Value value = javascript::GetV(runtime, options, runtime->Intern("extends").Get());
                // Only undefined counts as not given. With {extends: null} the conversion yields
                // the string "null", which is then taken as a local name.
                if (!value.IsUndefined())
                    extends = javascript::ToString(runtime, value)->ToUtf8();
            }
            javascript::Object* constructorObject = static_cast<javascript::Object*>(constructor.AsCell());
            // Callable is not enough: an arrow function passes the test above and fails here.
            if (!constructorObject->IsConstructor())
                ThrowDefineError(runtime, "The provided value is not a constructor.");
            const core::StringView Prefix("Failed to execute 'define' on 'CustomElementRegistry': ");
            if (!dom::IsValidCustomElementName(name.View()))
                ThrowDOMException(runtime, "SyntaxError",
                                  core::FormatToString("{0}\"{1}\" is not a valid custom element name", Prefix, name.View())
                                      .View());
            // Names and constructors are each unique in a registry, which lets the lookups return
            // the first match.
            if (registry->FindByName(name.View()) != nullptr)
                ThrowDOMException(runtime, "NotSupportedError",
                                  core::FormatToString("{0}the name \"{1}\" has already been used with this registry",
                                                       Prefix, name.View())
                                      .View());
            if (registry->FindByConstructor(constructorObject) != nullptr)
                ThrowDOMException(runtime, "NotSupportedError",
                                  core::FormatToString("{0}this constructor has already been used with this registry",
                                                       Prefix)
                                      .View());
            // Equal to the name unless extends is given. define("x-a", C) yields "x-a" twice,
            // define("x-b", C, {extends: "button"}) yields "x-b" and "button", and FindAutonomous
            // tells the two kinds apart by this.
            core::String localName = name;
            if (extends)
            {
                // Only a built-in element can be extended this way, so a name that is itself valid
                // for a custom element is refused.
                if (dom::IsValidCustomElementName(extends->View()))
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}\"{1}\" is a valid custom element name", Prefix,
                                                           extends->View())
                                          .View());
                localName = *extends;
            }
            // The reads below can run getters that call define again on this registry. Such a
            // nested call ends here, before it can add a definition while this one is half read.
            if (registry->definitionRunning)
                ThrowDOMException(runtime, "NotSupportedError",
                                  core::FormatToString("{0}a definition is being made", Prefix).View());
            core::Ptr<CustomElementDefinition> definition(new CustomElementDefinition());
            definition->name = name;
            definition->localName = localName;
            definition->constructor = constructor;
            javascript::Realm* realm = nullptr;
            // Prefers the realm of the script that made the call and falls back to the current
            // one. The constructor and the callbacks are later called with this realm.
            if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
                realm = runner->GetIncumbentRealm();
            definition->realm = javascript::CellRef(realm != nullptr ? realm : runtime->CurrentRealm());
            registry->definitionRunning = true;
            try
            {
                const javascript::Value prototype =
                    javascript::GetV(runtime, constructor, runtime->Intern("prototype").Get());
                if (!prototype.IsObject())
                    ThrowDefineError(runtime, "The prototype of the constructor is not an object.");
                definition->connectedCallback = ReadCallback(runtime, prototype, "connectedCallback");
                definition->disconnectedCallback = ReadCallback(runtime, prototype, "disconnectedCallback");
                definition->adoptedCallback = ReadCallback(runtime, prototype, "adoptedCallback");
                definition->attributeChangedCallback = ReadCallback(runtime, prototype, "attributeChangedCallback");
                // The attribute list is of use only with a callback to receive the changes, so
                // without one the property is not read and a getter on it does not run.
                if (!definition->attributeChangedCallback.IsNull())
                    ReadStringSequence(runtime, constructor, "observedAttributes", definition->observedAttributes);
                core::Array<core::String> disabled;
                ReadStringSequence(runtime, constructor, "disabledFeatures", disabled);
                // Other strings in the list are ignored without an error.
                for (const core::String& feature : disabled)
                {
                    if (feature.View() == core::StringView("internals"))
                        definition->disableInternals = 1;
                    if (feature.View() == core::StringView("shadow"))
                        definition->disableShadow = 1;
                }
                definition->formAssociated = javascript::ToBoolean(
                    javascript::GetV(runtime, constructor, runtime->Intern("formAssociated").Get()));
                // The four form callbacks are looked at only for a form-associated class, so a
                // formResetCallback that is not a function is no error on any other class.
                if (definition->formAssociated != 0)
                {
                    definition->formAssociatedCallback = ReadCallback(runtime, prototype, "formAssociatedCallback");
                    definition->formResetCallback = ReadCallback(runtime, prototype, "formResetCallback");
                    definition->formDisabledCallback = ReadCallback(runtime, prototype, "formDisabledCallback");
                    definition->formStateRestoreCallback = ReadCallback(runtime, prototype, "formStateRestoreCallback");
                }
            }
            catch (...)
            {
                // Has to be lowered on the way out, or this registry would refuse each later
                // define. The unfinished definition is freed with its local pointer.
                registry->definitionRunning = false;
                throw;
            }
            registry->definitionRunning = false;
            // Taken before the move empties the local. The array holds pointers, so the definition
            // keeps its address as more are added.
            CustomElementDefinition* made = definition.Get();
            registry->definitions.PushBack(static_cast<core::Ptr<CustomElementDefinition>&&>(definition));
            ScriptEngine& engine = EngineOfRuntime(runtime);
            CustomElementReactions* reactions = CustomElementReactionsOf(engine);
            // Counts definitions across the engine's registries; at zero, attribute changes and
            // imports skip their custom element work.
            if (reactions != nullptr)
                ++reactions->definitionCount;
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            // Existing elements in the page are queued in tree order. A definition that extends a
            // built-in is left out, and so are elements in shadow trees and detached trees, which
            // the walk does not reach.
            if (reactions != nullptr && made->IsAutonomous() && window.page != nullptr && window.page->document)
                WalkElements(window.page->document.Get(), [&](dom::Element* element) {
                    // The element's state is not tested here because Upgrade does that when the
                    // reaction runs.
                    if (element->IsInHTMLNamespace() && element->localName.View() == made->localName.View())
                        reactions->EnqueueUpgradeReaction(element, registry, made);
                });
            for (uint64_t i = 0; i < registry->whenDefined.Count(); ++i)
                if (registry->whenDefined[i].name.View() == name.View())
                {
                    const javascript::Value resolve = registry->whenDefined[i].resolve;
                    // The resolve function is copied and the entry removed before the call,
                    // because resolving reads the constructor's "then" property and so can run
                    // script that changes this array. WhenDefinedOperation keeps one entry per
                    // name, so the search can stop.
                    registry->whenDefined.RemoveAt(i);
                    CallSettler(runtime, resolve, constructor);
                    break;
                }
            *out = javascript::Value();
        }

        void GetOperation(javascript::Value* out, javascript::CallContext* context)
        {
            RegistryObject* registry = ReceiverRegistry(*context);
            CheckArity(*context, 1, "get");
            const core::String name = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
            // An unknown name gives undefined, whereas getName answers null for an unknown
            // constructor. Definitions that extend a built-in are found as well.
            CustomElementDefinition* definition = registry->FindByName(name.View());
            *out = definition != nullptr ? definition->constructor : javascript::Value();
        }

        void GetNameOperation(javascript::Value* out, javascript::CallContext* context)
        {
            RegistryObject* registry = ReceiverRegistry(*context);
            CheckArity(*context, 1, "getName");
            const javascript::Value& constructor = context->arguments[0];
            if (!IsCallableObject(constructor))
                context->runtime->ThrowTypeError("Failed to execute 'getName' on 'CustomElementRegistry': parameter 1 "
                                                 "is not of type 'CustomElementConstructor'.");
            CustomElementDefinition* definition =
                registry->FindByConstructor(static_cast<javascript::Object*>(constructor.AsCell()));
            *out = definition != nullptr ? StringValue(context->runtime, definition->name.View())
                                         : javascript::Value::Null();
        }

        // Has four outcomes: a resolved promise for a name already defined, the shared pending one
        // for a name already waited for, a new pending one otherwise, and a rejected one for an
        // invalid name.
        void WhenDefinedOperation(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            RegistryObject* registry = ReceiverRegistry(*context);
            CheckArity(*context, 1, "whenDefined");
            const core::String name = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
            if (dom::IsValidCustomElementName(name.View()))
            {
                if (CustomElementDefinition* definition = registry->FindByName(name.View()))
                {
                    const javascript::CellRef promise = runtime->NewPromise();
                    javascript::Value resolve;
                    javascript::Value reject;
                    runtime->CreateResolvingFunctions(promise.As<javascript::PromiseObject>(), resolve, reject);
                    CallSettler(runtime, resolve, definition->constructor);
                    *out = javascript::Value::FromCell(promise.Get());
                    return;
                }
                // Callers waiting for the same name share one promise, which is why define has
                // just one entry to resolve.
                for (const RegistryObject::WhenDefined& entry : registry->whenDefined)
                    if (entry.name.View() == name.View())
                    {
                        *out = entry.promise;
                        return;
                    }
                const javascript::CellRef promise = runtime->NewPromise();
                RegistryObject::WhenDefined entry;
                entry.name = name;
                entry.promise = javascript::Value::FromCell(promise.Get());
                // Not stored: a waiting promise is only ever resolved, by define, and otherwise
                // stays pending.
                javascript::Value reject;
                runtime->CreateResolvingFunctions(promise.As<javascript::PromiseObject>(), entry.resolve, reject);
                registry->whenDefined.PushBack(static_cast<RegistryObject::WhenDefined&&>(entry));
                *out = javascript::Value::FromCell(promise.Get());
                return;
            }
            const javascript::CellRef promise = runtime->NewPromise();
            javascript::Value resolve;
            javascript::Value reject;
            runtime->CreateResolvingFunctions(promise.As<javascript::PromiseObject>(), resolve, reject);
            // An invalid name rejects the promise instead of throwing, so script sees the error
            // through the promise it was given.
            CallSettler(runtime, reject,
                        NewDOMException(runtime, "SyntaxError",
                                        core::FormatToString("\"{0}\" is not a valid custom element name", name.View())
                                            .View()));
            *out = javascript::Value::FromCell(promise.Get());
        }

        void UpgradeOperation(javascript::Value* out, javascript::CallContext* context)
        {
            // Called for its receiver check alone. The registry used for each element is chosen by
            // TryUpgrade.
            ReceiverRegistry(*context);
            CheckArity(*context, 1, "upgrade");
            dom::Node* root = NodeOfValue(context->arguments[0]);
            if (root == nullptr)
                context->runtime->ThrowTypeError(
                    "Failed to execute 'upgrade' on 'CustomElementRegistry': parameter 1 is not of type 'Node'.");
            // Covers the root itself and its descendants, also in a detached tree. The walk only
            // queues; constructors run when the reactions do, after the tree has been traversed.
            if (CustomElementReactions* reactions = CustomElementReactionsOf(EngineOfRuntime(context->runtime)))
                WalkElements(root, [reactions](dom::Element* element) { reactions->TryUpgrade(element); });
            *out = javascript::Value();
        }

        void CustomElementsGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The receiver's registry, whichever window's getter is called on it.
            RegistryObject* registry = RegistryOf(&WindowOfReceiver(*context));
            *out = registry != nullptr ? javascript::Value::FromCell(registry) : javascript::Value();
        }
    }

    // Sets up the registry of one window. Without a prototype for the interface nothing is
    // installed.
    void DefineCustomElementInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace custom_elements_impl;
        javascript::Object* prototype = InterfacePrototype(window, CustomElementRegistryInterface);
        if (prototype == nullptr)
            return;
        // define and upgrade are wrapped in a reaction scope because they queue upgrades, which
        // then run before the call returns to script. The other three queue nothing and are
        // installed bare.
        DefineMethod(runtime, prototype, "define", &WithCEReactions<&DefineOperation>, 2);
        DefineMethod(runtime, prototype, "get", &GetOperation, 1);
        DefineMethod(runtime, prototype, "getName", &GetNameOperation, 1);
        DefineMethod(runtime, prototype, "whenDefined", &WhenDefinedOperation, 1);
        DefineMethod(runtime, prototype, "upgrade", &WithCEReactions<&UpgradeOperation>, 1);
        // Each window gets a registry of its own, so the same name can be defined separately in
        // two windows.
        window.customElementRegistry =
            javascript::CellRef(runtime->GetHeap().NewCell<RegistryObject>(runtime, prototype));
        // Has a getter and no setter, so assigning to customElements does not replace the
        // registry.
        if (javascript::Object* global = window.GlobalObject())
            runtime->DefineNativeAccessor(global, "customElements", &CustomElementsGetter, nullptr,
                                          GlobalAccessorAttributes, nullptr);
    }
}
