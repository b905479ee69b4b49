// The members the image element adds to HTMLImageElement.prototype (width, height, naturalWidth,
// naturalHeight, complete, currentSrc, decode) and the global Image constructor, each over the
// element's ImageWrapper (browser/scripting/html/ImageElement.h). The reflecting members (src, srcset,
// sizes, crossOrigin, alt, decoding, loading, referrerPolicy...) come from the reflection table.

#include "browser/dom/Element.h"
#include "browser/Page.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/html/ImageElement.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace image_interface_impl
    {
        constexpr uint32_t ImageInterfaceId = 28;
        constexpr uint8_t ImageAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Gives the receiver's wrapper, or throws a TypeError when `this` is no image, as when a
        // getter is pulled off the prototype and called on another object. The accessors here
        // dereference the result with no null test, so they depend on ThrowTypeError not coming
        // back.
        ImageWrapper* UnwrapImage(const javascript::CallContext& context)
        {
            ImageWrapper* wrapper = ImageWrapper::FromValue(*context.thisValue);
            if (wrapper == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return wrapper;
        }

        // Sizes below 2^32 truncated to an unsigned 32-bit integer, else 0.
        javascript::Value SizeNumber(double size) noexcept
        {
            // Written as a negated comparison so that NaN, which fails every comparison, gives 0
            // along with negative sizes. The range has to be checked before the cast, since
            // converting an out-of-range double to an unsigned integer is undefined in C++. A size
            // of 12.9 gives 12.
            if (!(size >= 0) || size >= 4294967296.0)
                return javascript::Value::Number(0);
            return javascript::Value::Number(static_cast<double>(static_cast<uint32_t>(size)));
        }

        // Serves both width and height: the accessor's data word is null for width and non-null
        // for height. DisplaySize fills both values at once and one is dropped.
        void WidthGetter(javascript::Value* out, javascript::CallContext* context)
        {
            double width = 0, height = 0;
            UnwrapImage(*context)->DisplaySize(width, height);
            *out = SizeNumber(context->data != nullptr ? height : width);
        }

        // Shared by width and height through the same data word as WidthGetter. It stores the
        // number as attribute text, while the getter reads DisplaySize, so what is read back need
        // not be what was written.
        void WidthSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ImageWrapper* wrapper = UnwrapImage(*context);
            // ToNumber can run page script through valueOf and can throw. The receiver has already
            // been checked by then, and the attribute is still untouched if it throws.
            const double number = javascript::ToNumber(context->runtime, *context->Argument(0));
            // ToUint32 wraps modulo 2^32, and results of 2^31 or more become 0. So -1 wraps to
            // 4294967295 and is written as "0", 4294967306 wraps to 10 and is written as "10", and
            // NaN gives "0".
            uint32_t value = static_cast<uint32_t>(javascript::ToUint32(number));
            if (value >= 2147483648u)
                value = 0;
            *out = javascript::Value();
            dom::Element* element = static_cast<dom::Element*>(wrapper->node);
            const core::String text = core::FormatToString("{0}", value);
            SetAttributeForScript(EngineOfRuntime(context->runtime), element,
                                  context->data != nullptr ? "height" : "width", text.View());
        }

        void NaturalGetter(javascript::Value* out, javascript::CallContext* context)
        {
            double width = 0, height = 0;
            UnwrapImage(*context)->NaturalSize(width, height);
            *out = SizeNumber(context->data != nullptr ? height : width);
        }

        void CompleteGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(UnwrapImage(*context)->Complete());
        }

        void CurrentSrcGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const core::String& url = UnwrapImage(*context)->CurrentRequest().currentURL;
            *out = StringValue(context->runtime, url.View());
        }

        // Second half of decode(), run as a microtask. Captured slot 0 holds the image and slot 1
        // the promise that script already has, an order that must match the one DecodeMethod fills
        // in.
        void DecodeStep(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            auto* closure = static_cast<javascript::ClosureFunction*>(context->callee);
            const javascript::Value promise = *closure->Captured(1);
            ImageWrapper* wrapper = ImageWrapper::FromValue(*closure->Captured(0));
            // No receiver check has been made in this call, so the captured value is unwrapped
            // again. Without a wrapper the promise is rejected here, because script would
            // otherwise wait on it forever.
            if (wrapper == nullptr)
            {
                context->runtime->RejectPromise(
                    static_cast<javascript::PromiseObject*>(promise.AsCell()),
                    NewDOMException(context->runtime, "EncodingError", "The source image cannot be decoded."));
                return;
            }
            wrapper->QueueDecode(promise);
        }

        // Returns a pending promise at once and leaves the work to DecodeStep. Changes that the
        // calling script makes to the image right after decode() are therefore in place before the
        // step looks at it.
        void DecodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ImageWrapper* wrapper = UnwrapImage(*context);
            javascript::Runtime* runtime = context->runtime;
            const javascript::CellRef promise = runtime->NewPromise();
            // The final argument is the number of captured slots. Both are filled before the
            // closure is queued, since DecodeStep reads them without checking.
            javascript::CellRef made =
                javascript::ClosureFunction::New(runtime, nullptr, runtime->Intern("").Get(), &DecodeStep, 2);
            auto* closure = made.As<javascript::ClosureFunction>();
            *closure->Captured(0) = javascript::Value::FromCell(wrapper);
            *closure->Captured(1) = javascript::Value::FromCell(promise.Get());
            runtime->QueueMicrotask(javascript::Value::FromCell(made.Get()));
            *out = javascript::Value::FromCell(promise.Get());
        }
    }

    void ImageConstructor(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Image': Please use the 'new' operator, this DOM object "
                                    "constructor cannot be called as a function.");
        // The image is its window's document's, whose window its requests go out for.
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        bool hasWidth = false, hasHeight = false;
        uint32_t width = 0, height = 0;
        // An explicit undefined counts as a missing argument, so new Image(undefined, 50) sets
        // only height. The separate flag is needed because 0 is a real value: new Image(0) writes
        // width="0", while new Image() writes no attribute.
        if (context->count > 0 && !context->arguments[0].IsUndefined())
        {
            width = static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, context->arguments[0])));
            hasWidth = true;
        }
        if (context->count > 1 && !context->arguments[1].IsUndefined())
        {
            height = static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, context->arguments[1])));
            hasHeight = true;
        }
        // Created only after both arguments are converted, so a valueOf that throws leaves no
        // element behind.
        core::Ptr<dom::Node> node(new dom::Element("img", dom::HTMLNamespace));
        // The raw pointer is taken before `node` is moved into the engine below. From then on the
        // element must be reached through `image`, as `node` has given up its reference.
        dom::Element* image = static_cast<dom::Element*>(node.Get());
        if (hasWidth)
            image->SetAttribute("width", core::FormatToString("{0}", width).View());
        if (hasHeight)
            image->SetAttribute("height", core::FormatToString("{0}", height).View());
        ScriptEngine& engine = EngineOfRuntime(runtime);
        engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(node));
        *out = engine.WrapNewNode(image, window.page != nullptr ? window.page->document.Get() : nullptr);
    }

    void InstallImageElement(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace image_interface_impl;
        // With no prototype for this interface in the window, nothing is installed, the global
        // Image constructor included.
        javascript::Object* prototype = InterfacePrototype(window, ImageInterfaceId);
        if (prototype == nullptr)
            return;
        // The data word tells height from width.
        void* const height = reinterpret_cast<void*>(uintptr_t(1));
        // The setter changes an attribute, which can trigger custom element reactions, so it runs
        // inside WithCEReactions. The getters are installed bare.
        constexpr javascript::NativeCallback widthSetter = &WithCEReactions<&WidthSetter>;
        runtime->DefineNativeAccessor(prototype, "width", &WidthGetter, widthSetter, ImageAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "height", &WidthGetter, widthSetter, ImageAccessorAttributes, height);
        // A null setter makes the accessor read-only, as for the three that follow.
        runtime->DefineNativeAccessor(prototype, "naturalWidth", &NaturalGetter, nullptr, ImageAccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(prototype, "naturalHeight", &NaturalGetter, nullptr, ImageAccessorAttributes,
                                      height);
        runtime->DefineNativeAccessor(prototype, "complete", &CompleteGetter, nullptr, ImageAccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(prototype, "currentSrc", &CurrentSrcGetter, nullptr, ImageAccessorAttributes,
                                      nullptr);
        DefineMethod(runtime, prototype, "decode", &DecodeMethod, 0);

        javascript::CellRef made = runtime->NewNativeFunction("Image", &ImageConstructor, 0, nullptr);
        javascript::NativeFunction* constructor = made.As<javascript::NativeFunction>();
        constructor->SetConstructor();
        // Image.prototype is the very object that carries the image accessors, not a copy.
        // Attributes of 0 make the property non-writable, non-enumerable and non-configurable.
        constructor->DefineDataProperty("prototype", javascript::Value::FromCell(prototype), 0);
        // Enumerable is left out, so Image does not show up when script enumerates the global
        // object, though a page can still replace or delete it.
        runtime->CurrentRealm()->GlobalObject()->DefineDataProperty(
            "Image", javascript::Value::FromCell(constructor),
            javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
    }
}
