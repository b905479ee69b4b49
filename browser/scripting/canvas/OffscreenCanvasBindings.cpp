/*
 * Gives script a canvas that needs no element and lets it move between runtimes. The constructor,
 * the size accessors and the prototype methods work through a canvas object that holds a
 * reference-counted surface and at most one rendering context. A canvas made from a placeholder
 * also holds a shared frame and sits in a lock-guarded list, from which PublishOffscreenFrames
 * pushes changed images for the runtime that owns it. A move goes through a record: detaching
 * hands the surface and frame to the record and leaves the old canvas empty, and adopting hands
 * them to a target object and registers it again. A detached canvas has no surface, so resizing,
 * getting a context and exporting test for that first.
 */
#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/scripting/canvas/CanvasTransfer.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <mutex>

namespace browser::scripting::canvas_bindings
{
    namespace
    {
        // AsOffscreenCanvas does its static_cast on the strength of this tag, so no other
        // EventTargetObject class may use the same value.
        constexpr uint8_t OffscreenCanvasTargetKind = 27;
        constexpr uint8_t OffscreenAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // 0 no context, 1 "2d", 2 "webgl", 3 "webgl2", 4 detached.
        enum OffscreenContextKind : uint8_t
        {
            NoOffscreenContext = 0,
            Offscreen2D = 1,
            OffscreenWebGL = 2,
            OffscreenWebGL2 = 3,
            OffscreenDetached = 4,
        };

        // Holds one counted reference to the surface and one to the shared frame, and keeps the
        // context object alive through Trace. The surface is a raw pointer, so code that replaces
        // or gives it up must keep its count balanced by hand.
        class OffscreenCanvasObject final : public EventTargetObject
        {
        public:
            OffscreenCanvasObject(javascript::Runtime* runtime, javascript::Object* prototype, javascript::Realm* realm)
                : EventTargetObject(runtime, prototype, realm, OffscreenCanvasTargetKind)
            {
            }
            ~OffscreenCanvasObject() override
            {
                // Leaves the list before anything is released, because PublishOffscreenFrames may
                // be walking it on another thread and reads the surface and frame through the
                // listed pointer.
                UnregisterFrameSource();
                contextValue = javascript::Value();
                sharedFrame.Reset();
                if (surface != nullptr)
                    surface->Release();
            }

            void RegisterFrameSource();
            void UnregisterFrameSource() noexcept;
            // Moves the surface and shared frame into the record; the canvas is left detached.
            void DetachForTransfer(OffscreenCanvasTransfer& record) noexcept;
            // Takes the record's state; with a shared frame the canvas publishes from the runtime.
            void AdoptTransfer(javascript::Runtime* runtime, OffscreenCanvasTransfer& record);

            // The context object is stored in a plain member, so without this visit the collector
            // could free it while getContext would still hand it out. The surface and frame are
            // reference counted and need no visit.
            void Trace(javascript::Visitor& visitor) override
            {
                EventTargetObject::Trace(visitor);
                if (contextValue.IsObject())
                    visitor.VisitCell(contextValue.AsCell());
            }

            // The context value is moved to a local and the member emptied first, so that when the
            // old value is dropped at the end of the scope the canvas no longer refers to it.
            void Clear() noexcept override
            {
                UnregisterFrameSource();
                EventTargetObject::Clear();
                javascript::Value doomed(static_cast<javascript::Value&&>(contextValue));
                contextValue = javascript::Value();
            }

            core::StringView ClassName() override { return "OffscreenCanvas"; }

            // Null once the canvas is detached, and in a transfer target that has not adopted a
            // record yet.
            canvas::CanvasSurface* surface = nullptr;
            canvas::SharedFrameRef sharedFrame;
            // The size as script set it, kept in 64 bits and not clamped. The surface gets the
            // clamped size, so a width of 5000000000 reads back unchanged while the surface is
            // asked for 4294967295.
            uint64_t width = 0;
            uint64_t height = 0;
            uint8_t contextKind = NoOffscreenContext;
            // Holds an object only while contextKind names one of the three real contexts; the two
            // are set together in getContext and reset together on detach and adopt.
            javascript::Value contextValue;
            // A canvas standing for a placeholder element publishes its frames from its runtime.
            javascript::Runtime* owner = nullptr;
            // Mirrors whether this canvas is in frameSources, which keeps it from being listed
            // twice and spares unlisted canvases the lock on destruction.
            uint8_t registered = 0;
            // Tells "nothing published yet" apart from "generation 0 was published", since
            // publishedGeneration also starts at 0.
            uint8_t published = 0;
            uint64_t publishedGeneration = 0;
        };

