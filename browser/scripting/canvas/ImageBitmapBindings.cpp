#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/scripting/canvas/CanvasTransfer.h"

#include "browser/graphics/PictureDecoding.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/storage/ByteSource.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace browser::scripting::canvas_bindings
{
    namespace
    {
        constexpr uint8_t BitmapAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        constexpr const char* BitmapPrefix = "Failed to execute 'createImageBitmap' on 'Window'";

        struct ImageBitmapOptions
        {
            bool flipY = false;
            bool premultiply = false;
            bool hasResizeWidth = false;
            bool hasResizeHeight = false;
            uint32_t resizeWidth = 0;
            uint32_t resizeHeight = 0;
            bool pixelated = false;
        };

        struct BitmapCrop
        {
            double x = 0, y = 0, width = 0, height = 0;
        };

        template <uint64_t N>
        core::String ReadBitmapOptionEnum(const javascript::CallContext& context, const javascript::Value& value,
                                          const char* typeName, const char* const (&texts)[N])
        {
            const core::String text = javascript::ToString(context.runtime, value)->ToUtf8();
            for (const char* allowed : texts)
                if (text.View() == core::StringView(allowed))
                    return text;
            context.runtime->ThrowTypeError(core::FormatToString("{0}: The provided value '{1}' is not a valid enum "
                                                                 "value of type {2}.",
                                                                 BitmapPrefix, text.View(), typeName)
                                                .View());
        }

        uint32_t ReadBitmapOptionDimension(const javascript::CallContext& context, const javascript::Value& value,
                                           const char* member)
        {
            const double number = javascript::ToNumber(context.runtime, value);
            if (!std::isfinite(number))
                context.runtime->ThrowTypeError(core::FormatToString("{0}: Failed to read the '{1}' property from "
                                                                     "'ImageBitmapOptions': The provided double value "
                                                                     "is non-finite.",
                                                                     BitmapPrefix, member)
                                                    .View());
            const double truncated = std::trunc(number);
            if (truncated < 0 || truncated > 4294967295.0)
                context.runtime->ThrowTypeError(core::FormatToString("{0}: Failed to read the '{1}' property from "
                                                                     "'ImageBitmapOptions': Value is outside the "
                                                                     "'unsigned long' value range.",
                                                                     BitmapPrefix, member)
                                                    .View());
            return static_cast<uint32_t>(truncated);
        }

        ImageBitmapOptions ReadImageBitmapOptions(const javascript::CallContext& context, const javascript::Value& value)
        {
            ImageBitmapOptions options;
            if (value.IsNullish())
                return options;
            if (!value.IsObject())
                context.runtime->ThrowTypeError(
                    core::FormatToString("{0}: The provided value is not of type 'ImageBitmapOptions'.", BitmapPrefix)
                        .View());
            auto* object = static_cast<javascript::Object*>(value.AsCell());
            javascript::Value member;
            static constexpr const char* Conversions[] = {"none", "default"};
            static constexpr const char* Orientations[] = {"from-image", "flipY", "none"};
            static constexpr const char* Premultiplies[] = {"none", "premultiply", "default"};
            static constexpr const char* Qualities[] = {"pixelated", "low", "medium", "high"};
            object->GetByName(member, "colorSpaceConversion");
            if (!member.IsUndefined())
                ReadBitmapOptionEnum(context, member, "ColorSpaceConversion", Conversions);
            object->GetByName(member, "imageOrientation");
            if (!member.IsUndefined())
                options.flipY = ReadBitmapOptionEnum(context, member, "ImageOrientation", Orientations).View() ==
                                core::StringView("flipY");
            object->GetByName(member, "premultiplyAlpha");
            if (!member.IsUndefined())
                options.premultiply = ReadBitmapOptionEnum(context, member, "PremultiplyAlpha", Premultiplies).View() ==
                                      core::StringView("premultiply");
            object->GetByName(member, "resizeHeight");
            if (!member.IsUndefined())
            {
                options.hasResizeHeight = true;
                options.resizeHeight = ReadBitmapOptionDimension(context, member, "resizeHeight");
            }
            object->GetByName(member, "resizeQuality");
            if (!member.IsUndefined())
                options.pixelated = ReadBitmapOptionEnum(context, member, "ResizeQuality", Qualities).View() ==
                                    core::StringView("pixelated");
            object->GetByName(member, "resizeWidth");
            if (!member.IsUndefined())
            {
                options.hasResizeWidth = true;
                options.resizeWidth = ReadBitmapOptionDimension(context, member, "resizeWidth");
            }
            return options;
        }

        // The crop of the source, resized and flipped as asked; false beyond the canvas limits.
        bool CropAndScaleBitmap(const vyr::graphics::Image& source, const BitmapCrop& crop,
                                const ImageBitmapOptions& options, vyr::graphics::Image& out)
        {
            double w = crop.width, h = crop.height;
            if (options.hasResizeWidth && options.hasResizeHeight)
            {
                w = options.resizeWidth;
                h = options.resizeHeight;
            }
            else if (options.hasResizeWidth)
            {
                w = options.resizeWidth;
                h = std::ceil(crop.height * options.resizeWidth / crop.width);
            }
            else if (options.hasResizeHeight)
            {
                h = options.resizeHeight;
                w = std::ceil(crop.width * options.resizeHeight / crop.height);
            }
            if (!(w >= 1 && h >= 1 && w <= canvas::CanvasSurface::MaxSide && h <= canvas::CanvasSurface::MaxSide) ||
                !canvas::CanvasSurface::AcceptsSize(static_cast<uint64_t>(w), static_cast<uint64_t>(h)))
                return false;
            const uint32_t width = static_cast<uint32_t>(w), height = static_cast<uint32_t>(h);
            const double sw = source.Width(), sh = source.Height();
            if (crop.x == 0 && crop.y == 0 && crop.width == sw && crop.height == sh && w == crop.width &&
                h == crop.height && !options.flipY)
            {
                out = source;
                return true;
            }
            if (w == crop.width && h == crop.height && crop.x == std::floor(crop.x) && crop.y == std::floor(crop.y))
            {
                out = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
                for (uint32_t i = 0; i < height; ++i)
                {
                    uint8_t* row = out.Row(options.flipY ? height - 1 - i : i);
                    std::memset(row, 0, static_cast<uint64_t>(width) * 4);
                    const double sy = crop.y + i;
                    if (sy < 0 || sy >= sh)
                        continue;
                    for (uint32_t j = 0; j < width; ++j)
                    {
                        const double sx = crop.x + j;
                        if (sx < 0 || sx >= sw)
                            continue;
                        std::memcpy(row + static_cast<uint64_t>(j) * 4,
                                    source.Row(static_cast<unsigned>(sy)) + static_cast<uint64_t>(sx) * 4, 4);
                    }
                }
                return true;
            }
            auto* surface = new canvas::CanvasSurface(width, height);
            surface->AddReference();
            try
            {
                canvas::Context2D& drawing = surface->GetContext2D(true);
                drawing.Current().imageSmoothingEnabled = options.pixelated ? 0 : 1;
                if (options.flipY)
                    drawing.SetTransform(1, 0, 0, -1, 0, h);
                drawing.DrawImage(source, crop.x, crop.y, crop.width, crop.height, 0, 0, w, h, 0);
                out = surface->GetImage();
            }
            catch (...)
            {
                surface->Release();
                throw;
            }
            surface->Release();
            return true;
        }

        void StartImageBitmap(const javascript::CallContext& context, const javascript::CellRef& promise)
        {
            javascript::Runtime* runtime = context.runtime;
            const uint64_t n = context.count;
            CheckCount(context, 1, "createImageBitmap", "Window");
            if (n == 3 || n == 4)
                runtime->ThrowTypeError(core::FormatToString("{0}: Valid arities are: [1, 2, 5, 6], but {1} arguments "
                                                             "provided.",
                                                             BitmapPrefix, n)
                                            .View());
            int32_t s[4] = {};
            if (n >= 5)
                for (uint64_t i = 0; i < 4; ++i)
                    s[i] = javascript::ToInt32(NumberArgument(context, i + 1));
            const ImageBitmapOptions options = ReadImageBitmapOptions(context, *context.Argument(n < 5 ? 1 : 5));
            if (n >= 5 && (s[2] == 0 || s[3] == 0))
                runtime->ThrowRangeError(
                    core::FormatToString("{0}: The crop rect {1} is 0.", BitmapPrefix, s[2] == 0 ? "width" : "height")
                        .View());
            if ((options.hasResizeWidth && options.resizeWidth == 0) ||
                (options.hasResizeHeight && options.resizeHeight == 0))
                ThrowDOMException(runtime, "InvalidStateError",
                                  core::FormatToString("{0}: The resize width or height is 0.", BitmapPrefix).View());
            BitmapCrop crop;
            if (n >= 5)
            {
                crop.x = s[2] < 0 ? static_cast<double>(s[0]) + s[2] : s[0];
                crop.y = s[3] < 0 ? static_cast<double>(s[1]) + s[3] : s[1];
                crop.width = std::fabs(static_cast<double>(s[2]));
                crop.height = std::fabs(static_cast<double>(s[3]));
            }
            const javascript::Value& source = *context.Argument(0);
            if (IsBlobValue(source))
            {
                // Decoded in a later task of this global's loop; the type is not consulted.
                core::Array<uint8_t> bytes;
                const BlobView blob = ViewBlob(source);
                if (blob.data != nullptr)
                    blob.data->ReadAll(bytes);
                ScriptWindow& window = CurrentWindowOrThrow(context);
                ScriptEngine* engine = &EngineOfRuntime(runtime);
                const bool hasCrop = n >= 5;
                engine->QueueSettlingTask(&window, [runtime, promise, hasCrop, crop, options,
                                            encoded = static_cast<core::Array<uint8_t>&&>(bytes)]() {
                    vyr::graphics::Image decoded;
                    if (!graphics::DecodePicture(encoded.Data(), encoded.Count(), decoded) || decoded.Width() == 0 ||
                        decoded.Height() == 0 || decoded.Format() != vyr::graphics::PixelFormat::R8G8B8A8)
                    {
                        runtime->RejectPromise(promise.As<javascript::PromiseObject>(),
                                               NewDOMException(runtime, "InvalidStateError",
                                                               "The source image could not be decoded."));
                        return;
                    }
                    BitmapCrop area = crop;
                    if (!hasCrop)
                    {
                        area.width = decoded.Width();
                        area.height = decoded.Height();
                    }
                    vyr::graphics::Image result;
                    if (!CropAndScaleBitmap(decoded, area, options, result))
                    {
                        runtime->RejectPromise(
                            promise.As<javascript::PromiseObject>(),
                            javascript::Value::FromCell(
                                runtime->NewError(2, "The ImageBitmap could not be allocated.").Get()));
                        return;
                    }
                    auto* bitmap = runtime->GetHeap().NewCell<BitmapObject>(
                        runtime, CurrentPrototype(runtime, ImageBitmapInterface),
                        static_cast<vyr::graphics::Image&&>(result));
                    bitmap->premultiplied = options.premultiply ? 1 : 0;
                    const javascript::Value value = javascript::Value::FromCell(bitmap);
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), value);
                });
                return;
            }
            vyr::graphics::Image dataPicture;
            const vyr::graphics::Image* picture = nullptr;
            bool originClean = true;
            if (auto* data = AsTagged<ImageDataObject>(source, &ImageDataClassTag))
            {
                const uint8_t* pixels = data->Pixels();
                if (pixels == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The image data has been detached.", BitmapPrefix).View());
                dataPicture = vyr::graphics::Image(vyr::graphics::PixelFormat::R8G8B8A8, data->width, data->height);
                std::memcpy(dataPicture.Pixels(), pixels, static_cast<uint64_t>(data->width) * data->height * 4);
                picture = &dataPicture;
            }
            else
            {
                const CanvasImageSource resolved = ResolveCanvasImageSource(context, source, "createImageBitmap");
                if (resolved.status != 0 || resolved.image == nullptr)
                    ThrowDOMException(runtime, "InvalidStateError",
                                      core::FormatToString("{0}: The source image could not be used.", BitmapPrefix)
                                          .View());
                picture = resolved.image;
                originClean = resolved.originClean;
            }
            if (n < 5)
            {
                crop.width = picture->Width();
                crop.height = picture->Height();
            }
            vyr::graphics::Image result;
            if (!CropAndScaleBitmap(*picture, crop, options, result))
                runtime->ThrowRangeError(
                    core::FormatToString("{0}: The ImageBitmap could not be allocated.", BitmapPrefix).View());
            auto* bitmap = runtime->GetHeap().NewCell<BitmapObject>(
                runtime, CurrentPrototype(runtime, ImageBitmapInterface), static_cast<vyr::graphics::Image&&>(result));
            bitmap->premultiplied = options.premultiply ? 1 : 0;
            bitmap->originClean = originClean ? 1 : 0;
            const javascript::Value value = javascript::Value::FromCell(bitmap);
            runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), value);
        }

        void BitmapCreateImageBitmap(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            const javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                CheckGlobalReceiver(*context);
                StartImageBitmap(*context, promise);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
            }
        }

        BitmapObject* UnwrapImageBitmap(const javascript::CallContext& context)
        {
            auto* bitmap = AsTagged<BitmapObject>(*context.thisValue, &BitmapClassTag);
            if (bitmap == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return bitmap;
        }

        template <bool Height>
        void BitmapSizeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            BitmapObject* bitmap = UnwrapImageBitmap(*context);
            const vyr::graphics::Image* image = bitmap->image.Get();
            *out = javascript::Value::Number(image == nullptr ? 0 : Height ? image->Height() : image->Width());
        }

        void BitmapClose(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapImageBitmap(*context)->image.Reset();
            *out = javascript::Value();
        }
    }

    void DefineImageBitmapMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        if (javascript::Object* prototype = InterfacePrototype(window, ImageBitmapInterface))
        {
            runtime->DefineNativeAccessor(prototype, "width", &BitmapSizeGetter<false>, nullptr,
                                          BitmapAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(prototype, "height", &BitmapSizeGetter<true>, nullptr,
                                          BitmapAccessorAttributes, nullptr);
            DefineMethod(runtime, prototype, "close", &BitmapClose, 0);
        }
        if (javascript::Object* global = window.GlobalObject())
            DefineMethod(runtime, global, "createImageBitmap", &BitmapCreateImageBitmap, 1);
    }
}

