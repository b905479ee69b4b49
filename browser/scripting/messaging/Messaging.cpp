/*
 * Carries messages between script globals in three ways: entangled port pairs, channels matched by
 * name and origin, and a post aimed at one window. Data is cloned during the call, so cloning
 * errors reach the caller, and a queued task checks its target again before DispatchMessageEvent
 * builds and fires the event. Windows list their ports and channels as raw pointers; the objects
 * remove themselves when cleared or destroyed, and ClosePortsOfWindow empties both lists at once.
 * HandOverPort moves a port's queue and partner to its replacement during a transfer.
 * InstallMessagingBindings puts the methods on a window's prototypes and global.
 */
#include "browser/scripting/messaging/Messaging.h"

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/events/HandlerBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/PropertyDescriptors.h"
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
    namespace messaging_impl
    {
        namespace
        {
            // Ids passed to the interface prototype lookups. The constructors and
            // InstallMessagingBindings use the same id for an interface, so new objects get the
            // prototype on which the methods were installed.
            constexpr uint32_t MessagePortInterface = 184;
            constexpr uint32_t MessageChannelInterface = 185;
            constexpr uint32_t BroadcastChannelInterface = 247;
            // Kinds given to the EventTargetObject constructor. AsPort and AsChannel downcast on
            // the strength of this value alone, so no other event target class may use either
            // number.
            constexpr uint8_t MessagePortTargetKind = 5;
            constexpr uint8_t BroadcastChannelTargetKind = 19;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Identifies MessageChannelObject by its address; the value is not read.
            // ReceiverChannel compares an object's extension pointer with this address before it
            // downcasts.
            const uint8_t MessageChannelClassTag = 0;

            // Source of BroadcastChannelObject::sequence. The counter is shared by all windows, so
            // numbers from different windows can be compared when receivers are sorted.
            uint32_t g_broadcastSequence = 0;

            // One entry of a port's queue, already cloned for the receiving side. Later changes
            // the sender makes to its own object do not show up here.
            struct PortMessage
            {
                // Null when failed is set, otherwise the clone.
                javascript::Value data;
                // The ports that become the event's ports array. Left empty when failed is set.
                core::Array<javascript::Value> ports;
                // What the message held may not enter the port's agent cluster: it arrives as a
                // "messageerror", without data or ports.
                bool failed = false;
            };

            // The window a worker of the same thread stands for: its owner's, up the chain.
            const ScriptWindow& OwnerWindow(const ScriptWindow& global) noexcept
            {
                // Example: a worker started by a worker of page window W resolves in two steps to
                // W, while a page window resolves to itself. A worker without an owner is returned
                // as it is. The limit of 64 steps ends the walk even if the owner links were to
                // form a loop.
                const ScriptWindow* at = &global;
                for (int32_t steps = 0; at->IsWorker() && at->workerState->owner != nullptr && steps < 64; ++steps)
                    at = at->workerState->owner;
                return *at;
            }

            // Finds the window through the target's realm on each call instead of storing a
            // pointer. The result is null when the target has no realm or no window belongs to it,
            // so callers have to check it before use.
            ScriptWindow* WindowOfTarget(const EventTargetObject* target) noexcept
            {
                return target->realm ? ScriptEngine::WindowOfRealm(target->realm.As<javascript::Realm>()) : nullptr;
            }

            // Removes the first match and stops, which suffices because an object is pushed once,
            // when it is constructed. An object that is not in the list leaves the list unchanged.
            void RemoveFrom(core::Array<javascript::Object*>& list, javascript::Object* object) noexcept
            {
                for (uint64_t i = 0; i < list.Count(); ++i)
                    if (list[i] == object)
                    {
                        list.RemoveAt(i);
                        return;
                    }
            }

            // One end of a message channel. The two ends refer to each other through entangled,
            // and messages wait in queue until the port is started. For a started port there is
            // one queued task per waiting message: StartPort creates the tasks for the backlog and
            // PortPostMessageMethod adds one for each later message.
            class MessagePortObject final : public EventTargetObject
            {
            public:
                MessagePortObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), MessagePortTargetKind)
                {
                    onmessage = javascript::Value::Null();
                    onmessageerror = javascript::Value::Null();
                }

                // The window's list holds raw pointers, so the port has to take itself out before
                // its memory goes away.
                ~MessagePortObject() override { LeaveWindow(); }

                // Undoes the registration made by NewMessagePort. The flag makes repeated calls
                // harmless, since Clear and the destructor both come here, and ClosePortsOfWindow
                // resets it when it has already taken the list away.
                void LeaveWindow() noexcept
                {
                    if (!registered)
                        return;
                    registered = false;
                    if (ScriptWindow* window = WindowOfTarget(this))
                        RemoveFrom(window->messagePorts, this);
                }

                // Reports the objects this port refers to, so that the heap can follow the cycle
                // formed by two entangled ports. A new field that can hold an object has to be
                // visited here and released in Clear.
                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    if (entangled)
                        visitor.VisitCell(entangled.Get());
                    // Starts at index 0 although the slots before queueHead were delivered. Their
                    // contents were moved out, so there is no object left in them to visit.
                    for (const PortMessage& message : queue)
                    {
                        if (message.data.IsObject())
                            visitor.VisitCell(message.data.AsCell());
                        for (const javascript::Value& port : message.ports)
                            if (port.IsObject())
                                visitor.VisitCell(port.AsCell());
                    }
                    for (const javascript::Value* handler : {&onmessage, &onmessageerror})
                        if (handler->IsObject())
                            visitor.VisitCell(handler->AsCell());
                }

                void Clear() noexcept override
                {
                    // Has to come before the base class is cleared, because LeaveWindow finds the
                    // window through the realm stored in the base.
                    LeaveWindow();
                    EventTargetObject::Clear();
                    // The references move into locals and are released when the function returns.
                    // If that release destroys other objects that reach back to this port, they
                    // find its fields already emptied.
                    javascript::CellRef doomedPartner(static_cast<javascript::CellRef&&>(entangled));
                    core::Array<PortMessage> doomedQueue(static_cast<core::Array<PortMessage>&&>(queue));
                    queueHead = 0;
                    javascript::Value doomedMessage(static_cast<javascript::Value&&>(onmessage));
                    javascript::Value doomedError(static_cast<javascript::Value&&>(onmessageerror));
                    onmessage = javascript::Value();
                    onmessageerror = javascript::Value();
                }

                core::StringView ClassName() override { return "MessagePort"; }

                // Relies on queueHead not exceeding the queue's length; otherwise the unsigned
                // subtraction would wrap to a huge count.
                uint64_t Waiting() const noexcept { return queue.Count() - queueHead; }

                // Takes the oldest message; the delivered ones are dropped in bulk, so a long queue
                // costs linear time rather than one shift per message.
                PortMessage TakeFirst()
                {
                    // The queue must have a waiting message; DeliverPortMessage checks Waiting()
                    // before it calls this.
                    PortMessage message(static_cast<PortMessage&&>(queue[queueHead]));
                    ++queueHead;
                    // With 100 queued messages the head advances to 64, where 64 * 2 >= 100 holds,
                    // and Compact moves the remaining 36 to a new array with the head at 0. Those
                    // 36 stay below the threshold of 64, so the array is simply cleared when the
                    // head reaches 36.
                    if (queueHead == queue.Count())
                    {
                        queue.Clear();
                        queueHead = 0;
                    }
                    else if (queueHead >= 64 && queueHead * 2 >= queue.Count())
                        Compact();
                    return message;
                }

                // Drops the delivered slots and keeps the order of the rest. HandOverPort calls it
                // as well, so that the array it passes on begins with the oldest waiting message.
                void Compact()
                {
                    if (queueHead == 0)
                        return;
                    core::Array<PortMessage> rest;
                    rest.Reserve(queue.Count() - queueHead);
                    for (uint64_t i = queueHead; i < queue.Count(); ++i)
                        rest.PushBack(static_cast<PortMessage&&>(queue[i]));
                    queue = static_cast<core::Array<PortMessage>&&>(rest);
                    queueHead = 0;
                }

                // Null when the port was closed, handed over or has lost its other end. The cast
                // needs no kind check because EntanglePorts, which sets the field, accepts ports
                // only.
                MessagePortObject* Partner() const noexcept { return entangled.As<MessagePortObject>(); }

                // Strong reference to the other end. Both ends hold one, so neither is released by
                // its reference alone; DisentanglePort breaks the pair from both sides.
                javascript::CellRef entangled;
                core::Array<PortMessage> queue;
                // Messages before this index were delivered (their slots are empty).
                uint64_t queueHead = 0;
                // Set by StartPort and not reset afterwards. Until then messages collect in the
                // queue and no task is made for them.
                bool started = false;
                // Set when the port is closed, handed over or swept up by ClosePortsOfWindow. Such
                // a port cannot be transferred, as MakeReplacementPort refuses it.
                bool neutered = false;
                // True while the window's messagePorts list contains this port.
                bool registered = false;
                javascript::Value onmessage;
                javascript::Value onmessageerror;
            };

            // Holds the two ports created by ConstructMessageChannel for the script to pick up. It
            // takes no part in delivery: the ports refer to each other directly and keep working
            // without the channel object.
            class MessageChannelObject final : public javascript::Object
            {
            public:
                MessageChannelObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&MessageChannelClassTag));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    // Either port can still be null here, since the constructor function fills
                    // both in after the cell has been allocated.
                    for (const javascript::CellRef* port : {&port1, &port2})
                        if (port->Get() != nullptr)
                            visitor.VisitCell(port->Get());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    javascript::CellRef doomed2(static_cast<javascript::CellRef&&>(port2));
                    javascript::CellRef doomed1(static_cast<javascript::CellRef&&>(port1));
                }

                core::StringView ClassName() override { return "MessageChannel"; }

                javascript::CellRef port1;
                javascript::CellRef port2;
            };

            // One subscriber to a channel name. There is no link between channels: a sender
            // searches the live windows' lists at each post, so a channel is reachable only while
            // its window lists it.
            class BroadcastChannelObject final : public EventTargetObject
            {
            public:
                BroadcastChannelObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                       javascript::StringRef channelName)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), BroadcastChannelTargetKind),
                      name(static_cast<javascript::StringRef&&>(channelName)),
                      sequence(__atomic_add_fetch(&g_broadcastSequence, 1u, __ATOMIC_RELAXED))
                {
                }

                ~BroadcastChannelObject() override { LeaveWindow(); }

                void LeaveWindow() noexcept
                {
                    if (!registered)
                        return;
                    registered = false;
                    if (ScriptWindow* window = WindowOfTarget(this))
                        RemoveFrom(window->broadcastChannels, this);
                }

                // Setting closed also stops delivery tasks that are already queued, since they
                // test the flag when they run.
                void Clear() noexcept override
                {
                    LeaveWindow();
                    EventTargetObject::Clear();
                    closed = true;
                }

                core::StringView ClassName() override { return "BroadcastChannel"; }

                // Fixed at construction and compared as a whole string with other channels' names.
                javascript::StringRef name;
                // Creation number, used to serve receivers oldest first even when they live in
                // different windows.
                uint32_t sequence;
                bool closed = false;
                // True while the window's broadcastChannels list contains this object. LeaveWindow
                // does nothing once it is false.
                bool registered = false;
            };

            // Returns null for other kinds of object. The kind check is what makes the static_cast
            // valid.
            MessagePortObject* AsPort(javascript::Object* object) noexcept
            {
                EventTargetObject* target = AsEventTargetObject(object);
                return target != nullptr && target->targetKind == MessagePortTargetKind
                           ? static_cast<MessagePortObject*>(target)
                           : nullptr;
            }

            // Tests the cell kind as well as IsObject, so a cell of another kind is not taken for
            // an Object. Primitives give null.
            javascript::Object* AsObject(const javascript::Value& value) noexcept
            {
                return value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object
                           ? static_cast<javascript::Object*>(value.AsCell())
                           : nullptr;
            }

            BroadcastChannelObject* AsChannel(const javascript::Value& value) noexcept
            {
                EventTargetObject* target = AsEventTargetObject(AsObject(value));
                return target != nullptr && target->targetKind == BroadcastChannelTargetKind
                           ? static_cast<BroadcastChannelObject*>(target)
                           : nullptr;
            }

            // The native methods use the result without a null check. They depend on
            // ThrowTypeError not returning when the receiver is of the wrong type, for instance
            // when a script calls a port method on a plain object.
            MessagePortObject* ReceiverPort(const javascript::CallContext& context)
            {
                MessagePortObject* port = AsPort(AsObject(*context.thisValue));
                if (port == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return port;
            }

            // A channel is not an event target and has no target kind, so it is recognised by the
            // address of its class tag.
            MessageChannelObject* ReceiverChannel(const javascript::CallContext& context)
            {
                javascript::Object* object = AsObject(*context.thisValue);
                if (object == nullptr || object->Extension() != &MessageChannelClassTag)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<MessageChannelObject*>(object);
            }

            BroadcastChannelObject* ReceiverBroadcast(const javascript::CallContext& context)
            {
                BroadcastChannelObject* channel = AsChannel(*context.thisValue);
                if (channel == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return channel;
            }

            // ---- ports

            javascript::CellRef NewMessagePort(javascript::Runtime* runtime)
            {
                ScriptWindow* window = CurrentWindowOf(runtime);
                javascript::Object* prototype = CurrentInterfacePrototype(runtime, MessagePortInterface);
                auto* port = runtime->GetHeap().NewCell<MessagePortObject>(runtime, prototype);
                // Takes a counted reference before the raw pointer goes into the window's list,
                // which does not own the port.
                javascript::CellRef made(port);
                if (window != nullptr)
                {
                    // Without a current window the port stays unregistered. It still works as an
                    // object, but ClosePortsOfWindow will not find it.
                    window->messagePorts.PushBack(port);
                    port->registered = true;
                }
                return made;
            }

            // Breaks the pair from both sides and does nothing for a port without a partner.
            // Queued messages are left alone.
            void DisentanglePort(MessagePortObject* port) noexcept
            {
                if (MessagePortObject* partner = port->Partner())
                {
                    // The partner is kept alive by the reference about to be dropped, and the port
                    // perhaps by the partner's. Holding everything in locals delays any
                    // destruction until both fields have been emptied.
                    javascript::CellRef keep(partner);
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(partner->entangled));
                    javascript::CellRef doomedOwn(static_cast<javascript::CellRef&&>(port->entangled));
                }
            }

            // Each port is first separated from its old partner. Otherwise that third port would
            // go on pointing at one end of the new pair and could still post to it.
            void EntanglePorts(MessagePortObject* a, MessagePortObject* b) noexcept
            {
                DisentanglePort(a);
                DisentanglePort(b);
                a->entangled = javascript::CellRef(b);
                b->entangled = javascript::CellRef(a);
            }

            // Body of one port task. It delivers at most one message, so other tasks can run
            // between two messages.
            void DeliverPortMessage(ScriptEngine& engine, MessagePortObject* port)
            {
                ScriptWindow* window = WindowOfTarget(port);
                // The state may have changed since the task was queued. After HandOverPort, for
                // example, the old port's queue is empty and its remaining tasks end here. The
                // neutered flag is not tested, so messages that arrived before close() are still
                // delivered.
                if (window == nullptr || !port->started || port->Waiting() == 0)
                    return;
                // The message leaves the queue before the event is dispatched, because a handler
                // may post, close or transfer and so change the queue.
                PortMessage message = port->TakeFirst();
                DispatchMessageEvent(engine, *window, port, message.data, core::StringView(), javascript::Value::Null(),
                                     message.ports, message.failed ? "messageerror" : "message");
            }

            void QueuePortTask(ScriptEngine& engine, MessagePortObject* port)
            {
                ScriptWindow* window = WindowOfTarget(port);
                if (window == nullptr)
                    return;
                // Captured as a value and not as a raw pointer, so the port stays referenced until
                // its task has run.
                const javascript::Value held = javascript::Value::FromCell(port);
                ScriptEngine* owner = &engine;
                engine.QueueTask(window, [owner, held]() {
                    DeliverPortMessage(*owner, static_cast<MessagePortObject*>(held.AsCell()));
                });
            }

            // Runs the backlog once. With three messages waiting, three tasks are queued; from
            // then on PortPostMessageMethod queues one per message. The early return keeps a
            // second call from adding tasks for messages that already have one.
            void StartPort(ScriptEngine& engine, MessagePortObject* port)
            {
                if (port->started)
                    return;
                port->started = true;
                for (uint64_t i = 0; i < port->Waiting(); ++i)
                    QueuePortTask(engine, port);
            }

            void PortStartMethod(javascript::Value* out, javascript::CallContext* context)
            {
                MessagePortObject* port = ReceiverPort(*context);
                StartPort(EngineOfRuntime(context->runtime), port);
                *out = javascript::Value();
            }

            // Marks the port as not transferable and separates it, so posts from either end no
            // longer find a partner. What is already in its queue stays there.
            void PortCloseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                MessagePortObject* port = ReceiverPort(*context);
                port->neutered = true;
                DisentanglePort(port);
                *out = javascript::Value();
            }

            void PortOnMessageGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = ReceiverPort(*context)->onmessage;
            }

            void PortOnMessageSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MessagePortObject* port = ReceiverPort(*context);
                const javascript::Value& value = *context->Argument(0);
                // Values that are not objects, such as a number or undefined, are stored as null.
                port->onmessage = value.IsObject() ? value : javascript::Value::Null();
                // Assigning onmessage starts the port, even if null was assigned. A script that
                // uses addEventListener instead has to call start() itself.
                StartPort(EngineOfRuntime(context->runtime), port);
                *out = javascript::Value();
            }

            void PortOnMessageErrorGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = ReceiverPort(*context)->onmessageerror;
            }

            // Unlike the onmessage setter, this one does not start the port.
            void PortOnMessageErrorSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MessagePortObject* port = ReceiverPort(*context);
                const javascript::Value& value = *context->Argument(0);
                port->onmessageerror = value.IsObject() ? value : javascript::Value::Null();
                *out = javascript::Value();
            }

            // Clones the message and puts it on the partner's queue. Argument errors and cloning
            // errors are thrown even if there is nobody to deliver to, so a script sees the same
            // errors with or without a live partner.
            void PortPostMessageMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                MessagePortObject* port = ReceiverPort(*context);
                CheckArgumentCount(*context, 1, "postMessage", "MessagePort");
                const javascript::Value& second = *context->Argument(1);
                core::Array<javascript::Value> transfer;
                if (second.IsObject())
                {
                    // Tells the two call forms apart. An object with an iterator method, such as
                    // an array, is itself the transfer list; any other object is an options bag
                    // whose transfer member is read. A null or undefined second argument means
                    // that nothing is transferred.
                    const javascript::Value method =
                        javascript::GetMethod(runtime, second, runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
                    if (!method.IsUndefined())
                        ToTransferList(runtime, second, "postMessage", "MessagePort", transfer);
                    else
                    {
                        javascript::Value list;
                        AsObject(second)->GetByName(list, "transfer");
                        if (!list.IsUndefined())
                            ToTransferList(runtime, list, "postMessage", "MessagePort", transfer);
                    }
                }
                else if (!second.IsNullish())
                    runtime->ThrowTypeError("Failed to execute 'postMessage' on 'MessagePort': The provided value is not "
                                            "of type '(sequence<object> or StructuredSerializeOptions)'.");
                MessagePortObject* target = port->Partner();
                bool targetTransferred = false;
                for (uint64_t i = 0; i < transfer.Count(); ++i)
                {
                    // A port cannot travel through itself. For postMessage(x, [p2, p1]) called on
                    // p1 the loop reaches index 1, and the error names that index.
                    if (transfer[i].AsCell() == port)
                    {
                        core::String message;
                        core::Format(message,
                                     "Failed to execute 'postMessage' on 'MessagePort': Port at index {0} contains the "
                                     "source port.",
                                     i);
                        ThrowDOMException(runtime, "DataCloneError", message.View());
                    }
                    // Sending the partner through its own channel is no error, but it leaves the
                    // message without a receiver. The message is still cloned and then dropped.
                    if (target != nullptr && transfer[i].AsCell() == target)
                        targetTransferred = true;
                }
                // Cloning can run script getters, which might close the port and release its
                // partner. This reference keeps the target valid until the message is queued.
                const javascript::CellRef keepTarget(target);
                ScriptEngine* engine = ScriptEngineOf(*context);
                ScriptWindow* sourceWindow = WindowOfTarget(port);
                ScriptWindow* targetWindow = target != nullptr ? WindowOfTarget(target) : nullptr;
                const bool deliverable = engine != nullptr && sourceWindow != nullptr && targetWindow != nullptr &&
                                         !targetTransferred && MayDeliverMessage(*engine, *sourceWindow, *targetWindow);
                core::Array<javascript::Value> ports;
                bool crossedClusters = false;
                // The clone is created in the target's realm, or without one when the message
                // cannot be delivered. It also performs the transfers, which is why it runs before
                // the deliverable check below.
                javascript::Value clone =
                    CloneForMessage(engine, runtime,
                                    deliverable ? targetWindow->realm.As<javascript::Realm>() : nullptr,
                                    context->arguments[0], transfer, ports, &crossedClusters);
                *out = javascript::Value();
                if (!deliverable)
                    return;
                PortMessage message;
                message.failed = crossedClusters;
                // The receiver still gets an entry, so it learns through a messageerror event that
                // a message failed, without seeing its contents.
                if (crossedClusters)
                    message.data = javascript::Value::Null();
                else
                {
                    message.data = static_cast<javascript::Value&&>(clone);
                    message.ports = static_cast<core::Array<javascript::Value>&&>(ports);
                }
                target->queue.PushBack(static_cast<PortMessage&&>(message));
                // If the port has not been started, the message simply waits and StartPort makes
                // its task later.
                if (target->started)
                    QueuePortTask(*engine, target);
            }

            void ChannelPort1Getter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromCell(ReceiverChannel(*context)->port1.Get());
            }

            void ChannelPort2Getter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromCell(ReceiverChannel(*context)->port2.Get());
            }

            // ---- broadcast channels

            bool IsLiveGlobal(ScriptEngine& engine, ScriptWindow& window)
            {
                if (window.IsWorker())
                    return !window.workerState->closed;
                return engine.IsLiveWindow(window);
            }

            // A worker has an origin text of its own, which is used here in place of its owner's.
            core::String OriginTextOf(const ScriptWindow& window)
            {
                if (window.IsWorker())
                    return window.workerState->origin;
                return SerializeWindowOrigin(window);
            }

            // Compares the first five characters of the script URL. The length test comes first
            // because the view of those characters must not run past the end of a shorter URL.
            bool IsDataWorker(const ScriptWindow& window)
            {
                if (!window.IsWorker())
                    return false;
                const core::StringView url = window.workerState->scriptURL.View();
                return url.Length() >= 5 && core::StringView::FromPointerAndLength(url.Data(), 5) == core::StringView("data:");
            }

            // Equal origin text is necessary but not sufficient, since different opaque origins
            // all read "null".
            bool IsSameOriginForBroadcast(const ScriptWindow& a, const ScriptWindow& b)
            {
                const core::String first = OriginTextOf(a);
                if (first.View() != OriginTextOf(b).View())
                    return false;
                // A worker loaded from a data: URL shares its origin with no other global, so it
                // matches itself only.
                if (IsDataWorker(a) || IsDataWorker(b))
                    return &a == &b;
                // Two opaque globals match only if they trace back to the same document. Two
                // separate sandboxed frames both read "null" and are still kept apart.
                if (first.View() == core::StringView("null"))
                    return OriginDocument(a) == OriginDocument(b);
                return true;
            }

            void BroadcastNameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromStringRef(ReceiverBroadcast(*context)->name);
            }

            // Leaving the window's list hides the channel from later posts, and the closed flag
            // makes tasks that are already queued drop their message. A second call changes
            // nothing.
            void BroadcastCloseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                BroadcastChannelObject* channel = ReceiverBroadcast(*context);
                channel->closed = true;
                channel->LeaveWindow();
                *out = javascript::Value();
            }

            // Finds the receivers, clones the data once for each and queues one task per receiver.
            // The sending channel is left out, but other channels of the same name in the same
            // window are served.
            void BroadcastPostMessageMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                BroadcastChannelObject* channel = ReceiverBroadcast(*context);
                CheckArgumentCount(*context, 1, "postMessage", "BroadcastChannel");
                *out = javascript::Value();
                ScriptEngine* engine = ScriptEngineOf(*context);
                ScriptWindow* sender = WindowOfTarget(channel);
                // Comes before the closed check, so in a global that is no longer live a closed
                // channel returns quietly instead of throwing.
                if (engine == nullptr || sender == nullptr || !IsLiveGlobal(*engine, *sender))
                    return;
                if (channel->closed)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'postMessage' on 'BroadcastChannel': Channel is closed");
                core::Array<BroadcastChannelObject*> receivers;
                // Filters by window first and by channel second, so the liveness, origin and
                // policy checks run once per window. It is called separately for page windows and
                // for workers.
                auto collect = [&](const core::Array<core::Ptr<ScriptWindow>>& windows) {
                    for (const core::Ptr<ScriptWindow>& listed : windows)
                    {
                        ScriptWindow& global = *listed;
                        if (!IsLiveGlobal(*engine, global) || !IsSameOriginForBroadcast(*sender, global) ||
                            !MayDeliverMessage(*engine, *sender, global))
                            continue;
                        for (javascript::Object* object : global.broadcastChannels)
                        {
                            auto* other = static_cast<BroadcastChannelObject*>(object);
                            if (other != channel && !other->closed &&
                                other->name->Equals(*channel->name.Get()))
                                receivers.PushBack(other);
                        }
                    }
                };
                collect(engine->PageWindows());
                collect(engine->WorkerWindows());
                // Served in the order the channels were made.
                for (uint64_t i = 1; i < receivers.Count(); ++i)
                    for (uint64_t j = i; j > 0 && receivers[j - 1]->sequence > receivers[j]->sequence; --j)
                    {
                        BroadcastChannelObject* swap = receivers[j];
                        receivers[j] = receivers[j - 1];
                        receivers[j - 1] = swap;
                    }
                const core::Array<javascript::Value> noTransfer;
                // With no receiver the data is cloned all the same and the result thrown away, so
                // that data which cannot be cloned raises its error here too.
                if (receivers.IsEmpty())
                {
                    core::Array<javascript::Value> ports;
                    CloneForMessage(engine, runtime, nullptr, context->arguments[0], noTransfer, ports);
                    return;
                }
                // Read once and copied into each task, so all receivers see the origin the sender
                // had at the time of the call.
                const core::String origin = OriginTextOf(*sender);
                // References all receivers before the first clone is made. Cloning can run script,
                // and that could otherwise destroy channels further down the list of raw pointers.
                core::Array<javascript::Value> held;
                for (BroadcastChannelObject* receiver : receivers)
                    held.PushBack(javascript::Value::FromCell(receiver));
                for (const javascript::Value& entry : held)
                {
                    auto* receiver = static_cast<BroadcastChannelObject*>(entry.AsCell());
                    // Looked up again for each receiver, since script run by an earlier clone may
                    // have changed things.
                    ScriptWindow* window = WindowOfTarget(receiver);
                    if (window == nullptr)
                        continue;
                    core::Array<javascript::Value> ports;
                    // Each receiver gets a clone made in its own realm, so receivers cannot affect
                    // one another by changing the object.
                    const javascript::Value clone = CloneForMessage(engine, runtime, window->realm.As<javascript::Realm>(),
                                                                    context->arguments[0], noTransfer, ports);
                    // The task compares ids and does not keep the window pointer. A receiver whose
                    // realm has come to belong to another window by then gets nothing.
                    const uint64_t windowId = window->id;
                    engine->QueueTask(window, [engine, windowId, entry, clone, origin]() {
                        auto* target = static_cast<BroadcastChannelObject*>(entry.AsCell());
                        ScriptWindow* at = WindowOfTarget(target);
                        if (target->closed || at == nullptr || at->id != windowId)
                            return;
                        DispatchMessageEvent(*engine, *at, target, clone, origin.View(), javascript::Value::Null(),
                                             core::Array<javascript::Value>());
                    });
                }
            }

            // A channel's onmessage and onmessageerror are kept by the engine's handler records.
            const char* HandlerName(const char* wanted) noexcept
            {
                for (const char* name : WindowHandlerNames)
                    if (core::StringView(name) == core::StringView(wanted))
                        return name;
                return nullptr;
            }

            // Serves both handler attributes. The accessor's data pointer, set at installation,
            // carries the handler's name.
            void BroadcastHandlerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                BroadcastChannelObject* channel = ReceiverBroadcast(*context);
                *out = EngineOfRuntime(context->runtime).GetEventHandler(channel, static_cast<const char*>(context->data));
            }

            void BroadcastHandlerSetter(javascript::Value* out, javascript::CallContext* context)
            {
                BroadcastChannelObject* channel = ReceiverBroadcast(*context);
                EngineOfRuntime(context->runtime).SetEventHandler(channel, static_cast<const char*>(context->data),
                                                                  *context->Argument(0));
                *out = javascript::Value();
            }

            // ---- MessageEvent's members

            void MessageEventDataGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapEvent(*context, EventKind::MessageEvent).data;
            }

            // Falls back to an empty string when the record holds no origin string, so a script
            // reads a string in either case.
            void MessageEventOriginGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const EventRecord& record = UnwrapEvent(*context, EventKind::MessageEvent);
                *out = record.messageOrigin.IsString() ? record.messageOrigin : StringValue(context->runtime, "");
            }

            void MessageEventLastEventIdGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const EventRecord& record = UnwrapEvent(*context, EventKind::MessageEvent);
                *out = record.lastEventId.IsString() ? record.lastEventId : StringValue(context->runtime, "");
            }

            void MessageEventSourceGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const EventRecord& record = UnwrapEvent(*context, EventKind::MessageEvent);
                *out = record.messageSource.IsObject() ? record.messageSource : javascript::Value::Null();
            }

            // The array is frozen after it has been filled, because the pushes would no longer be
            // possible afterwards.
            javascript::Value MakeFrozenArray(javascript::Runtime* runtime, const core::Array<javascript::Value>& values)
            {
                javascript::CellRef made = runtime->NewArray();
                auto* array = made.As<javascript::ArrayObject>();
                for (const javascript::Value& value : values)
                    array->Push(value);
                javascript::SetIntegrityLevel(runtime, array, true);
                return javascript::Value::FromCell(array);
            }

            void MessageEventPortsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                EventRecord& record = UnwrapEvent(*context, EventKind::MessageEvent);
                // The empty array is created on first use and stored in the record, so repeated
                // reads of event.ports return the same object.
                if (!record.messagePorts.IsObject())
                    record.messagePorts = MakeFrozenArray(context->runtime, core::Array<javascript::Value>());
                *out = record.messagePorts;
            }

            // ---- window.postMessage

            ScriptWindow* TargetWindowOf(ScriptEngine* engine, const javascript::CallContext& context, bool& ownRealm)
            {
                const javascript::Value& receiver = *context.thisValue;
                ownRealm = false;
                javascript::Realm* functionRealm = context.callee != nullptr ? context.callee->GetRealm() : nullptr;
                // Covers a bare postMessage(...) call, where the receiver is undefined, and a call
                // on the function's own global object.
                if (receiver.IsNullish() ||
                    (receiver.IsObject() && functionRealm != nullptr && receiver.AsCell() == functionRealm->GlobalObject()))
                {
                    ownRealm = true;
                    return functionRealm != nullptr ? ScriptEngine::WindowOfRealm(functionRealm) : nullptr;
                }
                javascript::Object* object = AsObject(receiver);
                if (object == nullptr || engine == nullptr)
                    return nullptr;
                // A window proxy stands for a page, so the window is looked up through the page
                // each time. The result is whichever window the page has now.
                if (IsWindowProxyObject(object))
                {
                    Page* page = PageOfWindowProxy(object);
                    return page != nullptr ? engine->FindWindowOfPage(page) : nullptr;
                }
                ScriptWindow* window = engine->FindWindow(object);
                return window != nullptr && !window->IsWorker() ? window : nullptr;
            }
        }
    }

    using namespace messaging_impl;

    // ---- origins

    Page* OriginDocument(const ScriptWindow& window)
    {
        return OriginPage(OwnerWindow(window));
    }

    core::String SerializeWindowOrigin(const ScriptWindow& window)
    {
        Page* page = OriginDocument(window);
        return page != nullptr ? page->SerializedOrigin() : core::String("null");
    }

    // Decides whether two globals belong to the same agent cluster. Workers count as their owner
    // window, so a page and its worker pass at the first test.
    bool MayExchangeMessages(const ScriptWindow& first, const ScriptWindow& second)
    {
        const ScriptWindow* a = &OwnerWindow(first);
        const ScriptWindow* b = &OwnerWindow(second);
        if (a == b)
            return true;
        Page* documentA = OriginDocument(*a);
        Page* documentB = OriginDocument(*b);
        // Tested before the sandbox check below, so globals that share one sandboxed document may
        // still exchange messages with each other.
        if (documentA != nullptr && documentA == documentB)
            return true;
        // An opaque origin is an agent cluster of its own; a frame of another site is another,
        // whatever the two frames' relation.
        if (documentA == nullptr || documentB == nullptr || documentA->IsSandboxed(SandboxOrigin) ||
            documentB->IsSandboxed(SandboxOrigin))
            return false;
        // Compares sites, which is looser than comparing origins: two hosts under the same
        // registrable domain pass. An empty site is refused first, because two empty results would
        // otherwise count as equal.
        const core::String siteA = SiteOfURLString(documentA->OriginAddress().View());
        if (siteA.IsEmpty())
            return false;
        return siteA.View() == SiteOfURLString(documentB->OriginAddress().View()).View();
    }

    // Applies the engine's messaging policy. Under MessagingNever a message may still pass between
    // a window and its own workers, as they share an owner window; under other policies this check
    // lets everything through.
    bool MayDeliverMessage(const ScriptEngine& engine, const ScriptWindow& sender, const ScriptWindow& target)
    {
        if (engine.messagingPolicy == ScriptEngine::MessagingNever)
            return &OwnerWindow(sender) == &OwnerWindow(target);
        return true;
    }

    // Shared last step of all three message paths. It runs inside a task, so the handlers do not
    // run within the sender's call.
    void DispatchMessageEvent(ScriptEngine& engine, ScriptWindow& window, javascript::Object* target,
                              const javascript::Value& data, core::StringView origin, const javascript::Value& source,
                              const core::Array<javascript::Value>& ports, core::StringView type)
    {
        javascript::Runtime* runtime = engine.GetRuntime();
        if (runtime == nullptr || target == nullptr)
            return;
        // The event object and its ports array are created in the receiving window's realm, so
        // they get that window's prototypes.
        javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
        const javascript::Value event = engine.MakeEventObject(window, EventKind::MessageEvent, type, false, false);
        EventObject* made = AsEventObject(event);
        if (made == nullptr)
            return;
        // The record is filled in before dispatch, since handlers read these fields through the
        // MessageEvent getters.
        EventRecord& record = made->record;
        record.isTrusted = true;
        record.data = data;
        record.messageOrigin = StringValue(runtime, origin);
        record.messageSource = source;
        record.messagePorts = MakeFrozenArray(runtime, ports);
        engine.DispatchEvent(target, made);
    }

    // ---- ports for the cloner

    bool IsMessagePort(javascript::Object* object) noexcept
    {
        return AsPort(object) != nullptr;
    }

    bool IsNeuteredPort(javascript::Object* object) noexcept
    {
        MessagePortObject* port = AsPort(object);
        return port != nullptr && port->neutered;
    }

    // First half of a transfer: creates an empty port in the current realm and leaves the old one
    // untouched. It returns undefined if the object is no port or is neutered, which includes a
    // port that was closed. HandOverPort does the second half.
    javascript::Value MakeReplacementPort(ScriptEngine*, javascript::Runtime* runtime, javascript::Object* object)
    {
        MessagePortObject* port = AsPort(object);
        if (port == nullptr || port->neutered)
            return javascript::Value();
        javascript::CellRef made = NewMessagePort(runtime);
        return javascript::Value::FromCell(made.Get());
    }

    // Second half of a transfer. If A is entangled with B and B is replaced by C, C takes over B's
    // waiting messages and A becomes entangled with C. B ends up neutered, with an empty queue and
    // no partner.
    void HandOverPort(javascript::Object* oldObject, javascript::Object* replacementObject)
    {
        MessagePortObject* old = AsPort(oldObject);
        MessagePortObject* replacement = AsPort(replacementObject);
        if (old == nullptr || replacement == nullptr || old == replacement)
            return;
        // Removes the delivered slots first. The replacement starts with queueHead 0, so without
        // this it would deliver emptied messages.
        old->Compact();
        // The replacement is not marked as started, so the moved messages wait until the receiver
        // starts it, and StartPort then creates their tasks.
        replacement->queue = static_cast<core::Array<PortMessage>&&>(old->queue);
        replacement->queueHead = 0;
        old->queue.Clear();
        old->neutered = true;
        if (MessagePortObject* partner = old->Partner())
        {
            // DisentanglePort drops the references between the two ports, and the partner must
            // survive until EntanglePorts has tied it to the replacement.
            javascript::CellRef keep(partner);
            DisentanglePort(old);
            EntanglePorts(partner, replacement);
        }
    }

    // Cuts off all ports and broadcast channels of a window together. Partners in other windows
    // lose their target, and undelivered messages are dropped.
    void ClosePortsOfWindow(ScriptWindow& window)
    {
        // The list is moved out first, so a port that is destroyed during this function cannot
        // change the list being walked.
        core::Array<javascript::Object*> ports(static_cast<core::Array<javascript::Object*>&&>(window.messagePorts));
        window.messagePorts.Clear();
        core::Array<javascript::Value> held;
        // All ports are referenced and marked as unregistered before the first one is separated.
        // Two ports of the same pair may both be in the list, and separating one could otherwise
        // destroy the other before its turn.
        for (javascript::Object* object : ports)
        {
            static_cast<MessagePortObject*>(object)->registered = false;
            held.PushBack(javascript::Value::FromCell(object));
        }
        for (const javascript::Value& entry : held)
        {
            auto* port = static_cast<MessagePortObject*>(entry.AsCell());
            port->neutered = true;
            // The messages are released at the end of the iteration, once the port's own state is
            // consistent again. They may hold the last references to other objects.
            core::Array<PortMessage> doomed(static_cast<core::Array<PortMessage>&&>(port->queue));
            port->queue.Clear();
            port->queueHead = 0;
            DisentanglePort(port);
        }
        core::Array<javascript::Object*> channels(static_cast<core::Array<javascript::Object*>&&>(window.broadcastChannels));
        window.broadcastChannels.Clear();
        // Channels need no separation, since senders find them only through the list that was just
        // emptied. Resetting the flag keeps their destructors from searching for themselves in the
        // window.
        for (javascript::Object* object : channels)
            static_cast<BroadcastChannelObject*>(object)->registered = false;
    }

    // ---- constructors

    void ConstructMessageChannel(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'MessageChannel': Please use the 'new' operator.");
        // Resolved from newTarget, so a script class that extends MessageChannel gets its own
        // prototype. The interface prototype is the fallback.
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(
            *context, CurrentInterfacePrototype(runtime, MessageChannelInterface));
        // Both references stay in locals until the channel has taken its copies, which covers the
        // allocation of the channel itself.
        javascript::CellRef port1 = NewMessagePort(runtime);
        javascript::CellRef port2 = NewMessagePort(runtime);
        EntanglePorts(port1.As<MessagePortObject>(), port2.As<MessagePortObject>());
        auto* channel = runtime->GetHeap().NewCell<MessageChannelObject>(runtime, prototype.As<javascript::Object>());
        channel->port1 = port1;
        channel->port2 = port2;
        *out = javascript::Value::FromCell(channel);
    }

    void ConstructBroadcastChannel(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'BroadcastChannel': Please use the 'new' operator, this DOM "
                                    "object constructor cannot be called as a function.");
        if (context->count == 0)
            runtime->ThrowTypeError("Failed to construct 'BroadcastChannel': 1 argument required, but only 0 present.");
        // Converting the name can run script and throw, so it happens before the channel is
        // created or registered.
        javascript::StringRef name = javascript::ToString(runtime, context->arguments[0]);
        ScriptWindow* window = CurrentWindowOf(runtime);
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(
            *context, CurrentInterfacePrototype(runtime, BroadcastChannelInterface));
        auto* channel = runtime->GetHeap().NewCell<BroadcastChannelObject>(runtime, prototype.As<javascript::Object>(),
                                                                           static_cast<javascript::StringRef&&>(name));
        *out = javascript::Value::FromCell(channel);
        // Registration makes the channel visible to senders. Without a current window it is never
        // listed and so receives nothing.
        if (window != nullptr)
        {
            window->broadcastChannels.PushBack(channel);
            channel->registered = true;
        }
    }

    // ---- window.postMessage

    void WindowPostMessage(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        ScriptEngine* engine = ScriptEngineOf(*context);
        bool ownRealm = false;
        ScriptWindow* target = TargetWindowOf(engine, *context, ownRealm);
        if (target == nullptr && !ownRealm)
            runtime->ThrowTypeError("Illegal invocation");
        if (context->count == 0)
            runtime->ThrowTypeError("Failed to execute 'postMessage' on 'Window': 1 argument required, but only 0 present.");
        // The default, "/", restricts delivery to the sender's own origin.
        core::String targetOrigin("/");
        core::Array<javascript::Value> transfer;
        const javascript::Value& second = *context->Argument(1);
        // Tells the two signatures apart. postMessage(x, "*") has a string as its second argument
        // and so takes the form with separate origin and transfer list; postMessage(x,
        // {targetOrigin: "*"}) takes the options form. Three or more arguments select the first
        // form whatever the second one is.
        if (context->count >= 3 || !(second.IsNullish() || second.IsObject()))
        {
            targetOrigin = javascript::ToString(runtime, second)->ToUtf8();
            if (context->count >= 3 && !context->arguments[2].IsUndefined())
                ToTransferList(runtime, context->arguments[2], "postMessage", "Window", transfer);
        }
        else if (second.IsObject())
        {
            javascript::Value list;
            AsObject(second)->GetByName(list, "transfer");
            if (!list.IsUndefined())
                ToTransferList(runtime, list, "postMessage", "Window", transfer);
            javascript::Value origin;
            AsObject(second)->GetByName(origin, "targetOrigin");
            // A missing targetOrigin member keeps the default, while null is converted to the text
            // "null" and then fails to parse as a URL.
            if (!origin.IsUndefined())
                targetOrigin = javascript::ToString(runtime, origin)->ToUtf8();
        }
        ScriptWindow* sender = nullptr;
        // The sender is the window of the incumbent realm, meaning the code that made the call,
        // and not the window whose function was called. The current window is used when there is
        // no incumbent realm or no window belongs to it.
        if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
            if (javascript::Realm* incumbent = runner->GetIncumbentRealm())
            {
                // Code of a document that is gone sends nothing: no window may stand as its source,
                // least of all the target's own.
                if (IsDepartedRealm(incumbent))
                {
                    *out = javascript::Value();
                    return;
                }
                sender = ScriptEngine::WindowOfRealm(incumbent);
            }
        if (sender == nullptr)
            sender = &CurrentWindowOrThrow(*context);
        const core::String sourceOrigin = SerializeWindowOrigin(*sender);
        const bool anyOrigin = targetOrigin.View() == core::StringView("*");
        const bool sameOrigin = targetOrigin.View() == core::StringView("/");
        core::String targetText;
        if (sameOrigin)
            targetText = sourceOrigin;
        else if (!anyOrigin)
        {
            // Parsed without a base, so a relative address is refused with a SyntaxError.
            URL parsed;
            if (!URL::Parse(targetOrigin.View(), nullptr, &parsed))
            {
                core::String message;
                core::Format(message,
                             "Failed to execute 'postMessage' on 'Window': Invalid target origin '{0}' in a call to "
                             "'postMessage'.",
                             targetOrigin.View());
                ThrowDOMException(runtime, "SyntaxError", message.View());
            }
            // Keeps only the origin of the URL, so a path or query in the argument has no
            // influence on the comparison.
            targetText = parsed.SerializeOrigin();
        }
        *out = javascript::Value();
        // Reached with a null target when the function's own window is gone. Errors in the
        // arguments have been thrown by now; the message itself is dropped.
        if (target == nullptr || engine == nullptr)
            return;
        const bool allowed = MayDeliverMessage(*engine, *sender, *target);
        // The clone starts from the sender's realm: its refusals are the sender's, and the agent
        // cluster checks compare the sender with the target.
        javascript::RealmScope senderScope(runtime, sender->realm.As<javascript::Realm>());
        core::Array<javascript::Value> ports;
        bool crossedClusters = false;
        // Runs even if the policy forbids delivery, in which case the sender's realm serves as the
        // destination, so the errors and transfers are the same for the calling script.
        javascript::Value clone = CloneForMessage(engine, runtime,
                                                  allowed ? target->realm.As<javascript::Realm>() : sender->realm.As<javascript::Realm>(),
                                                  context->arguments[0], transfer, ports, &crossedClusters);
        if (!allowed)
            return;
        if (crossedClusters)
        {
            // Everything was transferred; the target learns only that a message failed.
            clone = javascript::Value::Null();
            ports.Clear();
        }
        Page* senderPage = OriginDocument(*sender);
        // Remembered for the "/" case. An opaque origin reads "null" and fails the text comparison
        // in the task, yet a document must be able to post to itself.
        const bool sameOriginDocument = senderPage != nullptr && senderPage == OriginDocument(*target);
        javascript::Value source = javascript::Value::Null();
        // A sender that is a worker or has no page leaves event.source null.
        if (!sender->IsWorker() && sender->page != nullptr)
            source = engine->GetWindowProxy(sender->page);
        const uint64_t targetId = target->id;
        engine->QueueTask(target, [engine, target, targetId, clone, ports, source, sourceOrigin, targetText, anyOrigin,
                                   sameOrigin, sameOriginDocument, crossedClusters]() {
            bool listed = false;
            // The task holds target as a raw pointer that may be stale by now. The pointer is
            // compared with the listed windows before target is read, and the id then rules out a
            // new window that was created at the same address.
            for (const core::Ptr<ScriptWindow>& window : engine->PageWindows())
                listed = listed || (window.Get() == target && target->id == targetId);
            if (!listed)
                return;
            // "*" skips the comparison, and so does "/" within one document. In the other cases
            // the target's present origin must equal the requested one, so a message is dropped if
            // the target has since moved to another origin. A "null" origin does not match,
            // because the text cannot tell two opaque origins apart.
            if (!anyOrigin && !(sameOrigin && sameOriginDocument))
            {
                const core::String now = SerializeWindowOrigin(*target);
                if (now.View() != targetText.View() || now.View() == core::StringView("null"))
                    return;
            }
            DispatchMessageEvent(*engine, *target, target->GlobalObject(), clone, sourceOrigin.View(), source, ports,
                                 crossedClusters ? "messageerror" : "message");
        });
    }

    // ---- installation

    void InstallMessagingBindings(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window)
    {
        (void)engine;
        if (javascript::Object* event = InterfacePrototype(window, EventInterfaceId(EventKind::MessageEvent)))
        {
            runtime->DefineNativeAccessor(event, "data", &MessageEventDataGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(event, "origin", &MessageEventOriginGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(event, "lastEventId", &MessageEventLastEventIdGetter, nullptr,
                                          AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(event, "source", &MessageEventSourceGetter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(event, "ports", &MessageEventPortsGetter, nullptr, AccessorAttributes, nullptr);
        }
        if (javascript::Object* port = InterfacePrototype(window, MessagePortInterface))
        {
            DefineMethod(runtime, port, "postMessage", &PortPostMessageMethod, 1);
            DefineMethod(runtime, port, "start", &PortStartMethod, 0);
            DefineMethod(runtime, port, "close", &PortCloseMethod, 0);
            runtime->DefineNativeAccessor(port, "onmessage", &PortOnMessageGetter, &PortOnMessageSetter,
                                          AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(port, "onmessageerror", &PortOnMessageErrorGetter, &PortOnMessageErrorSetter,
                                          AccessorAttributes, nullptr);
        }
        if (javascript::Object* channel = InterfacePrototype(window, MessageChannelInterface))
        {
            runtime->DefineNativeAccessor(channel, "port1", &ChannelPort1Getter, nullptr, AccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(channel, "port2", &ChannelPort2Getter, nullptr, AccessorAttributes, nullptr);
        }
        if (javascript::Object* broadcast = InterfacePrototype(window, BroadcastChannelInterface))
        {
            runtime->DefineNativeAccessor(broadcast, "name", &BroadcastNameGetter, nullptr, AccessorAttributes, nullptr);
            DefineMethod(runtime, broadcast, "postMessage", &BroadcastPostMessageMethod, 1);
            DefineMethod(runtime, broadcast, "close", &BroadcastCloseMethod, 0);
            // Both attributes share one getter and setter, so the name travels as the accessor's
            // data pointer. It has to be the table's string, which outlives the accessor.
            for (const char* wanted : {"onmessage", "onmessageerror"})
                if (const char* name = HandlerName(wanted))
                    runtime->DefineNativeAccessor(broadcast, name, &BroadcastHandlerGetter, &BroadcastHandlerSetter,
                                                  AccessorAttributes, const_cast<char*>(name));
        }
        javascript::Object* global = window.GlobalObject();
        DefineMethod(runtime, global, "structuredClone", &StructuredCloneMethod, 1);
        // WindowPostMessage addresses page windows only, so worker globals do not get it here.
        if (!window.IsWorker())
            DefineMethod(runtime, global, "postMessage", &WindowPostMessage, 1);
    }
}