        // The canvases with a shared frame, of every thread; each publishes only from its own.
        std::mutex frameSourcesLock;
        // Plain pointers that own nothing. An entry is valid only because the canvas removes
        // itself in its destructor, in Clear and on detach.
        core::Array<OffscreenCanvasObject*> frameSources;

        // Does nothing without a shared frame, so sharedFrame and owner must be set before the
        // call: once listed, the canvas can be seen by a publishing thread that compares owner.
        void OffscreenCanvasObject::RegisterFrameSource()
        {
            if (registered || !sharedFrame)
                return;
            std::lock_guard<std::mutex> hold(frameSourcesLock);
            frameSources.PushBack(this);
            registered = 1;
        }

        void OffscreenCanvasObject::UnregisterFrameSource() noexcept
        {
            if (!registered)
                return;
            std::lock_guard<std::mutex> hold(frameSourcesLock);
            // RegisterFrameSource never lists a canvas twice, so the search can stop at the first
            // match.
            for (uint64_t i = 0; i < frameSources.Count(); ++i)
                if (frameSources[i] == this)
                {
                    frameSources.RemoveAt(i);
                    break;
                }
            registered = 0;
        }

        // Does not ask whether the canvas has a context; it simply drops it.
        // OffscreenCanvasTransferState is what reports that case beforehand. Anything the record
        // already held is released, so a reused record does not leak.
        void OffscreenCanvasObject::DetachForTransfer(OffscreenCanvasTransfer& record) noexcept
        {
            UnregisterFrameSource();
            if (record.surface != nullptr)
                record.surface->Release();
            // The canvas's own reference passes to the record, so the surface count does not
            // change.
            record.surface = surface;
            surface = nullptr;
            if (record.frame != nullptr)
                record.frame->Release();
            // The frame sits in a smart reference whose Reset gives its count back, so the record
            // takes its own first. A count of 2 goes to 3 and back to 2; resetting first could
            // free the frame the record is about to hold.
            record.frame = sharedFrame.Get();
            if (record.frame != nullptr)
                record.frame->AddReference();
            sharedFrame.Reset();
            contextKind = OffscreenDetached;
            contextValue = javascript::Value();
            // After a transfer the old canvas reads as 0 by 0, as the getters do not check for
            // detachment.
            width = 0;
            height = 0;
            published = 0;
        }

        void OffscreenCanvasObject::AdoptTransfer(javascript::Runtime* runtime, OffscreenCanvasTransfer& record)
        {
            if (surface != nullptr)
                surface->Release();
            // The record's references become the canvas's.
            surface = record.surface;
            record.surface = nullptr;
            // SharedFrameRef takes a reference of its own, so the record's is released just below.
            // Clearing the record's pointers then keeps its destructor from releasing them a
            // second time.
            sharedFrame = canvas::SharedFrameRef(record.frame);
            if (record.frame != nullptr)
                record.frame->Release();
            record.frame = nullptr;
            // The size comes from the surface, not from the unclamped numbers the old canvas held.
            // A record without a surface leaves this canvas detached.
            width = surface != nullptr ? surface->width : 0;
            height = surface != nullptr ? surface->height : 0;
            contextKind = surface != nullptr ? NoOffscreenContext : OffscreenDetached;
            contextValue = javascript::Value();
            // The adopted surface has its own generation count, which might equal the last one
            // published here. Resetting the flag makes sure its first frame goes out.
            published = 0;
            // The canvas now publishes from the adopting runtime, which may not be the one it was
            // detached in. This has to be set before registering.
            owner = runtime;
            RegisterFrameSource();
        }

        // Narrows a script value step by step: an object cell, then an event target, then one with
        // this class's tag. Any other value gives null and no exception, which lets the noexcept
        // callers use it.
        OffscreenCanvasObject* AsOffscreenCanvas(const javascript::Value& value) noexcept
        {
            if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                return nullptr;
            EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(value.AsCell()));
            if (target == nullptr || target->targetKind != OffscreenCanvasTargetKind)
                return nullptr;
            return static_cast<OffscreenCanvasObject*>(target);
        }

