/*
 * Gives canvas elements their script members, implements the helpers that the other canvas
 * bindings share, and puts the members of the canvas interfaces on a new global's prototypes. A
 * member first checks its receiver by class tag or node type, then reaches the element's surface
 * through CanvasSurfaceFor and works on that. The surface records whether it has a 2D context, a
 * WebGL context or a frame shared with an OffscreenCanvas, and the members test these states
 * before they change anything. WebGL contexts come through two atomic hooks; while a hook is null,
 * the matching request gives null.
 */
#include "browser/scripting/canvas/CanvasWrappers.h"
#include "browser/scripting/canvas/CanvasTransfer.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/media/MediaPlayer.h" // ---- video element
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/html/ImageElement.h" // ---- image element
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Base64.h"
#include "core/MemoryStream.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "vyr/graphics/png/PNG.h"

#include <atomic>
#include <cmath>

namespace browser::scripting
{
    namespace canvas_bindings
    {
        // The addresses of these bytes identify the classes, and their equal values play no part.
        // Each class needs a byte of its own: with a shared one, AsTagged would accept an object
        // of one class and cast it to another.
        const uint8_t ContextClassTag = 0;
        const uint8_t GradientClassTag = 0;
        const uint8_t PatternClassTag = 0;
        const uint8_t PathClassTag = 0;
        const uint8_t ImageDataClassTag = 0;
        const uint8_t MetricsClassTag = 0;
        const uint8_t BitmapClassTag = 0;

        namespace
        {
            // One counter serves all threads, so bitmaps made in different globals draw their
            // serials from the same sequence.
            std::atomic<uint32_t> bitmapSerialCounter{0};
        }

