/*
 * Lets script move pixels into and out of a 2D canvas and build ImageData objects to carry them. A
 * canvas call unwraps its receiver, converts and checks its arguments, then hands plain numbers to
 * the drawing context or wraps bytes through MakeImageData. The calls share the surface's
 * originClean flag: drawing an unclean source clears it, and reading pixels back is refused from
 * then on. Failures leave by a throw, so code after a failed check counts on not being reached.
 * DefinePixelMembers and DefineImageDataMembers attach the natives to their prototypes, while
 * ConstructImageData serves script's `new ImageData`.
 */
#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace browser::scripting::canvas_bindings
{
    namespace
    {
        // Passed with a null setter for the ImageData accessors, so script can enumerate and
        // reconfigure these properties but assigning to them stores nothing.
        constexpr uint8_t PixelAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // The WebIDL [EnforceRange] long.
        int32_t ConvertEnforcedLong(const javascript::CallContext& context, const javascript::Value& value,
                                    core::StringView method)
        {
            // ToNumber can run script, such as an object's valueOf, so callers read state that
            // script could change after their conversions.
            const double number = javascript::ToNumber(context.runtime, value);
            // Must come before the range test: NaN compares false with both limits and would reach
            // the integer cast.
            if (!std::isfinite(number))
                context.runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute '{0}' on 'CanvasRenderingContext2D': The provided double "
                                         "value is non-finite.",
                                         method)
                        .View());
            // The fraction goes before the range test, so 2147483647.5 becomes 2147483647 and
            // passes, while 2147483648 throws. Values are refused instead of wrapped, which also
            // keeps the cast below defined.
            const double truncated = std::trunc(number);
            if (truncated < -2147483648.0 || truncated > 2147483647.0)
                context.runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute '{0}' on 'CanvasRenderingContext2D': Value is outside the "
                                         "'long' value range.",
                                         method)
                        .View());
            return static_cast<int32_t>(truncated);
        }

        // True when "rgba-float16" was asked for.
        bool ReadImageDataSettings(const javascript::CallContext& context, const javascript::Value& value,
                                   core::StringView method, core::StringView interfaceName)
        {
            // An omitted, undefined or null settings argument means the 8-bit format. Any other
            // non-object, such as 5, is a TypeError.
            if (value.IsNullish())
                return false;
            if (!value.IsObject())
                context.runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': The provided "
                                                                     "value is not of type 'ImageDataSettings'.",
                                                                     method, interfaceName)
                                                    .View());
            javascript::Value format;
            static_cast<javascript::Object*>(value.AsCell())->GetByName(format, "pixelFormat");
            if (format.IsUndefined())
                return false;
            // The property goes through ToString before the comparison, so an object whose
            // toString gives a valid name is accepted. The match is exact and case-sensitive, and
            // null becomes the text "null", which ends in the TypeError below.
            const core::String text = javascript::ToString(context.runtime, format)->ToUtf8();
            if (text.View() == core::StringView("rgba-unorm8"))
                return false;
            if (text.View() == core::StringView("rgba-float16"))
                return true;
            context.runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on '{1}': The provided value "
                                                                 "'{2}' is not a valid enum value of type "
                                                                 "ImageDataPixelFormat.",
                                                                 method, interfaceName, text.View())
                                                .View());
        }

        // Kept apart from ReadImageDataSettings because ConstructImageData has to compare the
        // requested format with the array's type before refusing it. A Uint8Clamped array with a
        // float16 request therefore gets InvalidStateError, not NotSupportedError.
        void RejectFloat16Format(const javascript::CallContext& context, bool float16, core::StringView method,
                                 core::StringView interfaceName)
        {
            if (float16)
                ThrowDOMException(context.runtime, "NotSupportedError",
                                  core::FormatToString("Failed to execute '{0}' on '{1}': The engine has no image data "
                                                       "of the rgba-float16 pixel format.",
                                                       method, interfaceName)
                                      .View());
        }

        // Applies two limits to the byte size at four bytes a pixel. 32768 x 32768 needs
        // 4294967296 bytes and is an IndexSizeError; 20000 x 20000 needs 1600000000 and is a
        // RangeError; 16384 x 16384 needs exactly 1073741824 and passes. Callers pass non-negative
        // sizes, since a negative product would slip under both limits.
        void CheckImageDataSize(const javascript::CallContext& context, double w, double h, core::StringView method,
                                core::StringView interfaceName)
        {
            // Computed in double because the product of two 32-bit sizes and 4 can exceed 64 bits.
            // Rounding at that magnitude cannot bring it back under a limit.
            const double bytes = w * h * 4;
            if (bytes > 4294967295.0)
                ThrowDOMException(context.runtime, "IndexSizeError",
                                  core::FormatToString("Failed to execute '{0}' on '{1}': The requested image size "
                                                       "exceeds the supported range.",
                                                       method, interfaceName)
                                      .View());
            if (bytes > 1073741824.0)
                context.runtime->ThrowRangeError("Out of memory at ImageData creation");
        }

        // Callers pass whether the width is zero, so when both sizes are zero the message names
        // the width.
        [[noreturn]] void ThrowZeroSource(const javascript::CallContext& context, core::StringView prefix, bool width)
        {
            ThrowDOMException(context.runtime, "IndexSizeError",
                              core::FormatToString("{0}: The source {1} is 0.", prefix, width ? "width" : "height")
                                  .View());
        }

        // Handles the three drawImage forms by reducing them to one source rectangle and one
        // destination rectangle for a single DrawImage call. The image is resolved first, then the
        // numbers are converted, and the image's status is acted on last, so a bad number argument
        // is reported ahead of a broken image.
        void PixelDrawImage(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const uint64_t n = context->count;
            // Too few arguments get the usual count error. The arity error below covers counts in
            // between, such as 4, and counts above 9.
            if (n < 3)
                CheckCount(*context, 3, "drawImage", ContextInterfaceName);
            if (n != 3 && n != 5 && n != 9)
                context->runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute 'drawImage' on 'CanvasRenderingContext2D': Valid arities "
                                         "are: [3, 5, 9], but {0} arguments provided.",
                                         n)
                        .View());
            const CanvasImageSource source = ResolveCanvasImageSource(*context, *context->Argument(0), "drawImage");
            // Indexed by argument position, so a[0], the image's place, stays unused and a[1] is
            // the first number.
            double a[9] = {};
            bool finite = true;
            // Conversion carries on after a non-finite value, so the side effects and errors of
            // later arguments still happen in order. The finite flag is kept for the origin
            // decision at the end.
            for (uint64_t i = 1; i < n; ++i)
            {
                a[i] = NumberArgument(*context, i);
                finite = finite && std::isfinite(a[i]);
            }
            *out = javascript::Value();
            if (source.status == 2)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'drawImage' on 'CanvasRenderingContext2D': The image argument is "
                                  "a canvas element with a width or height of 0, or an image that is broken.");
            // Status 1 is a source with nothing to draw: the call returns undefined without an
            // error and leaves originClean alone.
            if (source.status == 1 || source.image == nullptr)
                return;
            // The canvas's own picture is read as it was: drawing changes the pixels and dirty
            // spans, never the picture.
            const vyr::graphics::Image* picture = source.image;
            const double iw = picture->Width(), ih = picture->Height();
            // Defaults are those of the three-argument form: the whole picture at its own size.
            // For a 64 x 32 picture, drawImage(image, 10, 20) maps 0, 0, 64, 32 to 10, 20, 64, 32.
            // The five-argument form replaces just the destination size.
            double sx = 0, sy = 0, sw = iw, sh = ih, dx = a[1], dy = a[2], dw = iw, dh = ih;
            if (n == 5)
            {
                dw = a[3];
                dh = a[4];
            }
            else if (n == 9)
            {
                // With nine arguments the source rectangle comes first, so a[1] and a[2] are now
                // the source origin and the destination moves to a[5] through a[8].
                sx = a[1];
                sy = a[2];
                sw = a[3];
                sh = a[4];
                dx = a[5];
                dy = a[6];
                dw = a[7];
                dh = a[8];
            }
            wrapper->Context().DrawImage(*picture, sx, sy, sw, sh, dx, dy, dw, dh, source.key);
            // The canvas loses its clean flag when an unclean source is drawn with finite numbers
            // and, in the nine-argument form, a non-empty source rectangle. A zero destination
            // size does not exempt the call. Nothing here sets the flag back to 1.
            if (!source.originClean && finite && (n != 9 || (sw != 0 && sh != 0)))
                wrapper->surface->originClean = 0;
        }

        // Makes a blank ImageData, sized either from an existing ImageData or from two numbers.
        // Both forms pass no bytes to MakeImageData, which then zero-fills the pixels.
        void PixelCreateImageData(javascript::Value* out, javascript::CallContext* context)
        {
            // Called for its check of the receiver; the result is not needed, since no canvas
            // state is read.
            UnwrapContext2D(*context);
            javascript::Runtime* runtime = context->runtime;
            javascript::Object* prototype = CurrentPrototype(runtime, ImageDataInterface);
            if (context->count >= 1)
                if (auto* data = AsTagged<ImageDataObject>(*context->Argument(0), &ImageDataClassTag))
                {
                    // The size is tested again because an ImageData constructed over a script's
                    // own array has not been through this limit. Just the dimensions are taken
                    // from it, not the pixels.
                    CheckImageDataSize(*context, data->width, data->height, "createImageData", ContextInterfaceName);
                    *out = MakeImageData(runtime, data->width, data->height, nullptr, prototype);
                    return;
                }
            // With no arguments the error asks for one, as a lone ImageData would do. Once a first
            // argument is present and is not an ImageData, a height is required too.
            CheckCount(*context, context->count == 0 ? 1 : 2, "createImageData", ContextInterfaceName);
            const int32_t sw = ConvertEnforcedLong(*context, *context->Argument(0), "createImageData");
            const int32_t sh = ConvertEnforcedLong(*context, *context->Argument(1), "createImageData");
            // Settings are read before the zero test, so a float16 request with a zero width
            // reports the unsupported format.
            RejectFloat16Format(*context,
                                ReadImageDataSettings(*context, *context->Argument(2), "createImageData",
                                                      ContextInterfaceName),
                                "createImageData", ContextInterfaceName);
            if (sw == 0 || sh == 0)
                ThrowZeroSource(*context, "Failed to execute 'createImageData' on 'CanvasRenderingContext2D'", sw == 0);
            // The sign is dropped, so -4 by 3 gives a 4 x 3 image. Taking the absolute value in
            // double avoids the overflow that negating -2147483648 in 32 bits would cause.
            const double w = std::fabs(static_cast<double>(sw)), h = std::fabs(static_cast<double>(sh));
            CheckImageDataSize(*context, w, h, "createImageData", ContextInterfaceName);
            *out = MakeImageData(runtime, static_cast<uint32_t>(w), static_cast<uint32_t>(h), nullptr, prototype);
        }

        // Copies a rectangle of the canvas into a new ImageData. Negative sizes are turned into a
        // positive rectangle with a shifted origin, the bytes are gathered in a local array, and
        // that array is then given to MakeImageData.
        void PixelGetImageData(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            CheckCount(*context, 4, "getImageData", ContextInterfaceName);
            // Holds x, y, width and height, in argument order.
            int32_t v[4];
            for (uint64_t i = 0; i < 4; ++i)
                v[i] = ConvertEnforcedLong(*context, *context->Argument(i), "getImageData");
            RejectFloat16Format(*context,
                                ReadImageDataSettings(*context, *context->Argument(4), "getImageData",
                                                      ContextInterfaceName),
                                "getImageData", ContextInterfaceName);
            if (v[2] == 0 || v[3] == 0)
                ThrowZeroSource(*context, "Failed to execute 'getImageData' on 'CanvasRenderingContext2D'", v[2] == 0);
            // Tested after the conversions and the settings read, which can run script that draws
            // on this same canvas. Tested earlier, the flag could be out of date by the time
            // pixels are read.
            if (!wrapper->surface->originClean)
                ThrowDOMException(context->runtime, "SecurityError",
                                  "Failed to execute 'getImageData' on 'CanvasRenderingContext2D': The canvas has been "
                                  "tainted by cross-origin data.");
            // In 64 bits: -2^31 sizes and origins must not wrap.
            const int64_t w = v[2] < 0 ? -static_cast<int64_t>(v[2]) : v[2];
            const int64_t h = v[3] < 0 ? -static_cast<int64_t>(v[3]) : v[3];
            CheckImageDataSize(*context, static_cast<double>(w), static_cast<double>(h), "getImageData",
                               ContextInterfaceName);
            // A negative width extends left from the given x: x 10 with width -4 covers columns 6
            // to 9, so the origin becomes 6 and the width 4. Height works the same way upwards.
            const int64_t x = v[2] < 0 ? static_cast<int64_t>(v[0]) + v[2] : v[0];
            const int64_t y = v[3] < 0 ? static_cast<int64_t>(v[1]) + v[3] : v[1];
            core::Array<uint8_t> bytes;
            // The size check above caps this at 1073741824 bytes, and widening before the
            // multiplication keeps the product from wrapping.
            bytes.Resize(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4);
            // An origin can fall below the 32-bit range, for example x -2147483648 with width -1
            // gives -2147483649. The context takes 32-bit coordinates, so such a request gets zero
            // bytes, that is transparent black, instead of a wrapped origin. The upper side needs
            // no test, because x and y never grow past the arguments given.
            const bool inRange = x >= INT32_MIN && y >= INT32_MIN && w <= INT32_MAX && h <= INT32_MAX;
            if (inRange)
                wrapper->Context().GetImageData(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                static_cast<int32_t>(w), static_cast<int32_t>(h), bytes.Data());
            else
                std::memset(bytes.Data(), 0, bytes.Count());
            *out = MakeImageData(context->runtime, static_cast<uint32_t>(w), static_cast<uint32_t>(h), &bytes,
                                 CurrentPrototype(context->runtime, ImageDataInterface));
        }

        // Writes an ImageData's pixels to the canvas at dx, dy, limited to a dirty rectangle.
        // originClean is neither read nor changed.
        void PixelPutImageData(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const uint64_t n = context->count;
            if (n < 3)
                CheckCount(*context, 3, "putImageData", ContextInterfaceName);
            // Four to six arguments are refused because the dirty rectangle must be given whole.
            // Unlike drawImage, more than seven are accepted and the extras ignored.
            if (n > 3 && n < 7)
                context->runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute 'putImageData' on 'CanvasRenderingContext2D': Valid "
                                         "arities are: [3, 7], but {0} arguments provided.",
                                         n)
                        .View());
            auto* data = AsTagged<ImageDataObject>(*context->Argument(0), &ImageDataClassTag);
            if (data == nullptr)
                context->runtime->ThrowTypeError("Failed to execute 'putImageData' on 'CanvasRenderingContext2D': "
                                                 "parameter 1 is not of type 'ImageData'.");
            const int32_t dx = ConvertEnforcedLong(*context, *context->Argument(1), "putImageData");
            const int32_t dy = ConvertEnforcedLong(*context, *context->Argument(2), "putImageData");
            // Without a dirty rectangle the whole image is written. Given values replace all four
            // entries and are passed on as converted, negative or zero ones included.
            int32_t dirty[4] = {0, 0, static_cast<int32_t>(data->width), static_cast<int32_t>(data->height)};
            if (n >= 7)
                for (uint64_t i = 0; i < 4; ++i)
                    dirty[i] = ConvertEnforcedLong(*context, *context->Argument(3 + i), "putImageData");
            // Fetched after the last conversion, because a valueOf run by those conversions could
            // detach the array's buffer and leave an earlier pointer dangling. A null pointer is
            // how a detached buffer shows up here.
            const uint8_t* pixels = data->Pixels();
            if (pixels == nullptr)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'putImageData' on 'CanvasRenderingContext2D': The source data has "
                                  "been detached.");
            wrapper->Context().PutImageData(pixels, static_cast<int32_t>(data->width),
                                            static_cast<int32_t>(data->height), dx, dy, dirty[0], dirty[1], dirty[2],
                                            dirty[3]);
            *out = javascript::Value();
        }

        // The field is a template argument, so width and height each get their own plain function
        // to register while sharing one body.
        template <uint32_t ImageDataObject::*Field>
        void ImageDataSizeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(UnwrapImageData(*context)->*Field);
        }

        // Returns the stored array value, not a new array, so repeated reads of data give script
        // the same object.
        void ImageDataDataGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = UnwrapImageData(*context)->data;
        }

        // The answer is fixed, but the receiver is still unwrapped so that the getter checks what
        // it is called on.
        void ImageDataColorSpaceGetter(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapImageData(*context);
            *out = StringValue(context->runtime, "srgb");
        }

        // Can be constant because the constructor, createImageData and getImageData all refuse
        // float16 before an object is made.
        void ImageDataPixelFormatGetter(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapImageData(*context);
            *out = StringValue(context->runtime, "rgba-unorm8");
        }
    }

    // The number in each definition is the argument count of the method's shortest form.
    // createImageData has 1 for its ImageData form, although its numeric form needs two.
    void DefinePixelMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        DefineMethod(runtime, prototype, "drawImage", &PixelDrawImage, 3);
        DefineMethod(runtime, prototype, "createImageData", &PixelCreateImageData, 1);
        DefineMethod(runtime, prototype, "getImageData", &PixelGetImageData, 4);
        DefineMethod(runtime, prototype, "putImageData", &PixelPutImageData, 3);
    }

    void DefineImageDataMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* prototype = InterfacePrototype(window, ImageDataInterface);
        // A window without an ImageData prototype is left as it is, with no error.
        if (prototype == nullptr)
            return;
        runtime->DefineNativeAccessor(prototype, "width", &ImageDataSizeGetter<&ImageDataObject::width>, nullptr,
                                      PixelAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "height", &ImageDataSizeGetter<&ImageDataObject::height>, nullptr,
                                      PixelAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "data", &ImageDataDataGetter, nullptr, PixelAccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(prototype, "colorSpace", &ImageDataColorSpaceGetter, nullptr,
                                      PixelAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "pixelFormat", &ImageDataPixelFormatGetter, nullptr,
                                      PixelAccessorAttributes, nullptr);
    }
}