        // ThrowTypeError leaves by a C++ exception, so the result is never null and callers use it
        // without a test.
        OffscreenCanvasObject* UnwrapOffscreenCanvas(const javascript::CallContext& context)
        {
            OffscreenCanvasObject* canvas = AsOffscreenCanvas(*context.thisValue);
            if (canvas == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return canvas;
        }

        // Cuts a side to what 32 bits can hold: 4294967295 stays as it is, and 4294967296 becomes
        // 4294967295 instead of wrapping to 0.
        uint32_t ClampOffscreenSide(uint64_t side) noexcept
        {
            return side < (uint64_t(1) << 32) ? static_cast<uint32_t>(side) : 4294967295u;
        }

        // Rejects what does not fit instead of wrapping it. NaN and infinities throw, 2.9 becomes
        // 2, -0.5 truncates to zero and is accepted, and -1 throws. ToNumber can run script
        // through valueOf, so callers should check canvas state after this call, not before.
        uint64_t ConvertEnforcedUnsignedLongLong(const javascript::CallContext& context, const javascript::Value& value,
                                                 core::StringView prefix)
        {
            const double number = javascript::ToNumber(context.runtime, value);
            if (!std::isfinite(number))
                context.runtime->ThrowTypeError(
                    core::FormatToString("{0}: Value is not of type 'unsigned long long'.", prefix).View());
            const double truncated = std::trunc(number);
            // The upper limit is 2^53 - 1, the largest integer up to which a double holds every
            // whole number. It also means the size getter can return the stored value as a double
            // without loss.
            if (truncated < 0 || truncated > 9007199254740991.0)
                context.runtime->ThrowTypeError(
                    core::FormatToString("{0}: Value is outside the 'unsigned long long' value range.", prefix).View());
            return static_cast<uint64_t>(truncated);
        }

        template <bool Height>
        void OffscreenSizeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            OffscreenCanvasObject* canvas = UnwrapOffscreenCanvas(*context);
            *out = javascript::Value::Number(static_cast<double>(Height ? canvas->height : canvas->width));
        }