        // Takes the picture over by move. The counter returns its value before the addition, so
        // the first bitmap gets serial 1. Relaxed order is enough because the counter only has to
        // hand out distinct numbers and guards no other data; the 32-bit count wraps round after
        // 2^32 bitmaps.
        BitmapObject::BitmapObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                   vyr::graphics::Image&& picture)
            : javascript::Object(runtime, prototype),
              image(core::MakePtr<vyr::graphics::Image>(static_cast<vyr::graphics::Image&&>(picture))),
              serial(bitmapSerialCounter.fetch_add(1, std::memory_order_relaxed) + 1)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&BitmapClassTag));
        }

        namespace
        {
            // Set once by the WebGL bindings, read by every getContext.
            std::atomic<decltype(CanvasWebGLHooks::getContext)> webglGetContextHook{nullptr};
            // Used by MakeWebGLContextForSurface, which starts from a surface and not from an
            // element.
            std::atomic<decltype(CanvasWebGLHooks::makeContextObject)> webglMakeContextHook{nullptr};

            // Accessor properties have no writable attribute, so these two flags are the complete
            // set for them.
            constexpr uint8_t CanvasAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        }

        // ---- wrapper classes

        ContextObject::ContextObject(javascript::Runtime* runtime, javascript::Object* prototype,
                                     canvas::CanvasSurface* target, const javascript::Value& canvasValue,
                                     bool willRead, bool offscreenFlag)
            : javascript::Object(runtime, prototype), surface(target), canvas(canvasValue),
              willReadFrequently(willRead ? 1 : 0), offscreen(offscreenFlag ? 1 : 0)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&ContextClassTag));
            // The wrapper keeps its own reference on the surface, given back in the destructor, so
            // the surface outlives the canvas object if script holds on to the context alone. The
            // target must not be null.
            surface->AddReference();
        }

        ContextObject::~ContextObject()
        {
            // Members are destroyed after this body has run, which would be after the Release
            // below. Emptying them here lets the script values go while the surface still exists.
            styleWrappers.Clear();
            canvas = javascript::Value();
            surface->Release();
        }

        // Reports the script values this object holds: the canvas and the gradient and pattern
        // wrappers. The guards are needed because a value that is no object has no cell to visit,
        // as with canvas once Clear has run. The surface is reference-counted and is not visited.
        void ContextObject::Trace(javascript::Visitor& visitor)
        {
            javascript::Object::Trace(visitor);
            if (canvas.IsObject())
                visitor.VisitCell(canvas.AsCell());
            for (const javascript::Value& wrapper : styleWrappers)
                if (wrapper.IsObject())
                    visitor.VisitCell(wrapper.AsCell());
        }

        // Drops the script values but keeps the surface reference, which goes in the destructor.
        void ContextObject::Clear() noexcept
        {
            javascript::Object::Clear();
            // The old value moves to a local, so the field already reads undefined when the value
            // is let go at the end of the function.
            javascript::Value doomed(static_cast<javascript::Value&&>(canvas));
            canvas = javascript::Value();
            // Takes the wrappers off the end one at a time. Each has left the array before it is
            // destroyed at the end of its iteration, so the array is consistent whenever a wrapper
            // goes.
            while (!styleWrappers.IsEmpty())
            {
                javascript::Value last(static_cast<javascript::Value&&>(styleWrappers[styleWrappers.Count() - 1]));
                styleWrappers.RemoveAt(styleWrappers.Count() - 1);
            }
        }

        namespace
        {
            // The native gradient or pattern behind a wrapper, as a bare pointer for comparing
            // identity. A value of neither class gives null.
            const void* StyleRecordOf(const javascript::Value& wrapper) noexcept
            {
                if (auto* gradient = AsTagged<GradientObject>(wrapper, &GradientClassTag))
                    return gradient->gradient.Get();
                if (auto* pattern = AsTagged<PatternObject>(wrapper, &PatternClassTag))
                    return pattern->pattern.Get();
                return nullptr;
            }
        }

        // Maps a native style record back to the script object made for it, so that script can be
        // given the same object again and not a new wrapper. The search compares pointers, and
        // undefined means that no kept wrapper has this record.
        javascript::Value ContextObject::FindStyleWrapper(const void* record) const
        {
            for (const javascript::Value& wrapper : styleWrappers)
                if (StyleRecordOf(wrapper) == record)
                    return wrapper;
            return javascript::Value();
        }

        // Bounds the wrapper list: a wrapper goes when the current fill and stroke styles do not
        // use it and at least 64 newer ones are in the list. With 70 unused wrappers, indices 5
        // down to 0 are removed and 64 remain; if the one at index 2 is in use it stays, and 65
        // remain.
        void ContextObject::PruneStyleWrappers()
        {
            const canvas::Context2D::State& state = Context().Current();
            const void* inUse[4] = {state.fillStyle.gradient.Get(), state.fillStyle.pattern.Get(),
                                    state.strokeStyle.gradient.Get(), state.strokeStyle.pattern.Get()};
            // Walking down keeps RemoveAt from shifting entries not yet visited. The test compares
            // before it decrements, so the unsigned index ends the loop at 0 without wrapping into
            // it.
            for (uint64_t i = styleWrappers.Count(); i-- > 0;)
            {
                const void* record = StyleRecordOf(styleWrappers[i]);
                // The null test matters because inUse holds null for each style kind not set, and
                // a wrapper without a record would otherwise count as used.
                const bool used = record != nullptr && (record == inUse[0] || record == inUse[1] ||
                                                        record == inUse[2] || record == inUse[3]);
                if (!used && i + 64 < styleWrappers.Count())
                {
                    javascript::Value doomed(static_cast<javascript::Value&&>(styleWrappers[i]));
                    styleWrappers.RemoveAt(i);
                }
            }
        }

        void ImageDataObject::Trace(javascript::Visitor& visitor)
        {
            javascript::Object::Trace(visitor);
            if (data.IsObject())
                visitor.VisitCell(data.AsCell());
        }

        void ImageDataObject::Clear() noexcept
        {
            javascript::Object::Clear();
            javascript::Value doomed(static_cast<javascript::Value&&>(data));
            data = javascript::Value();
        }

        // Looks the pointer up afresh on each call, because script can replace, shrink or detach
        // the buffer between calls. Callers must be ready for null and should not keep the pointer
        // across anything that runs script.
        uint8_t* ImageDataObject::Pixels() const noexcept
        {
            if (!data.IsObject())
                return nullptr;
            // The checked cast turns away an object that is no typed array, and the bounds test
            // covers a view whose buffer has shrunk beneath it.
            auto* array = dynamic_cast<javascript::TypedArrayObject*>(static_cast<javascript::Object*>(data.AsCell()));
            if (array == nullptr || javascript::TypedArrayObject::IsOutOfBounds(array))
                return nullptr;
            javascript::ArrayBufferObject* buffer = array->Buffer();
            if (buffer == nullptr || buffer->IsDetached())
                return nullptr;
            // A view need not start at the beginning of its buffer: with a byteOffset of 16, the
            // first pixel is 16 bytes into the data.
            return buffer->DataPointer() + array->byteOffset;
        }

        // ---- shared functions

        javascript::Object* TaggedObject(const javascript::Value& value, const uint8_t* tag) noexcept
        {
            // The cell kind is tested before the cast, since only a cell of kind Object may be
            // treated as a javascript::Object and asked for its extension.
            if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
                return nullptr;
            auto* object = static_cast<javascript::Object*>(value.AsCell());
            return object->Extension() == tag ? object : nullptr;
        }

        javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t interfaceId) noexcept
        {
            return CurrentInterfacePrototype(runtime, interfaceId);
        }

        // On-screen and offscreen contexts carry the same tag, so the members of either interface
        // accept a context of the other. ThrowTypeError leaves by exception, which means that the
        // return is reached with a real wrapper.
        ContextObject* UnwrapContext2D(const javascript::CallContext& context)
        {
            auto* wrapper = AsTagged<ContextObject>(*context.thisValue, &ContextClassTag);
            if (wrapper == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return wrapper;
        }

        // Accepts a node wrapper whose node is still set and is an HTML canvas element. Callers
        // rely on this check when they later cast thisValue to NodeWrapper without testing again.
        dom::Element* UnwrapCanvasElement(const javascript::CallContext& context)
        {
            if (IsNodeWrapper(*context.thisValue))
            {
                dom::Node* node = static_cast<NodeWrapper*>(context.thisValue->AsCell())->node;
                if (node != nullptr && dom::IsElement(node) && static_cast<dom::Element*>(node)->IsHTML("canvas"))
                    return static_cast<dom::Element*>(node);
            }
            context.runtime->ThrowTypeError("Illegal invocation");
        }

        canvas::CanvasPath& UnwrapPath2D(const javascript::CallContext& context)
        {
            auto* path = AsTagged<PathObject>(*context.thisValue, &PathClassTag);
            if (path == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return path->path;
        }

        ImageDataObject* UnwrapImageData(const javascript::CallContext& context)
        {
            auto* data = AsTagged<ImageDataObject>(*context.thisValue, &ImageDataClassTag);
            if (data == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return data;
        }

        // Compares the number of arguments passed and not their values: an explicit undefined
        // counts, and extra arguments are ignored. The noun follows the required number, so 1
        // gives "argument" and 2 gives "arguments".
        void CheckCount(const javascript::CallContext& context, uint64_t required, core::StringView method,
                        core::StringView interfaceName)
        {
            if (context.count >= required)
                return;
            context.runtime->ThrowTypeError(core::FormatToString(CountMessage, method, interfaceName, required,
                                                                 required == 1 ? "argument" : "arguments",
                                                                 context.count)
                                                .View());
        }

        // The conversion can run script through valueOf and can throw. Pointers into pixels or
        // surface state that script could change should be taken after it.
        double NumberArgument(const javascript::CallContext& context, uint64_t i)
        {
            return javascript::ToNumber(context.runtime, *context.Argument(i));
        }

        // Can run script through toString and throws for a symbol, so the same care with the order
        // of calls applies as for numbers.
        core::String StringArgument(const javascript::CallContext& context, uint64_t i)
        {
            return javascript::ToString(context.runtime, *context.Argument(i))->ToUtf8();
        }

        // The strict conversion, for members where a non-finite number is an error and not
        // silently ignored. Undefined and "abc" both convert to NaN and throw, while null converts
        // to 0 and passes.
        double ToFiniteDouble(const javascript::CallContext& context, const javascript::Value& value,
                              core::StringView method, core::StringView interfaceName)
        {
            const double number = javascript::ToNumber(context.runtime, value);
            if (!std::isfinite(number))
                context.runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute '{0}' on '{1}': The provided double value is non-finite.",
                                         method, interfaceName)
                        .View());
            return number;
        }

        // Shared by canvas elements and OffscreenCanvas; the offscreen flag picks the prototype.
        // It makes a new wrapper on each call, so keeping one context object per canvas is left to
        // the caller.
        javascript::Value MakeContext2DObject(const javascript::CallContext& context, canvas::CanvasSurface* surface,
                                              const javascript::Value& canvasValue, const javascript::Value& options,
                                              bool offscreen)
        {
            // A surface that already has a WebGL context cannot also give a 2D one, and null tells
            // the caller so.
            if (surface->webgl)
                return javascript::Value::Null();
            bool alpha = true;
            bool willRead = false;
            if (options.IsObject())
            {
                // Reading the options can run getters and throw, so it is finished before the
                // surface is given its context.
                auto* object = static_cast<javascript::Object*>(options.AsCell());
                javascript::Value value;
                object->GetByName(value, "alpha");
                // An absent alpha means true, whereas null, 0 or false turn it off. For
                // willReadFrequently below, plain truthiness is enough because its default is
                // false.
                alpha = value.IsUndefined() || javascript::ToBoolean(value);
                object->GetByName(value, "willReadFrequently");
                willRead = javascript::ToBoolean(value);
            }
            // Called for its effect on the surface. The wrapper receives the surface and not the
            // context.
            surface->GetContext2D(alpha);
            javascript::Object* prototype =
                CurrentPrototype(context.runtime, offscreen ? OffscreenContext2DInterface : Context2DInterface);
            return javascript::Value::FromCell(context.runtime->GetHeap().NewCell<ContextObject>(
                context.runtime, prototype, surface, canvasValue, willRead, offscreen));
        }

        // Has to run before a picture is encoded for script, because a surface that is not
        // origin-clean may hold pixels script is not allowed to read. The message names
        // HTMLCanvasElement, so this suits that interface's members.
        void CheckCanvasOriginClean(const javascript::CallContext& context, canvas::CanvasSurface& surface,
                                    core::StringView method)
        {
            if (!surface.originClean)
                ThrowDOMException(
                    context.runtime, "SecurityError",
                    core::FormatToString("Failed to execute '{0}' on 'HTMLCanvasElement': Tainted canvases may not be "
                                         "exported.",
                                         method)
                        .View());
        }

        // Red sits in the lowest byte and alpha in the highest, so 0xff336699 gives "#996633". The
        // alpha byte is ignored here; SerializeCanvasColour calls this for opaque colours.
        core::String CanvasColourText(canvas::PackedRGBA colour)
        {
            static const char digits[] = "0123456789abcdef";
            const uint32_t r = colour & 0xff, g = (colour >> 8) & 0xff, b = (colour >> 16) & 0xff;
            const char text[7] = {'#', digits[r >> 4], digits[r & 15], digits[g >> 4], digits[g & 15],
                                  digits[b >> 4], digits[b & 15]};
            // The array has no terminating zero, so the view is built from both ends.
            return core::String(core::StringView(text, text + 7));
        }

        // Opaque colours become "#rrggbb" and others "rgba(...)", with the alpha written in the
        // fewest decimals that still round back to the same byte.
        javascript::Value SerializeCanvasColour(javascript::Runtime* runtime, canvas::PackedRGBA colour)
        {
            const uint32_t a = colour >> 24;
            if (a == 255)
                return StringValue(runtime, CanvasColourText(colour).View());
            double alpha = a / 255.0;
            double scale = 1;
            // Tries one decimal, then two, and so on. Alpha 128 gives 0.5, which maps back to 128,
            // so one decimal is enough. Alpha 127 also rounds to 0.5 at first, fails the test, and
            // settles at 0.498. Three decimals suffice for any byte, because the rounding error is
            // then at most 0.0005 * 255, about 0.13, well below one half.
            for (int n = 1; n <= 4; ++n)
            {
                scale *= 10;
                const double rounded = std::floor(scale * a / 255.0 + 0.5) / scale;
                if (static_cast<uint32_t>(std::floor(rounded * 255 + 0.5)) == a)
                {
                    alpha = rounded;
                    break;
                }
            }
            const core::String alphaText = javascript::NumberToString(runtime, alpha)->ToUtf8();
            return StringValue(runtime, core::FormatToString("rgba({0}, {1}, {2}, {3})", colour & 0xff,
                                                             (colour >> 8) & 0xff, (colour >> 16) & 0xff,
                                                             alphaText.View())
                                            .View());
        }

        javascript::Value MakeGradientObject(javascript::Runtime* runtime, canvas::Gradient* gradient)
        {
            return javascript::Value::FromCell(runtime->GetHeap().NewCell<GradientObject>(
                runtime, CurrentPrototype(runtime, GradientInterface), gradient));
        }

        // Turns a script value into a picture to draw. Status 0 means usable and 2 unusable; a
        // source that has nothing to draw yet returns with its initial status. The image pointer
        // is borrowed from the source, so use it before script can change or drop that source. A
        // value of no accepted class throws a TypeError.
        CanvasImageSource ResolveCanvasImageSource(const javascript::CallContext& context,
                                                   const javascript::Value& source, core::StringView method)
        {
            CanvasImageSource out;
            // Common to canvas elements and OffscreenCanvas. A missing surface or a side of 0 is
            // settled first, so the display image is asked for only when there is something to
            // show.
            auto surfaceTest = [&out](canvas::CanvasSurface* surface) {
                if (surface == nullptr || surface->width == 0 || surface->height == 0)
                {
                    out.status = 2;
                    return;
                }
                out.image = &surface->GetDisplayImage();
                out.originClean = surface->originClean != 0;
                out.status = 0;
            };
            if (auto* bitmap = AsTagged<BitmapObject>(source, &BitmapClassTag))
            {
                out.image = bitmap->image.Get();
                out.originClean = bitmap->originClean != 0;
                // The mask keeps the low 31 bits so that the key is never negative as an int32_t:
                // serial 0x80000001 gives key 1. The other kinds of source leave the key at its
                // initial value.
                out.key = static_cast<int32_t>(bitmap->serial & 0x7fffffff);
                out.status = out.image == nullptr ? 2 : 0;
                return out;
            }
            if (IsNodeWrapper(source))
            {
                dom::Node* node = static_cast<NodeWrapper*>(source.AsCell())->node;
                if (node != nullptr && dom::IsElement(node))
                {
                    auto* element = static_cast<dom::Element*>(node);
                    if (element->IsHTML("canvas"))
                    {
                        // Goes through CanvasSurfaceFor, so a canvas that script has not touched
                        // before gets its surface here.
                        surfaceTest(CanvasSurfaceFor(context, *element));
                        return out;
                    }
                    // ---- image element: a broken image is unusable, one still loading draws nothing.
                    if (element->IsHTML("img"))
                    {
                        // Without an engine, picture stays null and broken stays false, so the
                        // image counts as having nothing to draw and raises no error.
                        ScriptEngine* engine = ScriptEngineOf(context);
                        bool isSVG = false, broken = false, originClean = true;
                        const vyr::graphics::Image* picture =
                            engine != nullptr
                                ? ImageWrapper::PictureForCanvas(*engine, element, isSVG, broken, originClean)
                                : nullptr;
                        if (picture != nullptr)
                        {
                            out.image = picture;
                            out.originClean = originClean;
                            out.status = 0;
                        }
                        else if (broken)
                            out.status = 2;
                        return out;
                    }
                    // ---- end of image element
                    // ---- video element: its current picture once the player has current data,
                    // nothing to draw before.
                    if (element->IsHTML("video"))
                    {
                        media::MediaExtension* extension = media::MediaExtension::Of(*element);
                        media::MediaPlayer* player = extension != nullptr ? extension->player.get() : nullptr;
                        // A missing player is treated like one that is still loading: out is
                        // returned as it stands.
                        if (player == nullptr || player->readyState < media::MediaPlayer::HaveCurrentData)
                            return out;
                        // The player can have data and still give no frame, or one with a side of
                        // 0. Both leave the source with nothing to draw.
                        if (const vyr::graphics::Image* picture = player->CurrentFrameImage())
                            if (picture->Width() != 0 && picture->Height() != 0)
                            {
                                out.image = picture;
                                out.originClean = player->originClean;
                                out.status = 0;
                            }
                        return out;
                    }
                    // ---- end of video element
                }
            }
            // A detached OffscreenCanvas is still one: it has no surface, which makes it unusable.
            if (source.IsObject() && IsOffscreenCanvasObject(static_cast<javascript::Object*>(source.AsCell())))
            {
                surfaceTest(OffscreenCanvasSurfaceOf(source));
                return out;
            }
            // Reached by primitives, by objects of other classes and by nodes of other kinds, such
            // as a div element. The call throws, so the function needs no return after it.
            context.runtime->ThrowTypeError(
                core::FormatToString("Failed to execute '{0}' on 'CanvasRenderingContext2D': The provided value is not "
                                     "of type '(CSSImageValue or HTMLCanvasElement or HTMLImageElement or "
                                     "HTMLVideoElement or ImageBitmap or OffscreenCanvas or SVGImageElement or "
                                     "VideoFrame)'.",
                                     method)
                    .View());
        }

        // Every surface script makes goes through here: the page, whose layout may have shown the
        // canvas without one (one too large to make outside the script's account), takes it up.
        canvas::CanvasSurface* CanvasSurfaceFor(const javascript::CallContext& context, dom::Element& element)
        {
            // Read before the call below, which can create the extension; read afterwards, a new
            // surface would look like an old one and the window would not be marked dirty. The
            // result can be null, which callers have to allow for.
            const bool existed = static_cast<bool>(element.extension);
            canvas::CanvasSurface* surface = canvas::GetCanvasSurface(element);
            if (!existed && surface != nullptr)
                if (ScriptEngine* engine = ScriptEngineOf(context))
                    engine->MarkWindowDirty(&element);
            return surface;
        }

        namespace
        {
            // ---- HTMLCanvasElement

            void CanvasGetContext(javascript::Value* out, javascript::CallContext* context)
            {
                // Takes its steps in a deliberate order: receiver, argument count, conversion of
                // the id, then the state of the surface. Converting the id can run script that
                // transfers this very canvas, so the surface is examined only afterwards.
                dom::Element* element = UnwrapCanvasElement(*context);
                CheckCount(*context, 1, "getContext", "HTMLCanvasElement");
                const core::String id = StringArgument(*context, 0);
                canvas::CanvasSurface* surface = CanvasSurfaceFor(*context, *element);
                if (surface == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                // A shared frame means that the canvas is now a placeholder for an
                // OffscreenCanvas. This comes before the id is examined, so even an unknown id
                // throws here and does not give null.
                if (surface->sharedFrame)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to execute 'getContext' on 'HTMLCanvasElement': Cannot get context from a "
                                      "canvas that has transferred its control to offscreen.");
                const core::StringView idView = id.View();
                if (idView == core::StringView("webgl") || idView == core::StringView("webgl2") ||
                    idView == core::StringView("experimental-webgl"))
                {
                    // Pairs with the release store in SetCanvasWebGLHooks: a thread that sees the
                    // pointer also sees what was written before it was installed.
                    auto hook = webglGetContextHook.load(std::memory_order_acquire);
                    if (hook == nullptr)
                    {
                        *out = javascript::Value::Null();
                        return;
                    }
                    hook(out, context, element, idView == core::StringView("webgl2"), *context->Argument(1));
                    return;
                }
                if (idView != core::StringView("2d"))
                {
                    // "bitmaprenderer" and every other id: no such context here.
                    *out = javascript::Value::Null();
                    return;
                }
                // The cast needs no test, because UnwrapCanvasElement has accepted this same value
                // as a node wrapper.
                auto* wrapper = static_cast<NodeWrapper*>(context->thisValue->AsCell());
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Context);
                // The slot decides among three outcomes. Empty makes a 2D context, a 2D context is
                // returned as the same object with the new options ignored, and anything else,
                // such as a WebGL context, gives null.
                if (cached.IsUndefined())
                {
                    javascript::Value value =
                        MakeContext2DObject(*context, surface, *context->thisValue, *context->Argument(1), false);
                    // A null result is not stored, so the slot stays empty for a later request.
                    if (!value.IsNull())
                        wrapper->SetCachedSlot(CachedSlotKind::Context, value);
                    *out = value;
                    return;
                }
                if (AsTagged<ContextObject>(cached, &ContextClassTag) != nullptr)
                {
                    *out = cached;
                    return;
                }
                *out = javascript::Value::Null();
            }

            // Reads no arguments, so the result is a PNG whichever type or quality script asks
            // for. The origin check comes before the encoding, so an unclean canvas throws even if
            // it has no pixels.
            void CanvasToDataURL(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapCanvasElement(*context);
                canvas::CanvasSurface* surface = CanvasSurfaceFor(*context, *element);
                CheckCanvasOriginClean(*context, *surface, "toDataURL");
                core::Array<uint8_t> bytes;
                // Encoding fails when a side is 0, and script then gets the empty data URL.
                if (!EncodeCanvasPNG(*surface, bytes))
                {
                    *out = StringValue(context->runtime, "data:,");
                    return;
                }
                const core::String text = core::Base64::Encode(bytes.Data(), bytes.Count());
                *out = StringValue(context->runtime,
                                   core::FormatToString("data:image/png;base64,{0}", text.View()).View());
            }

            // The cell kind is checked before the cast, as only cells of kind Object can be asked
            // whether they are callable.
            bool IsCallableValue(const javascript::Value& value) noexcept
            {
                return value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object &&
                       static_cast<javascript::Object*>(value.AsCell())->IsCallable();
            }

            // Encodes the picture during the call and delivers it in a later task. Drawing done
            // after toBlob returns therefore does not show in the blob, and the callback never
            // runs before the method has returned.
            void CanvasToBlob(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapCanvasElement(*context);
                CheckCount(*context, 1, "toBlob", "HTMLCanvasElement");
                // Copied out of the arguments, because the task below runs when this call's
                // context no longer exists.
                const javascript::Value callback = *context->Argument(0);
                if (!IsCallableValue(callback))
                    context->runtime->ThrowTypeError("Failed to execute 'toBlob' on 'HTMLCanvasElement': The callback "
                                                     "provided as parameter 1 is not a function.");
                canvas::CanvasSurface* surface = CanvasSurfaceFor(*context, *element);
                CheckCanvasOriginClean(*context, *surface, "toBlob");
                javascript::Runtime* runtime = context->runtime;
                ScriptWindow* window = CurrentWindowOf(runtime);
                if (window == nullptr)
                    runtime->ThrowTypeError("The document of the window is gone");
                core::Array<uint8_t> bytes;
                const bool encoded = EncodeCanvasPNG(*surface, bytes);
                // The incumbent realm has to be captured now, as the task starts on another stack.
                // Without a script runner, or when the runner has none, the current realm stands
                // in.
                javascript::Realm* incumbent = nullptr;
                if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
                    incumbent = runner->GetIncumbentRealm();
                if (incumbent == nullptr)
                    incumbent = runtime->CurrentRealm();
                // Holds the realm until the queued task has run and been destroyed.
                const javascript::CellRef incumbentHeld(incumbent);
                ScriptEngine* engine = &EngineOfRuntime(runtime);
                ScriptWindow* windowPointer = window;
                // The lambda is mutable because it moves the bytes out of its own capture. It
                // takes the encoded flag along, since that decides between a blob and null.
                engine->QueueTask(window, [engine, runtime, windowPointer, callback, incumbentHeld, encoded,
                                           png = static_cast<core::Array<uint8_t>&&>(bytes)]() mutable {
                    // Stays null when nothing could be encoded, so the callback is still called
                    // for a canvas with a side of 0.
                    javascript::Value argument = javascript::Value::Null();
                    // The task runs once: the bytes move into the blob.
                    if (encoded)
                        argument = MakeBlobFromBytes(runtime, *engine, static_cast<core::Array<uint8_t>&&>(png),
                                                     "image/png");
                    // The callback runs in the realm it belongs to, with the realm captured at the
                    // toBlob call as the incumbent. Both scopes last to the end of the task and so
                    // cover the error report as well.
                    javascript::RealmScope realmScope(runtime, runtime->GetFunctionRealm(callback));
                    javascript::IncumbentRealmScope incumbentScope(runtime, incumbentHeld.As<javascript::Realm>());
                    // No script is waiting to catch an exception from the callback, so it is
                    // reported to the window. Only thrown script values are caught; other
                    // exceptions, such as running out of memory, leave the task.
                    try
                    {
                        javascript::Call(runtime, callback, javascript::Value(), &argument, 1);
                    }
                    catch (const javascript::ThrownValue& thrown)
                    {
                        engine->ReportException(thrown.GetValue(), windowPointer);
                    }
                });
                *out = javascript::Value();
            }

            // Makes the canvas a placeholder. The checks come before the transfer, so a refused
            // call leaves the surface as it was.
            void CanvasTransferControlToOffscreen(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* element = UnwrapCanvasElement(*context);
                canvas::CanvasSurface* surface = CanvasSurfaceFor(*context, *element);
                if (surface == nullptr)
                    context->runtime->ThrowTypeError("Illegal invocation");
                // Tested ahead of the context check, so a second transfer gets the message about
                // transferring more than once.
                if (surface->sharedFrame)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to execute 'transferControlToOffscreen' on 'HTMLCanvasElement': Cannot "
                                      "transfer control from a canvas for more than one time.");
                // A context made earlier would go on drawing to a surface whose control has moved
                // away, so a context of either kind rules out the transfer.
                if (surface->context2D || surface->webgl)
                    ThrowDOMException(context->runtime, "InvalidStateError",
                                      "Failed to execute 'transferControlToOffscreen' on 'HTMLCanvasElement': Cannot "
                                      "transfer control from a canvas that has a rendering context.");
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                *out = TransferCanvasToOffscreen(context->runtime, window, *surface);
            }

            // ---- context members of this area

            void ContextCanvasGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapContext2D(*context)->canvas;
            }

            // Builds a fresh plain object on each call, so script can change the result without
            // affecting the context. Alpha and willReadFrequently reflect how the context was
            // made; the other three are fixed for this canvas.
            void ContextGetContextAttributes(javascript::Value* out, javascript::CallContext* context)
            {
                ContextObject* wrapper = UnwrapContext2D(*context);
                javascript::Runtime* runtime = context->runtime;
                javascript::Object* object = javascript::Object::New(
                    runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                // Holds the object while the calls below allocate strings and properties.
                const javascript::Value result = javascript::Value::FromCell(object);
                object->SetByName("alpha", javascript::Value::Boolean(wrapper->Context().alpha != 0));
                object->SetByName("colorSpace", StringValue(runtime, "srgb"));
                object->SetByName("colorType", StringValue(runtime, "unorm8"));
                object->SetByName("desynchronized", javascript::Value::Boolean(false));
                object->SetByName("willReadFrequently", javascript::Value::Boolean(wrapper->willReadFrequently != 0));
                *out = result;
            }

            // The unwrap is there for its receiver check alone. The answer is a constant, since
            // the software canvas has no device to lose.
            void ContextIsContextLost(javascript::Value* out, javascript::CallContext* context)
            {
                UnwrapContext2D(*context);
                *out = javascript::Value::Boolean(false);
            }
        }
    }

    using namespace canvas_bindings;

    // The two pointers are stored one after the other and not as a pair. That is enough because
    // each request reads just one of them. Passing a default-constructed CanvasWebGLHooks removes
    // both, and WebGL requests give null again.
    void SetCanvasWebGLHooks(const CanvasWebGLHooks& hooks) noexcept
    {
        webglGetContextHook.store(hooks.getContext, std::memory_order_release);
        webglMakeContextHook.store(hooks.makeContextObject, std::memory_order_release);
    }

    namespace canvas_bindings
    {
        // The result starts as null, which is also the answer when no hook is installed. The cast
        // removes const because the hook's signature takes a mutable call context.
        javascript::Value MakeWebGLContextForSurface(const javascript::CallContext& context,
                                                     canvas::CanvasSurface* surface, const javascript::Value& canvas,
                                                     bool webgl2, const javascript::Value& options)
        {
            auto hook = webglMakeContextHook.load(std::memory_order_acquire);
            javascript::Value out = javascript::Value::Null();
            if (hook != nullptr)
                hook(&out, const_cast<javascript::CallContext*>(&context), surface, canvas, webgl2, options);
            return out;
        }
    }


    // Leaves early for changes that cannot matter, cheapest tests first, since it is called for
    // elements and attributes of other kinds too.
    void CanvasAttributeChanged(dom::Element* element, core::StringView name)
    {
        if (element == nullptr || !element->IsHTML("canvas"))
            return;
        if (name != core::StringView("width") && name != core::StringView("height"))
            return;
        // An element without an extension has no surface to resize. Stopping here also avoids
        // making one, which GetCanvasSurface below could do.
        if (!element->extension)
            return;
        canvas::CanvasSurface* surface = canvas::GetCanvasSurface(*element);
        if (surface == nullptr || surface->sharedFrame)
            return;
        // Both sides are read again whichever attribute changed, with 300 and 150 as fallbacks:
        // setting width to 500 on a canvas without a height resizes it to 500 x 150. There is no
        // comparison with the old size, so setting the same value again also reaches Resize.
        surface->Resize(element->IntegerAttribute("width", 300), element->IntegerAttribute("height", 150));
    }

    // On false, bytes is left untouched. On true, its former content is replaced and the caller
    // owns the file.
    bool EncodeCanvasPNG(canvas::CanvasSurface& surface, core::Array<uint8_t>& bytes)
    {
        // Every surface's rows (a filter byte and four bytes a pixel each) fit the writer.
        static_assert(4 * canvas::CanvasSurface::MaxPixels + canvas::CanvasSurface::MaxSide <=
                      vyr::graphics::png::PNG::MaxRowsBytes);
        // Comes before the display image is requested, so an empty surface never reaches the
        // encoder.
        if (surface.width == 0 || surface.height == 0)
            return false;
        const vyr::graphics::Image& image = surface.GetDisplayImage();
        vyr::graphics::png::PNG png;
        // Exports favour speed: the Sub filter and a low deflate level.
        png.SetFastEncoding(true);
        png.ReferToImage(image);
        core::MemoryStream stream;
        png.Save(stream);
        bytes = stream.TakeBytes();
        // The bytes move into a blob that may live long: not with the stream's growth room.
        bytes.ShrinkToFit();
        return true;
    }

    // Expects the interface slots of the window to be filled. A prototype that is missing is
    // passed over, so the remaining interfaces still get their members.
    void DefineCanvasBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        if (javascript::Object* element = InterfacePrototype(window, CanvasElementInterface))
        {
            DefineMethod(runtime, element, "getContext", &CanvasGetContext, 1);
            DefineMethod(runtime, element, "toDataURL", &CanvasToDataURL, 0);
            DefineMethod(runtime, element, "toBlob", &CanvasToBlob, 1);
            DefineMethod(runtime, element, "transferControlToOffscreen", &CanvasTransferControlToOffscreen, 0);
        }
        // Both context interfaces get the same native functions, which works because their objects
        // share one class and one tag.
        for (uint32_t id : {Context2DInterface, OffscreenContext2DInterface})
        {
            javascript::Object* prototype = InterfacePrototype(window, id);
            if (prototype == nullptr)
                continue;
            // Marks the differences between the two: getContextAttributes goes on the on-screen
            // prototype alone, and the rectangle and fill members are told which interface they
            // are for.
            const bool onScreen = id == Context2DInterface;
            // The null setter makes the property read-only for script.
            runtime->DefineNativeAccessor(prototype, "canvas", &ContextCanvasGetter, nullptr, CanvasAccessorAttributes,
                                          nullptr);
            if (onScreen)
                DefineMethod(runtime, prototype, "getContextAttributes", &ContextGetContextAttributes, 0);
            DefineMethod(runtime, prototype, "isContextLost", &ContextIsContextLost, 0);
            DefineContextStateMembers(runtime, prototype);
            DefineGradientFactoryMembers(runtime, prototype);
            DefineRectangleAndFillMembers(runtime, prototype, onScreen);
            DefineTextDrawingMembers(runtime, prototype);
            DefinePixelMembers(runtime, prototype);
            DefineLineStyleMembers(runtime, prototype);
            DefineTextStyleMembers(runtime, prototype);
            // The flag tells the shared path members whose receiver they serve: false for a
            // context, true for Path2D below.
            DefinePathMembers(runtime, prototype, false);
        }
        if (javascript::Object* path = InterfacePrototype(window, Path2DInterface))
            DefinePathMembers(runtime, path, true);
        DefinePaintCompanionMembers(runtime, window);
        DefineImageDataMembers(runtime, window);
        DefineTextMetricsMembers(runtime, window);
        DefineImageBitmapMembers(runtime, window);
        DefineOffscreenCanvasMembers(runtime, window);
        DefineCanvasMatrixMembers(runtime, window);
    }
}