namespace browser::scripting
{
    using namespace canvas_bindings;

    // Builds the chain behind an ImageData: a byte buffer, a Uint8Clamped array over all of it,
    // and the object that holds the array. When bytes is given, its contents are moved out and the
    // caller must not rely on them afterwards. Nothing compares their count with width and height,
    // so the caller must supply width * height * 4 bytes and have checked the size limits.
    javascript::Value MakeImageData(javascript::Runtime* runtime, uint32_t width, uint32_t height,
                                    core::Array<uint8_t>* bytes, javascript::Object* prototype)
    {
        core::Array<uint8_t> storage;
        if (bytes != nullptr)
            storage = static_cast<core::Array<uint8_t>&&>(*bytes);
        else
        {
            // Widened before multiplying: 65536 x 65536 in 32 bits would wrap to 0 and leave no
            // storage.
            storage.Resize(static_cast<uint64_t>(width) * height * 4);
            std::memset(storage.Data(), 0, storage.Count());
        }
        // Read before storage is moved into the buffer, as the count is needed later for the
        // array's length.
        const uint64_t length = storage.Count();
        javascript::Realm* realm = runtime->CurrentRealm();
        auto* buffer = runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
            runtime, realm->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype),
            static_cast<core::Array<uint8_t>&&>(storage), false, 0);
        const javascript::Value bufferValue = javascript::Value::FromCell(buffer);
        // The prototype slot is found by adding the kind's value to the first typed array slot, so
        // the slots must stay in the same order as TypedArrayKind.
        auto* array = runtime->GetHeap().NewCell<javascript::TypedArrayObject>(
            runtime,
            realm->Intrinsic(javascript::BinarySlot::FirstTypedArrayPrototype +
                             static_cast<uint32_t>(javascript::TypedArrayKind::Uint8Clamped)),
            javascript::TypedArrayKind::Uint8Clamped);
        const javascript::Value arrayValue = javascript::Value::FromCell(array);
        array->SetBuffer(buffer, 0, length, false);
        return javascript::Value::FromCell(
            runtime->GetHeap().NewCell<ImageDataObject>(runtime, prototype, width, height, arrayValue));
    }

    // Gives native code the size and pixels of an ImageData value. On false the three outputs are
    // left untouched. True does not promise pixels: the pointer can be null, which putImageData
    // treats as a detached buffer, so callers must test it.
    bool ReadImageDataValue(const javascript::Value& value, uint32_t& width, uint32_t& height,
                            const uint8_t*& pixels) noexcept
    {
        auto* data = AsTagged<ImageDataObject>(value, &ImageDataClassTag);
        if (data == nullptr)
            return false;
        width = data->width;
        height = data->height;
        pixels = data->Pixels();
        return true;
    }

    // Serves two forms: an array with a width and optional height, or a width and height alone.
    // The first wraps the caller's array and works out the height from its length; the second
    // allocates zeroed pixels through MakeImageData.
    void ConstructImageData(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'ImageData': Please use the 'new' operator.");
        CheckCount(*context, 2, "constructor", "ImageData");
        // Taken from the constructor that `new` was applied to, so instances of a script subclass
        // get the subclass's prototype. The current ImageData prototype is passed as the fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, ImageDataInterface));
        const javascript::Value& first = *context->Argument(0);
        javascript::TypedArrayObject* array = nullptr;
        // The cell kind is tested first because the static_cast to Object is valid just for cells
        // of that kind; the dynamic_cast then yields null for objects that are not typed arrays.
        if (first.IsObject() && first.AsCell()->GetCellKind() == javascript::CellKind::Object)
            array = dynamic_cast<javascript::TypedArrayObject*>(static_cast<javascript::Object*>(first.AsCell()));
        // Other typed arrays, such as Uint8Array, do not select this form. They drop to the
        // numeric form, where the first argument is converted to a width.
        if (array != nullptr && (array->kind == javascript::TypedArrayKind::Uint8Clamped ||
                                 array->kind == javascript::TypedArrayKind::Float16))
        {
            if (array->Buffer() != nullptr && array->Buffer()->IsShared())
                runtime->ThrowTypeError(
                    "Failed to construct 'ImageData': The provided ArrayBufferView value must not be shared.");
            const bool float16 = ReadImageDataSettings(*context, *context->Argument(3), "constructor", "ImageData");
            // Throws on a mismatch: a clamped array with float16 makes both sides true, and a
            // Float16 array without it makes both false. A Float16 array that does match is
            // refused by the next call, so from there on the array is Uint8Clamped.
            if ((array->kind == javascript::TypedArrayKind::Uint8Clamped) == float16)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to construct 'ImageData': The input data type is not the one the pixel "
                                  "format takes.");
            RejectFloat16Format(*context, float16, "constructor", "ImageData");
            // A view that no longer fits its buffer counts as empty and so fails the length test
            // below.
            const uint64_t length = javascript::TypedArrayObject::IsOutOfBounds(array)
                                        ? 0
                                        : javascript::TypedArrayObject::GetLength(array);
            if (length == 0 || length % 4 != 0)
                ThrowDOMException(runtime, "InvalidStateError",
                                  "Failed to construct 'ImageData': The input data length is not a multiple of 4.");
            const uint32_t sw = static_cast<uint32_t>(javascript::ToUint32(NumberArgument(*context, 1)));
            // Zero is tested first to avoid dividing by it. A length of 32 is 8 pixels: width 3
            // leaves a remainder of 2 and throws, width 4 gives height 2. Passing also means the
            // height is at least 1.
            if (sw == 0 || (length / 4) % sw != 0)
                ThrowDOMException(runtime, "IndexSizeError",
                                  "Failed to construct 'ImageData': The input data length is not a multiple of (4 * "
                                  "width).");
            const uint64_t height = length / 4 / sw;
            // An explicit height cannot crop the array; it has to equal the computed one.
            // Undefined counts as omitted.
            if (context->count > 2 && !context->Argument(2)->IsUndefined())
            {
                const uint32_t sh = static_cast<uint32_t>(javascript::ToUint32(NumberArgument(*context, 2)));
                if (sh != height)
                    ThrowDOMException(runtime, "IndexSizeError",
                                      "Failed to construct 'ImageData': The input data length is not equal to (4 * "
                                      "width * height).");
            }
            // Reached with an oversized height just when none was given, as a 32-bit argument
            // could not have equalled it. The object then receives the caller's own array value,
            // and no pixel storage is allocated here.
            if (height > UINT32_MAX)
                ThrowDOMException(runtime, "IndexSizeError",
                                  "Failed to construct 'ImageData': The requested image size exceeds the supported "
                                  "range.");
            *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<ImageDataObject>(
                runtime, prototype.As<javascript::Object>(), sw, static_cast<uint32_t>(height), first));
            return;
        }
        // ToUint32 wraps where createImageData takes the absolute value. A width of -1 becomes
        // 4294967295 here and fails the size check, and NaN becomes 0 and is reported as a zero
        // width.
        const uint32_t sw = static_cast<uint32_t>(javascript::ToUint32(NumberArgument(*context, 0)));
        const uint32_t sh = static_cast<uint32_t>(javascript::ToUint32(NumberArgument(*context, 1)));
        RejectFloat16Format(*context, ReadImageDataSettings(*context, *context->Argument(2), "constructor", "ImageData"),
                            "constructor", "ImageData");
        if (sw == 0 || sh == 0)
            ThrowZeroSource(*context, "Failed to construct 'ImageData'", sw == 0);
        CheckImageDataSize(*context, sw, sh, "constructor", "ImageData");
        *out = MakeImageData(runtime, sw, sh, nullptr, prototype.As<javascript::Object>());
    }
}