        template <bool Height>
        void OffscreenSizeSetter(javascript::Value* out, javascript::CallContext* context)
        {
            OffscreenCanvasObject* canvas = UnwrapOffscreenCanvas(*context);
            const char* prefix = Height ? "Failed to set the 'height' property on 'OffscreenCanvas'"
                                        : "Failed to set the 'width' property on 'OffscreenCanvas'";
            const uint64_t value = ConvertEnforcedUnsignedLongLong(*context, *context->Argument(0), prefix);
            // Tested after the conversion, because a valueOf run by it could have transferred this
            // very canvas away.
            if (canvas->contextKind == OffscreenDetached || canvas->surface == nullptr)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  core::FormatToString("{0}: Cannot resize a detached OffscreenCanvas.", prefix).View());
            (Height ? canvas->height : canvas->width) = value;
            // Runs even when the new value equals the old one; nothing here short-circuits an
            // unchanged size. The side that was not set is passed again from its stored value.
            canvas->surface->Resize(ClampOffscreenSide(canvas->width), ClampOffscreenSide(canvas->height));
            *out = javascript::Value();
        }

        void OffscreenGetContext(javascript::Value* out, javascript::CallContext* context)
        {
            OffscreenCanvasObject* canvas = UnwrapOffscreenCanvas(*context);
            CheckCount(*context, 1, "getContext", "OffscreenCanvas");
            const core::String id = StringArgument(*context, 0);
            const core::StringView view = id.View();
            // Stays 0 for the two names that are valid but have no context here, "bitmaprenderer"
            // and "webgpu". They end in null, while an unknown name throws a TypeError.
            uint8_t kind = 0;
            if (view == core::StringView("2d"))
                kind = Offscreen2D;
            else if (view == core::StringView("webgl"))
                kind = OffscreenWebGL;
            else if (view == core::StringView("webgl2"))
                kind = OffscreenWebGL2;
            else if (view != core::StringView("bitmaprenderer") && view != core::StringView("webgpu"))
                context->runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute 'getContext' on 'OffscreenCanvas': The provided value '{0}' "
                                         "is not a valid enum value of type OffscreenRenderingContextType.",
                                         view)
                        .View());
            // Comes before the null result, so asking a detached canvas for "webgpu" throws
            // instead of returning null.
            if (canvas->contextKind == OffscreenDetached || canvas->surface == nullptr)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'getContext' on 'OffscreenCanvas': OffscreenCanvas object is "
                                  "detached");
            *out = javascript::Value::Null();
            if (kind == 0)
                return;
            // The first context fixes the kind. After "2d", another "2d" returns the same object
            // and its options are ignored, while "webgl" returns null.
            if (canvas->contextKind != NoOffscreenContext)
            {
                if (canvas->contextKind == kind)
                    *out = canvas->contextValue;
                return;
            }
            const javascript::Value options = context->Argument(1)->IsObject() ? *context->Argument(1)
                                                                                : javascript::Value::Null();
            const javascript::Value self = *context->thisValue;
            javascript::Value made =
                kind == Offscreen2D
                    ? MakeContext2DObject(*context, canvas->surface, self, options, true)
                    : MakeWebGLContextForSurface(*context, canvas->surface, self, kind == OffscreenWebGL2, options);
            // A failed creation leaves contextKind untouched, so script can still ask for another
            // kind, such as "webgl" after a failed "webgl2".
            if (made.IsNull())
                return;
            canvas->contextKind = kind;
            canvas->contextValue = made;
            *out = made;
        }

        void OffscreenTransferToImageBitmap(javascript::Value* out, javascript::CallContext* context)
        {
            OffscreenCanvasObject* canvas = UnwrapOffscreenCanvas(*context);
            if (canvas->contextKind == OffscreenDetached || canvas->surface == nullptr)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'transferToImageBitmap' on 'OffscreenCanvas': Cannot transfer an "
                                  "ImageBitmap from a detached OffscreenCanvas");
            if (canvas->contextKind == NoOffscreenContext)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'transferToImageBitmap' on 'OffscreenCanvas': Cannot transfer an "
                                  "ImageBitmap from an OffscreenCanvas with no context");
            canvas::CanvasSurface& surface = *canvas->surface;
            // The image and the origin flag are both read before the surface is cleared. Taken
            // later, the bitmap would miss the drawing, and a tainted canvas would yield a bitmap
            // marked origin-clean.
            vyr::graphics::Image picture = surface.GetDisplayImage();
            const uint8_t originClean = surface.originClean;
            if (canvas->contextKind == Offscreen2D)
            {
                surface.Clear();
                // Clear makes the surface origin-clean; a tainting pattern still set keeps tainting.
            }
            else if (surface.webgl)
                surface.webgl->FrameConsumed();
            auto* bitmap = context->runtime->GetHeap().NewCell<BitmapObject>(
                context->runtime, CurrentPrototype(context->runtime, ImageBitmapInterface),
                static_cast<vyr::graphics::Image&&>(picture));
            bitmap->originClean = originClean;
            *out = javascript::Value::FromCell(bitmap);
        }

        // A wrong receiver throws directly, since the unwrap runs before the promise exists.
        // Script errors thrown inside the try block reject the promise instead.
        void OffscreenConvertToBlob(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            OffscreenCanvasObject* canvas = UnwrapOffscreenCanvas(*context);
            const javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                const javascript::Value& options = *context->Argument(0);
                if (!options.IsNullish())
                {
                    if (!options.IsObject())
                        runtime->ThrowTypeError("Failed to execute 'convertToBlob' on 'OffscreenCanvas': The provided "
                                                "value is not of type 'ImageEncodeOptions'.");
                    auto* object = static_cast<javascript::Object*>(options.AsCell());
                    javascript::Value member;
                    // Members are read in alphabetical order, which script can observe through
                    // getters. The converted values are not used: the conversions only let their
                    // errors reject the promise, and the blob is "image/png" whatever type asks
                    // for.
                    object->GetByName(member, "quality");
                    if (!member.IsUndefined())
                        javascript::ToNumber(runtime, member);
                    object->GetByName(member, "type");
                    if (!member.IsUndefined())
                        javascript::ToString(runtime, member);
                }
                // Follows the option reads, because a getter or toString among them may have
                // detached the canvas.
                if (canvas->contextKind == OffscreenDetached || canvas->surface == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      "Failed to execute 'convertToBlob' on 'OffscreenCanvas': OffscreenCanvas object "
                                      "is detached.");
                if (!canvas->surface->originClean)
                    ThrowDOMException(runtime, "SecurityError",
                                      "Failed to execute 'convertToBlob' on 'OffscreenCanvas': Tainted OffscreenCanvas "
                                      "may not be exported.");
                core::Array<uint8_t> bytes;
                // Encoding happens during the call, so drawing done after convertToBlob returns
                // does not alter the blob. Only making the blob and resolving the promise wait for
                // the task.
                if (!EncodeCanvasPNG(*canvas->surface, bytes))
                    ThrowDOMException(runtime, "IndexSizeError",
                                      "Failed to execute 'convertToBlob' on 'OffscreenCanvas': The size of the "
                                      "OffscreenCanvas is 0.");
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                ScriptEngine* engine = &EngineOfRuntime(runtime);
                // The promise is captured through its CellRef and the bytes by move. The lambda is
                // mutable because it moves the bytes out again when it runs.
                engine->QueueTask(&window, [engine, runtime, promise,
                                            png = static_cast<core::Array<uint8_t>&&>(bytes)]() mutable {
                    // The task runs once: the bytes move into the blob.
                    const javascript::Value blob =
                        MakeBlobFromBytes(runtime, *engine, static_cast<core::Array<uint8_t>&&>(png), "image/png");
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), blob);
                });
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
            }
        }
    }

    // Returns a borrowed pointer with no reference added, and null both for other values and for a
    // detached canvas.
    canvas::CanvasSurface* OffscreenCanvasSurfaceOf(const javascript::Value& value) noexcept
    {
        OffscreenCanvasObject* canvas = AsOffscreenCanvas(value);
        return canvas != nullptr ? canvas->surface : nullptr;
    }

    // Links an element's surface and a new canvas through one shared frame. The new surface takes
    // only the placeholder's size; no pixels are copied.
    javascript::Value TransferCanvasToOffscreen(javascript::Runtime* runtime, ScriptWindow& window,
                                                canvas::CanvasSurface& placeholder)
    {
        canvas::SharedFrameRef frame(new canvas::SharedFrame());
        auto* canvas = runtime->GetHeap().NewCell<OffscreenCanvasObject>(
            runtime, InterfacePrototype(window, OffscreenCanvasInterface), runtime->CurrentRealm());
        const javascript::Value result = javascript::Value::FromCell(canvas);
        canvas->surface = new canvas::CanvasSurface(placeholder.width, placeholder.height);
        // This is the reference that the destructor, a detach or a later adopt gives back.
        canvas->surface->AddReference();
        canvas->width = placeholder.width;
        canvas->height = placeholder.height;
        canvas->owner = runtime;
        // The placeholder must get its reference while the local still holds the frame; the move
        // below empties it.
        placeholder.sharedFrame = canvas::SharedFrameRef(frame.Get());
        placeholder.sharedFrameSeen = 0;
        canvas->sharedFrame = static_cast<canvas::SharedFrameRef&&>(frame);
        canvas->RegisterFrameSource();
        return result;
    }

    void DefineOffscreenCanvasMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* prototype = InterfacePrototype(window, OffscreenCanvasInterface);
        if (prototype == nullptr)
            return;
        runtime->DefineNativeAccessor(prototype, "width", &OffscreenSizeGetter<false>, &OffscreenSizeSetter<false>,
                                      OffscreenAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "height", &OffscreenSizeGetter<true>, &OffscreenSizeSetter<true>,
                                      OffscreenAccessorAttributes, nullptr);
        DefineMethod(runtime, prototype, "getContext", &OffscreenGetContext, 1);
        DefineMethod(runtime, prototype, "transferToImageBitmap", &OffscreenTransferToImageBitmap, 0);
        DefineMethod(runtime, prototype, "convertToBlob", &OffscreenConvertToBlob, 0);
    }
}