namespace browser::scripting
{
    TexImageSourceStatus ReadTexImageSource(const javascript::CallContext& context, const javascript::Value& value,
                                            TexImageSourceView& view)
    {
        using namespace canvas_bindings;
        view = TexImageSourceView();
        if (auto* bitmap = AsTagged<BitmapObject>(value, &BitmapClassTag))
        {
            if (!bitmap->image)
                return TexImageSourceUnusable;
            const vyr::graphics::Image& picture = *bitmap->image;
            view.width = picture.Width();
            view.height = picture.Height();
            view.pixels = picture.Pixels();
            view.rowPitch = picture.Pitch();
            view.fromBitmap = 1;
            view.bitmapPremultiplied = bitmap->premultiplied;
            return bitmap->originClean ? TexImageSourceUsable : TexImageSourceNotOriginClean;
        }
        if (auto* data = AsTagged<ImageDataObject>(value, &ImageDataClassTag))
        {
            const uint8_t* pixels = data->Pixels();
            if (pixels == nullptr)
                return TexImageSourceUnusable;
            view.width = data->width;
            view.height = data->height;
            view.pixels = pixels;
            view.rowPitch = uint64_t(data->width) * 4;
            return TexImageSourceUsable;
        }
        if (!value.IsObject())
            return TexImageSourceNotAccepted;
        // Canvases, OffscreenCanvases and picture elements read as drawImage reads them; what it
        // refuses as a type is no upload source.
        CanvasImageSource source;
        try
        {
            source = ResolveCanvasImageSource(context, value, "texImage2D");
        }
        catch (const javascript::ThrownValue&)
        {
            return TexImageSourceNotAccepted;
        }
        if (source.status == 1)
            return TexImageSourceNotReady;
        if (source.status != 0 || source.image == nullptr || source.image->Width() == 0 || source.image->Height() == 0)
            return TexImageSourceUnusable;
        view.width = source.image->Width();
        view.height = source.image->Height();
        view.pixels = source.image->Pixels();
        view.rowPitch = source.image->Pitch();
        return source.originClean ? TexImageSourceUsable : TexImageSourceNotOriginClean;
    }

