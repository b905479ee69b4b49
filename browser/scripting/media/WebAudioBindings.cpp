/*
 * Exposes the audio graph to script. Wrapper objects stand for contexts, nodes, parameters and
 * buffers; their members convert and check arguments first, then write the result into the engine,
 * in most places under the graph's lock. A context wrapper owns the graph and lists the promises,
 * started sources and processors that still await something. InstallWebAudio fills a window's
 * prototypes and the Construct functions make the objects. From then on WebAudioTurn polls the
 * active contexts of the windows and queues tasks for what the engine has finished, so events such
 * as "ended" and "audioprocess" reach script through the window's task queue.
 */
#include "browser/scripting/media/WebAudioBindings.h"

#include "browser/Page.h"
#include "browser/dom/Element.h"
#include "browser/media/MediaPlayer.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/events/HandlerBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/webaudio/AudioFileDecoding.h"
#include "browser/webaudio/AudioGraph.h"
#include "browser/webaudio/AudioNodes.h"
#include "browser/webaudio/DynamicsCompressorNode.h"
#include "core/AsyncScheduler.h"
#include "core/Platform.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace browser::scripting
{
    namespace webaudio_impl
    {
        namespace
        {
            namespace wa = browser::webaudio;

            // Slots handed to InterfacePrototype to find a window's prototype for an interface.
            // They have to agree with the interface table: with a wrong number the C++ object
            // would still be right, but script would see another interface's members on it, and
            // those would throw "Illegal invocation" or be absent.
            constexpr uint32_t AudioContextInterface = 281;
            constexpr uint32_t OfflineAudioContextInterface = 282;
            constexpr uint32_t AudioBufferSourceNodeInterface = 285;
            constexpr uint32_t AudioDestinationNodeInterface = 286;
            constexpr uint32_t GainNodeInterface = 287;
            constexpr uint32_t StereoPannerNodeInterface = 288;
            constexpr uint32_t DynamicsCompressorNodeInterface = 289;
            constexpr uint32_t MediaElementSourceInterface = 290;
            constexpr uint32_t ScriptProcessorNodeInterface = 349;
            constexpr uint32_t AudioParamInterface = 291;
            constexpr uint32_t AudioBufferInterface = 292;
            // The two wrapper constructors pass these to EventTargetObject, and AsContext and
            // AsNode compare targetKind with them before their static_cast. The cast depends on
            // the values being different from each other and from the kinds of other event
            // targets.
            constexpr uint8_t ContextTargetKind = 25;
            constexpr uint8_t NodeTargetKind = 26;
            // Stored in the kind of an event's record. AudioEventRecord compares it before a
            // getter reads the generic slots, so the renderedBuffer getter applied to an
            // "audioprocess" event throws rather than handing out that event's input buffer, which
            // sits in the same payload slot.
            constexpr uint8_t CompletionEventKind = 30;
            constexpr uint8_t AudioProcessingEventKind = 32;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // The address of a tag marks the class of a host object; its value is not read.
            // SetExtension stores the address and ObjectWithTag or ReceiverWithTag looks for it
            // before casting. Both bytes are 0, so the two have to stay separate variables:
            // comparing contents would make a param look like a buffer.
            const uint8_t AudioParamTag = 0;
            const uint8_t AudioBufferTag = 0;
            // Indexed by AudioContextObject::state, so 0, 1 and 2 are fixed meanings throughout:
            // suspended, running and closed. Code below compares with the bare numbers, so a new
            // state can't be put in between without changing those comparisons.
            const char* const StateNames[3] = {"suspended", "running", "closed"};
            // The getter and setter of a handler attribute receive the same pointer as their data
            // word and pass it on to the engine's handler lookup, which is how one pair of
            // template functions serves several attributes.
            const char* const StateChangeHandler = "onstatechange";
            const char* const CompleteHandler = "oncomplete";
            const char* const AudioProcessHandler = "onaudioprocess";

            // The values are more than labels. The kinds 1 to 4 index DictionaryNames and
            // MethodNames, travel as the data word of the create methods, and form the upper part
            // of ParamGetter's data word. Changing the order means changing those tables too; the
            // kinds 5 and 6 lie beyond the tables and are made by functions of their own.
            enum NodeKind : uint8_t
            {
                DestinationKind = 0,
                GainKind = 1,
                BufferSourceKind = 2,
                StereoPannerKind = 3,
                CompressorKind = 4,
                MediaSourceKind = 5,
                ScriptProcessorKind = 6,
            };

            // Reports a value to the collector when it holds an object. Numbers, undefined and
            // null have no cell to visit, so callers can pass a slot that was not filled yet.
            void VisitValue(javascript::Visitor& visitor, const javascript::Value& value)
            {
                if (value.IsObject())
                    visitor.VisitCell(value.AsCell());
            }

            // The script object of both context kinds; offline tells them apart and the fields
            // from length to suspends serve offline rendering. It owns the graph, and its lists
            // keep wrappers alive that script may have dropped: a started source without other
            // references still has to deliver "ended". While the context is listed in its window's
            // audioContexts, that list keeps the context itself alive.
            class AudioContextObject final : public EventTargetObject
            {
            public:
                AudioContextObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                   core::RCPtr<wa::AudioGraph> made, bool isOffline)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), ContextTargetKind),
                      graph(static_cast<core::RCPtr<wa::AudioGraph>&&>(made)),
                      offline(isOffline)
                {
                }

                // Collecting the wrapper ends the sound. Close may already have run through
                // EnterClosed, so it has to accept a second call on the same graph. Nodes hold the
                // graph by a counted reference too, so the graph can outlive this object; closing
                // it here doesn't wait for them.
                ~AudioContextObject() override
                {
                    if (graph)
                        graph->Close();
                }

                // A new field that holds a cell must be added here and in Clear. A reference left
                // out of Trace is unknown to the collector, so it may free a context or promise in
                // use or fail to see a cycle, such as the one from context to destination node and
                // back.
                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    VisitValue(visitor, destination);
                    for (const javascript::Value& source : startedSources)
                        VisitValue(visitor, source);
                    for (const javascript::Value& processor : scriptProcessors)
                        VisitValue(visitor, processor);
                    for (const javascript::Value& source : mediaSources)
                        VisitValue(visitor, source);
                    for (const javascript::CellRef& promise : pendingResumes)
                        visitor.VisitCell(promise.Get());
                    for (const PendingDecoding& pending : pendingDecodings)
                    {
                        visitor.VisitCell(pending.promise.Get());
                        VisitValue(visitor, pending.success);
                        VisitValue(visitor, pending.failure);
                        // A promise is set for each entry when it is made, but the realm and the
                        // rendering promise below are tested first, since an empty reference has
                        // no cell to visit.
                        if (pending.realm.Get() != nullptr)
                            visitor.VisitCell(pending.realm.Get());
                    }
                    if (renderingPromise.Get() != nullptr)
                        visitor.VisitCell(renderingPromise.Get());
                    for (const ScheduledSuspend& suspend : suspends)
                        visitor.VisitCell(suspend.promise.Get());
                }

                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    destination = javascript::Value();
                    startedSources.Clear();
                    scriptProcessors.Clear();
                    mediaSources.Clear();
                    pendingResumes.Clear();
                    pendingDecodings.Clear();
                    suspends.Clear();
                    // The reference moves into a local, so the field is already empty when the
                    // promise is released at the end of the scope. Code that runs during the
                    // release then finds no half-cleared member.
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(renderingPromise));
                }

                core::StringView ClassName() override { return offline ? "OfflineAudioContext" : "AudioContext"; }

                // The state becomes closed and the graph leaves the mixer and lets go of its nodes;
                // started sources are released without "ended", script processors without further
                // "audioprocess", and scheduled suspends stay unsettled.
                void EnterClosed()
                {
                    state = 2;
                    graph->Close();
                    startedSources.Clear();
                    scriptProcessors.Clear();
                    mediaSources.Clear();
                    suspends.Clear();
                }

                // Shared with the audio side, which is why fields of the graph and its nodes are
                // read and written under graph->lock, while the fields of this wrapper belong to
                // the script thread and need no lock.
                core::RCPtr<wa::AudioGraph> graph;
                bool offline;
                // What script sees, kept apart from graph->running, which tells the engine whether
                // to advance. Suspend, resume and close change it at once, before their promise is
                // settled in a task, so a task has to compare it again before it announces
                // "statechange".
                uint8_t state = 0;
                // The wrapper of the graph's own destination node, made by the constructor
                // functions right after the context. It is one object for the context's whole
                // life, so context.destination === context.destination holds in script.
                javascript::Value destination;
                // Buffer sources whose start was called, until their "ended" is queued.
                core::Array<javascript::Value> startedSources;
                // The script processors made in the context, whose ready blocks become "audioprocess".
                core::Array<javascript::Value> scriptProcessors;
                // Promises of resume calls that wait for the context to be allowed to start.
                core::Array<javascript::CellRef> pendingResumes;
                // The media element sources made in the context, kept silent while their element's
                // media is not origin-clean.
                core::Array<javascript::Value> mediaSources;
                // Frames to render, as given to the constructor. It is the upper bound for
                // framesRendered and for the frame of a scheduled suspend, which must be smaller.
                // It stays 0 on a realtime context, where the length getter is refused.
                uint64_t length = 0;
                uint32_t numberOfChannels = 0;
                // Set by the first startRendering and not reset afterwards, so a second call is
                // refused even after the rendering ended. Together with state it also tells
                // UpdateOfflineActivity whether the context must stay listed in its window.
                bool renderingStarted = false;
                // Made by startRendering and moved out when the last frame is rendered. Until then
                // the context holds it, as the render may be spread over many tasks and script
                // need not keep the promise itself.
                javascript::CellRef renderingPromise;
                // The buffer that RenderOffline fills, allocated in full by startRendering. At the
                // end it goes to the rendered AudioBuffer and this field becomes null, which also
                // stops a further RenderOffline call at its first test.
                core::RCPtr<wa::AudioBufferData> renderTarget;
                // The position where the next slice begins, counted from 0. It carries the
                // progress between the tasks of one render and across a suspend, and a new suspend
                // is accepted only for a later frame once rendering has started.
                uint64_t framesRendered = 0;
                // Sorted by frame, no two equal; frames are multiples of 128.
                struct ScheduledSuspend
                {
                    uint64_t frame;
                    javascript::CellRef promise;
                };
                core::Array<ScheduledSuspend> suspends;
                struct PendingDecoding
                {
                    // Polled by SettleDecodings through IsFinished. The result is read on the
                    // script thread, so the decoding task itself needs no access to script
                    // objects.
                    core::detail::AsyncTaskHandle<core::RCPtr<wa::AudioBufferData>> task;
                    javascript::CellRef promise;
                    javascript::Value success;
                    javascript::Value failure;
                    // The realm that was current when decodeAudioData was called. The callbacks
                    // run in it later, from a task, when another realm may be current.
                    javascript::CellRef realm;
                };
                core::Array<PendingDecoding> pendingDecodings;
            };

            // The script side of one engine parameter. It holds engine references alone and no
            // script values, so it needs no Trace or Clear of its own. The wrappers are made
            // together with their node's wrapper and kept in its parameters array, so node.gain
            // gives the same object on each read.
            class AudioParamObject final : public javascript::Object
            {
            public:
                AudioParamObject(javascript::Runtime* runtime, javascript::Object* prototype, wa::AudioNode* owner,
                                 wa::AudioParam* parameter, bool fixed)
                    : javascript::Object(runtime, prototype), node(owner), param(parameter), fixedRate(fixed)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&AudioParamTag));
                }

                core::StringView ClassName() override { return "AudioParam"; }

                // Keeps the engine node alive for param, a plain pointer taken from that node's
                // parameter list. Script may keep a gain parameter after dropping its node, and
                // without this reference the pointer would dangle.
                core::RCPtr<wa::AudioNode> node;
                wa::AudioParam* param;
                // True for the parameters of buffer sources and compressors. AutomationRateSetter
                // then refuses a change to the other rate, though setting the present one again is
                // accepted.
                bool fixedRate;
            };

            // One class stands for all node kinds; kind decides which members accept it as
            // receiver, and the engine node is cast according to it. The fields after parameters
            // serve single kinds: those from buffer to startCalled belong to buffer sources,
            // mediaElement to media element sources. On another kind they keep their initial
            // values.
            class AudioNodeObject final : public EventTargetObject
            {
            public:
                AudioNodeObject(javascript::Runtime* runtime, javascript::Object* prototype, AudioContextObject* owner,
                                core::RCPtr<wa::AudioNode> made, uint8_t nodeKind)
                    : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), NodeTargetKind),
                      context(owner),
                      node(static_cast<core::RCPtr<wa::AudioNode>&&>(made)),
                      kind(nodeKind)
                {
                }

                // The engine node may still be connected and sounding when its wrapper goes, so it
                // is not removed here. Clearing heldByScript leaves the decision to
                // CollectUnreachable, which UpdateAudioContexts runs later. The lock is needed as
                // the audio side may be walking the graph at this moment.
                ~AudioNodeObject() override
                {
                    if (node)
                    {
                        core::SRWLockGuard guard(node->graph->lock);
                        node->heldByScript = false;
                    }
                }

                // The context is visited because the node holds it strongly: a script that keeps
                // just a node can still reach node.context. The context in turn reaches its
                // destination and its listed nodes, so these are cycles that the collector must be
                // able to see.
                void Trace(javascript::Visitor& visitor) override
                {
                    EventTargetObject::Trace(visitor);
                    if (context.Get() != nullptr)
                        visitor.VisitCell(context.Get());
                    for (const javascript::Value& parameter : parameters)
                        VisitValue(visitor, parameter);
                    VisitValue(visitor, buffer);
                    VisitValue(visitor, mediaElement);
                }

                void Clear() noexcept override
                {
                    EventTargetObject::Clear();
                    // Moved out before it is released, so this wrapper no longer names the context
                    // if the release destroys it. The engine node is left in place; the destructor
                    // still needs it for its flag.
                    javascript::CellRef doomed(static_cast<javascript::CellRef&&>(context));
                    parameters.Clear();
                    buffer = javascript::Value();
                    mediaElement = javascript::Value();
                }

                core::StringView ClassName() override
                {
                    switch (kind)
                    {
                    case DestinationKind: return "AudioDestinationNode";
                    case GainKind: return "GainNode";
                    case BufferSourceKind: return "AudioBufferSourceNode";
                    case StereoPannerKind: return "StereoPannerNode";
                    case CompressorKind: return "DynamicsCompressorNode";
                    case MediaSourceKind: return "MediaElementAudioSourceNode";
                    default: return "ScriptProcessorNode";
                    }
                }

                AudioContextObject* Context() const noexcept { return context.As<AudioContextObject>(); }
                // The outputs script sees: none for the destination.
                uint32_t OutputCount() const noexcept
                {
                    // The engine's count is hidden for the destination, since script must not
                    // connect from it. With 0 outputs, each index given to connect or disconnect
                    // fails the test output >= OutputCount() and raises IndexSizeError.
                    return kind == DestinationKind ? 0 : static_cast<uint32_t>(node->outputs.Count());
                }
                uint32_t InputCount() const noexcept { return static_cast<uint32_t>(node->inputs.Count()); }

                javascript::CellRef context;
                core::RCPtr<wa::AudioNode> node;
                uint8_t kind;
                // In the order of the engine node's own parameters, the order on which the index
                // in ParamGetter's data word and in SetParamFromOption relies. For a compressor
                // that is threshold 0, knee 1, ratio 2, attack 3, release 4.
                core::Array<javascript::Value> parameters;
                // The AudioBuffer wrapper script assigned, or undefined before the first
                // assignment, which the getter shows as null. The engine node holds only the
                // sample data; start needs the wrapper to pick up what script wrote into it since.
                javascript::Value buffer;
                // Becomes true with the first non-null buffer and is not reset when null is
                // assigned. So buffer = a, buffer = null is accepted, and buffer = b after that
                // raises InvalidStateError.
                bool bufferSet = false;
                // Script-side copies of the engine node's loop settings. The getters read these
                // without taking the lock, so each setter has to write both places.
                bool loop = false;
                double loopStart = 0;
                double loopEnd = 0;
                // Guards both directions: a second start is refused when it is true and stop is
                // refused while it is false. It stays true after the source has ended, so a source
                // plays once.
                bool startCalled = false;
                // The element's wrapper, returned by the mediaElement getter and used by
                // RefreshOriginClean to find the player anew on each turn, since the element may
                // load other media later.
                javascript::Value mediaElement;
            };

            // An AudioBuffer has two places for its samples: data, and for channels whose
            // getChannelData was called, a Float32Array that script can write to at will. While
            // such an array is usable it holds the truth for its channel. AcquireContents folds
            // the arrays back into data when the engine needs them, and ChannelForWrite picks the
            // right place for a write.
            class AudioBufferObject final : public javascript::Object
            {
            public:
                AudioBufferObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                  core::RCPtr<wa::AudioBufferData> made)
                    : javascript::Object(runtime, prototype), data(static_cast<core::RCPtr<wa::AudioBufferData>&&>(made))
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&AudioBufferTag));
                    // One slot per channel, undefined to begin with. The other functions index
                    // channels by a number checked against data->numberOfChannels, so both counts
                    // must stay equal; the copies that replace data below are allocated with the
                    // same shape.
                    channels.Resize(data->numberOfChannels);
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    for (const javascript::Value& channel : channels)
                        VisitValue(visitor, channel);
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    channels.Clear();
                }

                core::StringView ClassName() override { return "AudioBuffer"; }

                core::RCPtr<wa::AudioBufferData> data;
                // The Float32Array getChannelData made for each channel, or undefined.
                core::Array<javascript::Value> channels;
                // The engine may hold data: writes go to a private copy first.
                bool shared = false;
            };

            // ---- receivers and conversions

            AudioContextObject* AsContext(const javascript::Value& value) noexcept
            {
                // The cell kind comes first, because IsObject alone doesn't prove that the cell is
                // a javascript::Object and the cast below would misread anything else. The result
                // is null for a foreign value, which lets callers choose between throwing and
                // trying another type.
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == ContextTargetKind ? static_cast<AudioContextObject*>(target)
                                                                                    : nullptr;
            }

            AudioNodeObject* AsNode(const javascript::Value& value) noexcept
            {
                // The same test as AsContext with the node kind. ConnectMethod and
                // DisconnectMethod rely on the null result to go on and try the value as an
                // AudioParam or as an output number.
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                return target != nullptr && target->targetKind == NodeTargetKind ? static_cast<AudioNodeObject*>(target)
                                                                                 : nullptr;
            }

            AudioContextObject* ContextReceiver(const javascript::CallContext& context)
            {
                // Members can be called with a foreign receiver, as in getter.call({}), so the
                // object is looked up from thisValue on each call. Both context kinds pass here;
                // members of one kind use the stricter receivers.
                AudioContextObject* object = AsContext(*context.thisValue);
                if (object == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return object;
            }

            AudioContextObject* OfflineContextReceiver(const javascript::CallContext& context)
            {
                // The length getter, startRendering, the offline suspend and oncomplete use this.
                // A realtime context has the same C++ class, so without the offline test
                // startRendering.call(audioContext) would begin to render a context with length 0.
                AudioContextObject* object = AsContext(*context.thisValue);
                if (object == nullptr || !object->offline)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return object;
            }

            AudioNodeObject* NodeReceiver(const javascript::CallContext& context)
            {
                AudioNodeObject* object = AsNode(*context.thisValue);
                if (object == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return object;
            }

            AudioNodeObject* SourceReceiver(const javascript::CallContext& context)
            {
                // start, stop and onended are defined on the prototype of the scheduled source,
                // yet their code casts to AudioBufferSourceNode. The kind test is what makes that
                // cast valid, as the prototype a method was found on proves nothing about the
                // receiver.
                AudioNodeObject* object = AsNode(*context.thisValue);
                if (object == nullptr || object->kind != BufferSourceKind)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return object;
            }

            wa::AudioBufferSourceNode& SourceNode(AudioNodeObject* object) noexcept
            {
                // Precondition: the wrapper's kind is BufferSourceKind. Nothing is tested here;
                // callers come through SourceReceiver, from the list of started sources, or from
                // code that has just made such a node.
                return static_cast<wa::AudioBufferSourceNode&>(*object->node);
            }

            core::String NumberText(javascript::Runtime* runtime, double x)
            {
                return javascript::NumberToString(runtime, x)->ToUtf8();
            }

            double ToFiniteDouble(javascript::Runtime* runtime, const javascript::Value& value, core::StringView prefix)
            {
                // ToNumber may run script through valueOf and may throw, so callers convert before
                // they take the graph's lock or change a field. NaN and both infinities raise a
                // TypeError; undefined becomes NaN and is refused as well.
                const double x = javascript::ToNumber(runtime, value);
                if (!std::isfinite(x))
                    runtime->ThrowTypeError(
                        core::FormatToString("{0}: The provided double value is non-finite.", prefix).View());
                return x;
            }

            float ToFiniteFloat(javascript::Runtime* runtime, const javascript::Value& value, core::StringView prefix)
            {
                // Both the double and the float are tested. 1e39 is a finite double but lies
                // beyond the largest float, about 3.4e38, so the cast overflows and the second
                // test is the one that refuses it.
                const double x = javascript::ToNumber(runtime, value);
                const float f = static_cast<float>(x);
                if (!std::isfinite(x) || !std::isfinite(f))
                    runtime->ThrowTypeError(
                        core::FormatToString("{0}: The provided float value is non-finite.", prefix).View());
                return f;
            }

            uint32_t ToUnsigned(javascript::Runtime* runtime, const javascript::Value& value)
            {
                // Wraps modulo 2^32 and does not throw for a range: -1 becomes 4294967295, 2.7
                // becomes 2 and NaN becomes 0. The range checks that follow therefore see a large
                // number for a negative argument, and the error text shows that number.
                return static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, value)));
            }

            void RequireNew(const javascript::CallContext& context, core::StringView name)
            {
                // newTarget is null when a constructor is called as a plain function. The
                // constructors run this before they convert an argument, so a call without new has
                // no effects that script could notice.
                if (context.newTarget == nullptr)
                    context.runtime->ThrowTypeError(
                        core::FormatToString("Failed to construct '{0}': Please use the 'new' operator, this DOM object "
                                             "constructor cannot be called as a function.",
                                             name)
                            .View());
            }

            [[noreturn]] void ThrowNotOfType(javascript::Runtime* runtime, core::StringView prefix, core::StringView type)
            {
                runtime->ThrowTypeError(
                    core::FormatToString("{0}: The provided value is not of type '{1}'.", prefix, type).View());
            }

            // The dictionary object, or null for undefined and null; TypeError for other values.
            javascript::Object* DictionaryArgument(javascript::Runtime* runtime, const javascript::Value& value,
                                                   core::StringView prefix, core::StringView type)
            {
                // Null stands for an empty dictionary: Member then answers undefined for each name
                // and defaults apply. Since undefined is accepted, new GainNode(context) works
                // without options, while new GainNode(context, 5) raises a TypeError.
                if (value.IsUndefined() || value.IsNull())
                    return nullptr;
                if (!value.IsObject())
                    ThrowNotOfType(runtime, prefix, type);
                return static_cast<javascript::Object*>(value.AsCell());
            }

            javascript::Value Member(javascript::Object* dictionary, core::StringView name)
            {
                // Reading can run a getter in script and can throw, so callers read a member once
                // and keep the value. An absent property and one set to undefined look the same,
                // which is what the IsUndefined tests after it expect.
                javascript::Value value;
                if (dictionary != nullptr)
                    dictionary->GetByName(value, name);
                return value;
            }

            [[noreturn]] void ThrowRequiredMember(javascript::Runtime* runtime, core::StringView prefix,
                                                  core::StringView member, core::StringView dictionary)
            {
                runtime->ThrowTypeError(core::FormatToString("{0}: Failed to read the '{1}' property from '{2}': "
                                                             "Required member is undefined.",
                                                             prefix, member, dictionary)
                                            .View());
            }

            void CheckBufferShape(javascript::Runtime* runtime, uint32_t channels, uint32_t length, float rate,
                                  core::StringView prefix)
            {
                // Shared by createBuffer and the constructors of AudioBuffer and
                // OfflineAudioContext, and run before Allocate, so that a wild length or channel
                // count from ToUnsigned is refused before memory is asked for. It does not bound
                // the length from above; a huge one is left to the allocation.
                if (channels < 1 || channels > 32)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: The number of channels provided ({1}) is outside the "
                                                           "range [1, 32].",
                                                           prefix, channels)
                                          .View());
                if (length == 0)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: The number of frames provided (0) is less than or "
                                                           "equal to the minimum bound (0).",
                                                           prefix)
                                          .View());
                // Written as a negated range, so a NaN would fail it too: each comparison with NaN
                // is false. Both ends are accepted, 3000 and 768000 included.
                if (!(rate >= 3000 && rate <= 768000))
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: The sample rate provided ({1}) is outside the range "
                                                           "[3000, 768000].",
                                                           prefix, NumberText(runtime, rate).View())
                                          .View());
            }

            javascript::Value RejectedPromise(javascript::Runtime* runtime, const javascript::Value& reason)
            {
                // Makes the promise and rejects it at once, for members that report failure
                // through their return value. The local reference keeps the promise alive while it
                // is rejected.
                javascript::CellRef promise = runtime->NewPromise();
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), reason);
                return javascript::Value::FromCell(promise.Get());
            }

            ScriptWindow* LiveWindowOf(javascript::Runtime* runtime, javascript::Object* object)
            {
                // Finds the window through the object's own realm and not the caller's, since a
                // script in one frame can use a context made in another. Null covers both no
                // window and one that is no longer live, and callers treat the two alike.
                ScriptEngine& engine = EngineOfRuntime(runtime);
                ScriptWindow* window = engine.WindowOfObject(object);
                if (window == nullptr || !engine.IsLiveWindow(*window))
                    return nullptr;
                return window;
            }

            void FireSimpleEvent(javascript::Runtime* runtime, ScriptWindow& window, javascript::Object* target,
                                 core::StringView type, uint8_t kind = 0)
            {
                // Builds the event and dispatches it before returning, so handlers run inside this
                // call. The callers here are themselves tasks; calling it from a member such as
                // suspend would let handlers run before the member had returned.
                ScriptEngine& engine = EngineOfRuntime(runtime);
                javascript::Value event = engine.MakeEventObject(window, kind, type, false, false);
                engine.DispatchEvent(target, static_cast<javascript::Object*>(event.AsCell()));
            }

            javascript::Object* RealmPrototype(javascript::Runtime* runtime, uint32_t id)
            {
                // Takes the prototype from the window that is current now. Inside a task or a call
                // from another frame this can differ from the window of the context, which is why
                // DispatchAudioProcess enters the realm of its window first.
                ScriptWindow* window = CurrentWindowOf(runtime);
                if (window == nullptr)
                    runtime->ThrowTypeError("The document of the window is gone");
                return InterfacePrototype(*window, id);
            }

            javascript::Object* PrototypeFor(const javascript::CallContext& context, uint32_t id)
            {
                // For class X extends GainNode, newTarget is X and its prototype wins; the
                // interface's own prototype is the fallback when X.prototype is not an object.
                // Reading that property can run script, so constructors call this before they make
                // the object.
                javascript::Object* fallback = RealmPrototype(context.runtime, id);
                if (context.newTarget == nullptr)
                    return fallback;
                return context.runtime->GetPrototypeFromConstructor(context, fallback).As<javascript::Object>();
            }

            // ---- wrappers

            AudioBufferObject* NewAudioBufferObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                                    core::RCPtr<wa::AudioBufferData> data)
            {
                return runtime->GetHeap().NewCell<AudioBufferObject>(
                    runtime, prototype, static_cast<core::RCPtr<wa::AudioBufferData>&&>(data));
            }

            // A usable channel array: a Float32Array, not detached, holding at least length values.
            javascript::TypedArrayObject* UsableChannelArray(const javascript::Value& value, uint64_t length) noexcept
            {
                // Returns null when the channel has to be read from data instead: no array was
                // made, its buffer was transferred away, or a resizable buffer shrank below the
                // channel's length. The length test is what allows callers to copy length floats
                // without another bound check.
                if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                    return nullptr;
                auto* object = static_cast<javascript::Object*>(value.AsCell());
                if (object->Kind() != javascript::ObjectKind::TypedArray)
                    return nullptr;
                auto* array = static_cast<javascript::TypedArrayObject*>(object);
                if (array->kind != javascript::TypedArrayKind::Float32 || array->Buffer() == nullptr ||
                    array->Buffer()->IsDetached() || javascript::TypedArrayObject::IsOutOfBounds(array) ||
                    javascript::TypedArrayObject::GetLength(array) < length)
                    return nullptr;
                return array;
            }

            float* ArrayFloats(javascript::TypedArrayObject* array) noexcept
            {
                // Precondition: the array has an attached buffer and is in bounds, as tested by
                // UsableChannelArray or by CopyChannelMethod. The pointer is good only until
                // script runs again, because script can detach or resize the buffer.
                return reinterpret_cast<float*>(array->Buffer()->DataPointer() + array->byteOffset);
            }

            // The data for the engine: the script's channel arrays folded in when they differ.
            core::RCPtr<wa::AudioBufferData> AcquireContents(AudioBufferObject* buffer)
            {
                // Samples are stored channel after channel, so channel c begins at c * length:
                // with 2 channels of 100 frames, channel 1 starts at sample 100. The product is
                // formed in 64 bits, as two 32-bit factors could overflow.
                wa::AudioBufferData& data = *buffer->data;
                bool differs = false;
                // Compares bytes, not numbers. A 0 replaced by -0 counts as a difference and costs
                // a copy, while a NaN with the same bits counts as equal, so an untouched channel
                // doesn't cause a new copy each time. The loop ends at the first channel that
                // differs.
                for (uint32_t c = 0; c < data.numberOfChannels && !differs; ++c)
                    if (javascript::TypedArrayObject* array = UsableChannelArray(buffer->channels[c], data.length))
                        differs = std::memcmp(ArrayFloats(array), data.samples.Data() + uint64_t(c) * data.length,
                                              sizeof(float) * data.length) != 0;
                if (differs)
                {
                    // The old data may be in use by a node that is playing, so it is left as it is
                    // and a new block takes its place in the wrapper. Channels without a usable
                    // array are copied from the old data, the others from script's array.
                    auto copy = core::MakeRCPtr<wa::AudioBufferData>();
                    copy->Allocate(data.numberOfChannels, data.length, data.sampleRate);
                    for (uint32_t c = 0; c < data.numberOfChannels; ++c)
                    {
                        javascript::TypedArrayObject* array = UsableChannelArray(buffer->channels[c], data.length);
                        const float* from = array != nullptr ? ArrayFloats(array) : data.samples.Data() + uint64_t(c) * data.length;
                        std::memcpy(copy->samples.Data() + uint64_t(c) * data.length, from, sizeof(float) * data.length);
                    }
                    buffer->data = copy;
                }
                // Set even when nothing was copied, as the caller is about to hand the block to
                // the engine. From now on a copyToChannel without a channel array must not write
                // into it directly.
                buffer->shared = true;
                return buffer->data;
            }

            // Where copyToChannel writes: the script's array, else the data made private first.
            float* ChannelForWrite(AudioBufferObject* buffer, uint32_t c)
            {
                wa::AudioBufferData& data = *buffer->data;
                // When script has an array for the channel, a write to data would be lost: the
                // array is read first everywhere else. It also needs no private copy, since the
                // engine is given blocks of data and not this array.
                if (javascript::TypedArrayObject* array = UsableChannelArray(buffer->channels[c], data.length))
                    return ArrayFloats(array);
                if (buffer->shared)
                {
                    auto copy = core::MakeRCPtr<wa::AudioBufferData>();
                    copy->Allocate(data.numberOfChannels, data.length, data.sampleRate);
                    // Copies the samples of the whole block, not just channel c, because the new
                    // block replaces data for the other channels as well. After that shared is
                    // false and further writes go straight to it until the engine acquires it
                    // again.
                    std::memcpy(copy->samples.Data(), data.samples.Data(), sizeof(float) * data.samples.Count());
                    buffer->data = copy;
                    buffer->shared = false;
                }
                return buffer->data->samples.Data() + uint64_t(c) * buffer->data->length;
            }

            javascript::Value NewAudioParamObject(javascript::Runtime* runtime, wa::AudioNode* node,
                                                  wa::AudioParam* param, bool fixedRate)
            {
                // The prototype is looked up in the current window, which can throw when there is
                // none. The raw node pointer becomes a counted reference inside the object.
                return javascript::Value::FromCell(runtime->GetHeap().NewCell<AudioParamObject>(
                    runtime, RealmPrototype(runtime, AudioParamInterface), node, param, fixedRate));
            }

            AudioNodeObject* NewAudioNodeObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                                AudioContextObject* context, core::RCPtr<wa::AudioNode> node,
                                                uint8_t kind)
            {
                // The raw pointer is taken first because the reference is moved into the wrapper
                // below, after which node is empty. The wrapper then keeps the engine node alive
                // for the loop over its parameters.
                wa::AudioNode* engineNode = node.Get();
                // The destination is created by the graph itself and passed in from
                // graph->destination, so adding it would list it twice. Other kinds are new here
                // and have to be known to the graph before they can be rendered or collected.
                if (kind != DestinationKind)
                    context->graph->AddNode(node);
                auto* wrapper = runtime->GetHeap().NewCell<AudioNodeObject>(
                    runtime, prototype, context, static_cast<core::RCPtr<wa::AudioNode>&&>(node), kind);
                // Decided once per node for all its parameters. A gain or panner parameter can
                // switch between "a-rate" and "k-rate"; those of buffer sources and compressors
                // keep the rate the engine gave them.
                const bool fixedRate = kind == BufferSourceKind || kind == CompressorKind;
                for (wa::AudioParam* parameter : engineNode->parameters)
                    wrapper->parameters.PushBack(NewAudioParamObject(runtime, engineNode, parameter, fixedRate));
                return wrapper;
            }

            // ---- node options

            void CheckChannelCount(javascript::Runtime* runtime, AudioNodeObject* node, uint32_t count,
                                   core::StringView prefix)
            {
                // Runs before the value is written, and throws without changing the node. The
                // destination is handled apart, as its limit comes from the output device or the
                // offline context and not from the fixed 32.
                if (node->kind == DestinationKind)
                {
                    auto& destination = static_cast<wa::AudioDestinationNode&>(*node->node);
                    // For an offline destination the present count is still accepted, so assigning
                    // destination.channelCount to itself does not throw. The same holds for script
                    // processors at the end of this function.
                    if (node->Context()->offline && count != destination.channelCount)
                        ThrowDOMException(runtime, "InvalidStateError",
                                          core::FormatToString("{0}: Cannot change the channel count of an "
                                                               "OfflineAudioContext's destination.",
                                                               prefix)
                                              .View());
                    if (count == 0 || count > destination.maxChannelCount)
                        ThrowDOMException(runtime, "IndexSizeError",
                                          core::FormatToString("{0}: The channel count provided ({1}) is outside the "
                                                               "range [1, {2}].",
                                                               prefix, count, destination.maxChannelCount)
                                              .View());
                    return;
                }
                if (count == 0 || count > 32)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: The channel count provided ({1}) is outside the range "
                                                           "[1, 32].",
                                                           prefix, count)
                                          .View());
                // Comes after the general range, so 40 reports the range [1, 32] and 3 reports the
                // limit of 2 for these kinds.
                if ((node->kind == StereoPannerKind || node->kind == CompressorKind) && count > 2)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: The channel count provided ({1}) is greater than 2.",
                                                           prefix, count)
                                          .View());
                if (node->kind == ScriptProcessorKind && count != node->node->channelCount)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: channelCount cannot be changed from {1} to {2}", prefix,
                                                           node->node->channelCount, count)
                                          .View());
            }

            const char* const ModeNames[3] = {"max", "clamped-max", "explicit"};
            const char* const InterpretationNames[2] = {"speakers", "discrete"};

            void CheckChannelCountMode(javascript::Runtime* runtime, AudioNodeObject* node, uint8_t mode,
                                       core::StringView prefix)
            {
                // Each test compares the wanted mode with what the kind permits. The stereo panner
                // and the compressor refuse 'max' because it would let the inputs raise the count
                // beyond their limit of 2 channels; a script processor stays at 'explicit'.
                if (node->kind == DestinationKind && node->Context()->offline && mode != node->node->channelCountMode)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: Cannot change the channel count mode of an "
                                                           "OfflineAudioContext's destination.",
                                                           prefix)
                                          .View());
                if ((node->kind == StereoPannerKind || node->kind == CompressorKind) && mode == wa::AudioNode::Max)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: 'max' is not allowed.", prefix).View());
                if (node->kind == ScriptProcessorKind && mode != wa::AudioNode::Explicit)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: channelCountMode cannot be changed from 'explicit' to "
                                                           "'{1}'",
                                                           prefix, ModeNames[mode])
                                          .View());
            }

            // The value's index among the names; an attribute setter (lenient) answers -1 for another
            // text where a dictionary member throws.
            int32_t EnumIndex(javascript::Runtime* runtime, const javascript::Value& value, const char* const* names,
                              uint32_t count, core::StringView prefix, core::StringView type, bool lenient = false)
            {
                // The conversion to text runs even for the lenient case and can throw by itself,
                // for instance for a symbol. Just the lookup result differs: node.channelCountMode
                // = "foo" is ignored, while new GainNode(context, {channelCountMode: "foo"})
                // raises a TypeError. The match is exact, with case.
                const core::String text = javascript::ToString(runtime, value)->ToUtf8();
                for (uint32_t i = 0; i < count; ++i)
                    if (text.View() == core::StringView(names[i]))
                        return int32_t(i);
                if (lenient)
                    return -1;
                runtime->ThrowTypeError(core::FormatToString("{0}: The provided value '{1}' is not a valid enum value "
                                                             "of type {2}.",
                                                             prefix, text.View(), type)
                                            .View());
            }

            void ApplyChannelCount(javascript::Runtime* runtime, AudioNodeObject* node, const javascript::Value& value,
                                   core::StringView prefix)
            {
                // Converting and checking can run script or throw and so come before the lock.
                // Holding the lock there would stall the audio side for as long as the script
                // runs, and script that used another audio member would ask for the same lock
                // again.
                const uint32_t count = ToUnsigned(runtime, value);
                CheckChannelCount(runtime, node, count, prefix);
                core::SRWLockGuard guard(node->node->graph->lock);
                node->node->channelCount = count;
                // Marks the graph's order as out of date, so the engine works it out anew before
                // it relies on it. Starting a source sets the same flag; the mode and
                // interpretation setters do not need it.
                node->node->graph->orderDirty = true;
            }

            void ApplyChannelCountMode(javascript::Runtime* runtime, AudioNodeObject* node, const javascript::Value& value,
                                       core::StringView prefix, bool lenient = false)
            {
                const int32_t index = EnumIndex(runtime, value, ModeNames, 3, prefix, "ChannelCountMode", lenient);
                // A negative index comes from a lenient setter with an unknown word: the
                // assignment has no effect and no exception is raised. The dictionary path doesn't
                // get here with -1, since EnumIndex throws there.
                if (index < 0)
                    return;
                const auto mode = uint8_t(index);
                CheckChannelCountMode(runtime, node, mode, prefix);
                core::SRWLockGuard guard(node->node->graph->lock);
                node->node->channelCountMode = mode;
            }

            void ApplyChannelInterpretation(javascript::Runtime* runtime, AudioNodeObject* node,
                                            const javascript::Value& value, core::StringView prefix,
                                            bool lenient = false)
            {
                const int32_t index =
                    EnumIndex(runtime, value, InterpretationNames, 2, prefix, "ChannelInterpretation", lenient);
                if (index < 0)
                    return;
                const auto interpretation = uint8_t(index);
                core::SRWLockGuard guard(node->node->graph->lock);
                node->node->channelInterpretation = interpretation;
            }

            // The AudioNodeOptions members of a node dictionary (already checked to be an object or null).
            void ApplyAudioNodeOptions(javascript::Runtime* runtime, AudioNodeObject* node, javascript::Object* options,
                                       core::StringView prefix)
            {
                // The three members are read first and applied afterwards, so the getters of the
                // options object run in a fixed order that a failing count does not cut short. The
                // count goes first when applied, and each error names the constructor or method
                // through prefix.
                const javascript::Value count = Member(options, "channelCount");
                const javascript::Value mode = Member(options, "channelCountMode");
                const javascript::Value interpretation = Member(options, "channelInterpretation");
                if (!count.IsUndefined())
                    ApplyChannelCount(runtime, node, count, prefix);
                if (!mode.IsUndefined())
                    ApplyChannelCountMode(runtime, node, mode, prefix);
                if (!interpretation.IsUndefined())
                    ApplyChannelInterpretation(runtime, node, interpretation, prefix);
            }

            void SetParamFromOption(javascript::Runtime* runtime, AudioNodeObject* node, uint32_t index,
                                    const javascript::Value& value, core::StringView prefix)
            {
                if (value.IsUndefined())
                    return;
                // An absent member leaves the engine's default in place. The index must be valid
                // for the node's kind; it is not checked here. SetValue is called without holding
                // the graph's lock, unlike the writes to plain node fields nearby.
                const float f = ToFiniteFloat(runtime, value, prefix);
                static_cast<AudioParamObject*>(node->parameters[index].AsCell())->param->SetValue(f);
            }

            void SetSourceBuffer(javascript::Runtime* runtime, AudioNodeObject* node, const javascript::Value& value,
                                 core::StringView prefix)
            {
                // Null and undefined both clear the buffer, and this is allowed at whatever time,
                // even after start. Since bufferSet is left alone, clearing doesn't open the way
                // for a second buffer.
                if (value.IsNullish())
                {
                    node->buffer = javascript::Value::Null();
                    core::SRWLockGuard guard(node->node->graph->lock);
                    SourceNode(node).buffer = nullptr;
                    return;
                }
                auto* buffer = ObjectWithTag<AudioBufferObject>(value, &AudioBufferTag);
                if (buffer == nullptr)
                    ThrowNotOfType(runtime, prefix, "AudioBuffer");
                if (node->bufferSet)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: Cannot set buffer to non-null after it has been "
                                                           "already been set to a non-null buffer",
                                                           prefix)
                                          .View());
                node->bufferSet = true;
                node->buffer = value;
                // Takes the samples as they are now. Script may go on writing to its channel
                // arrays after this; SourceStartMethod acquires the contents again, so changes
                // made up to start are heard.
                core::RCPtr<wa::AudioBufferData> data = AcquireContents(buffer);
                // The lock covers just the pointer swap. Folding the channel arrays copies whole
                // channels and may allocate, so it is finished before the audio side has to wait.
                core::SRWLockGuard guard(node->node->graph->lock);
                SourceNode(node).buffer = data;
            }

            javascript::Value MakeNode(javascript::Runtime* runtime, javascript::Object* prototype,
                                       AudioContextObject* context, uint8_t kind, const javascript::Value& optionsValue,
                                       core::StringView prefix)
            {
                // Indexed by kind, so MakeNode takes the kinds up to CompressorKind. The name is
                // used when the options value is neither an object nor nullish. The check comes
                // before the engine node is made, so a bad options value leaves nothing in the
                // graph.
                static const char* const DictionaryNames[5] = {"AudioNodeOptions", "GainOptions",
                                                               "AudioBufferSourceOptions", "StereoPannerOptions",
                                                               "DynamicsCompressorOptions"};
                javascript::Object* options = DictionaryArgument(runtime, optionsValue, prefix, DictionaryNames[kind]);
                wa::AudioGraph* graph = context->graph.Get();
                core::RCPtr<wa::AudioNode> node;
                switch (kind)
                {
                case GainKind: node = core::MakeRCPtr<wa::GainNode>(graph); break;
                case BufferSourceKind: node = core::MakeRCPtr<wa::AudioBufferSourceNode>(graph); break;
                case StereoPannerKind: node = core::MakeRCPtr<wa::StereoPannerNode>(graph); break;
                default: node = core::MakeRCPtr<wa::DynamicsCompressorNode>(graph); break;
                }
                AudioNodeObject* wrapper = NewAudioNodeObject(runtime, prototype, context, node, kind);
                // Keeps the wrapper referenced while the options are applied. Reading them can run
                // script and trigger a collection, and nothing else refers to the new wrapper yet.
                // If an option throws, the wrapper is dropped and the node is left to the later
                // collection.
                const javascript::Value result = javascript::Value::FromCell(wrapper);
                ApplyAudioNodeOptions(runtime, wrapper, options, prefix);
                switch (kind)
                {
                case GainKind: SetParamFromOption(runtime, wrapper, 0, Member(options, "gain"), prefix); break;
                case StereoPannerKind: SetParamFromOption(runtime, wrapper, 0, Member(options, "pan"), prefix); break;
                case CompressorKind:
                    // Dictionary members are read in alphabetical order, as Web IDL requires and
                    // script getters can observe, after those of the base dictionary. The index is
                    // the engine's order, so the two run differently: attack is read first but is
                    // parameter 3.
                    SetParamFromOption(runtime, wrapper, 3, Member(options, "attack"), prefix);
                    SetParamFromOption(runtime, wrapper, 1, Member(options, "knee"), prefix);
                    SetParamFromOption(runtime, wrapper, 2, Member(options, "ratio"), prefix);
                    SetParamFromOption(runtime, wrapper, 4, Member(options, "release"), prefix);
                    SetParamFromOption(runtime, wrapper, 0, Member(options, "threshold"), prefix);
                    break;
                default:
                {
                    // Again alphabetical: buffer, detune, loop, loopEnd, loopStart, playbackRate.
                    // Keep this order when a member is added. An explicit buffer: null passes the
                    // test and goes to SetSourceBuffer, which accepts it.
                    const javascript::Value buffer = Member(options, "buffer");
                    if (!buffer.IsUndefined())
                        SetSourceBuffer(runtime, wrapper, buffer, prefix);
                    SetParamFromOption(runtime, wrapper, 1, Member(options, "detune"), prefix);
                    const javascript::Value loop = Member(options, "loop");
                    if (!loop.IsUndefined())
                    {
                        wrapper->loop = javascript::ToBoolean(loop);
                        // The lock is taken for the single write and released before the next
                        // member is read, since that read may run script. The same pattern repeats
                        // for loopEnd and loopStart.
                        core::SRWLockGuard guard(graph->lock);
                        SourceNode(wrapper).loop = wrapper->loop;
                    }
                    const javascript::Value loopEnd = Member(options, "loopEnd");
                    if (!loopEnd.IsUndefined())
                    {
                        wrapper->loopEnd = ToFiniteDouble(runtime, loopEnd, prefix);
                        core::SRWLockGuard guard(graph->lock);
                        SourceNode(wrapper).loopEnd = wrapper->loopEnd;
                    }
                    const javascript::Value loopStart = Member(options, "loopStart");
                    if (!loopStart.IsUndefined())
                    {
                        wrapper->loopStart = ToFiniteDouble(runtime, loopStart, prefix);
                        core::SRWLockGuard guard(graph->lock);
                        SourceNode(wrapper).loopStart = wrapper->loopStart;
                    }
                    SetParamFromOption(runtime, wrapper, 0, Member(options, "playbackRate"), prefix);
                    break;
                }
                }
                return result;
            }

            uint32_t NodeInterfaceOf(uint8_t kind) noexcept
            {
                // Covers the four kinds that MakeNode builds; anything else would fall to the
                // compressor's interface. Media element sources and script processors pass their
                // interface themselves.
                switch (kind)
                {
                case GainKind: return GainNodeInterface;
                case BufferSourceKind: return AudioBufferSourceNodeInterface;
                case StereoPannerKind: return StereoPannerNodeInterface;
                default: return DynamicsCompressorNodeInterface;
                }
            }

            // The create* methods carry the node kind as their data word.
            void CreateNodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                AudioContextObject* audioContext = ContextReceiver(*context);
                // One native function serves four methods; Word(GainKind) at installation comes
                // back here as 1 and selects "createGain" for error texts. The empty first name
                // fills the place of DestinationKind, for which no create method is installed.
                const auto kind = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(context->data));
                static const char* const MethodNames[5] = {"", "createGain", "createBufferSource", "createStereoPanner",
                                                           "createDynamicsCompressor"};
                const core::String prefix =
                    core::FormatToString("Failed to execute '{0}' on 'BaseAudioContext'", MethodNames[kind]);
                *out = MakeNode(context->runtime, RealmPrototype(context->runtime, NodeInterfaceOf(kind)), audioContext,
                                kind, javascript::Value(), prefix.View());
            }

            // The node constructors: (context, options).
            void ConstructNodeOfKind(javascript::Value* out, javascript::CallContext* context, uint8_t kind,
                                     core::StringView name)
            {
                javascript::Runtime* runtime = context->runtime;
                // First the new operator, then the argument count, then the type of the context.
                // AsContext accepts offline and realtime contexts alike, so these nodes can be
                // made for both, unlike the media element source.
                RequireNew(*context, name);
                CheckArgumentCount(*context, 1, name, name);
                const core::String prefix = core::FormatToString("Failed to construct '{0}'", name);
                AudioContextObject* audioContext = AsContext(*context->Argument(0));
                if (audioContext == nullptr)
                    runtime->ThrowTypeError(core::FormatToString("{0}: parameter 1 is not of type 'BaseAudioContext'.",
                                                                 prefix.View())
                                                .View());
                *out = MakeNode(runtime, PrototypeFor(*context, NodeInterfaceOf(kind)), audioContext, kind,
                                *context->Argument(1), prefix.View());
            }

            // ---- BaseAudioContext members

            void DestinationGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = ContextReceiver(*context)->destination;
            }

            void SampleRateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(ContextReceiver(*context)->graph->sampleRate);
            }

            void CurrentTimeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(ContextReceiver(*context)->graph->CurrentTime());
            }

            void StateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, StateNames[ContextReceiver(*context)->state]);
            }

            // Handler attributes carry the handler name as their data word; receiverCheck picks the class.
            template <typename Receiver>
            void HandlerGetter(javascript::Value* out, javascript::CallContext* context, Receiver receiver)
            {
                // The receiver function throws for a foreign object, so the engine is not asked
                // for a handler of something that has none. It is passed as a value, which lets
                // the same template serve contexts, offline contexts, sources and processors.
                javascript::Object* target = receiver(*context);
                *out = EngineOfRuntime(context->runtime).GetEventHandler(target, static_cast<const char*>(context->data));
            }

            template <typename Receiver>
            void HandlerSetter(javascript::Value* out, javascript::CallContext* context, Receiver receiver)
            {
                // The receiver is checked before the handler is stored. Whether the assigned value
                // is usable as a handler is left to SetEventHandler; a call without an argument
                // passes on undefined.
                javascript::Object* target = receiver(*context);
                EngineOfRuntime(context->runtime)
                    .SetEventHandler(target, static_cast<const char*>(context->data), *context->Argument(0));
                *out = javascript::Value();
            }

            void ContextHandlerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                HandlerGetter(out, context, ContextReceiver);
            }
            void ContextHandlerSetter(javascript::Value* out, javascript::CallContext* context)
            {
                HandlerSetter(out, context, ContextReceiver);
            }
            void OfflineHandlerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                HandlerGetter(out, context, OfflineContextReceiver);
            }
            void OfflineHandlerSetter(javascript::Value* out, javascript::CallContext* context)
            {
                HandlerSetter(out, context, OfflineContextReceiver);
            }
            void SourceHandlerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                HandlerGetter(out, context, SourceReceiver);
            }
            void SourceHandlerSetter(javascript::Value* out, javascript::CallContext* context)
            {
                HandlerSetter(out, context, SourceReceiver);
            }

            void CreateBufferMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                // Called for its check alone: the buffer belongs to no context, so the receiver
                // isn't used further. The buffer's rate may differ from the context's, and a
                // closed context can still create buffers.
                ContextReceiver(*context);
                CheckArgumentCount(*context, 3, "createBuffer", "BaseAudioContext");
                const core::StringView prefix = "Failed to execute 'createBuffer' on 'BaseAudioContext'";
                // Arguments are converted from left to right and checked together afterwards.
                // createBuffer(2, 22050, 44100) gives two channels of 22050 frames, half a second;
                // createBuffer(0, 22050, 44100) reaches CheckBufferShape and raises
                // NotSupportedError.
                const uint32_t channels = ToUnsigned(runtime, context->arguments[0]);
                const uint32_t length = ToUnsigned(runtime, context->arguments[1]);
                const float rate = ToFiniteFloat(runtime, context->arguments[2], prefix);
                CheckBufferShape(runtime, channels, length, rate, prefix);
                auto data = core::MakeRCPtr<wa::AudioBufferData>();
                data->Allocate(channels, length, rate);
                *out = javascript::Value::FromCell(
                    NewAudioBufferObject(runtime, RealmPrototype(runtime, AudioBufferInterface), data));
            }

            // ---- context tasks

            // Adds the context to its window's active contexts (once) or takes it out, keeping the
            // others' order; nothing without a window.
            void SetContextActive(javascript::Runtime* runtime, AudioContextObject* context, bool active)
            {
                // The list is both the set of contexts that WebAudioTurn visits and what keeps
                // them alive. A context taken off it gets no further "ended", "audioprocess" or
                // decoding results, so it may be removed only when nothing of the kind is due.
                ScriptWindow* window = EngineOfRuntime(runtime).WindowOfObject(context);
                if (window == nullptr)
                    return;
                core::Array<javascript::CellRef>& list = window->audioContexts;
                for (uint64_t i = 0; i < list.Count(); ++i)
                    if (list[i].Get() == context)
                    {
                        if (!active)
                        {
                            // The reference is held until after RemoveAt, so that a release which
                            // destroys the context finds the list already in order. The loop stops
                            // here, as a context is listed at most once.
                            javascript::CellRef doomed(static_cast<javascript::CellRef&&>(list[i]));
                            list.RemoveAt(i);
                        }
                        return;
                    }
                if (active)
                    list.PushBack(javascript::CellRef(context));
            }

            // An offline context is active while it renders or decodes.
            void UpdateOfflineActivity(javascript::Runtime* runtime, AudioContextObject* context)
            {
                // Recomputed from the state rather than tracked, so it can be called after each
                // change: when rendering starts or ends and when a decoding is added or settled. A
                // render that finishes during a decoding keeps the context listed until that
                // decoding is settled as well. Realtime contexts are left alone; they join on
                // construction and leave on close.
                if (context->offline)
                    SetContextActive(runtime, context,
                                     (context->renderingStarted && context->state != 2) ||
                                         !context->pendingDecodings.IsEmpty());
            }

            // Queues body(context) as a task of the context's window, holding the context; without a
            // window nothing is queued and the body (with whatever promises it holds) is dropped.
            template <typename Body>
            void QueueContextTask(javascript::Runtime* runtime, AudioContextObject* context, Body&& body)
            {
                // The window is the one the context belongs to, not the current one. Holding the
                // context in the task matters after close or at the end of a render, when its
                // window no longer lists it. The lambda is mutable because bodies may move their
                // captures on.
                ScriptEngine& engine = EngineOfRuntime(runtime);
                ScriptWindow* window = engine.WindowOfObject(context);
                if (window == nullptr)
                    return;
                engine.QueueTask(window, [held = javascript::CellRef(context), body = static_cast<Body&&>(body)]() mutable {
                    body(held.As<AudioContextObject>());
                });
            }

            // Fires a plain event at the target when the context's window is still live.
            void FireContextEvent(javascript::Runtime* runtime, AudioContextObject* context, javascript::Object* target,
                                  core::StringView type)
            {
                // Tested when the task runs, not when it was queued: a page may navigate away in
                // between, and its handlers must not run then. The target can be the context
                // itself or one of its nodes.
                if (ScriptWindow* window = LiveWindowOf(runtime, context))
                    FireSimpleEvent(runtime, *window, target, type);
            }

            // "ended" for every started source whose engine node finished, in the started order.
            void QueueEnded(javascript::Runtime* runtime, AudioContextObject* context)
            {
                // The index moves on only when nothing is removed; after RemoveAt(i) the next
                // source sits at i. With sources A, B, C and only A finished, A is removed at 0
                // and B is then looked at with i still 0.
                for (uint64_t i = 0; i < context->startedSources.Count();)
                {
                    AudioNodeObject* source = AsNode(context->startedSources[i]);
                    bool pending;
                    {
                        // Reading and clearing the flag is one step under the lock, so a finish
                        // reported by the audio side is taken exactly once and "ended" fires once.
                        // The lock ends before the task is queued.
                        core::SRWLockGuard guard(context->graph->lock);
                        auto& node = SourceNode(source);
                        pending = node.endedEventPending;
                        node.endedEventPending = false;
                    }
                    if (!pending)
                    {
                        ++i;
                        continue;
                    }
                    // Taken before the list lets go of the source, whose entry may be the last
                    // reference if script dropped the node. The task's reference then keeps the
                    // wrapper alive until its handler has run.
                    javascript::CellRef held(source);
                    context->startedSources.RemoveAt(i);
                    QueueContextTask(runtime, context,
                                     [runtime, held = static_cast<javascript::CellRef&&>(held)](AudioContextObject* owner) {
                                         FireContextEvent(runtime, owner, held.As<javascript::Object>(), "ended");
                                     });
                }
            }

            // ---- script processors

            wa::ScriptProcessorNode& ProcessorNode(AudioNodeObject* object) noexcept
            {
                return static_cast<wa::ScriptProcessorNode&>(*object->node);
            }

            // One "audioprocess" event for block sequence of the processor; the output the script
            // wrote goes back into the block's ring slot unless rendering has reused it meanwhile.
            void DispatchAudioProcess(javascript::Runtime* runtime, AudioContextObject* context, AudioNodeObject* processor,
                                      uint64_t sequence, core::RCPtr<wa::AudioBufferData> input, double playbackTime)
            {
                // Blocks may wait in the task queue while the context is closed or its page goes
                // away, so this is tested again here. In that case the block is dropped and its
                // output slot is not written.
                ScriptWindow* window = LiveWindowOf(runtime, context);
                if (window == nullptr || context->state == 2 || window->realm.Get() == nullptr)
                    return;
                // The buffers and the event are made as if by script of the context's window,
                // since a task may begin with another realm current. The scope ends with the
                // function and so also covers the event's handlers.
                javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
                wa::ScriptProcessorNode& node = ProcessorNode(processor);
                javascript::Object* bufferPrototype = InterfacePrototype(*window, AudioBufferInterface);
                // A direction without channels gives null and not an empty buffer: a processor
                // made with (1024, 0, 2) has a null inputBuffer. In the same way output stays null
                // for 0 output channels, and the function ends after the dispatch.
                javascript::Value inputBuffer = javascript::Value::Null();
                if (input)
                    inputBuffer = javascript::Value::FromCell(NewAudioBufferObject(runtime, bufferPrototype, input));
                javascript::Value outputBuffer = javascript::Value::Null();
                AudioBufferObject* output = nullptr;
                if (node.numberOfOutputChannels > 0)
                {
                    auto data = core::MakeRCPtr<wa::AudioBufferData>();
                    data->Allocate(node.numberOfOutputChannels, node.bufferSize, context->graph->sampleRate);
                    output = NewAudioBufferObject(runtime, bufferPrototype, data);
                    outputBuffer = javascript::Value::FromCell(output);
                }
                ScriptEngine& engine = EngineOfRuntime(runtime);
                javascript::Value event =
                    engine.MakeEventObject(*window, AudioProcessingEventKind, "audioprocess", false, false);
                // The event's generic slots carry the three AudioProcessingEvent members.
                EventRecord& record = static_cast<EventObject*>(event.AsCell())->record;
                record.payload = inputBuffer;
                record.reason = outputBuffer;
                record.detail = playbackTime;
                // Handlers run to the end inside this call, so the output buffer holds what script
                // wrote when it returns. Script may also have changed or detached the channel
                // arrays, and may have closed the context.
                engine.DispatchEvent(processor, static_cast<javascript::Object*>(event.AsCell()));
                if (output == nullptr)
                    return;
                // Folds the arrays from getChannelData into one block, which is how writes through
                // them reach the engine. It is done before the lock, as it can allocate and copy.
                core::RCPtr<wa::AudioBufferData> written = AcquireContents(output);
                core::SRWLockGuard guard(context->graph->lock);
                // Blocks count from 1 and share three slots, so block 4 uses slot (4 - 1) % 3 = 0
                // and so does block 7. Once 6 blocks are completed the engine is working on block
                // 7, and 6 >= 4 + 2 drops the late output instead of overwriting the newer one.
                if (sequence == 0 || node.completedBuffers >= sequence + 2)
                    return;
                wa::ScriptProcessorNode::Slot& slot = node.slots[(sequence - 1) % 3];
                const uint64_t frames = written->length < node.bufferSize ? written->length : node.bufferSize;
                for (uint32_t c = 0; c < node.numberOfOutputChannels; ++c)
                {
                    // The slot keeps its channels one after another, bufferSize floats each, like
                    // AudioBufferData. Clearing first means that a channel or a tail the written
                    // block doesn't cover is silent and doesn't repeat the slot's earlier
                    // contents.
                    float* to = slot.output.Data() + uint64_t(c) * node.bufferSize;
                    std::memset(to, 0, sizeof(float) * node.bufferSize);
                    if (c < written->numberOfChannels)
                        std::memcpy(to, written->samples.Data() + uint64_t(c) * written->length, sizeof(float) * frames);
                }
            }

            // One "audioprocess" task per block the processors have ready.
            void QueueAudioProcess(javascript::Runtime* runtime, AudioContextObject* context)
            {
                for (uint64_t i = 0; i < context->scriptProcessors.Count(); ++i)
                {
                    // Entries of scriptProcessors are pushed by createScriptProcessor alone, so
                    // AsNode gives a processor here and the cast in ProcessorNode holds.
                    AudioNodeObject* processor = AsNode(context->scriptProcessors[i]);
                    uint64_t sequence = 0;
                    core::RCPtr<wa::AudioBufferData> input;
                    double playbackTime = 0;
                    // A turn that came late may find several blocks ready, and each gets its own
                    // task, in the order TakeReadySlot gives them out. The values it fills are
                    // captured by the task, so the slot is free for the engine again while the
                    // task waits.
                    while (ProcessorNode(processor).TakeReadySlot(sequence, input, playbackTime))
                    {
                        QueueContextTask(runtime, context,
                                         [runtime, held = javascript::CellRef(processor), sequence,
                                          input = static_cast<core::RCPtr<wa::AudioBufferData>&&>(input),
                                          playbackTime](AudioContextObject* owner) mutable {
                                             DispatchAudioProcess(runtime, owner, held.As<AudioNodeObject>(), sequence,
                                                                  static_cast<core::RCPtr<wa::AudioBufferData>&&>(input),
                                                                  playbackTime);
                                         });
                        // The capture moved the reference away; assigning an empty one makes the
                        // state definite before the next call fills it. A processor without input
                        // then passes on an empty reference and not one left from the block
                        // before.
                        input = core::RCPtr<wa::AudioBufferData>();
                    }
                }
            }

            void CreateScriptProcessorMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = ContextReceiver(*context);
                const core::StringView prefix = "Failed to execute 'createScriptProcessor' on 'BaseAudioContext'";
                // Used for an argument that is absent or undefined: buffer size 0 and two channels
                // each way. An explicit 0 is kept, so createScriptProcessor(1024, 0) has no input
                // but two outputs.
                const uint32_t defaults[3] = {0, 2, 2};
                uint32_t values[3];
                for (uint64_t i = 0; i < 3; ++i)
                    values[i] = i < context->count && !context->arguments[i].IsUndefined()
                                    ? ToUnsigned(runtime, context->arguments[i])
                                    : defaults[i];
                // 0 leaves the choice to this code, which takes 1024. Otherwise a power of two has
                // a single bit set, so size & (size - 1) is 0: 512 & 511 is 0, while 3000 & 2999
                // is not and raises IndexSizeError, as do 128 and 32768 by the range.
                uint32_t size = values[0];
                if (size == 0)
                    size = 1024;
                else if (size < 256 || size > 16384 || (size & (size - 1)) != 0)
                    ThrowDOMException(runtime, "IndexSizeError",
                                      core::FormatToString("{0}: buffer size ({1}) must be 0 or a power of two between "
                                                           "256 and 16384.",
                                                           prefix, size)
                                          .View());
                if (values[1] == 0 && values[2] == 0)
                    ThrowDOMException(runtime, "IndexSizeError",
                                      core::FormatToString("{0}: number of input channels and output channels cannot "
                                                           "both be zero.",
                                                           prefix)
                                          .View());
                for (uint32_t i = 1; i < 3; ++i)
                    if (values[i] > 32)
                        ThrowDOMException(runtime, "IndexSizeError",
                                          core::FormatToString("{0}: number of {1} channels ({2}) exceeds maximum (32).",
                                                               prefix, i == 1 ? "input" : "output", values[i])
                                              .View());
                auto node = core::MakeRCPtr<wa::ScriptProcessorNode>(audioContext->graph.Get(), size, values[1], values[2]);
                AudioNodeObject* wrapper =
                    NewAudioNodeObject(runtime, RealmPrototype(runtime, ScriptProcessorNodeInterface), audioContext,
                                       static_cast<core::RCPtr<wa::AudioNode>&&>(node), ScriptProcessorKind);
                *out = javascript::Value::FromCell(wrapper);
                // The list keeps the processor alive, so it goes on firing "audioprocess" even if
                // script keeps just the handler. A closed graph renders nothing more, so a
                // processor made after close is returned but not listed.
                if (audioContext->state != 2)
                    audioContext->scriptProcessors.PushBack(*out);
            }


            // ---- decodeAudioData

            void CallCallback(javascript::Runtime* runtime, const javascript::Value& callback, javascript::Realm* realm,
                              const javascript::Value& argument, ScriptWindow* window)
            {
                // Callers can pass an absent callback, undefined or null, without testing it
                // themselves. An exception from the callback does not travel on to the caller: it
                // is reported to the window when there is one and otherwise dropped, so the
                // promise settled before is not affected.
                if (!callback.IsObject() || !static_cast<javascript::Object*>(callback.AsCell())->IsCallable())
                    return;
                javascript::Completion completion;
                runtime->CallInRealm(completion, callback, realm, javascript::Value(), &argument, 1);
                if (completion.threw && window != nullptr)
                    EngineOfRuntime(runtime).ReportException(completion.value, window);
            }

            // The promise-returning members: a script exception from their checks becomes a
            // rejected promise.
            template <void (*Checked)(javascript::Value*, javascript::CallContext*)>
            void PromiseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                try
                {
                    // Covers the receiver check too, so context.resume.call({}) returns a rejected
                    // promise and doesn't throw. What Checked stored in out before throwing is
                    // overwritten. C++ exceptions of other types, such as running out of memory,
                    // are not caught here.
                    Checked(out, context);
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    *out = RejectedPromise(context->runtime, thrown.GetValue());
                }
            }

            void DecodeAudioDataChecked(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = ContextReceiver(*context);
                CheckArgumentCount(*context, 1, "decodeAudioData", "BaseAudioContext");
                const core::StringView prefix = "Failed to execute 'decodeAudioData' on 'BaseAudioContext'";
                const javascript::Value& data = context->arguments[0];
                javascript::ArrayBufferObject* buffer = nullptr;
                // A SharedArrayBuffer is refused along with other values: its bytes could change
                // while the decoder reads them on another thread, and it can't be taken away from
                // its owner.
                if (data.IsObject() && data.AsCell()->GetCellKind() == javascript::CellKind::Object &&
                    static_cast<javascript::Object*>(data.AsCell())->Kind() == javascript::ObjectKind::ArrayBuffer)
                    buffer = static_cast<javascript::ArrayBufferObject*>(data.AsCell());
                if (buffer == nullptr || buffer->IsShared())
                    runtime->ThrowTypeError(
                        core::FormatToString("{0}: parameter 1 is not of type 'ArrayBuffer'.", prefix).View());
                const javascript::Value success = *context->Argument(1);
                const javascript::Value failure = *context->Argument(2);
                // Null and undefined both mean no callback. Testing both callbacks now turns a
                // wrong type into a rejected promise at once, and it happens before the bytes are
                // taken, so the caller's buffer stays usable.
                for (const javascript::Value* callback : {&success, &failure})
                    if (!callback->IsUndefined() && !callback->IsNull() &&
                        !(callback->IsObject() && static_cast<javascript::Object*>(callback->AsCell())->IsCallable()))
                        runtime->ThrowTypeError(
                            core::FormatToString("{0}: The callback provided is not a function.", prefix).View());
                CurrentWindowOrThrow(*context);
                ScriptWindow* window = LiveWindowOf(runtime, audioContext);
                if (window == nullptr || window->page == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The document is not fully active.", prefix).View());
                javascript::Realm* realm = runtime->CurrentRealm();
                // Here the promise is rejected right away but the error callback runs from a task,
                // so it isn't called before decodeAudioData has returned. Nothing is added to
                // pendingDecodings, as there are no bytes to decode.
                if (buffer->IsDetached())
                {
                    const javascript::Value error = NewDOMException(
                        runtime, "DataCloneError", core::FormatToString("{0}: Cannot decode detached ArrayBuffer", prefix).View());
                    *out = RejectedPromise(runtime, error);
                    if (failure.IsObject())
                        EngineOfRuntime(runtime).QueueTask(
                            window, [runtime, failure, error, realmRef = javascript::CellRef(realm)]() {
                                CallCallback(runtime, failure, realmRef.As<javascript::Realm>(), error, nullptr);
                            });
                    return;
                }
                // The bytes leave the script's buffer, so script can't change them during the
                // decoding and no copy of a large file is needed. This comes after the last check
                // that can refuse the call, since afterwards the caller can't use the buffer
                // again.
                core::Array<uint8_t> bytes = javascript::ArrayBufferObject::TakeData(buffer);
                const float rate = audioContext->graph->sampleRate;
                // The task captures the bytes and the rate by value and touches no script object,
                // because it runs apart from the script thread. The rate is the context's, so the
                // result is made for this context whatever rate the file has.
                auto task = window->page->DecodeScheduler().EnqueueTask(
                    [bytes = static_cast<core::Array<uint8_t>&&>(bytes), rate](core::AsyncYielder&) {
                        return wa::DecodeAudioFile(bytes.Data(), bytes.Count(), rate);
                    },
                    524288);
                AudioContextObject::PendingDecoding pending{task, runtime->NewPromise(), success, failure,
                                                            javascript::CellRef(realm)};
                *out = javascript::Value::FromCell(pending.promise.Get());
                audioContext->pendingDecodings.PushBack(static_cast<AudioContextObject::PendingDecoding&&>(pending));
                // An offline context that isn't rendering is not listed in its window, and
                // WebAudioTurn would then not poll this decoding. This call lists it until the
                // result is settled.
                UpdateOfflineActivity(runtime, audioContext);
            }

            // Finished decodings leave the list in call order, each settled in a task of its own.
            void SettleDecodings(javascript::Runtime* runtime, AudioContextObject* context)
            {
                // Looked up once for the whole pass. Without a live window the finished entries
                // are still removed, but their promises stay unsettled, as there is no task queue
                // to settle them from.
                ScriptWindow* window = LiveWindowOf(runtime, context);
                for (uint64_t i = 0; i < context->pendingDecodings.Count();)
                {
                    // An unfinished decoding is stepped over and doesn't hold up those behind it.
                    // If the second of three calls finishes first, it is settled first; the call
                    // order holds among those found finished in one pass.
                    if (!context->pendingDecodings[i].task.IsFinished())
                    {
                        ++i;
                        continue;
                    }
                    // Moved out before RemoveAt, so the entry's promise, callbacks and realm live
                    // on in the task. An empty result stands for a decoding that gave no value or
                    // a null one, and both lead to EncodingError.
                    AudioContextObject::PendingDecoding pending(
                        static_cast<AudioContextObject::PendingDecoding&&>(context->pendingDecodings[i]));
                    context->pendingDecodings.RemoveAt(i);
                    core::RCPtr<wa::AudioBufferData> result;
                    if (pending.task.Result().HasValue())
                        result = pending.task.Result().Value();
                    if (window == nullptr)
                        continue;
                    EngineOfRuntime(runtime).QueueTask(
                        window, [runtime, pending = static_cast<AudioContextObject::PendingDecoding&&>(pending),
                                 result = static_cast<core::RCPtr<wa::AudioBufferData>&&>(result)]() {
                            ScriptWindow* current = CurrentWindowOf(runtime);
                            auto* promise = pending.promise.As<javascript::PromiseObject>();
                            auto* realm = pending.realm.As<javascript::Realm>();
                            if (result)
                            {
                                const javascript::Value made = javascript::Value::FromCell(NewAudioBufferObject(
                                    runtime, RealmPrototype(runtime, AudioBufferInterface), result));
                                // The promise is settled before the callback is called, and both
                                // receive the same AudioBuffer object. An exception in the
                                // callback therefore can't change the outcome of the promise.
                                runtime->ResolvePromise(promise, made);
                                CallCallback(runtime, pending.success, realm, made, current);
                                return;
                            }
                            const javascript::Value error =
                                NewDOMException(runtime, "EncodingError", "Unable to decode audio data");
                            runtime->RejectPromise(promise, error);
                            CallCallback(runtime, pending.failure, realm, error, current);
                        });
                }
                // After the last decoding an offline context may leave its window's list here.
                // That changes window->audioContexts during a turn, which is why
                // UpdateAudioContexts walks a copy.
                UpdateOfflineActivity(runtime, context);
            }

            // ---- OfflineAudioContext

            void RenderOffline(javascript::Runtime* runtime, AudioContextObject* context)
            {
                // A queued slice can arrive after the context was closed together with its window,
                // and renders nothing then. Going on from a suspend passes this test because
                // resume sets the state to 1 before it queues the call.
                if (context->state != 1 || !context->renderTarget)
                    return;
                // The next stop is the earliest suspend or the end. It is worked out anew in each
                // task, so a suspend scheduled between two slices is honoured. A suspend at frame
                // 0 makes end 0, and the loop below is skipped before a single frame is rendered.
                uint64_t end = context->length;
                if (!context->suspends.IsEmpty() && context->suspends[0].frame < end)
                    end = context->suspends[0].frame;
                // Rendering goes on in slices of about 50 ms, each a task of its own, so that a long
                // render neither holds the page's event loop nor runs into the script deadline.
                const uint64_t started = core::Clock::Now();
                while (context->framesRendered < end)
                {
                    // At most 8192 frames at a time, a multiple of 128 like the suspend frames, so
                    // slices begin on block boundaries. With a suspend at 12800 the slices are
                    // 8192 and 4608. The clock is read after each slice, so a task may exceed its
                    // 50 ms by the time one slice takes.
                    const uint64_t slice = std::min<uint64_t>(end - context->framesRendered, 128 * 64);
                    context->graph->RenderOffline(*context->renderTarget, context->framesRendered, slice);
                    context->framesRendered += slice;
                    if (context->framesRendered < end && core::Clock::Now() - started > core::Clock::Frequency / 20)
                    {
                        // Sources that finished in this part are announced now, ahead of the task
                        // with the next part, so "ended" arrives during a long render and not just
                        // after it.
                        QueueEnded(runtime, context);
                        QueueContextTask(runtime, context,
                                         [runtime](AudioContextObject* target) { RenderOffline(runtime, target); });
                        return;
                    }
                }
                // Must come before EnterClosed below, which empties startedSources without events.
                // Sources that ended in the final slice would otherwise be lost.
                QueueEnded(runtime, context);
                ScriptWindow* window = LiveWindowOf(runtime, context);
                if (!context->suspends.IsEmpty() && context->suspends[0].frame <= context->framesRendered &&
                    context->framesRendered < context->length)
                {
                    // The entry is removed before the promise is resolved and the event fires,
                    // because handlers may schedule another suspend and change the array. State 0
                    // is set first too, so a handler that calls resume sees a suspended context
                    // and starts the next part.
                    javascript::CellRef promise(static_cast<javascript::CellRef&&>(context->suspends[0].promise));
                    context->suspends.RemoveAt(0);
                    context->state = 0;
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value());
                    if (window != nullptr)
                        FireSimpleEvent(runtime, *window, context, "statechange");
                    return;
                }
                // A render can end after its window has gone; the buffer is then made with the
                // current window's prototype and the promise is still resolved, but no events are
                // fired.
                javascript::Object* prototype =
                    window != nullptr ? InterfacePrototype(*window, AudioBufferInterface) : RealmPrototype(runtime, AudioBufferInterface);
                AudioBufferObject* rendered = NewAudioBufferObject(runtime, prototype, context->renderTarget);
                // Marks the rendered block as possibly in use elsewhere, so the first
                // copyToChannel to a channel without an array works on a private copy and leaves
                // the block itself untouched.
                rendered->shared = true;
                const javascript::Value renderedValue = javascript::Value::FromCell(rendered);
                context->renderTarget = nullptr;
                // Taken out of the context so that the local owns the promise through the closing
                // steps. The state is closed before the promise is resolved and the events fire,
                // so script that reacts to them reads state "closed".
                javascript::CellRef promise(static_cast<javascript::CellRef&&>(context->renderingPromise));
                context->EnterClosed();
                UpdateOfflineActivity(runtime, context);
                runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), renderedValue);
                if (window == nullptr)
                    return;
                ScriptEngine& engine = EngineOfRuntime(runtime);
                javascript::Value event = engine.MakeEventObject(*window, CompletionEventKind, "complete", false, false);
                // The event's generic slot carries renderedBuffer.
                static_cast<EventObject*>(event.AsCell())->record.payload = renderedValue;
                // "complete" goes before "statechange". Both are dispatched directly, as this
                // already runs in a task of the context's window.
                engine.DispatchEvent(context, static_cast<javascript::Object*>(event.AsCell()));
                FireSimpleEvent(runtime, *window, context, "statechange");
            }

            void ConstructOfflineContext(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                RequireNew(*context, "OfflineAudioContext");
                CheckArgumentCount(*context, 1, "OfflineAudioContext", "OfflineAudioContext");
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                const core::StringView prefix = "Failed to construct 'OfflineAudioContext'";
                if (!EngineOfRuntime(runtime).IsLiveWindow(window))
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The document is not fully active.", prefix).View());
                uint32_t channels = 1;
                uint32_t length = 0;
                float rate = 0;
                const javascript::Value& first = context->arguments[0];
                // One object, null or undefined selects the options form; anything else needs the
                // three numbers. new OfflineAudioContext({length: 44100, sampleRate: 44100}) gives
                // one channel, null fails for the required length, and new OfflineAudioContext(2)
                // is stopped by the count check in the other branch.
                if (context->count == 1 && (first.IsUndefined() || first.IsNull() || first.IsObject()))
                {
                    javascript::Object* options = first.IsObject() ? static_cast<javascript::Object*>(first.AsCell()) : nullptr;
                    const javascript::Value lengthValue = Member(options, "length");
                    if (lengthValue.IsUndefined())
                        ThrowRequiredMember(runtime, prefix, "length", "OfflineAudioContextOptions");
                    length = ToUnsigned(runtime, lengthValue);
                    const javascript::Value channelsValue = Member(options, "numberOfChannels");
                    if (!channelsValue.IsUndefined())
                        channels = ToUnsigned(runtime, channelsValue);
                    const javascript::Value rateValue = Member(options, "sampleRate");
                    if (rateValue.IsUndefined())
                        ThrowRequiredMember(runtime, prefix, "sampleRate", "OfflineAudioContextOptions");
                    rate = ToFiniteFloat(runtime, rateValue, prefix);
                }
                else
                {
                    CheckArgumentCount(*context, 3, "OfflineAudioContext", "OfflineAudioContext");
                    channels = ToUnsigned(runtime, context->arguments[0]);
                    length = ToUnsigned(runtime, context->arguments[1]);
                    rate = ToFiniteFloat(runtime, context->arguments[2], prefix);
                }
                // Both forms meet here, so they share limits and error texts. It runs before the
                // graph is made, and ensures that startRendering later allocates for a channel
                // count from 1 to 32 and a length above 0.
                CheckBufferShape(runtime, channels, length, rate, prefix);
                javascript::Object* prototype = PrototypeFor(*context, OfflineAudioContextInterface);
                auto graph = core::MakeRCPtr<wa::AudioGraph>(rate, channels);
                auto* audioContext = runtime->GetHeap().NewCell<AudioContextObject>(runtime, prototype, graph, true);
                *out = javascript::Value::FromCell(audioContext);
                audioContext->length = length;
                audioContext->numberOfChannels = channels;
                // The graph has already made its destination node; this gives it a wrapper. The
                // prototype comes from the window checked above, even if PrototypeFor picked one
                // of a subclass for the context itself.
                audioContext->destination = javascript::Value::FromCell(
                    NewAudioNodeObject(runtime, InterfacePrototype(window, AudioDestinationNodeInterface), audioContext,
                                       core::RCPtr<wa::AudioNode>(graph->destination.Get()), DestinationKind));
            }

            void LengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(OfflineContextReceiver(*context)->length));
            }

            void StartRenderingChecked(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = OfflineContextReceiver(*context);
                const core::StringView prefix = "Failed to execute 'startRendering' on 'OfflineAudioContext'";
                ScriptWindow* window = LiveWindowOf(runtime, audioContext);
                if (window == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The document is not fully active.", prefix).View());
                if (audioContext->renderingStarted)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: Cannot call startRendering more than once.", prefix).View());
                // The whole target first, so that running out of memory leaves the context unstarted.
                auto target = core::MakeRCPtr<wa::AudioBufferData>();
                target->Allocate(audioContext->numberOfChannels, audioContext->length, audioContext->graph->sampleRate);
                // Set together with the promise and the target, after the last step that is
                // expected to fail. A refused call leaves the flag false, so script can try again,
                // for example after memory was freed.
                audioContext->renderingStarted = true;
                audioContext->renderingPromise = runtime->NewPromise();
                *out = javascript::Value::FromCell(audioContext->renderingPromise.Get());
                audioContext->renderTarget = target;
                audioContext->state = 1;
                {
                    core::SRWLockGuard guard(audioContext->graph->lock);
                    // The flag belongs to the audio side and is set under the lock. A closed graph
                    // must not be set running again, hence the test of closed.
                    audioContext->graph->running = !audioContext->graph->closed;
                }
                UpdateOfflineActivity(runtime, audioContext);
                // Rendering begins in a task, so the caller has its promise and can add handlers
                // and suspends before the first frame. "statechange" is fired ahead of the
                // rendering; script run by it can still schedule a suspend after frame 0.
                QueueContextTask(runtime, audioContext, [runtime](AudioContextObject* target) {
                    FireContextEvent(runtime, target, target, "statechange");
                    RenderOffline(runtime, target);
                });
            }

            void OfflineSuspendChecked(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = OfflineContextReceiver(*context);
                CheckArgumentCount(*context, 1, "suspend", "OfflineAudioContext");
                const core::StringView prefix = "Failed to execute 'suspend' on 'OfflineAudioContext'";
                const double time = ToFiniteDouble(runtime, context->arguments[0], prefix);
                if (LiveWindowOf(runtime, audioContext) == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The document is not fully active.", prefix).View());
                // Rounds the time down to a block of 128 frames; 0.0078125 is 1/128. At 44100 Hz,
                // 0.01 s is frame 441, 441 / 128 is 3.44, and so the suspend is set at frame 384.
                const double quanta = std::floor(static_cast<double>(audioContext->graph->sampleRate) * time * 0.0078125);
                // Compared as doubles before the cast to an integer below, which would be
                // undefined for a negative or too large value. A frame equal to the length is out
                // of range: with a length of 384 frames the example above is refused, and 256 is
                // the last frame possible.
                if (time < 0 || quanta * 128 >= static_cast<double>(audioContext->length))
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: suspend({1}) failed: suspend time out of range.", prefix,
                                                           NumberText(runtime, time).View())
                                          .View());
                const uint64_t frame = static_cast<uint64_t>(quanta) * 128;
                // Once rendering has started, the current frame is too late as well, so suspend(0)
                // must be called before startRendering. Before the start framesRendered is not
                // looked at, as nothing has been rendered.
                if (audioContext->renderingStarted && frame <= audioContext->framesRendered)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: suspend({1}) failed: cannot schedule a suspend at frame "
                                                           "{2} because it is earlier than the current frame.",
                                                           prefix, NumberText(runtime, time).View(), frame)
                                          .View());
                // Finds the first entry that isn't earlier, which is the place that keeps the list
                // sorted. RenderOffline looks at entry 0 alone and depends on this. Two times
                // within one block give the same frame, such as 0.009 and 0.01 at 44100 Hz, and
                // the second one is refused.
                uint64_t at = 0;
                while (at < audioContext->suspends.Count() && audioContext->suspends[at].frame < frame)
                    ++at;
                if (at < audioContext->suspends.Count() && audioContext->suspends[at].frame == frame)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: cannot schedule more than one suspend at frame {1}.",
                                                           prefix, frame)
                                          .View());
                javascript::CellRef promise = runtime->NewPromise();
                *out = javascript::Value::FromCell(promise.Get());
                audioContext->suspends.Insert(at, AudioContextObject::ScheduledSuspend{
                                                      frame, static_cast<javascript::CellRef&&>(promise)});
            }

            // ---- AudioContext

            AudioContextObject* RealtimeContextReceiver(const javascript::CallContext& context)
            {
                // Used where an offline context has no such member or one with other rules, such
                // as suspend without a time. close, the latencies and media element sources are
                // also limited to realtime contexts by it.
                AudioContextObject* object = AsContext(*context.thisValue);
                if (object == nullptr || object->offline)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return object;
            }

            // A realtime context may start with the engine's autoplay switch, or once the top page
            // has had a user activation.
            bool MayStart(javascript::Runtime* runtime, AudioContextObject* context)
            {
                ScriptEngine& engine = EngineOfRuntime(runtime);
                if (engine.audioWithoutActivation != 0)
                    return true;
                ScriptWindow* window = engine.WindowOfObject(context);
                // The activation is read from the top page, so a click in the main document also
                // permits sound in a frame. It is a sticky flag: the question is whether the user
                // has interacted at some time, not whether that was just now.
                return window != nullptr && window->page != nullptr && window->page->TopPage()->stickyActivation;
            }

            // The state becomes running at once; a task resolves the waiting resumes and announces
            // the change.
            void StartRunning(javascript::Runtime* runtime, AudioContextObject* context)
            {
                // The old state decides whether there is a change to announce. resume on a context
                // that already runs still resolves its promise in a task but fires no
                // "statechange".
                const uint8_t old = context->state;
                context->state = 1;
                {
                    core::SRWLockGuard guard(context->graph->lock);
                    context->graph->running = !context->graph->closed;
                }
                // Takes over all waiting promises, including those of earlier resume calls that
                // came before the user's first interaction. Clearing the list makes sure that a
                // later start doesn't resolve them again.
                core::Array<javascript::CellRef> resumes(static_cast<core::Array<javascript::CellRef>&&>(context->pendingResumes));
                context->pendingResumes.Clear();
                QueueContextTask(runtime, context,
                                 [runtime, resumes = static_cast<core::Array<javascript::CellRef>&&>(resumes),
                                  changed = old != 1](AudioContextObject* target) {
                                     for (const javascript::CellRef& promise : resumes)
                                         runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value());
                                     // Between the call and the task, script may have suspended or
                                     // closed the context. After resume() and suspend() in a row
                                     // this task finds state 0 and stays silent, and the task of
                                     // the suspend announces the state that holds.
                                     if (changed && target->state == 1)
                                         FireContextEvent(runtime, target, target, "statechange");
                                 });
            }

            [[noreturn]] void ThrowNotFullyActive(javascript::Runtime* runtime, core::StringView prefix)
            {
                ThrowDOMException(runtime, "InvalidStateError",
                                  core::FormatToString("{0}: The document is not fully active.", prefix).View());
            }

            // resume, for both kinds of context.
            void ContextResumeChecked(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = ContextReceiver(*context);
                const core::StringView prefix = audioContext->offline
                                                    ? "Failed to execute 'resume' on 'OfflineAudioContext'"
                                                    : "Failed to execute 'resume' on 'AudioContext'";
                // The checks throw, and PromiseMethod turns that into a rejection. They run before
                // a promise is made, so a refused call leaves nothing in pendingResumes.
                if (LiveWindowOf(runtime, audioContext) == nullptr)
                    ThrowNotFullyActive(runtime, prefix);
                if (audioContext->state == 2)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: Cannot resume a closed AudioContext.", prefix).View());
                if (!audioContext->offline)
                {
                    // The promise is put on the list first, so that StartRunning settles it
                    // together with the older ones. If the context may not start yet, it stays
                    // there: a later resume that is permitted resolves it, and close rejects it.
                    javascript::CellRef promise = runtime->NewPromise();
                    *out = javascript::Value::FromCell(promise.Get());
                    audioContext->pendingResumes.PushBack(static_cast<javascript::CellRef&&>(promise));
                    if (MayStart(runtime, audioContext))
                        StartRunning(runtime, audioContext);
                    return;
                }
                if (!audioContext->renderingStarted)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: Cannot resume an OfflineAudioContext that has not "
                                                           "started rendering.",
                                                           prefix)
                                          .View());
                javascript::CellRef promise = runtime->NewPromise();
                *out = javascript::Value::FromCell(promise.Get());
                // An offline context that is rendering has nothing to resume, so the promise is
                // resolved at once. Queuing another RenderOffline here would have two chains of
                // slices running for the same render.
                if (audioContext->state == 1)
                {
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value());
                    return;
                }
                // Set now, so a second resume before the task runs takes the short way above and
                // doesn't queue a second render. The task resolves the promise and fires the event
                // before it goes on rendering, so handlers can still schedule the next suspend.
                audioContext->state = 1;
                QueueContextTask(runtime, audioContext,
                                 [runtime, promise = static_cast<javascript::CellRef&&>(promise)](AudioContextObject* target) {
                                     runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value());
                                     FireContextEvent(runtime, target, target, "statechange");
                                     RenderOffline(runtime, target);
                                 });
            }

            void ContextSuspendChecked(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = RealtimeContextReceiver(*context);
                const core::StringView prefix = "Failed to execute 'suspend' on 'AudioContext'";
                if (LiveWindowOf(runtime, audioContext) == nullptr)
                    ThrowNotFullyActive(runtime, prefix);
                if (audioContext->state == 2)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: Cannot suspend a closed AudioContext.", prefix).View());
                javascript::CellRef promise = runtime->NewPromise();
                *out = javascript::Value::FromCell(promise.Get());
                // Unlike resume this needs no permission and has no list: the graph stops at once
                // and the promise is resolved in a task. Promises waiting in pendingResumes are
                // left there, and suspending a suspended context resolves without an event.
                const uint8_t old = audioContext->state;
                audioContext->state = 0;
                {
                    core::SRWLockGuard guard(audioContext->graph->lock);
                    audioContext->graph->running = false;
                }
                QueueContextTask(runtime, audioContext,
                                 [runtime, promise = static_cast<javascript::CellRef&&>(promise),
                                  changed = old != 0](AudioContextObject* target) {
                                     runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value());
                                     // The mirror of the test in StartRunning. If resume followed
                                     // before this task ran, state is 1 and the event is skipped
                                     // here.
                                     if (changed && target->state == 0)
                                         FireContextEvent(runtime, target, target, "statechange");
                                 });
            }

            void ContextCloseChecked(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = RealtimeContextReceiver(*context);
                const core::StringView prefix = "Failed to execute 'close' on 'AudioContext'";
                if (LiveWindowOf(runtime, audioContext) == nullptr)
                    ThrowNotFullyActive(runtime, prefix);
                if (audioContext->state == 2)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: Cannot close a closed AudioContext.", prefix).View());
                javascript::CellRef promise = runtime->NewPromise();
                *out = javascript::Value::FromCell(promise.Get());
                // Taken out before the context closes, so they can be rejected in the task below.
                // EnterClosed leaves pendingResumes alone, and nothing would settle these promises
                // afterwards.
                core::Array<javascript::CellRef> resumes(
                    static_cast<core::Array<javascript::CellRef>&&>(audioContext->pendingResumes));
                audioContext->pendingResumes.Clear();
                // The graph is closed during the call, so the sound stops without waiting for the
                // task. A second close now finds state 2 and is rejected.
                audioContext->EnterClosed();
                QueueContextTask(runtime, audioContext,
                                 [runtime, promise = static_cast<javascript::CellRef&&>(promise),
                                  resumes = static_cast<core::Array<javascript::CellRef>&&>(resumes)](
                                     AudioContextObject* target) {
                                     // Waiting resumes are rejected first, then the close is
                                     // resolved and the change announced. Leaving the window's
                                     // list comes last; the task itself holds the context until
                                     // then.
                                     for (const javascript::CellRef& resume : resumes)
                                         runtime->RejectPromise(resume.As<javascript::PromiseObject>(),
                                                                NewDOMException(runtime, "InvalidStateError",
                                                                                "The AudioContext was closed."));
                                     runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value());
                                     FireContextEvent(runtime, target, target, "statechange");
                                     SetContextActive(runtime, target, false);
                                 });
            }

            void ConstructRealtimeContext(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                RequireNew(*context, "AudioContext");
                // The window supplies the page, and the page supplies the mixer. A window without
                // a page can't play, so it is refused in the same way as a document that isn't
                // active.
                ScriptWindow* window = CurrentWindowOf(runtime);
                if (window == nullptr)
                    runtime->ThrowTypeError("The document of the window is gone");
                const core::StringView prefix = "Failed to construct 'AudioContext'";
                if (!EngineOfRuntime(runtime).IsLiveWindow(*window) || window->page == nullptr)
                    ThrowNotFullyActive(runtime, prefix);
                javascript::Object* options =
                    DictionaryArgument(runtime, *context->Argument(0), prefix, "AudioContextOptions");
                // The hint is checked but has no effect on the context. A number has to be finite,
                // a text has to be one of the three categories, and {latencyHint: "fast"} raises a
                // TypeError.
                const javascript::Value hint = Member(options, "latencyHint");
                if (hint.IsNumber())
                    ToFiniteDouble(runtime, hint, prefix);
                else if (!hint.IsUndefined())
                {
                    static const char* const Categories[3] = {"balanced", "interactive", "playback"};
                    EnumIndex(runtime, hint, Categories, 3, prefix, "AudioContextLatencyCategory");
                }
                core::RCPtr<media::AudioMixer> mixer(&window->page->MediaState());
                uint32_t mixerRate, mixerChannels;
                {
                    // Rate and channel count are read together under the mixer's lock, so they
                    // belong to the same output format. The lock is released before sampleRate is
                    // read from the options, since that can run script.
                    core::SRWLockGuard guard(mixer->lock);
                    mixerRate = mixer->rate;
                    mixerChannels = mixer->channels;
                }
                float rate = static_cast<float>(mixerRate);
                const javascript::Value rateValue = Member(options, "sampleRate");
                if (!rateValue.IsUndefined())
                {
                    rate = ToFiniteFloat(runtime, rateValue, prefix);
                    // The limits of CheckBufferShape, repeated here because no length or channel
                    // count is involved and the message differs. Without the option the context
                    // takes the mixer's rate, which is not tested.
                    if (!(rate >= 3000 && rate <= 768000))
                        ThrowDOMException(runtime, "NotSupportedError",
                                          core::FormatToString("{0}: The hardware sample rate provided ({1}) is outside "
                                                               "the range [3000, 768000].",
                                                               prefix, NumberText(runtime, rate).View())
                                              .View());
                }
                javascript::Object* prototype = PrototypeFor(*context, AudioContextInterface);
                auto graph = core::MakeRCPtr<wa::AudioGraph>(rate, mixerChannels);
                auto* audioContext = runtime->GetHeap().NewCell<AudioContextObject>(runtime, prototype, graph, false);
                *out = javascript::Value::FromCell(audioContext);
                audioContext->destination = javascript::Value::FromCell(
                    NewAudioNodeObject(runtime, InterfacePrototype(*window, AudioDestinationNodeInterface), audioContext,
                                       core::RCPtr<wa::AudioNode>(graph->destination.Get()), DestinationKind));
                {
                    // The graph is told its mixer before the mixer is told the graph, so when the
                    // mixer first asks it to render, the link is in place. The graph's lock is
                    // given back before AddRenderer, so no lock of the graph is held during the
                    // call into the mixer.
                    core::SRWLockGuard guard(graph->lock);
                    graph->mixer = mixer;
                }
                mixer->AddRenderer(graph.Get());
                // Listing the context makes WebAudioTurn visit it and keeps it alive without a
                // script reference, until close or until the window closes its contexts.
                SetContextActive(runtime, audioContext, true);
                // Without permission the context stays suspended, and no event tells script about
                // it. With it, state reads "running" as soon as the constructor returns and
                // "statechange" follows in a task.
                if (MayStart(runtime, audioContext))
                    StartRunning(runtime, audioContext);
            }

            // The mixer's latency over its rate; 0 once the graph has left its mixer.
            double OutputLatencyOf(AudioContextObject* context)
            {
                core::RCPtr<media::AudioMixer> mixer;
                {
                    // The reference is copied under the graph's lock and the mixer's lock is taken
                    // after that one is released. The two are not held together, so this can't
                    // form a deadlock with audio code that takes them in some order.
                    core::SRWLockGuard guard(context->graph->lock);
                    mixer = context->graph->mixer;
                }
                if (!mixer)
                    return 0;
                core::SRWLockGuard guard(mixer->lock);
                // outputLatency counts frames, so 480 frames at a rate of 48000 give 0.01 s. A
                // rate of 0 would divide by zero and gives 0 instead.
                return mixer->rate == 0 ? 0 : static_cast<double>(mixer->outputLatency) / mixer->rate;
            }

            void BaseLatencyGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(128.0 / RealtimeContextReceiver(*context)->graph->sampleRate);
            }

            void OutputLatencyGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(OutputLatencyOf(RealtimeContextReceiver(*context)));
            }

            void GetOutputTimestampMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = RealtimeContextReceiver(*context);
                const double latency = OutputLatencyOf(audioContext);
                // Time and latency are read one after the other, not as one snapshot, so the
                // difference below can be off by what was rendered in between.
                const double time = audioContext->graph->CurrentTime();
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                javascript::Object* result =
                    javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                *out = javascript::Value::FromCell(result);
                const uint8_t plain = javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Enumerable |
                                      javascript::PropertyAttribute::Configurable;
                // The frame being heard now is behind the one being rendered by the latency.
                // Shortly after the start the difference would be negative: with a time of 0.005
                // and a latency of 0.01 script gets 0.
                result->DefineDataProperty("contextTime", javascript::Value::Number(time - latency > 0 ? time - latency : 0),
                                           plain);
                result->DefineDataProperty(
                    "performanceTime",
                    javascript::Value::Number(CoarseMillisecondsBetween(window.timeOrigin, core::Clock::Now())), plain);
            }

            // ---- media element sources

            // Silences a media element source while its element's media is not origin-clean.
            void RefreshOriginClean(AudioNodeObject* wrapper)
            {
                // Starts as true, so an element without media, without a player or no longer found
                // counts as clean. It is worked out on each turn by UpdateAudioContexts, because
                // the element can switch to media of another origin after the node was made.
                bool clean = true;
                dom::Node* node = NodeOfValue(wrapper->mediaElement);
                if (node != nullptr && dom::IsElement(node))
                    if (media::MediaExtension* extension = media::MediaExtension::Of(*static_cast<dom::Element*>(node)))
                        if (extension->player)
                            clean = extension->player->originClean;
                auto& engineNode = static_cast<wa::MediaElementAudioSourceNode&>(*wrapper->node);
                // The player is asked before the lock is taken; only the flag is written under it,
                // where the rendering can read it.
                core::SRWLockGuard guard(wrapper->node->graph->lock);
                engineNode.originClean = clean;
            }

            javascript::Value NewMediaElementSource(javascript::Runtime* runtime, javascript::Object* prototype,
                                                    AudioContextObject* context, const javascript::Value& elementValue,
                                                    core::StringView prefix)
            {
                // Checked in two steps: the value has to be a DOM element at all, and then an HTML
                // audio or video element. Null and plain objects end in the same TypeError.
                dom::Node* node = NodeOfValue(elementValue);
                dom::Element* element = node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
                if (element == nullptr || !(element->IsHTML("audio") || element->IsHTML("video")))
                    ThrowNotOfType(runtime, prefix, "HTMLMediaElement");
                media::MediaExtension* extension = media::MediaExtension::Of(*element);
                // The link in the element's extension marks that its sound is already led into a
                // graph. It can be led into one only, so a second call fails, even for the same
                // context and even though the message speaks of a different node.
                if (extension != nullptr && extension->audioSourceLink)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: HTMLMediaElement already connected previously to a "
                                                           "different MediaElementSourceNode.",
                                                           prefix)
                                          .View());
                // A realtime graph knows its mixer until it has left it on close. For a closed
                // context the page's mixer is used instead, so the call still returns a node; if
                // there is no page either, InvalidStateError is raised.
                core::RCPtr<media::AudioMixer> mixer;
                {
                    core::SRWLockGuard guard(context->graph->lock);
                    mixer = context->graph->mixer;
                }
                if (!mixer)
                {
                    ScriptWindow* window = EngineOfRuntime(runtime).WindowOfObject(context);
                    if (window != nullptr && window->page != nullptr)
                        mixer = core::RCPtr<media::AudioMixer>(&window->page->MediaState());
                }
                if (!mixer)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The AudioContext has no output.", prefix).View());
                // Makes the link and ties it to the element, after which the test above refuses
                // another source. This is why it comes after the checks: a failed call must not
                // take the element's sound away.
                core::RCPtr<media::AudioSourceLink> link = media::MediaExtension::AudioSourceLinkFor(*element, mixer.Get());
                auto engineNode = core::MakeRCPtr<wa::MediaElementAudioSourceNode>(
                    context->graph.Get(), static_cast<core::RCPtr<media::AudioSourceLink>&&>(link));
                AudioNodeObject* wrapper = NewAudioNodeObject(runtime, prototype, context,
                                                              static_cast<core::RCPtr<wa::AudioNode>&&>(engineNode),
                                                              MediaSourceKind);
                wrapper->mediaElement = elementValue;
                // Done at once and not left to the next turn, so that media of a foreign origin is
                // silent from the node's first block.
                RefreshOriginClean(wrapper);
                const javascript::Value result = javascript::Value::FromCell(wrapper);
                if (context->state != 2)
                    context->mediaSources.PushBack(result);
                return result;
            }

            void CreateMediaElementSourceMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioContextObject* audioContext = RealtimeContextReceiver(*context);
                CheckArgumentCount(*context, 1, "createMediaElementSource", "AudioContext");
                *out = NewMediaElementSource(runtime, RealmPrototype(runtime, MediaElementSourceInterface), audioContext,
                                             context->arguments[0],
                                             "Failed to execute 'createMediaElementSource' on 'AudioContext'");
            }

            void ConstructMediaElementSource(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                const core::StringView name = "MediaElementAudioSourceNode";
                RequireNew(*context, name);
                CheckArgumentCount(*context, 2, name, name);
                const core::StringView prefix = "Failed to construct 'MediaElementAudioSourceNode'";
                AudioContextObject* audioContext = AsContext(context->arguments[0]);
                // Stricter than the constructors of the other nodes, which accept an offline
                // context. Such a context is refused as if it had the wrong type, so the error is
                // a TypeError.
                if (audioContext == nullptr || audioContext->offline)
                    runtime->ThrowTypeError(
                        core::FormatToString("{0}: parameter 1 is not of type 'AudioContext'.", prefix).View());
                javascript::Object* options =
                    DictionaryArgument(runtime, context->arguments[1], prefix, "MediaElementAudioSourceOptions");
                const javascript::Value element = Member(options, "mediaElement");
                if (element.IsUndefined())
                    ThrowRequiredMember(runtime, prefix, "mediaElement", "MediaElementAudioSourceOptions");
                *out = NewMediaElementSource(runtime, PrototypeFor(*context, MediaElementSourceInterface), audioContext,
                                             element, prefix);
            }

            // ---- node attributes of single kinds

            AudioNodeObject* NodeOfKind(const javascript::CallContext& context, uint8_t kind)
            {
                // The general form of SourceReceiver, for attributes that exist on one kind of
                // node. The callers cast the engine node to that kind's class and depend on this
                // test.
                AudioNodeObject* object = AsNode(*context.thisValue);
                if (object == nullptr || object->kind != kind)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return object;
            }

            void MaxChannelCountGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(
                    static_cast<wa::AudioDestinationNode&>(*NodeOfKind(*context, DestinationKind)->node).maxChannelCount);
            }

            void ReductionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                AudioNodeObject* node = NodeOfKind(*context, CompressorKind);
                // The compressor updates reduction while it renders, so the value is read under
                // the lock.
                core::SRWLockGuard guard(node->node->graph->lock);
                *out = javascript::Value::Number(static_cast<wa::DynamicsCompressorNode&>(*node->node).reduction);
            }

            void MediaElementGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = NodeOfKind(*context, MediaSourceKind)->mediaElement;
            }

            void BufferSizeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(ProcessorNode(NodeOfKind(*context, ScriptProcessorKind)).bufferSize);
            }

            AudioNodeObject* ProcessorReceiver(const javascript::CallContext& context)
            {
                return NodeOfKind(context, ScriptProcessorKind);
            }
            void ProcessorHandlerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                HandlerGetter(out, context, ProcessorReceiver);
            }
            void ProcessorHandlerSetter(javascript::Value* out, javascript::CallContext* context)
            {
                HandlerSetter(out, context, ProcessorReceiver);
            }

            // ---- event members

            EventRecord& AudioEventRecord(const javascript::CallContext& context, uint8_t kind)
            {
                // The record is shared by events of many classes and its slots mean different
                // things for each. The kind test makes sure that payload, reason and detail are
                // read with the meaning DispatchAudioProcess or RenderOffline gave them.
                EventObject* event = AsEventObject(*context.thisValue);
                if (event == nullptr || event->record.kind != kind)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return event->record;
            }

            void RenderedBufferGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = AudioEventRecord(*context, CompletionEventKind).payload;
            }

            // The data word picks the member: 0 inputBuffer, 1 outputBuffer, 2 playbackTime.
            void AudioProcessingMemberGetter(javascript::Value* out, javascript::CallContext* context)
            {
                EventRecord& record = AudioEventRecord(*context, AudioProcessingEventKind);
                switch (reinterpret_cast<uintptr_t>(context->data))
                {
                case 0: *out = record.payload; break;
                case 1: *out = record.reason; break;
                default: *out = javascript::Value::Number(record.detail); break;
                }
            }

            // ---- AudioNode members

            void NodeContextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::FromCell(NodeReceiver(*context)->context.Get());
            }

            void NumberOfInputsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(NodeReceiver(*context)->InputCount());
            }

            void NumberOfOutputsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(NodeReceiver(*context)->OutputCount());
            }

            void ChannelCountGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(NodeReceiver(*context)->node->channelCount);
            }

            void ChannelCountSetter(javascript::Value* out, javascript::CallContext* context)
            {
                ApplyChannelCount(context->runtime, NodeReceiver(*context), *context->Argument(0),
                                  "Failed to set the 'channelCount' property on 'AudioNode'");
                *out = javascript::Value();
            }

            void ChannelCountModeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, ModeNames[NodeReceiver(*context)->node->channelCountMode]);
            }

            void ChannelCountModeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                ApplyChannelCountMode(context->runtime, NodeReceiver(*context), *context->Argument(0),
                                      "Failed to set the 'channelCountMode' property on 'AudioNode'", true);
                *out = javascript::Value();
            }

            void ChannelInterpretationGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime,
                                   InterpretationNames[NodeReceiver(*context)->node->channelInterpretation]);
            }

            void ChannelInterpretationSetter(javascript::Value* out, javascript::CallContext* context)
            {
                ApplyChannelInterpretation(context->runtime, NodeReceiver(*context), *context->Argument(0),
                                           "Failed to set the 'channelInterpretation' property on 'AudioNode'", true);
                *out = javascript::Value();
            }

            void ConnectMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioNodeObject* source = NodeReceiver(*context);
                CheckArgumentCount(*context, 1, "connect", "AudioNode");
                const core::StringView prefix = "Failed to execute 'connect' on 'AudioNode'";
                // Both indexes default to 0 when absent. They are converted by wrapping, so
                // connect(node, -1) asks for output 4294967295 and fails the comparison with the
                // number of outputs.
                const uint32_t output = context->count > 1 ? ToUnsigned(runtime, context->arguments[1]) : 0;
                const javascript::Value& destinationValue = context->arguments[0];
                if (AudioNodeObject* target = AsNode(destinationValue))
                {
                    const uint32_t input = context->count > 2 ? ToUnsigned(runtime, context->arguments[2]) : 0;
                    // An engine graph is rendered by itself under its own lock, so an edge may not
                    // lead into another one. The graphs are compared rather than the context
                    // wrappers; for a param the graph is that of the node owning it.
                    if (target->node->graph.Get() != source->node->graph.Get())
                        ThrowDOMException(runtime, "InvalidAccessError",
                                          core::FormatToString("{0}: cannot connect to an AudioNode belonging to a "
                                                               "different audio context.",
                                                               prefix)
                                              .View());
                    if (output >= source->OutputCount())
                        ThrowDOMException(runtime, "IndexSizeError",
                                          core::FormatToString("{0}: output index ({1}) exceeds number of outputs ({2}).",
                                                               prefix, output, source->OutputCount())
                                              .View());
                    if (input >= target->InputCount())
                        ThrowDOMException(runtime, "IndexSizeError",
                                          core::FormatToString("{0}: input index ({1}) exceeds number of inputs ({2}).",
                                                               prefix, input, target->InputCount())
                                              .View());
                    source->node->graph->Connect(source->node.Get(), output, target->node.Get(), input);
                    *out = destinationValue;
                    return;
                }
                if (auto* param = ObjectWithTag<AudioParamObject>(destinationValue, &AudioParamTag))
                {
                    if (param->node->graph.Get() != source->node->graph.Get())
                        ThrowDOMException(runtime, "InvalidAccessError",
                                          core::FormatToString("{0}: cannot connect to an AudioParam belonging to a "
                                                               "different audio context.",
                                                               prefix)
                                              .View());
                    if (output >= source->OutputCount())
                        ThrowDOMException(runtime, "IndexSizeError",
                                          core::FormatToString("{0}: output index ({1}) exceeds number of outputs ({2}).",
                                                               prefix, output, source->OutputCount())
                                              .View());
                    source->node->graph->ConnectParam(source->node.Get(), output, param->param);
                    *out = javascript::Value();
                    return;
                }
                runtime->ThrowTypeError(
                    core::FormatToString("{0}: The provided value is not of type '(AudioNode or AudioParam)'.", prefix)
                        .View());
            }

            void DisconnectMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioNodeObject* source = NodeReceiver(*context);
                const core::StringView prefix = "Failed to execute 'disconnect' on 'AudioNode'";
                wa::AudioNode* node = source->node.Get();
                wa::AudioGraph* graph = node->graph.Get();
                *out = javascript::Value();
                // Turns the wrapped index into an int64 after the range check, so that -1 is free
                // to mean no particular output below. For the destination, which has no outputs,
                // each index fails.
                auto checkedOutput = [&](const javascript::Value& value) {
                    const uint32_t output = ToUnsigned(runtime, value);
                    if (output >= source->OutputCount())
                        ThrowDOMException(runtime, "IndexSizeError",
                                          core::FormatToString("{0}: The output index provided ({1}) is outside the "
                                                               "range [0, {2}).",
                                                               prefix, output, source->OutputCount())
                                              .View());
                    return int64_t(output);
                };
                if (context->count == 0)
                {
                    core::SRWLockGuard guard(graph->lock);
                    // Walks from the last entry down, because RemoveConnection(node, k) takes out
                    // entry k and moves the later ones; those still to be visited keep their
                    // indexes. The k-- > 0 form copes with an empty list of an unsigned count. The
                    // other loops in this function do the same.
                    for (uint64_t k = node->outgoing.Count(); k-- > 0;)
                        graph->RemoveConnection(node, k);
                    return;
                }
                const javascript::Value& first = context->arguments[0];
                AudioNodeObject* targetNode = AsNode(first);
                auto* targetParam = ObjectWithTag<AudioParamObject>(first, &AudioParamTag);
                // A value that is neither a node nor a param is taken as an output number, so
                // disconnect("0") works on output 0. Removing nothing is no error in this form or
                // the one without arguments.
                if (targetNode == nullptr && targetParam == nullptr)
                {
                    const int64_t output = checkedOutput(first);
                    core::SRWLockGuard guard(graph->lock);
                    for (uint64_t k = node->outgoing.Count(); k-- > 0;)
                        if (node->outgoing[k].output == int32_t(output))
                            graph->RemoveConnection(node, k);
                    return;
                }
                const int64_t output = context->count > 1 ? checkedOutput(context->arguments[1]) : -1;
                uint64_t removed = 0;
                if (targetParam != nullptr)
                {
                    core::SRWLockGuard guard(graph->lock);
                    for (uint64_t k = node->outgoing.Count(); k-- > 0;)
                    {
                        const auto& c = node->outgoing[k];
                        // A connection to a param is known by its parameter pointer. With a
                        // negative output each output leading to the param is cut, otherwise just
                        // the given one.
                        if (c.parameter == targetParam->param && (output < 0 || c.output == int32_t(output)))
                        {
                            graph->RemoveConnection(node, k);
                            ++removed;
                        }
                    }
                }
                else
                {
                    int64_t input = -1;
                    if (context->count > 2)
                    {
                        const uint32_t value = ToUnsigned(runtime, context->arguments[2]);
                        if (value >= targetNode->InputCount())
                            ThrowDOMException(runtime, "IndexSizeError",
                                              core::FormatToString("{0}: The input index provided ({1}) is outside the "
                                                                   "range [0, {2}).",
                                                                   prefix, value, targetNode->InputCount())
                                                  .View());
                        input = value;
                    }
                    // A node of another graph can't be connected here, so the search is skipped
                    // and the count stays 0, which ends in InvalidAccessError below.
                    if (targetNode->node->graph.Get() == graph)
                    {
                        core::SRWLockGuard guard(graph->lock);
                        for (uint64_t k = node->outgoing.Count(); k-- > 0;)
                        {
                            const auto& c = node->outgoing[k];
                            // The test for a null parameter leaves out connections to params,
                            // which disconnect(param) handles. Both wildcards combine:
                            // disconnect(b) cuts all edges to b, disconnect(b, 0) those from
                            // output 0 and disconnect(b, 0, 1) the one into input 1.
                            if (c.parameter == nullptr && c.target == targetNode->node.Get() &&
                                (output < 0 || c.output == int32_t(output)) && (input < 0 || c.input == uint32_t(input)))
                            {
                                graph->RemoveConnection(node, k);
                                ++removed;
                            }
                        }
                    }
                }
                // Reached just for a named destination. By now the locks of the branches above are
                // released, so building the exception doesn't hold up the audio side.
                if (removed == 0)
                    ThrowDOMException(runtime, "InvalidAccessError",
                                      core::FormatToString("{0}: the given destination is not connected.", prefix).View());
            }

            // The node's parameter of the getter's data word.
            void ParamGetter(javascript::Value* out, javascript::CallContext* context)
            {
                AudioNodeObject* node = NodeReceiver(*context);
                // The word packs kind << 8 | index: detune is 2 << 8 | 1 = 513, which gives index
                // 1 and kind 2 here. Comparing the kind stops the gain getter from reading a
                // panner's parameter 0 as a gain.
                const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context->data) & 0xff);
                const auto kind = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(context->data) >> 8);
                if (node->kind != kind || index >= node->parameters.Count())
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = node->parameters[index];
            }

            // ---- AudioBufferSourceNode members

            void SourceStartMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioNodeObject* source = SourceReceiver(*context);
                const core::StringView prefix = "Failed to execute 'start' on 'AudioBufferSourceNode'";
                // The arguments are converted before the test for a second start, since conversion
                // errors come first for script. The flag separates an absent duration from an
                // explicit 0: the first plays to the end, the second plays for no time.
                auto optional = [&](uint64_t i, bool& given) {
                    given = i < context->count && !context->arguments[i].IsUndefined();
                    return given ? ToFiniteDouble(runtime, context->arguments[i], prefix) : 0.0;
                };
                bool whenGiven, offsetGiven, durationGiven;
                const double when = optional(0, whenGiven);
                const double offset = optional(1, offsetGiven);
                const double duration = optional(2, durationGiven);
                if (source->startCalled)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: cannot call start more than once.", prefix).View());
                const struct
                {
                    double value;
                    const char* what;
                } bounds[3] = {{when, "start time"}, {offset, "offset"}, {duration, "duration"}};
                // Finite negative values raise a RangeError, in the order start time, offset,
                // duration. A source that fails here has not been marked as started, so start can
                // be called again with better values.
                for (const auto& bound : bounds)
                    if (bound.value < 0)
                        runtime->ThrowRangeError(core::FormatToString("{0}: The {1} provided ({2}) is less than the "
                                                                      "minimum bound (0).",
                                                                      prefix, bound.what,
                                                                      NumberText(runtime, bound.value).View())
                                                     .View());
                // Takes the samples once more, since script may have filled the channel arrays
                // after assigning the buffer. Without a buffer data stays empty and the node
                // starts with none; one assigned later goes straight to the engine node.
                core::RCPtr<wa::AudioBufferData> data;
                if (auto* buffer = ObjectWithTag<AudioBufferObject>(source->buffer, &AudioBufferTag))
                    data = AcquireContents(buffer);
                {
                    wa::AudioGraph& graph = *source->node->graph;
                    core::SRWLockGuard guard(graph.lock);
                    auto& node = SourceNode(source);
                    if (data)
                        node.buffer = data;
                    // The start settings are written in one go under the lock, so the audio side
                    // can't see started with an old time or offset. orderDirty makes the engine
                    // take the newly started source into account.
                    node.started = true;
                    node.startTime = when;
                    node.offset = offset;
                    node.durationGiven = durationGiven;
                    node.duration = duration;
                    graph.orderDirty = true;
                }
                source->startCalled = true;
                AudioContextObject* audioContext = source->Context();
                // From here on the context keeps the wrapper alive until QueueEnded takes it off.
                // A closed context renders nothing more, so "ended" would not come and the source
                // isn't listed; start itself still succeeds.
                if (audioContext != nullptr && audioContext->state != 2)
                    audioContext->startedSources.PushBack(*context->thisValue);
                *out = javascript::Value();
            }

            void SourceStopMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioNodeObject* source = SourceReceiver(*context);
                const core::StringView prefix = "Failed to execute 'stop' on 'AudioScheduledSourceNode'";
                const double when = context->count > 0 && !context->arguments[0].IsUndefined()
                                        ? ToFiniteDouble(runtime, context->arguments[0], prefix)
                                        : 0.0;
                // Checked after the conversion and before the range, so stop(-1) on a source that
                // wasn't started reports the state and not the number.
                if (!source->startCalled)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: cannot call stop without calling start first.", prefix)
                                          .View());
                if (when < 0)
                    runtime->ThrowRangeError(core::FormatToString("{0}: The stop time provided ({1}) is less than the "
                                                                  "minimum bound (0).",
                                                                  prefix, NumberText(runtime, when).View())
                                                 .View());
                core::SRWLockGuard guard(source->node->graph->lock);
                // May be called repeatedly; the last time given replaces the earlier one as long
                // as the source has not stopped. Without an argument the time is 0, which has
                // passed already and stops the source as soon as the engine looks at it.
                SourceNode(source).stopScheduled = true;
                SourceNode(source).stopTime = when;
                *out = javascript::Value();
            }

            void BufferGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const javascript::Value& buffer = SourceReceiver(*context)->buffer;
                *out = buffer.IsUndefined() ? javascript::Value::Null() : buffer;
            }

            void BufferSetter(javascript::Value* out, javascript::CallContext* context)
            {
                SetSourceBuffer(context->runtime, SourceReceiver(*context), *context->Argument(0),
                                "Failed to set the 'buffer' property on 'AudioBufferSourceNode'");
                *out = javascript::Value();
            }

            void LoopGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(SourceReceiver(*context)->loop);
            }

            void LoopSetter(javascript::Value* out, javascript::CallContext* context)
            {
                AudioNodeObject* source = SourceReceiver(*context);
                // ToBoolean accepts each value and doesn't throw. The wrapper's copy is for the
                // getter and the engine's for the rendering; a change while the source plays takes
                // effect there.
                source->loop = javascript::ToBoolean(*context->Argument(0));
                core::SRWLockGuard guard(source->node->graph->lock);
                SourceNode(source).loop = source->loop;
                *out = javascript::Value();
            }

            // loopStart (data 0) and loopEnd (data 1).
            void LoopBoundGetter(javascript::Value* out, javascript::CallContext* context)
            {
                AudioNodeObject* source = SourceReceiver(*context);
                *out = javascript::Value::Number(context->data == nullptr ? source->loopStart : source->loopEnd);
            }

            void LoopBoundSetter(javascript::Value* out, javascript::CallContext* context)
            {
                AudioNodeObject* source = SourceReceiver(*context);
                // Word(0) gives a null pointer for loopStart and Word(1) a non-null one for
                // loopEnd, so the pointer itself is the switch. The bounds are not compared with
                // each other or with the buffer here.
                const bool end = context->data != nullptr;
                const double value = ToFiniteDouble(context->runtime, *context->Argument(0),
                                                    end ? "Failed to set the 'loopEnd' property on 'AudioBufferSourceNode'"
                                                        : "Failed to set the 'loopStart' property on 'AudioBufferSourceNode'");
                (end ? source->loopEnd : source->loopStart) = value;
                core::SRWLockGuard guard(source->node->graph->lock);
                (end ? SourceNode(source).loopEnd : SourceNode(source).loopStart) = value;
                *out = javascript::Value();
            }

            // ---- AudioParam members

            AudioParamObject* ParamReceiver(const javascript::CallContext& context)
            {
                return ReceiverWithTag<AudioParamObject>(context, &AudioParamTag);
            }

            double ParamNow(const wa::AudioParam& param) noexcept
            {
                // The graph's position in seconds: frame 22050 at 44100 Hz is 0.5. Callers hold
                // the graph's lock, because framePosition moves on while the audio side renders.
                const wa::AudioGraph& graph = *param.owner->graph;
                return static_cast<double>(graph.framePosition) / graph.sampleRate;
            }

            void ParamValueGetter(javascript::Value* out, javascript::CallContext* context)
            {
                AudioParamObject* object = ParamReceiver(*context);
                wa::AudioParam& param = *object->param;
                core::SRWLockGuard guard(param.owner->graph->lock);
                float value = param.currentValue;
                // currentValue is updated when the owner is rendered. For an inactive node that
                // doesn't happen, so with scheduled events the value is computed here for the
                // present time; otherwise script would read one that has stopped following its
                // automation.
                if (param.owner->inactive && !param.events.IsEmpty())
                {
                    const double t = ParamNow(param);
                    value = param.ValueAt(t, param.Upper(t));
                }
                *out = javascript::Value::Number(value);
            }

            [[noreturn]] void ThrowResult(javascript::Runtime* runtime, uint8_t code, core::StringView prefix,
                                          core::StringView detail)
            {
                // Maps the engine's result to what script expects: an overlap with a curve is
                // NotSupportedError, a curve with too few points InvalidStateError, and the rest,
                // which is a bad time or value, a RangeError. detail isn't used for an overlap.
                if (code == wa::AudioParam::OverlapsCurve)
                    ThrowDOMException(runtime, "NotSupportedError",
                                      core::FormatToString("{0}: the event overlaps a setValueCurve event.", prefix).View());
                if (code == wa::AudioParam::CurveTooShort)
                    ThrowDOMException(runtime, "InvalidStateError", core::FormatToString("{0}: {1}", prefix, detail).View());
                runtime->ThrowRangeError(core::FormatToString("{0}: {1}", prefix, detail).View());
            }

            void ParamValueSetter(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioParamObject* object = ParamReceiver(*context);
                const float value =
                    ToFiniteFloat(runtime, *context->Argument(0), "Failed to set the 'value' property on 'AudioParam'");
                // Setting the value can fail as well, because it counts as an automation event at
                // the current time and may fall into a running setValueCurve. SetValue is called
                // without the graph's lock held here.
                const uint8_t code = object->param->SetValue(value);
                if (code != wa::AudioParam::Done)
                    ThrowResult(runtime, code, "Failed to execute 'value' on 'AudioParam'", "");
                *out = javascript::Value();
            }

            void AutomationRateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, ParamReceiver(*context)->param->automationRate ? "k-rate" : "a-rate");
            }

            void AutomationRateSetter(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioParamObject* object = ParamReceiver(*context);
                *out = javascript::Value();
                // Like other enum attributes, an unknown word is ignored without an error. The
                // rate is kept as 0 for "a-rate" and 1 for "k-rate", which AutomationRateGetter
                // turns back into text.
                const core::String text = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
                uint8_t rate;
                if (text.View() == core::StringView("a-rate"))
                    rate = 0;
                else if (text.View() == core::StringView("k-rate"))
                    rate = 1;
                else
                    return;
                // Assigning the rate it already has is allowed even where the rate is fixed, so
                // copying settings from one node to another doesn't throw.
                if (object->fixedRate && rate != object->param->automationRate)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("Failed to set the 'automationRate' property on 'AudioParam': "
                                                           "Can't change automation rate of this AudioParam from {0}.",
                                                           object->param->automationRate ? "k-rate" : "a-rate")
                                          .View());
                core::SRWLockGuard guard(object->param->owner->graph->lock);
                object->param->automationRate = rate;
            }

            // defaultValue (data 0), minValue (1), maxValue (2).
            void ParamBoundGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const wa::AudioParam& param = *ParamReceiver(*context)->param;
                // The three bounds are read without the lock; nothing in these bindings writes
                // them.
                const uintptr_t which = reinterpret_cast<uintptr_t>(context->data);
                *out = javascript::Value::Number(which == 0 ? param.defaultValue : which == 1 ? param.minValue : param.maxValue);
            }

            uint8_t InsertLocked(wa::AudioParam& param, uint8_t type, float value, double time, double timeConstant)
            {
                // InsertEvent expects the graph's lock to be held by its caller, since the audio
                // side walks the same list of events. The result is a code and not an exception,
                // so the lock is released before ThrowResult builds an error.
                core::SRWLockGuard guard(param.owner->graph->lock);
                return param.InsertEvent(type, value, time, timeConstant);
            }

            // The values are data words and indexes into Names and Required. The first three are
            // also passed to InsertEvent as the event type, so they must stay equal to the
            // engine's numbers for those events, and stay the lowest, as AutomationMethod tests
            // method <= ExponentialRamp.
            enum ParamMethod : uintptr_t
            {
                SetValueAtTime = 0,
                LinearRamp = 1,
                ExponentialRamp = 2,
                SetTargetAtTime = 3,
                CancelScheduledValues = 4,
                CancelAndHoldAtTime = 5,
            };

            // The automation methods carry their ParamMethod as their data word.
            void AutomationMethod(javascript::Value* out, javascript::CallContext* context)
            {
                static const char* const Names[6] = {"setValueAtTime",        "linearRampToValueAtTime",
                                                     "exponentialRampToValueAtTime", "setTargetAtTime",
                                                     "cancelScheduledValues", "cancelAndHoldAtTime"};
                // In the order of ParamMethod: setTargetAtTime needs target, time and constant,
                // the two cancel methods just a time. The counts match the lengths given at
                // installation.
                static const uint32_t Required[6] = {2, 2, 2, 3, 1, 1};
                javascript::Runtime* runtime = context->runtime;
                AudioParamObject* object = ParamReceiver(*context);
                const auto method = static_cast<ParamMethod>(reinterpret_cast<uintptr_t>(context->data));
                CheckArgumentCount(*context, Required[method], Names[method], "AudioParam");
                const core::String prefix = core::FormatToString("Failed to execute '{0}' on 'AudioParam'", Names[method]);
                wa::AudioParam& param = *object->param;
                uint8_t code = wa::AudioParam::Done;
                core::String detail;
                auto timeText = [&](const char* what, double t) {
                    return core::FormatToString("The {0} provided ({1}) is less than the minimum bound (0).", what,
                                                NumberText(runtime, t).View());
                };
                if (method <= ExponentialRamp)
                {
                    const float value = ToFiniteFloat(runtime, context->arguments[0], prefix.View());
                    const double time = ToFiniteDouble(runtime, context->arguments[1], prefix.View());
                    // The text is prepared before it is known whether it is needed; it is used
                    // just when code isn't Done. Zero is refused for the exponential ramp because
                    // the curve multiplies from value to value and can't arrive at 0.
                    if (method == ExponentialRamp && value == 0)
                        detail = "The float target value provided (0) should not be in the range (-1.40130e-45, "
                                 "1.40130e-45).";
                    else
                        detail = timeText(method == SetValueAtTime ? "start time" : "end time", time);
                    if (time < 0 || (method == ExponentialRamp && value == 0))
                        code = wa::AudioParam::BadTime;
                    else
                        code = InsertLocked(param, uint8_t(method), value, time, 0);
                }
                else if (method == SetTargetAtTime)
                {
                    const float target = ToFiniteFloat(runtime, context->arguments[0], prefix.View());
                    const double time = ToFiniteDouble(runtime, context->arguments[1], prefix.View());
                    const float constant = ToFiniteFloat(runtime, context->arguments[2], prefix.View());
                    detail = time < 0 ? timeText("start time", time) : timeText("time constant", constant);
                    // A time constant of 0 is accepted and just a negative one is refused. When
                    // both are negative the text speaks of the start time.
                    if (time < 0 || constant < 0)
                        code = wa::AudioParam::BadTime;
                    else
                        code = InsertLocked(param, wa::AudioParam::SetTargetEvent, target, time, constant);
                }
                else
                {
                    const double time = ToFiniteDouble(runtime, context->arguments[0], prefix.View());
                    detail = timeText("cancel time", time);
                    if (time < 0)
                        code = wa::AudioParam::BadTime;
                    else if (method == CancelAndHoldAtTime)
                        code = param.CancelAndHold(time) ? wa::AudioParam::BadTime : wa::AudioParam::Done;
                    else
                    {
                        core::SRWLockGuard guard(param.owner->graph->lock);
                        if (!param.events.IsEmpty())
                        {
                            // A cancel time in the past counts as now, so events that are already
                            // over stay: they determine the value the parameter has at present.
                            const double t = time > ParamNow(param) ? time : ParamNow(param);
                            for (uint64_t i = 0; i < param.events.Count(); ++i)
                            {
                                const wa::AudioParam::Event& event = param.events[i];
                                // A curve counts until it ends, so one that runs from 1 s for 2 s
                                // has its end at 3 and is removed by cancelScheduledValues(2),
                                // though it began earlier. For other events the event's own time
                                // counts, and one at exactly t is removed.
                                const double end = event.type == wa::AudioParam::SetValueCurveEvent
                                                       ? event.time + event.duration
                                                       : event.time;
                                if (end >= t)
                                {
                                    // The first event that matches and those behind it go
                                    // together, relying on the list being in order of time. The
                                    // loop must stop then, as the reference to the event is no
                                    // longer valid.
                                    param.EraseEvents(i, param.events.Count() - i);
                                    break;
                                }
                            }
                        }
                        // With no events left, the parameter stays at the value it had at this
                        // moment and doesn't jump back to the one set before the automation.
                        if (param.events.IsEmpty())
                            param.intrinsicValue = param.currentValue;
                    }
                }
                if (code != wa::AudioParam::Done)
                    ThrowResult(runtime, code, prefix.View(), detail.View());
                *out = *context->thisValue;
            }

            void SetValueCurveMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioParamObject* object = ParamReceiver(*context);
                CheckArgumentCount(*context, 3, "setValueCurveAtTime", "AudioParam");
                const core::StringView prefix = "Failed to execute 'setValueCurveAtTime' on 'AudioParam'";
                const javascript::Value& values = context->arguments[0];
                javascript::Value method;
                // The curve is taken as a sequence: a Float32Array, an array or another iterable
                // object. A string is iterable too but not an object, and is refused.
                if (values.IsObject())
                    method = javascript::GetMethod(runtime, values,
                                                   runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
                if (!values.IsObject() || method.IsUndefined())
                    runtime->ThrowTypeError(
                        core::FormatToString("{0}: The provided value cannot be converted to a sequence.", prefix).View());
                auto curve = core::MakeRCPtr<wa::AudioParamCurve>();
                javascript::IteratorRecord record = javascript::GetIteratorFromMethod(runtime, values, method);
                javascript::Value item;
                // Each step can run script, and a value that isn't finite stops the whole call
                // with a TypeError. The values are gathered in a new curve, so the parameter is
                // unchanged until SetValueCurve is called.
                while (javascript::IteratorStepValue(runtime, record, item))
                    curve->values.PushBack(ToFiniteFloat(runtime, item, prefix));
                const double startTime = ToFiniteDouble(runtime, context->arguments[1], prefix);
                const double duration = ToFiniteDouble(runtime, context->arguments[2], prefix);
                core::String detail;
                // Picks the most likely cause in the order points, start, duration, while the
                // engine decides whether the call fails. For a curve of one point the text is
                // "Curve length (1) must be at least 2.", and ThrowResult chooses the exception by
                // the code.
                if (curve->values.Count() < 2)
                    detail = core::FormatToString("Curve length ({0}) must be at least 2.", curve->values.Count());
                else if (startTime < 0)
                    detail = core::FormatToString("The start time provided ({0}) is less than the minimum bound (0).",
                                                  NumberText(runtime, startTime).View());
                else
                    detail = core::FormatToString("The duration provided ({0}) is less than or equal to the minimum "
                                                  "bound (0).",
                                                  NumberText(runtime, duration).View());
                const uint8_t code = object->param->SetValueCurve(curve, startTime, duration);
                if (code != wa::AudioParam::Done)
                    ThrowResult(runtime, code, prefix, detail.View());
                *out = *context->thisValue;
            }

            // ---- AudioBuffer members

            AudioBufferObject* BufferReceiver(const javascript::CallContext& context)
            {
                return ReceiverWithTag<AudioBufferObject>(context, &AudioBufferTag);
            }

            void BufferSampleRateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(BufferReceiver(*context)->data->sampleRate);
            }

            void BufferLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(BufferReceiver(*context)->data->length));
            }

            void BufferDurationGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const wa::AudioBufferData& data = *BufferReceiver(*context)->data;
                *out = javascript::Value::Number(static_cast<double>(data.length) / static_cast<double>(data.sampleRate));
            }

            void BufferChannelsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(BufferReceiver(*context)->data->numberOfChannels);
            }

            void GetChannelDataMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioBufferObject* buffer = BufferReceiver(*context);
                CheckArgumentCount(*context, 1, "getChannelData", "AudioBuffer");
                const uint32_t channel = ToUnsigned(runtime, context->arguments[0]);
                // The reference stays valid because nothing below replaces buffer->data. The
                // channel number has wrapped to 32 bits, so getChannelData(-1) is out of range as
                // well.
                const wa::AudioBufferData& data = *buffer->data;
                if (channel >= data.numberOfChannels)
                    ThrowDOMException(runtime, "IndexSizeError",
                                      core::FormatToString("Failed to execute 'getChannelData' on 'AudioBuffer': channel "
                                                           "index ({0}) exceeds number of channels ({1})",
                                                           channel, data.numberOfChannels)
                                          .View());
                // The array is made on the first call and returned again afterwards, so script
                // gets the same object each time and its writes add up. From then on this channel
                // is read from the array, as long as it is usable.
                if (!buffer->channels[channel].IsObject())
                {
                    const uint8_t* from = reinterpret_cast<const uint8_t*>(data.samples.Data() + uint64_t(channel) * data.length);
                    // The array gets a copy of the samples and not a view of data, which the
                    // engine may be reading. A buffer of 44100 frames costs 176400 bytes more for
                    // each channel asked for.
                    core::Array<uint8_t> bytes = javascript::MakeByteArray(from, from + sizeof(float) * data.length);
                    javascript::Realm* realm = runtime->CurrentRealm();
                    // Held by a local reference, since making the typed array may run a collection
                    // and nothing else refers to the buffer yet.
                    javascript::CellRef arrayBuffer(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
                        runtime, realm->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype),
                        static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
                    constexpr auto kind = javascript::TypedArrayKind::Float32;
                    javascript::CellRef array(runtime->GetHeap().NewCell<javascript::TypedArrayObject>(
                        runtime,
                        realm->Intrinsic(javascript::BinarySlot::FirstTypedArrayPrototype + static_cast<uint32_t>(kind)),
                        kind));
                    array.As<javascript::TypedArrayObject>()->SetBuffer(arrayBuffer.As<javascript::ArrayBufferObject>(), 0,
                                                                        data.length, false);
                    buffer->channels[channel] = javascript::Value::FromCell(array.Get());
                }
                *out = buffer->channels[channel];
            }

            // copyFromChannel (data 0) and copyToChannel (data 1).
            void CopyChannelMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                AudioBufferObject* buffer = BufferReceiver(*context);
                const bool toChannel = context->data != nullptr;
                const char* name = toChannel ? "copyToChannel" : "copyFromChannel";
                CheckArgumentCount(*context, 2, name, "AudioBuffer");
                *out = javascript::Value();
                const javascript::Value& first = context->arguments[0];
                javascript::TypedArrayObject* array = nullptr;
                if (first.IsObject() && first.AsCell()->GetCellKind() == javascript::CellKind::Object &&
                    static_cast<javascript::Object*>(first.AsCell())->Kind() == javascript::ObjectKind::TypedArray)
                    array = static_cast<javascript::TypedArrayObject*>(first.AsCell());
                if (array == nullptr || array->kind != javascript::TypedArrayKind::Float32)
                    runtime->ThrowTypeError(
                        core::FormatToString("Failed to execute '{0}' on 'AudioBuffer': parameter 1 is not of type "
                                             "'Float32Array'.",
                                             name)
                            .View());
                // Memory shared between threads could change during the copy, so it is refused for
                // both directions with a TypeError.
                if (array->Buffer() != nullptr && array->Buffer()->IsShared())
                    runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on 'AudioBuffer': The provided "
                                                                 "ArrayBufferView value must not be shared.",
                                                                 name)
                                                .View());
                // The arguments are converted before the pointers are taken below, because valueOf
                // could detach or resize the array's buffer. What can change is therefore looked
                // at after this point.
                const uint32_t channel = ToUnsigned(runtime, context->arguments[1]);
                const uint32_t offset =
                    context->count > 2 && !context->arguments[2].IsUndefined() ? ToUnsigned(runtime, context->arguments[2]) : 0;
                const uint32_t channels = buffer->data->numberOfChannels;
                if (channel >= channels)
                    ThrowDOMException(runtime, "IndexSizeError",
                                      core::FormatToString("Failed to execute '{0}' on 'AudioBuffer': The channelNumber "
                                                           "provided ({1}) is outside the range [0, {2}].",
                                                           name, channel, channels - 1)
                                          .View());
                const uint64_t length = buffer->data->length;
                // A detached array or an offset at or beyond the end copies nothing and raises no
                // error. The test of offset also keeps the subtraction below from wrapping.
                if (array->Buffer() == nullptr || array->Buffer()->IsDetached() ||
                    javascript::TypedArrayObject::IsOutOfBounds(array) || offset >= length)
                    return;
                const uint64_t arrayLength = javascript::TypedArrayObject::GetLength(array);
                // The smaller of what is left in the channel and what the array holds. With 100
                // frames, offset 90 and an array of 32, 10 values are copied and the rest of the
                // array is left as it was.
                const uint64_t count = length - offset < arrayLength ? length - offset : arrayLength;
                if (toChannel)
                {
                    float* to = ChannelForWrite(buffer, channel);
                    // memmove and not memcpy, because script can pass the very array that
                    // getChannelData returned, or another view of its buffer, and then source and
                    // target overlap.
                    std::memmove(to + offset, ArrayFloats(array), sizeof(float) * count);
                    return;
                }
                const float* from = buffer->data->samples.Data() + uint64_t(channel) * length;
                // Reads from the channel's array when there is one, so values script wrote there
                // are seen without having been folded into data.
                if (javascript::TypedArrayObject* own = UsableChannelArray(buffer->channels[channel], length))
                    from = ArrayFloats(own);
                std::memmove(ArrayFloats(array), from + offset, sizeof(float) * count);
            }

            void ConstructBuffer(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                RequireNew(*context, "AudioBuffer");
                CheckArgumentCount(*context, 1, "AudioBuffer", "AudioBuffer");
                const core::StringView prefix = "Failed to construct 'AudioBuffer'";
                javascript::Object* options = DictionaryArgument(runtime, context->arguments[0], prefix, "AudioBufferOptions");
                // Read in alphabetical order, as for the node options: length, numberOfChannels,
                // sampleRate. length and sampleRate are required, and null options fail at length;
                // the channels default to 1.
                const javascript::Value lengthValue = Member(options, "length");
                if (lengthValue.IsUndefined())
                    ThrowRequiredMember(runtime, prefix, "length", "AudioBufferOptions");
                const uint32_t length = ToUnsigned(runtime, lengthValue);
                const javascript::Value channelsValue = Member(options, "numberOfChannels");
                const uint32_t channels = channelsValue.IsUndefined() ? 1 : ToUnsigned(runtime, channelsValue);
                const javascript::Value rateValue = Member(options, "sampleRate");
                if (rateValue.IsUndefined())
                    ThrowRequiredMember(runtime, prefix, "sampleRate", "AudioBufferOptions");
                const float rate = ToFiniteFloat(runtime, rateValue, prefix);
                CheckBufferShape(runtime, channels, length, rate, prefix);
                javascript::Object* prototype = PrototypeFor(*context, AudioBufferInterface);
                auto data = core::MakeRCPtr<wa::AudioBufferData>();
                data->Allocate(channels, length, rate);
                *out = javascript::Value::FromCell(NewAudioBufferObject(runtime, prototype, data));
            }

            // Packs a small number into the data pointer of a native function. It is not an
            // address and is cast back to uintptr_t before use; 0 becomes a null pointer, on which
            // the loop and copy members rely.
            void* Word(uintptr_t value) noexcept { return reinterpret_cast<void*>(value); }
        }
    }

    void ConstructOfflineAudioContext(javascript::Value* out, javascript::CallContext* context)
    {
        webaudio_impl::ConstructOfflineContext(out, context);
    }

    void ConstructAudioBuffer(javascript::Value* out, javascript::CallContext* context)
    {
        webaudio_impl::ConstructBuffer(out, context);
    }

    void ConstructGainNode(javascript::Value* out, javascript::CallContext* context)
    {
        webaudio_impl::ConstructNodeOfKind(out, context, webaudio_impl::GainKind, "GainNode");
    }

    void ConstructAudioBufferSourceNode(javascript::Value* out, javascript::CallContext* context)
    {
        webaudio_impl::ConstructNodeOfKind(out, context, webaudio_impl::BufferSourceKind, "AudioBufferSourceNode");
    }

    void ConstructStereoPannerNode(javascript::Value* out, javascript::CallContext* context)
    {
        webaudio_impl::ConstructNodeOfKind(out, context, webaudio_impl::StereoPannerKind, "StereoPannerNode");
    }

    void ConstructDynamicsCompressorNode(javascript::Value* out, javascript::CallContext* context)
    {
        webaudio_impl::ConstructNodeOfKind(out, context, webaudio_impl::CompressorKind, "DynamicsCompressorNode");
    }

    void ConstructAudioContext(javascript::Value* out, javascript::CallContext* context)
    {
        webaudio_impl::ConstructRealtimeContext(out, context);
    }

    void ConstructMediaElementAudioSourceNode(javascript::Value* out, javascript::CallContext* context)
    {
        webaudio_impl::ConstructMediaElementSource(out, context);
    }

    void UpdateAudioContexts(ScriptWindow& window, uint64_t now)
    {
        using namespace webaudio_impl;
        // Leaves early for windows without audio, the usual case on each turn. It also makes the
        // access to the first entry below valid, from which the runtime is taken.
        if (window.audioContexts.IsEmpty())
            return;
        javascript::Runtime* runtime = window.audioContexts[0].As<AudioContextObject>()->GetRuntime();
        // A copy, for two reasons: SettleDecodings can take an offline context off the window's
        // list during the loop, and the copied references keep each context alive until its turn
        // is over.
        core::Array<javascript::CellRef> contexts;
        for (const javascript::CellRef& entry : window.audioContexts)
            contexts.PushBack(entry);
        for (const javascript::CellRef& entry : contexts)
        {
            auto* context = entry.As<AudioContextObject>();
            if (!context->offline && context->state != 2)
            {
                // The media flag is refreshed before the graph advances, so frames made in this
                // turn already follow the element's present media.
                for (const javascript::Value& source : context->mediaSources)
                    RefreshOriginClean(AsNode(source));
                wa::AudioGraph& graph = *context->graph;
                // Moves a running graph on to the given time when no output pulls it, so that
                // currentTime, "ended" and "audioprocess" go on without a sound device. It comes
                // before the polling below, which then sees what this step finished.
                graph.CatchUp(now);
                core::Array<core::RCPtr<wa::AudioNode>> collected;
                {
                    core::SRWLockGuard guard(graph.lock);
                    // Taking out one node can leave the nodes it was connected with unreachable,
                    // so rounds go on until neither list yields another. Both results are stored
                    // before they are tested, so the second list is searched even when the first
                    // had something.
                    for (;;)
                    {
                        const bool first = graph.CollectUnreachable(graph.nodes, collected);
                        const bool second = graph.CollectUnreachable(graph.finishedNodes, collected);
                        if (!first && !second)
                            break;
                    }
                }
                // Released here, with the lock no longer held.
                collected.Clear();
            }
            // Also done for offline and closed contexts. On a closed one the lists of sources and
            // processors are empty, so just decodings remain to be looked at.
            QueueEnded(runtime, context);
            QueueAudioProcess(runtime, context);
            SettleDecodings(runtime, context);
        }
    }

    void CloseAudioContexts(ScriptWindow& window)
    {
        using namespace webaudio_impl;
        // The list is taken over and emptied first, so a window that is going away holds no
        // context while they are being closed, and nothing done by the closing finds a half-walked
        // list.
        core::Array<javascript::CellRef> contexts(static_cast<core::Array<javascript::CellRef>&&>(window.audioContexts));
        window.audioContexts.Clear();
        for (const javascript::CellRef& entry : contexts)
        {
            auto* context = entry.As<AudioContextObject>();
            if (context->state != 2)
                context->EnterClosed();
            // Dropped without being settled: the window can't run script any more. A decoding that
            // is still running may finish, but its result has no taker.
            context->pendingDecodings.Clear();
            context->pendingResumes.Clear();
        }
    }

    bool WebAudioHasWork(javascript::Runtime* runtime) noexcept
    {
        using namespace webaudio_impl;
        for (const core::Ptr<ScriptWindow>& window : EngineOfRuntime(runtime).PageWindows())
            for (const javascript::CellRef& entry : window->audioContexts)
            {
                // Must answer true for whatever UpdateAudioContexts would act on, or the event
                // loop could sleep while an event is due. A finished decoding needs no lock, as
                // the list belongs to the script thread.
                auto* context = entry.As<AudioContextObject>();
                for (const auto& pending : context->pendingDecodings)
                    if (pending.task.IsFinished())
                        return true;
                // A running graph that no output pulls advances on the clock, one update per turn.
                core::RCPtr<media::AudioMixer> mixer;
                bool running;
                {
                    // The scope ends before IsRunning asks the mixer and before the lock is taken
                    // again below. An SRW lock can't be taken twice by one thread, and the mixer
                    // is not entered with the graph locked.
                    core::SRWLockGuard guard(context->graph->lock);
                    mixer = context->graph->mixer;
                    running = context->graph->running;
                }
                // Offline graphs have no mixer and don't count here; their rendering goes on
                // through its own tasks. When the mixer is running, it advances the graph itself
                // and no turn is needed for that.
                if (running && mixer && !mixer->IsRunning())
                    return true;
                // Held for both loops, since the audio side sets the ended flags and the ready
                // slots. Returning from inside releases it through the guard.
                core::SRWLockGuard guard(context->graph->lock);
                for (const javascript::Value& source : context->startedSources)
                    if (SourceNode(AsNode(source)).endedEventPending)
                        return true;
                for (const javascript::Value& processor : context->scriptProcessors)
                {
                    const wa::ScriptProcessorNode& node = ProcessorNode(AsNode(processor));
                    for (const wa::ScriptProcessorNode::Slot& slot : node.slots)
                        if (slot.ready)
                            return true;
                }
            }
        return false;
    }

    void WebAudioTurn(javascript::Runtime* runtime)
    {
        // One time for all windows, so that their graphs advance to the same moment in this turn.
        const uint64_t now = core::Clock::Now();
        const core::Array<core::Ptr<ScriptWindow>>& windows = EngineOfRuntime(runtime).PageWindows();
        for (uint64_t i = 0; i < windows.Count(); ++i)
            UpdateAudioContexts(*windows[i], now);
    }

    void InstallWebAudio(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace webaudio_impl;
        // Each interface puts its members on its own prototype, and objects find the shared ones
        // through the prototype chain. The members here are used by both context kinds.
        javascript::Object* base = InterfacePrototype(window, 280);
        javascript::Object* offline = InterfacePrototype(window, OfflineAudioContextInterface);
        javascript::Object* node = InterfacePrototype(window, 283);
        javascript::Object* scheduled = InterfacePrototype(window, 284);
        javascript::Object* source = InterfacePrototype(window, AudioBufferSourceNodeInterface);
        javascript::Object* param = InterfacePrototype(window, AudioParamInterface);
        javascript::Object* buffer = InterfacePrototype(window, AudioBufferInterface);
        // The prototypes that are used without a further test below. If one is absent nothing is
        // installed at all; the others are tested where they are used and just skip their own
        // members.
        if (base == nullptr || offline == nullptr || node == nullptr || scheduled == nullptr || source == nullptr ||
            param == nullptr || buffer == nullptr)
            return;
        // A null setter makes the attribute read-only. data reaches the callbacks as
        // context->data; an attribute that leaves it out gets null, so the callback must not
        // depend on it.
        auto accessor = [&](javascript::Object* target, core::StringView name, javascript::NativeCallback getter,
                            javascript::NativeCallback setter, void* data = nullptr) {
            runtime->DefineNativeAccessor(target, name, getter, setter, AccessorAttributes, data);
        };
        auto method = [&](javascript::Object* target, core::StringView name, javascript::NativeCallback callback,
                          int32_t length, void* data = nullptr) {
            DefineMethodWithData(runtime, target, name, callback, length, data);
        };

        accessor(base, "destination", &DestinationGetter, nullptr);
        accessor(base, "sampleRate", &SampleRateGetter, nullptr);
        accessor(base, "currentTime", &CurrentTimeGetter, nullptr);
        accessor(base, "state", &StateGetter, nullptr);
        accessor(base, "onstatechange", &ContextHandlerGetter, &ContextHandlerSetter,
                 const_cast<char*>(StateChangeHandler));
        method(base, "createGain", &CreateNodeMethod, 0, Word(GainKind));
        method(base, "createBufferSource", &CreateNodeMethod, 0, Word(BufferSourceKind));
        method(base, "createStereoPanner", &CreateNodeMethod, 0, Word(StereoPannerKind));
        method(base, "createDynamicsCompressor", &CreateNodeMethod, 0, Word(CompressorKind));
        method(base, "createBuffer", &CreateBufferMethod, 3);
        method(base, "createScriptProcessor", &CreateScriptProcessorMethod, 0);
        // Wrapped in PromiseMethod, as are startRendering, suspend, resume and close, so that
        // errors arrive as rejections. The create methods beside it throw directly.
        method(base, "decodeAudioData", &PromiseMethod<DecodeAudioDataChecked>, 1);

        if (javascript::Object* realtime = InterfacePrototype(window, AudioContextInterface))
        {
            accessor(realtime, "baseLatency", &BaseLatencyGetter, nullptr);
            accessor(realtime, "outputLatency", &OutputLatencyGetter, nullptr);
            method(realtime, "getOutputTimestamp", &GetOutputTimestampMethod, 0);
            // The same checked function is installed for the offline context below and tells the
            // two apart itself, while suspend differs so much that each kind has its own.
            method(realtime, "resume", &PromiseMethod<ContextResumeChecked>, 0);
            method(realtime, "suspend", &PromiseMethod<ContextSuspendChecked>, 0);
            method(realtime, "close", &PromiseMethod<ContextCloseChecked>, 0);
            method(realtime, "createMediaElementSource", &CreateMediaElementSourceMethod, 1);
        }

        accessor(offline, "length", &LengthGetter, nullptr);
        accessor(offline, "oncomplete", &OfflineHandlerGetter, &OfflineHandlerSetter, const_cast<char*>(CompleteHandler));
        method(offline, "startRendering", &PromiseMethod<StartRenderingChecked>, 0);
        method(offline, "suspend", &PromiseMethod<OfflineSuspendChecked>, 1);
        method(offline, "resume", &PromiseMethod<ContextResumeChecked>, 0);

        accessor(node, "context", &NodeContextGetter, nullptr);
        accessor(node, "numberOfInputs", &NumberOfInputsGetter, nullptr);
        accessor(node, "numberOfOutputs", &NumberOfOutputsGetter, nullptr);
        accessor(node, "channelCount", &ChannelCountGetter, &ChannelCountSetter);
        accessor(node, "channelCountMode", &ChannelCountModeGetter, &ChannelCountModeSetter);
        accessor(node, "channelInterpretation", &ChannelInterpretationGetter, &ChannelInterpretationSetter);
        method(node, "connect", &ConnectMethod, 1);
        method(node, "disconnect", &DisconnectMethod, 0);
        if (javascript::Object* destination = InterfacePrototype(window, AudioDestinationNodeInterface))
            accessor(destination, "maxChannelCount", &MaxChannelCountGetter, nullptr);

        auto paramAccessor = [&](uint32_t interfaceId, const char* name, uint8_t kind, uint32_t index) {
            // kind << 8 | index is taken apart again in ParamGetter. The index must fit into 8
            // bits, and it is the position in the engine node's parameters.
            if (javascript::Object* prototype = InterfacePrototype(window, interfaceId))
                accessor(prototype, name, &ParamGetter, nullptr, Word(uintptr_t(kind) << 8 | index));
        };
        paramAccessor(GainNodeInterface, "gain", GainKind, 0);
        paramAccessor(StereoPannerNodeInterface, "pan", StereoPannerKind, 0);
        paramAccessor(AudioBufferSourceNodeInterface, "playbackRate", BufferSourceKind, 0);
        paramAccessor(AudioBufferSourceNodeInterface, "detune", BufferSourceKind, 1);
        // The order is the engine's order of the compressor's parameters, as i is the index too.
        // SetParamFromOption in MakeNode uses the same numbers.
        const char* const compressorParams[5] = {"threshold", "knee", "ratio", "attack", "release"};
        for (uint32_t i = 0; i < 5; ++i)
        {
            paramAccessor(DynamicsCompressorNodeInterface, compressorParams[i], CompressorKind, i);
            // Defined between ratio and attack, because properties are enumerated in the order
            // they were defined and script can see it.
            if (i == 2)
                if (javascript::Object* compressor = InterfacePrototype(window, DynamicsCompressorNodeInterface))
                    accessor(compressor, "reduction", &ReductionGetter, nullptr);
        }
        if (javascript::Object* mediaSource = InterfacePrototype(window, MediaElementSourceInterface))
            accessor(mediaSource, "mediaElement", &MediaElementGetter, nullptr);
        if (javascript::Object* processor = InterfacePrototype(window, ScriptProcessorNodeInterface))
        {
            accessor(processor, "onaudioprocess", &ProcessorHandlerGetter, &ProcessorHandlerSetter,
                     const_cast<char*>(AudioProcessHandler));
            accessor(processor, "bufferSize", &BufferSizeGetter, nullptr);
        }
        if (javascript::Object* completion = InterfacePrototype(window, 293))
            accessor(completion, "renderedBuffer", &RenderedBufferGetter, nullptr);
        if (javascript::Object* processing = InterfacePrototype(window, 350))
        {
            accessor(processing, "playbackTime", &AudioProcessingMemberGetter, nullptr, Word(2));
            accessor(processing, "inputBuffer", &AudioProcessingMemberGetter, nullptr, Word(0));
            accessor(processing, "outputBuffer", &AudioProcessingMemberGetter, nullptr, Word(1));
        }

        // Defined on the scheduled source's prototype though the functions accept buffer sources
        // alone, through SourceReceiver.
        method(scheduled, "start", &SourceStartMethod, 0);
        method(scheduled, "stop", &SourceStopMethod, 0);
        accessor(scheduled, "onended", &SourceHandlerGetter, &SourceHandlerSetter,
                 const_cast<char*>(CanonicalHandlerName("onended")));
        // The buffer source's own "start" is the scheduled source's function, defined again.
        javascript::Value start;
        // Copies the function object itself, so both prototypes give the identical function. This
        // must come after the method was defined above, or start would be undefined here.
        scheduled->GetByName(start, "start");
        source->DefineDataProperty("start", start, javascript::PropertyAttribute::Default);
        accessor(source, "buffer", &BufferGetter, &BufferSetter);
        accessor(source, "loop", &LoopGetter, &LoopSetter);
        // The two bounds share their functions; the data word 0 or 1 selects the field. Exchanging
        // the words would silently exchange loopStart and loopEnd.
        accessor(source, "loopStart", &LoopBoundGetter, &LoopBoundSetter, Word(0));
        accessor(source, "loopEnd", &LoopBoundGetter, &LoopBoundSetter, Word(1));

        accessor(param, "value", &ParamValueGetter, &ParamValueSetter);
        accessor(param, "automationRate", &AutomationRateGetter, &AutomationRateSetter);
        accessor(param, "defaultValue", &ParamBoundGetter, nullptr, Word(0));
        accessor(param, "minValue", &ParamBoundGetter, nullptr, Word(1));
        accessor(param, "maxValue", &ParamBoundGetter, nullptr, Word(2));
        // The word selects the method and the number is the function's length in script.
        // setValueCurveAtTime has a function of its own because it takes a sequence and no data
        // word.
        method(param, "setValueAtTime", &AutomationMethod, 2, Word(SetValueAtTime));
        method(param, "linearRampToValueAtTime", &AutomationMethod, 2, Word(LinearRamp));
        method(param, "exponentialRampToValueAtTime", &AutomationMethod, 2, Word(ExponentialRamp));
        method(param, "setTargetAtTime", &AutomationMethod, 3, Word(SetTargetAtTime));
        method(param, "setValueCurveAtTime", &SetValueCurveMethod, 3);
        method(param, "cancelScheduledValues", &AutomationMethod, 1, Word(CancelScheduledValues));
        method(param, "cancelAndHoldAtTime", &AutomationMethod, 1, Word(CancelAndHoldAtTime));

        accessor(buffer, "sampleRate", &BufferSampleRateGetter, nullptr);
        accessor(buffer, "length", &BufferLengthGetter, nullptr);
        accessor(buffer, "duration", &BufferDurationGetter, nullptr);
        accessor(buffer, "numberOfChannels", &BufferChannelsGetter, nullptr);
        method(buffer, "getChannelData", &GetChannelDataMethod, 1);
        // Word(0) reads from the buffer and Word(1) writes to it, tested in CopyChannelMethod as a
        // null or non-null pointer.
        method(buffer, "copyFromChannel", &CopyChannelMethod, 2, Word(0));
        method(buffer, "copyToChannel", &CopyChannelMethod, 2, Word(1));
    }
}