namespace browser::scripting
{
    // Releases what no canvas adopted. After a successful adopt both pointers are null and nothing
    // happens here.
    OffscreenCanvasTransfer::~OffscreenCanvasTransfer()
    {
        if (frame != nullptr)
            frame->Release();
        if (surface != nullptr)
            surface->Release();
    }

    bool IsOffscreenCanvasObject(javascript::Object* object) noexcept
    {
        return object != nullptr && canvas_bindings::AsOffscreenCanvas(javascript::Value::FromCell(object)) != nullptr;
    }

    // Returns 0 when the canvas can be transferred, 1 when the object is detached or not an
    // OffscreenCanvas, and 2 when it already has a context.
    uint8_t OffscreenCanvasTransferState(javascript::Object* object) noexcept
    {
        using namespace canvas_bindings;
        OffscreenCanvasObject* canvas = AsOffscreenCanvas(javascript::Value::FromCell(object));
        if (canvas == nullptr || canvas->contextKind == OffscreenDetached || canvas->surface == nullptr)
            return 1;
        return canvas->contextKind != NoOffscreenContext ? 2 : 0;
    }

    void DetachOffscreenCanvas(javascript::Object* object, OffscreenCanvasTransfer& record) noexcept
    {
        if (canvas_bindings::OffscreenCanvasObject* canvas = canvas_bindings::AsOffscreenCanvas(javascript::Value::FromCell(object)))
            canvas->DetachForTransfer(record);
    }