    TransferredBitmap::TransferredBitmap() = default;
    TransferredBitmap::~TransferredBitmap() = default;

    bool IsImageBitmapObject(javascript::Object* object) noexcept
    {
        return object != nullptr && object->Extension() == &canvas_bindings::BitmapClassTag;
    }

    bool ImageBitmapIsOpen(javascript::Object* object) noexcept
    {
        return IsImageBitmapObject(object) && static_cast<canvas_bindings::BitmapObject*>(object)->image;
    }

    bool CloneImageObject(javascript::Runtime* runtime, javascript::Object* source, javascript::Value& out)
    {
        using namespace canvas_bindings;
        if (source == nullptr)
            return false;
        if (source->Extension() == &ImageDataClassTag)
        {
            auto* data = static_cast<ImageDataObject*>(source);
            const uint8_t* pixels = data->Pixels();
            if (pixels == nullptr)
                return false;
            // Copied now: later writes into the source's array are not seen by the receiver.
            core::Array<uint8_t> bytes;
            bytes.Resize(uint64_t(data->width) * data->height * 4);
            std::memcpy(bytes.Data(), pixels, bytes.Count());
            out = MakeImageData(runtime, data->width, data->height, &bytes,
                                CurrentPrototype(runtime, ImageDataInterface));
            return true;
        }
        if (!ImageBitmapIsOpen(source))
            return false;
        auto* bitmap = static_cast<BitmapObject*>(source);
        auto* copy = runtime->GetHeap().NewCell<BitmapObject>(
            runtime, CurrentPrototype(runtime, ImageBitmapInterface), vyr::graphics::Image(*bitmap->image));
        copy->premultiplied = bitmap->premultiplied;
        copy->originClean = bitmap->originClean;
        out = javascript::Value::FromCell(copy);
        return true;
    }

