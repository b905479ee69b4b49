// The script face of audio and video elements: the HTMLMediaElement and HTMLVideoElement members,
// the Audio constructor, the hooks through which script-made DOM changes and the start of a page's
// scripts reach the media element algorithms, and the install function of every media interface.

#include "browser/scripting/media/MediaElementBindings.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/media/MediaPlayer.h"
#include "browser/media/TypeSupport.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/NumberText.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace media_members_impl
    {
        namespace
        {
            // InstallMedia hands these numbers to InterfacePrototype to find the prototypes it
            // fills, so a wrong number would put members on another interface or on none.
            constexpr uint32_t MediaElementInterface = 88;
            constexpr uint32_t AudioElementInterface = 89;
            constexpr uint32_t VideoElementInterface = 90;
            // Writable is absent because an accessor property has no such flag; whether script can
            // assign depends on the setter being present.
            constexpr uint8_t MemberAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // Null is accepted and answered with false, so callers can pass a parent without
            // testing it first. The IsElement test has to come before the cast to Element.
            bool IsMediaNode(const dom::Node* node) noexcept
            {
                if (node == nullptr || !dom::IsElement(node))
                    return false;
                const auto* element = static_cast<const dom::Element*>(node);
                return element->IsHTML("video") || element->IsHTML("audio");
            }

            // Looks at direct children alone; a source element nested inside another child does
            // not count.
            bool HasSourceChild(const dom::Element& element) noexcept
            {
                for (const core::Ptr<dom::Node>& child : element.children)
                    if (dom::IsElement(child.Get()) && static_cast<const dom::Element*>(child.Get())->IsHTML("source"))
                        return true;
                return false;
            }

            // The player must not be null. A player that has no resource gives NaN, the value
            // script sees for an unknown duration.
            double ResourceDurationOf(const media::MediaPlayer* player) noexcept
            {
                return player->resource != nullptr ? player->resource->duration : __builtin_nan("");
            }

            // The number of a setter's value; TypeError "... The provided double value is
            // non-finite." for NaN and infinities.
            double FiniteSetterNumber(javascript::CallContext* context, const char* member)
            {
                // ToNumber can run script, such as a valueOf method, and can throw. Setters
                // therefore call this before they change any state of the wrapper.
                const double x = javascript::ToNumber(context->runtime, *context->Argument(0));
                // The throw is relied on not to return: no return statement follows it, and
                // callers take the result as finite.
                if (!std::isfinite(x))
                    context->runtime->ThrowTypeError(core::FormatToString(
                        "Failed to set the '{0}' property on 'HTMLMediaElement': The provided double value is "
                        "non-finite.",
                        core::StringView(member)));
                return x;
            }

            // Media times are 64-bit nanoseconds inside the player: a time whose nanosecond form lies
            // outside plus or minus 2^62 cannot be represented safely and is refused.
            constexpr double LargestMediaSeconds = 4611686018.427387904;

            // Callers must have refused NaN already, because a comparison with NaN is false and it
            // would pass here. The limit itself is accepted, and negative times are judged by
            // their size alone. The prefix comes from the caller since a property and a method
            // word their errors differently.
            void CheckMediaTime(javascript::CallContext* context, double x, const char* prefix)
            {
                if (std::fabs(x) > LargestMediaSeconds)
                    context->runtime->ThrowTypeError(core::FormatToString(
                        "{0}: The provided time ({1}) is outside the supported range.", core::StringView(prefix),
                        javascript::FormatNumber(x)));
            }

            // Zero is let through as a special case; other rates must lie from 1/16 to 16, both
            // ends included. So 0 and 16 pass, while 0.05 and 17 are refused, and so is -1, since
            // it is below 0.0625.
            double CheckedRate(javascript::CallContext* context, const char* member)
            {
                const double x = FiniteSetterNumber(context, member);
                if (x != 0 && (x < 0.0625 || x > 16))
                    ThrowDOMException(context->runtime, "NotSupportedError",
                                      core::FormatToString("Failed to set the '{0}' property on 'HTMLMediaElement': "
                                                           "The provided playback rate ({1}) is not in the "
                                                           "supported playback range.",
                                                           core::StringView(member), javascript::FormatNumber(x))
                                          .View());
                return x;
            }

            void ErrorGetter(javascript::Value* out, javascript::CallContext* context)
            {
                UnwrapMediaElement(*context)->GetError(*out);
            }

            void SrcObjectGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapMediaElement(*context)->srcObject;
            }

            void SrcObjectSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The new value is checked completely before it is stored, so a refused value
                // leaves the old srcObject and the current load as they were.
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                *out = javascript::Value();
                javascript::Value value = *context->Argument(0);
                // Undefined is folded into null, so after such an assignment the getter reads back
                // null.
                if (value.IsUndefined() || value.IsNull())
                    value = javascript::Value::Null();
                else
                {
                    bool accepted = false;
                    if (value.IsObject())
                    {
                        // Only objects reach this cast. An object is accepted either as an event
                        // target whose targetKind is 8 or as a blob; the null test lets an object
                        // that is no event target go on to the blob check.
                        EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
                        accepted = (target != nullptr && target->targetKind == 8) || IsBlobValue(value);
                    }
                    if (!accepted)
                        context->runtime->ThrowTypeError(
                            "Failed to set the 'srcObject' property on 'HTMLMediaElement': The provided value is not "
                            "of type '(MediaSource or MediaStream or Blob)'.");
                }
                // The value must be in place before Load runs, so that the load starts from the
                // new object. There is no test for an equal value: assigning the same object, or
                // null, starts the load algorithm again.
                wrapper->srcObject = value;
                wrapper->Load();
            }

            void CurrentSrcGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, UnwrapMediaElement(*context)->currentSrc.View());
            }

            void NetworkStateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapMediaElement(*context)->networkState);
            }

            void BufferedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Each read builds a new ranges object. Without a player the local ranges stay as
                // constructed, so script still gets an object and not null.
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                media::TimeRanges ranges;
                if (media::MediaPlayer* player = wrapper->Player())
                    ranges = player->Buffered();
                *out = NewTimeRanges(*wrapper->engine, context->runtime, ranges);
            }

            void LoadMethod(javascript::Value* out, javascript::CallContext* context)
            {
                UnwrapMediaElement(*context)->Load();
                *out = javascript::Value();
            }

            void CanPlayTypeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The result is dropped; the call stands here for its check of the receiver, which
                // comes before the argument count is looked at.
                UnwrapMediaElement(*context);
                // This has to precede the read of arguments[0], which would otherwise reach past
                // the end of an empty argument list.
                CheckArgumentCount(*context, 1, "canPlayType", "HTMLMediaElement");
                const core::String type = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
                // Level 1 becomes "maybe" and level 2 "probably"; any other level becomes the
                // empty string, which is how script is told that a type cannot be played.
                const uint8_t level = media::GetTypeSupport(type.View());
                *out = StringValue(context->runtime, level == 1 ? "maybe" : level == 2 ? "probably" : "");
            }

            void ReadyStateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapMediaElement(*context)->readyState);
            }

            void SeekingGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(UnwrapMediaElement(*context)->seeking);
            }

            void CurrentTimeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                media::MediaPlayer* player = wrapper->Player();
                // The player keeps its position in nanoseconds, so 1500000000 is reported as 1.5.
                // While readyState is 0 script reads back the start position that SeekTo stored:
                // setting currentTime to 30 before metadata arrives gives 30 here, not 0.
                if (player != nullptr && wrapper->readyState > 0)
                    *out = javascript::Value::Number(static_cast<double>(player->position) / 1e9);
                else
                    *out = javascript::Value::Number(wrapper->defaultPlaybackStartPosition);
            }

            // Common end of the currentTime setter and fastSeek, which therefore seek in the same
            // way. The time must already be finite and within the range CheckMediaTime allows.
            void SeekTo(MediaWrapper* wrapper, double x)
            {
                if (wrapper->readyState > 0)
                    wrapper->Seek(x);
                else
                {
                    // There is no timeline to seek in yet, so the time is kept as the start
                    // position, where CurrentTimeGetter also finds it.
                    wrapper->defaultPlaybackStartPosition = x;
                    // A seek asks for the resource that preload=none held back.
                    wrapper->ResumeSuspendedFetch();
                }
            }

            void CurrentTimeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                // The finite check goes first because CheckMediaTime would let NaN through.
                const double x = FiniteSetterNumber(context, "currentTime");
                CheckMediaTime(context, x, "Failed to set the 'currentTime' property on 'HTMLMediaElement'");
                SeekTo(wrapper, x);
                *out = javascript::Value();
            }

            void FastSeekMethod(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                CheckArgumentCount(*context, 1, "fastSeek", "HTMLMediaElement");
                // FiniteSetterNumber is not used here because its message speaks of setting a
                // property, while this is a method call.
                const double x = javascript::ToNumber(context->runtime, context->arguments[0]);
                if (!std::isfinite(x))
                    context->runtime->ThrowTypeError(
                        "Failed to execute 'fastSeek' on 'HTMLMediaElement': The provided double value is non-finite.");
                CheckMediaTime(context, x, "Failed to execute 'fastSeek' on 'HTMLMediaElement'");
                SeekTo(wrapper, x);
                *out = javascript::Value();
            }

            void DurationGetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                // The null test must stay ahead of ResourceDurationOf, which dereferences the
                // player. Before metadata the answer is NaN even if a player exists.
                media::MediaPlayer* player = wrapper->Player();
                *out = javascript::Value::Number(player != nullptr && wrapper->readyState > 0 ? ResourceDurationOf(player)
                                                                                               : __builtin_nan(""));
            }

            void PausedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(UnwrapMediaElement(*context)->paused);
            }

            void DefaultRateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapMediaElement(*context)->defaultPlaybackRate);
            }

            void DefaultRateSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                const double x = CheckedRate(context, "defaultPlaybackRate");
                *out = javascript::Value();
                // Assigning the current value is silent: no ratechange event is queued.
                if (x == wrapper->defaultPlaybackRate)
                    return;
                // Unlike RateSetter, this does not touch the player; the rate now playing stays as
                // it is.
                wrapper->defaultPlaybackRate = x;
                wrapper->QueueEvent("ratechange");
            }

            void RateGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapMediaElement(*context)->playbackRate);
            }

            void RateSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                const double x = CheckedRate(context, "playbackRate");
                *out = javascript::Value();
                // An equal rate ends here, before the player is called or an event is queued.
                // CheckedRate has already run, so an invalid rate throws in any case.
                if (x == wrapper->playbackRate)
                    return;
                // The wrapper keeps the rate whether or not a player exists, so the getter reports
                // it even when there is nobody to pass it to yet.
                wrapper->playbackRate = x;
                if (media::MediaPlayer* player = wrapper->Player())
                    player->SetPlaybackRate(x);
                wrapper->QueueEvent("ratechange");
            }

            void PitchGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(UnwrapMediaElement(*context)->preservesPitch);
            }

            void PitchSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                // ToBoolean accepts any value and runs no script, so no error path is needed. The
                // flag is just stored here and the player is not called.
                wrapper->preservesPitch = javascript::ToBoolean(*context->Argument(0));
                *out = javascript::Value();
            }

            void PlayedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                // NewTimeRanges is given a copy, which keeps the wrapper's own record of what was
                // played apart from the object script receives.
                media::TimeRanges copy = wrapper->played;
                *out = NewTimeRanges(*wrapper->engine, context->runtime, copy);
            }

            void SeekableGetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                media::TimeRanges ranges;
                wrapper->Seekable(ranges);
                *out = NewTimeRanges(*wrapper->engine, context->runtime, ranges);
            }

            void EndedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(UnwrapMediaElement(*context)->HasEnded());
            }

            void PlayMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // Play writes its result straight into the return slot, so nothing may overwrite
                // it afterwards.
                UnwrapMediaElement(*context)->Play(*out);
            }

            void PauseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                // State 0 is NETWORK_EMPTY. Pausing an element that has not chosen a resource yet
                // starts the selection first, so even pause() can set a load going.
                if (wrapper->networkState == 0)
                    wrapper->SelectResource();
                wrapper->InternalPause();
                *out = javascript::Value();
            }

            void VolumeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(UnwrapMediaElement(*context)->volume);
            }

            void VolumeSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                const double x = FiniteSetterNumber(context, "volume");
                // Both 0 and 1 are allowed. A volume of 1.01 throws before anything is stored, so
                // the old volume stays in force.
                if (x < 0 || x > 1)
                    ThrowDOMException(context->runtime, "IndexSizeError",
                                      core::FormatToString("Failed to set the 'volume' property on 'HTMLMediaElement': "
                                                           "The volume provided ({0}) is outside the range [0, 1].",
                                                           javascript::FormatNumber(x))
                                          .View());
                *out = javascript::Value();
                if (x == wrapper->volume)
                    return;
                // The field is set before ApplyVolume, which takes no argument and so has to work
                // from the wrapper's state.
                wrapper->volume = x;
                wrapper->ApplyVolume();
                wrapper->QueueEvent("volumechange");
            }

            void MutedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(UnwrapMediaElement(*context)->muted);
            }

            void MutedSetter(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapMediaElement(*context);
                const bool value = javascript::ToBoolean(*context->Argument(0));
                *out = javascript::Value();
                // Set before the equality test on purpose: even an assignment that changes
                // nothing, such as muted = false on an unmuted element, makes script the owner of
                // the flag. From then on MediaAfterAttributeChange ignores the muted attribute.
                wrapper->mutedSetByScript = true;
                if (value == wrapper->muted)
                    return;
                wrapper->muted = value;
                wrapper->ApplyVolume();
                wrapper->QueueEvent("volumechange");
            }

            // The data word tells height from width.
            void VideoSizeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The video variant of the unwrap is used since this getter sits on the video
                // prototype, and an audio element has no frame size.
                MediaWrapper* wrapper = UnwrapVideoElement(*context);
                media::MediaPlayer* player = wrapper->Player();
                double size = 0;
                // Without a player, or before metadata has arrived, both dimensions read as 0.
                if (player != nullptr && wrapper->readyState > 0)
                {
                    const vyr::video::VideoFrameSize frame = player->VideoSize();
                    // InstallMedia registers videoWidth with a null data word and videoHeight with
                    // the value 1. The word is compared with null and not dereferenced.
                    size = context->data != nullptr ? frame.height : frame.width;
                }
                *out = javascript::Value::Number(size);
            }

            void QualityMethod(javascript::Value* out, javascript::CallContext* context)
            {
                MediaWrapper* wrapper = UnwrapVideoElement(*context);
                *out = NewPlaybackQuality(*context, *wrapper);
            }

            // Climbs through fragment hosts: whether the element is in a document.
            bool ConnectedThroughHosts(dom::Node* node) noexcept
            {
                // The node must not be null. For a video in a fragment hosted by a div of the
                // page, the climb reaches the fragment, jumps to the div and goes on up to the
                // document, giving true. A parent walk alone would stop at the fragment and call
                // the video detached.
                dom::Node* root = node;
                for (;;)
                {
                    while (root->parent != nullptr)
                        root = root->parent;
                    // Any root other than a fragment settles the answer: a document means
                    // connected, while a detached element at the top means not.
                    if (root->nodeType != dom::FragmentNodeType)
                        return root->nodeType == dom::DocumentNodeType;
                    auto* fragment = static_cast<dom::DocumentFragment*>(root);
                    // A fragment without a host has nothing above it, so its content is in no
                    // document.
                    if (fragment->host == nullptr)
                        return false;
                    root = fragment->host;
                }
            }

            // The name at index i gets the value first + i, so the order of the names is what
            // fixes the numbers. Each constant goes on both objects, which lets script read it
            // from an element or from the interface itself. With Enumerable as the sole attribute
            // it can be neither changed nor deleted.
            void DefineConstants(javascript::Object* prototype, javascript::Object* interfaceObject,
                                 const char* const* names, uint32_t count, uint32_t first)
            {
                for (uint32_t i = 0; i < count; ++i)
                {
                    const javascript::Value value = javascript::Value::Number(first + i);
                    prototype->DefineDataProperty(names[i], value, javascript::PropertyAttribute::Enumerable);
                    if (interfaceObject != nullptr)
                        interfaceObject->DefineDataProperty(names[i], value, javascript::PropertyAttribute::Enumerable);
                }
            }

            // Finds the interface object through the prototype's constructor property. Anything
            // but an object there gives null, and DefineConstants then fills the prototype alone.
            javascript::Object* InterfaceObjectOf(javascript::Runtime* runtime, javascript::Object* prototype)
            {
                javascript::Value constructor;
                prototype->Get(constructor, runtime->Intern("constructor").Get(), javascript::Value::FromCell(prototype));
                return constructor.IsObject() ? static_cast<javascript::Object*>(constructor.AsCell()) : nullptr;
            }
        }
    }

    using namespace media_members_impl;

    static void MediaAudioConstructor(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Audio': Please use the 'new' operator, this DOM object "
                                    "constructor cannot be called as a function.");
        // Kept apart from the string because an empty source is still a source: new Audio("") sets
        // an empty src, while new Audio() and new Audio(undefined) set none.
        bool hasSource = false;
        core::String source;
        if (context->count > 0 && !context->arguments[0].IsUndefined())
        {
            // The conversion can run script and throw, so it is done before an element exists.
            source = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
            hasSource = true;
        }
        core::Ptr<dom::Node> node(new dom::Element("audio", dom::HTMLNamespace));
        auto* audio = static_cast<dom::Element*>(node.Get());
        // Set directly on the DOM element, before it has a wrapper and before src is set, so that
        // preload is already in place when the load begins.
        audio->SetAttribute("preload", "auto");
        ScriptEngine& engine = EngineOfRuntime(runtime);
        // The node reference is moved into the engine, which keeps the element alive although it
        // has no parent. From here on use the raw audio pointer; the node variable has given up
        // its reference.
        engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(node));
        *out = engine.GetWrapper(audio);
        // This goes last and by the script route, unlike preload, so that the change is handled
        // like a src set by page script, with the wrapper already there.
        if (hasSource)
            SetAttributeForScript(engine, audio, "src", source.View());
    }

    void StartMediaInSubtree(ScriptEngine& engine, dom::Node* node)
    {
        // Covers the node and its descendants; passing the node to NextInTree keeps the walk from
        // leaving that subtree. A null node does nothing.
        for (dom::Node* walk = node; walk != nullptr; walk = walk->NextInTree(node))
        {
            if (!IsMediaNode(walk))
                continue;
            auto* element = static_cast<dom::Element*>(walk);
            // An element with neither src nor a source child has nothing to load and is passed
            // over before its wrapper is asked for.
            if (element->FindAttribute("src", dom::NoNamespace) == nullptr && !HasSourceChild(*element))
                continue;
            MediaWrapper* wrapper = MediaWrapperOf(engine, element);
            // Load runs only while both fields are still 0. An element that is already under way
            // is therefore not started over when it is inserted a second time, for example when
            // script moves it within the page.
            if (wrapper != nullptr && wrapper->generation == 0 && wrapper->networkState == 0)
                wrapper->Load();
        }
    }

    // Must be called after the change has been made, since it reads the new attribute state from
    // the element and gets only the name.
    void MediaAfterAttributeChange(ScriptEngine& engine, dom::Element* element, core::StringView name)
    {
        if (element == nullptr || !IsMediaNode(element))
            return;
        if (name.Equals("muted"))
        {
            MediaWrapper* wrapper = MediaWrapperOf(engine, element);
            // Once script has assigned the muted property, the attribute has no more say.
            if (wrapper == nullptr || wrapper->mutedSetByScript)
                return;
            // Presence is what counts: muted="false" still mutes, and removing the attribute
            // unmutes. In contrast to MutedSetter, no volumechange event is queued.
            wrapper->muted = element->FindAttribute("muted", dom::NoNamespace) != nullptr;
            wrapper->ApplyVolume();
            return;
        }
        if (name.Equals("preload"))
        {
            MediaWrapper* wrapper = MediaWrapperOf(engine, element);
            // Any preload setting other than none releases a fetch that was being held back. A
            // change to none does nothing here and does not stop a fetch already running.
            if (wrapper != nullptr && !wrapper->PreloadIsNone())
                wrapper->ResumeSuspendedFetch();
            return;
        }
        // Removing src is ignored, so what is loaded stays. Setting it loads again even if the
        // text is the same as before, as old and new values are not compared.
        if (name.Equals("src") && element->FindAttribute("src", dom::NoNamespace) != nullptr)
            if (MediaWrapper* wrapper = MediaWrapperOf(engine, element))
            {
                // The wrapper is told of the new source before Load starts over.
                wrapper->SourceAttributeChanged();
                wrapper->Load();
            }
    }

    void MediaAfterInsertion(ScriptEngine& engine, dom::Node* parent, dom::Node* inserted)
    {
        if (inserted == nullptr)
            return;
        if (dom::IsElement(inserted) && static_cast<dom::Element*>(inserted)->IsHTML("source"))
        {
            // A source element can also sit under other parents, such as picture, which do not
            // concern media.
            if (!IsMediaNode(parent))
                return;
            auto* media = static_cast<dom::Element*>(parent);
            MediaWrapper* wrapper = MediaWrapperOf(engine, media);
            // A src attribute takes precedence over source children, so a new child changes
            // nothing while it is present.
            if (wrapper == nullptr || media->FindAttribute("src", dom::NoNamespace) != nullptr)
                return;
            // In state 0 no selection has begun, so it is started from the top. This happens
            // whether or not the media element is in a document.
            if (wrapper->networkState == 0)
                wrapper->SelectResource();
            else if (wrapper->waitingForSource && inserted->parent == media)
            {
                // The selection is waiting for another candidate and goes on with the new child
                // instead of starting over. The parent test makes sure that the child is still
                // under this element. The flag is cleared before the try, so a further insertion
                // does not start a second one by mistake, and state 2 is NETWORK_LOADING.
                wrapper->waitingForSource = false;
                wrapper->networkState = 2;
                wrapper->TryNextSource(inserted);
            }
            return;
        }
        // Elements load when they enter a document; a detached tree is not walked, so building a
        // deep tree bottom-up stays linear.
        if (ConnectedThroughHosts(inserted))
            StartMediaInSubtree(engine, inserted);
    }

    // The parent is the one the node was taken from. The node itself is already detached, so the
    // old parent is what tells whether the subtree was in a document.
    void MediaAfterRemoval(ScriptEngine& engine, dom::Node* parent, dom::Node* node)
    {
        // Only elements that leave a document pause; moving nodes between detached trees costs nothing.
        if (node == nullptr || parent == nullptr || !ConnectedThroughHosts(parent))
            return;
        for (dom::Node* walk = node; walk != nullptr; walk = walk->NextInTree(node))
        {
            if (!IsMediaNode(walk))
                continue;
            MediaWrapper* wrapper = MediaWrapperOf(engine, walk);
            // A paused element needs no task. For a playing one the pause is queued and not done
            // at once.
            if (wrapper == nullptr || wrapper->paused)
                continue;
            ScriptWindow* window = wrapper->FindWindow();
            if (window == nullptr)
                continue;
            // The task carries the wrapper as a script value, not as a bare pointer, and converts
            // it back when it runs.
            javascript::Value held = javascript::Value::FromCell(wrapper);
            engine.QueueTask(window, [held]() {
                MediaWrapper* media = MediaWrapper::FromValue(held);
                // Connection is tested again when the task runs. If script removes a playing video
                // and appends it elsewhere in the page in one go, it is connected by then and
                // plays on; if it is still detached, it is paused.
                if (media == nullptr || ConnectedThroughHosts(media->node))
                    return;
                media->InternalPause();
            });
        }
    }

    // The interface prototypes of the window must exist already. Without the media element
    // prototype nothing is installed, not even the video members or the Audio constructor.
    void InstallMedia(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* media = InterfacePrototype(window, MediaElementInterface);
        if (media == nullptr)
            return;
        // The position in the list is the value: NETWORK_EMPTY is 0 and NETWORK_LOADING is 2. The
        // comparisons of networkState in this code depend on this order.
        static const char* const networkNames[4] = {"NETWORK_EMPTY", "NETWORK_IDLE", "NETWORK_LOADING",
                                                    "NETWORK_NO_SOURCE"};
        // HAVE_METADATA is 1, so the tests for readyState > 0 above mean that at least metadata
        // has arrived.
        static const char* const readyNames[5] = {"HAVE_NOTHING", "HAVE_METADATA", "HAVE_CURRENT_DATA",
                                                  "HAVE_FUTURE_DATA", "HAVE_ENOUGH_DATA"};
        javascript::Object* interfaceObject = InterfaceObjectOf(runtime, media);
        DefineConstants(media, interfaceObject, networkNames, 4, 0);
        DefineConstants(media, interfaceObject, readyNames, 5, 0);

        // A row describes either a method or an accessor, never both. A null setter makes the
        // property read-only, and length matters for methods alone, as the number of arguments the
        // function reports.
        struct Accessor
        {
            const char* name;
            javascript::NativeCallback getter;
            javascript::NativeCallback setter;
            javascript::NativeCallback method;
            int32_t length;
        };
        static const Accessor members[] = {
            {"error", &ErrorGetter, nullptr, nullptr, 0},
            {"srcObject", &SrcObjectGetter, &SrcObjectSetter, nullptr, 0},
            {"currentSrc", &CurrentSrcGetter, nullptr, nullptr, 0},
            {"networkState", &NetworkStateGetter, nullptr, nullptr, 0},
            {"buffered", &BufferedGetter, nullptr, nullptr, 0},
            {"load", nullptr, nullptr, &LoadMethod, 0},
            {"canPlayType", nullptr, nullptr, &CanPlayTypeMethod, 1},
            {"readyState", &ReadyStateGetter, nullptr, nullptr, 0},
            {"seeking", &SeekingGetter, nullptr, nullptr, 0},
            {"currentTime", &CurrentTimeGetter, &CurrentTimeSetter, nullptr, 0},
            {"fastSeek", nullptr, nullptr, &FastSeekMethod, 1},
            {"duration", &DurationGetter, nullptr, nullptr, 0},
            {"paused", &PausedGetter, nullptr, nullptr, 0},
            {"defaultPlaybackRate", &DefaultRateGetter, &DefaultRateSetter, nullptr, 0},
            {"playbackRate", &RateGetter, &RateSetter, nullptr, 0},
            {"preservesPitch", &PitchGetter, &PitchSetter, nullptr, 0},
            {"played", &PlayedGetter, nullptr, nullptr, 0},
            {"seekable", &SeekableGetter, nullptr, nullptr, 0},
            {"ended", &EndedGetter, nullptr, nullptr, 0},
            {"play", nullptr, nullptr, &PlayMethod, 0},
            {"pause", nullptr, nullptr, &PauseMethod, 0},
            {"volume", &VolumeGetter, &VolumeSetter, nullptr, 0},
            {"muted", &MutedGetter, &MutedSetter, nullptr, 0},
        };
        for (const Accessor& member : members)
        {
            // A non-null method pointer decides the kind of row; the getter and setter are then
            // left unread.
            if (member.method != nullptr)
                DefineMethod(runtime, media, member.name, member.method, member.length);
            else
                runtime->DefineNativeAccessor(media, member.name, member.getter, member.setter,
                                              MemberAccessorAttributes, nullptr);
        }
        if (javascript::Object* video = InterfacePrototype(window, VideoElementInterface))
        {
            runtime->DefineNativeAccessor(video, "videoWidth", &VideoSizeGetter, nullptr, MemberAccessorAttributes,
                                          nullptr);
            // The same getter serves both sizes; this non-null word makes it return the height.
            runtime->DefineNativeAccessor(video, "videoHeight", &VideoSizeGetter, nullptr, MemberAccessorAttributes,
                                          reinterpret_cast<void*>(uintptr_t(1)));
            DefineMethod(runtime, video, "getVideoPlaybackQuality", &QualityMethod, 0);
        }
        if (javascript::Object* audio = InterfacePrototype(window, AudioElementInterface))
        {
            // Audio is a function of its own that shares the audio element prototype, so
            // instanceof Audio also holds for audio elements made in other ways.
            javascript::CellRef made = runtime->NewNativeFunction("Audio", &MediaAudioConstructor, 0, nullptr);
            javascript::NativeFunction* constructor = made.As<javascript::NativeFunction>();
            // Marks the native function as one that can be used with new, which
            // MediaAudioConstructor insists on.
            constructor->SetConstructor();
            // With no attributes the link to the prototype cannot be written, listed or deleted by
            // script.
            constructor->DefineDataProperty("prototype", javascript::Value::FromCell(audio), 0);
            // The global object comes from the current realm and not from the window argument, so
            // the window's realm must be the current one during installation. Script may replace
            // or delete the name, but it does not show up when the global is enumerated.
            runtime->CurrentRealm()->GlobalObject()->DefineDataProperty(
                "Audio", javascript::Value::FromCell(constructor),
                javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
        }
        InstallMediaResultMembers(runtime, window);
    }
}