    // Makes an empty, detached canvas that AdoptOffscreenTransfer can fill later; until then
    // script using it meets the normal detached errors. Without a window the result is undefined.
    javascript::Value MakeOffscreenTransferTarget(javascript::Runtime* runtime, ScriptWindow* window)
    {
        using namespace canvas_bindings;
        if (window == nullptr)
            return javascript::Value();
        auto* canvas = runtime->GetHeap().NewCell<OffscreenCanvasObject>(
            runtime, InterfacePrototype(*window, OffscreenCanvasInterface), runtime->CurrentRealm());
        canvas->contextKind = OffscreenDetached;
        return javascript::Value::FromCell(canvas);
    }

    void AdoptOffscreenTransfer(javascript::Runtime* runtime, javascript::Object* object, OffscreenCanvasTransfer& record)
    {
        if (canvas_bindings::OffscreenCanvasObject* canvas = canvas_bindings::AsOffscreenCanvas(javascript::Value::FromCell(object)))
            canvas->AdoptTransfer(runtime, record);
    }

    javascript::Value MakeTransferredOffscreenCanvas(javascript::Runtime* runtime, ScriptWindow* window,
                                                     OffscreenCanvasTransfer& record)
    {
        const javascript::Value made = MakeOffscreenTransferTarget(runtime, window);
        // If no target could be made, the record keeps its references and its destructor releases
        // them.
        if (made.IsObject())
            AdoptOffscreenTransfer(runtime, static_cast<javascript::Object*>(made.AsCell()), record);
        return made;
    }

    void PublishOffscreenFrames(javascript::Runtime* runtime)
    {
        using namespace canvas_bindings;
        // Held for the whole walk, so a listed canvas cannot finish unregistering, and so cannot
        // be destroyed, while it is read. std::mutex is not recursive, so nothing called in the
        // loop may register or unregister a canvas.
        std::lock_guard<std::mutex> hold(frameSourcesLock);
        for (OffscreenCanvasObject* canvas : frameSources)
        {
            // The owner is compared first, so the surface of a canvas that belongs to another
            // runtime is not touched from this thread.
            if (canvas->owner != runtime || canvas->surface == nullptr || !canvas->sharedFrame)
                continue;
            const uint64_t generation = canvas->surface->Generation();
            // Skips a surface that has not changed: with generation 5 published, a second call at
            // 5 sends nothing, and a call at 6 sends the new image.
            if (canvas->published && generation == canvas->publishedGeneration)
                continue;
            canvas->published = 1;
            canvas->publishedGeneration = generation;
            canvas::SharedFrame::Publish(*canvas->sharedFrame.Get(), canvas->surface->GetImage(),
                                         canvas->surface->originClean != 0);
        }
    }

    // Makes a standalone canvas. It gets no shared frame and no owner, so it is not registered and
    // PublishOffscreenFrames does not see it.
    void ConstructOffscreenCanvas(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace canvas_bindings;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'OffscreenCanvas': Please use the 'new' operator, this DOM "
                                    "object constructor cannot be called as a function.");
        if (context->count < 2)
            runtime->ThrowTypeError(core::FormatToString("Failed to construct 'OffscreenCanvas': 2 arguments "
                                                         "required, but only {0} present.",
                                                         context->count)
                                        .View());
        const char* prefix = "Failed to construct 'OffscreenCanvas'";
        // Width is converted before height, an order script can observe through valueOf. Both come
        // before any allocation, so a bad size throws with nothing to undo.
        const uint64_t width = ConvertEnforcedUnsignedLongLong(*context, *context->Argument(0), prefix);
        const uint64_t height = ConvertEnforcedUnsignedLongLong(*context, *context->Argument(1), prefix);
        // Takes the prototype from new.target, so an instance of a script subclass gets the
        // subclass prototype; the interface's own prototype is the fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, OffscreenCanvasInterface));
        auto* canvas = runtime->GetHeap().NewCell<OffscreenCanvasObject>(runtime, prototype.As<javascript::Object>(),
                                                                          runtime->CurrentRealm());
        const javascript::Value result = javascript::Value::FromCell(canvas);
        canvas->surface = new canvas::CanvasSurface(ClampOffscreenSide(width), ClampOffscreenSide(height));
        canvas->surface->AddReference();
        canvas->width = width;
        canvas->height = height;
        *out = result;
    }
}