    javascript::Value MakeClonedImageData(javascript::Runtime* runtime, uint32_t width, uint32_t height,
                                          core::Array<uint8_t>& bytes)
    {
        return MakeImageData(runtime, width, height, &bytes,
                             canvas_bindings::CurrentPrototype(runtime, canvas_bindings::ImageDataInterface));
    }

    javascript::Value MakeEmptyImageBitmap(javascript::Runtime* runtime)
    {
        using namespace canvas_bindings;
        auto* bitmap = runtime->GetHeap().NewCell<BitmapObject>(
            runtime, CurrentPrototype(runtime, ImageBitmapInterface), vyr::graphics::Image());
        bitmap->image.Reset();
        return javascript::Value::FromCell(bitmap);
    }

    void MoveImageBitmap(javascript::Object* source, javascript::Object* target) noexcept
    {
        using canvas_bindings::BitmapObject;
        if (!IsImageBitmapObject(source) || !IsImageBitmapObject(target))
            return;
        auto* from = static_cast<BitmapObject*>(source);
        auto* to = static_cast<BitmapObject*>(target);
        to->image = static_cast<core::Ptr<vyr::graphics::Image>&&>(from->image);
        to->premultiplied = from->premultiplied;
        to->originClean = from->originClean;
        from->image.Reset();
    }

    void PutImageBitmapInMessage(javascript::Object* bitmap, TransferredBitmap& record, bool copy)
    {
        using canvas_bindings::BitmapObject;
        if (!ImageBitmapIsOpen(bitmap))
            return;
        auto* from = static_cast<BitmapObject*>(bitmap);
        if (copy)
            record.picture = core::MakePtr<vyr::graphics::Image>(*from->image);
        else
        {
            record.picture = static_cast<core::Ptr<vyr::graphics::Image>&&>(from->image);
            from->image.Reset();
        }
        record.premultiplied = from->premultiplied;
        record.originClean = from->originClean;
    }

    javascript::Value MakeTransferredBitmap(javascript::Runtime* runtime, TransferredBitmap& record)
    {
        using namespace canvas_bindings;
        if (!record.picture)
            return javascript::Value();
        auto* bitmap = runtime->GetHeap().NewCell<BitmapObject>(
            runtime, CurrentPrototype(runtime, ImageBitmapInterface), vyr::graphics::Image());
        bitmap->image = static_cast<core::Ptr<vyr::graphics::Image>&&>(record.picture);
        record.picture.Reset();
        bitmap->premultiplied = record.premultiplied;
        bitmap->originClean = record.originClean;
        return javascript::Value::FromCell(bitmap);
    }
}
