// What a WebGL context tells about itself: the creation attributes, the canvas and drawing-buffer
// attributes, drawingBufferStorage and drawingBufferToneMapping, isContextLost, getError and the
// extension registry.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/scripting/webgl/WebGLBindings.h"
#include "browser/webgl/Context.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Members are read one at a time in alphabetical order, and each read can run a script getter,
    // so the order is visible to the page. A member that is missing or undefined leaves the
    // caller's default in place: { alpha: 0, depth: undefined } sets alpha to false and doesn't
    // touch depth. An exception part way leaves the record with the members read so far, so the
    // caller must not use it after a throw.
    void ReadContextAttributes(javascript::CallContext* call, const javascript::Value& attributes,
                               webgl::ContextAttributes& out)
    {
        javascript::Runtime* runtime = call->runtime;
        // Both null and undefined count as an empty dictionary, so every default stays.
        if (attributes.IsNullish())
            return;
        // A primitive such as 5 or "x" is refused here, which is what makes the cast to Object
        // below valid.
        if (!attributes.IsObject())
            runtime->ThrowTypeError("Failed to execute 'getContext' on 'HTMLCanvasElement': The provided value is not "
                                    "of type 'WebGLContextAttributes'.");
        javascript::Object* dictionary = static_cast<javascript::Object*>(attributes.AsCell());
        // Only undefined means absent. Any other value goes through ToBoolean, so null, 0 and ""
        // turn the attribute off, while an empty object turns it on.
        auto readBool = [&](const char* name, bool& field) {
            javascript::Value member;
            dictionary->GetByName(member, name);
            if (!member.IsUndefined())
                field = javascript::ToBoolean(member);
        };
        readBool("alpha", out.alpha);
        readBool("antialias", out.antialias);
        readBool("depth", out.depth);
        readBool("desynchronized", out.desynchronized);
        readBool("failIfMajorPerformanceCaveat", out.failIfMajorPerformanceCaveat);
        // Read by hand because it is an enumeration, not a flag. It sits between
        // failIfMajorPerformanceCaveat and premultipliedAlpha to keep the alphabetical order of
        // the reads.
        javascript::Value preference;
        dictionary->GetByName(preference, "powerPreference");
        if (!preference.IsUndefined())
        {
            // The conversion can run the script's own toString and can throw. The comparison is
            // exact: "Low-Power" is refused, and so is null, which arrives as the text "null".
            const core::String text = javascript::ToString(runtime, preference).Get()->ToUtf8();
            if (text.View() != "default" && text.View() != "low-power" && text.View() != "high-performance")
                runtime->ThrowTypeError(core::FormatToString("Failed to read the 'powerPreference' property from "
                                                     "'WebGLContextAttributes': The provided value '{0}' is not a valid "
                                                     "enum value of type WebGLPowerPreference.",
                                                     text.View()));
            // Stored only after the check, so the field holds either the caller's default or one
            // of the three accepted words.
            out.powerPreference = text;
        }
        readBool("premultipliedAlpha", out.premultipliedAlpha);
        readBool("preserveDrawingBuffer", out.preserveDrawingBuffer);
        readBool("stencil", out.stencil);
        readBool("xrCompatible", out.xrCompatible);
    }

    namespace webgl_attributes
    {
        namespace
        {
            using namespace webgl_binding;

            constexpr uint8_t WebGLAttributeAccessors =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // Makes an empty object on the current realm's Object.prototype. The methods that
            // answer with a dictionary fill in a new one on each call, so a script that changes
            // its result changes nothing in the context.
            javascript::Value NewWebGLPlainObject(javascript::Runtime* runtime)
            {
                return javascript::Value::FromCell(javascript::Object::New(
                    runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype)));
            }

            void GLCanvasGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = UnwrapContextObject(*context)->canvas;
            }

            // Gives 0 when the surface holds no context. There is no test for a lost context here:
            // a lost one that still exists is asked for its width as usual. The height getter
            // works the same way.
            void GLDrawingBufferWidthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                webgl::Context* live = UnwrapContextObject(*context)->GetContext();
                *out = javascript::Value::Number(live != nullptr ? live->DrawingBufferWidth() : 0);
            }

            void GLDrawingBufferHeightGetter(javascript::Value* out, javascript::CallContext* context)
            {
                webgl::Context* live = UnwrapContextObject(*context)->GetContext();
                *out = javascript::Value::Number(live != nullptr ? live->DrawingBufferHeight() : 0);
            }

            void GLDrawingBufferFormatGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The stored format counts only when the context was created with alpha. Without
                // alpha the answer is 0x8051 whatever drawingBufferFormat holds, and with no
                // context at all it is 0x8058.
                webgl::Context* live = UnwrapContextObject(*context)->GetContext();
                uint32_t format = 0x8058;
                if (live != nullptr)
                    format = live->S().attributes.alpha ? live->S().drawingBufferFormat : 0x8051;
                *out = javascript::Value::Number(format);
            }

            void GLDrawingBufferColorSpaceGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, UnwrapContextObject(*context)->drawingBufferColorSpace.View());
            }

            // The one list of accepted names, shared by both colour space setters. The match is
            // exact, so "sRGB" is refused.
            bool WebGLColorSpaceAccepted(const core::String& text) noexcept
            {
                return text.View() == "srgb" || text.View() == "display-p3";
            }

            // An unknown name is ignored without an exception or a GL error: after "display-p3",
            // assigning "rec2020" leaves "display-p3" in place. The receiver is checked before the
            // value is converted, so a wrong receiver throws before any toString of the script
            // runs.
            void GLDrawingBufferColorSpaceSetter(javascript::Value* out, javascript::CallContext* context)
            {
                webgl_binding::ContextObject* object = UnwrapContextObject(*context);
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0)).Get()->ToUtf8();
                *out = javascript::Value();
                if (!WebGLColorSpaceAccepted(text))
                    return;
                // The wrapper keeps the text, and the getter answers from it, so the attribute
                // reads back what was set even when the surface has no context.
                object->drawingBufferColorSpace = text;
                // The context is fetched only after ToString, which may have run script, so the
                // pointer is current when it is used. The context takes a flag, not the name: true
                // for "display-p3", false for "srgb".
                if (webgl::Context* live = object->GetContext())
                    live->SetDrawingBufferColorSpace(text.View() == "display-p3");
            }

            void GLUnpackColorSpaceGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, UnwrapContextObject(*context)->unpackColorSpace.View());
            }

            // Follows the same steps as the drawing buffer's setter, with the same silent refusal
            // of unknown names, but writes the flag straight into the context's state instead of
            // calling a method of the context.
            void GLUnpackColorSpaceSetter(javascript::Value* out, javascript::CallContext* context)
            {
                webgl_binding::ContextObject* object = UnwrapContextObject(*context);
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0)).Get()->ToUtf8();
                *out = javascript::Value();
                if (!WebGLColorSpaceAccepted(text))
                    return;
                object->unpackColorSpace = text;
                if (webgl::Context* live = object->GetContext())
                    live->S().unpackDisplayP3 = text.View() == "display-p3";
            }

            // Reports the attributes held in the context's state, not the dictionary the script
            // passed to getContext. A lost or absent context gives null, so callers in script must
            // be ready for that.
            void GLGetContextAttributes(javascript::Value* out, javascript::CallContext* context)
            {
                webgl_binding::ContextObject* object = UnwrapContextObject(*context);
                webgl::Context* live = object->GetContext();
                if (live == nullptr || live->S().lost)
                {
                    *out = javascript::Value::Null();
                    return;
                }
                const webgl::ContextAttributes& a = live->S().attributes;
                javascript::Value result = NewWebGLPlainObject(context->runtime);
                javascript::Object* target = static_cast<javascript::Object*>(result.AsCell());
                // The keys are added in alphabetical order, which is also the order in which a
                // script enumerating the result sees them.
                target->SetByName("alpha", javascript::Value::Boolean(a.alpha));
                target->SetByName("antialias", javascript::Value::Boolean(a.antialias));
                target->SetByName("depth", javascript::Value::Boolean(a.depth));
                target->SetByName("desynchronized", javascript::Value::Boolean(a.desynchronized));
                target->SetByName("failIfMajorPerformanceCaveat",
                                  javascript::Value::Boolean(a.failIfMajorPerformanceCaveat));
                target->SetByName("powerPreference", StringValue(context->runtime, a.powerPreference.View()));
                target->SetByName("premultipliedAlpha", javascript::Value::Boolean(a.premultipliedAlpha));
                target->SetByName("preserveDrawingBuffer", javascript::Value::Boolean(a.preserveDrawingBuffer));
                target->SetByName("stencil", javascript::Value::Boolean(a.stencil));
                target->SetByName("xrCompatible", javascript::Value::Boolean(a.xrCompatible));
                *out = result;
            }

            // An absent context counts as lost, in line with the methods here that answer null in
            // both cases.
            void GLIsContextLost(javascript::Value* out, javascript::CallContext* context)
            {
                webgl::Context* live = UnwrapContextObject(*context)->GetContext();
                *out = javascript::Value::Boolean(live == nullptr || live->S().lost);
            }

            // Without a context the answer is 0, GL's "no error". A lost context that still exists
            // is asked as usual, so what it reports after a loss is decided in Context::GetError.
            void GLGetError(javascript::Value* out, javascript::CallContext* context)
            {
                webgl::Context* live = UnwrapContextObject(*context)->GetContext();
                *out = javascript::Value::Number(live != nullptr ? live->GetError() : 0);
            }

            // Null stands for both an absent context and one that declines to fill the list.
            // Otherwise each call builds a new array, with names[i] at index i in the order the
            // context gave them.
            void GLGetSupportedExtensions(javascript::Value* out, javascript::CallContext* context)
            {
                webgl::Context* live = UnwrapContextObject(*context)->GetContext();
                core::Array<core::String> names;
                if (live == nullptr || !live->GetSupportedExtensions(names))
                {
                    *out = javascript::Value::Null();
                    return;
                }
                javascript::Value array(context->runtime->NewArray());
                for (uint64_t i = 0; i < names.Count(); ++i)
                    static_cast<javascript::Object*>(array.AsCell())
                        ->DefineIndex(static_cast<uint32_t>(i), StringValue(context->runtime, names[i].View()));
                *out = array;
            }

            // Each extension has one wrapper per context object, kept in the slot of its index, so
            // asking twice for the same extension gives the identical object. An unknown name or a
            // lost context gives null rather than an exception.
            void GLGetExtension(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "getExtension", 1);
                // Converted before the context is looked at, so a throwing toString is reported
                // even on a lost context, and the pointer fetched next is not affected by script
                // run here.
                const core::String name = ArgString(call, 0);
                webgl::Context* live = call.Context();
                *out = javascript::Value::Null();
                if (live == nullptr || live->S().lost)
                    return;
                const int32_t index = live->GetExtension(name.View());
                // A negative index means the extension isn't available. The upper bound protects
                // the slot array: with 26 slots, 0 to 25 pass and 26 gives null.
                if (index < 0 || uint32_t(index) >= ExtensionSlots)
                    return;
                webgl_binding::ContextObject* object = call.object;
                // Undefined marks a slot that has not been filled yet.
                if (!object->extensions[index].IsUndefined())
                {
                    *out = object->extensions[index];
                    return;
                }
                // The prototype's interface id is the first extension id plus the index, so index
                // 24 uses 316 + 24 = 340. The order of the extension indexes and that of the
                // interface ids must therefore stay in step. The wrapper also records its owner
                // and the id of the context state it was made under.
                ExtensionObject* made = call.runtime->GetHeap().NewCell<ExtensionObject>(
                    call.runtime, webgl_binding::CurrentPrototype(call.runtime, FirstExtensionInterface + uint32_t(index)),
                    uint8_t(index), javascript::Value::FromCell(object), live->S().id);
                // From here the context object and the extension refer to each other, and later
                // calls find the wrapper in its slot.
                object->extensions[index] = javascript::Value::FromCell(made);
                *out = object->extensions[index];
            }

            // All three arguments are converted before the context is fetched, so conversion
            // errors throw even when there is no context. In that case the call then does nothing
            // and returns undefined.
            void GLDrawingBufferStorage(javascript::Value* out, javascript::CallContext* context)
            {
                const GLCall call = UnwrapGLContext(context, "drawingBufferStorage", 3);
                const uint32_t format = ArgUint(call, 0);
                // Width and height stay unsigned when widened to 64 bits: a script's -1 arrives as
                // 4294967295 and reaches the context as that large positive side, not as -1.
                const uint32_t width = ArgUint(call, 1);
                const uint32_t height = ArgUint(call, 2);
                *out = javascript::Value();
                // Sides compared as unsigned, so negative ones are refused too.
                if (webgl::Context* live = call.Context())
                    live->DrawingBufferStorage(format, int64_t(width), int64_t(height));
            }

            // Both sets and reads the mode. Without an argument it only reports the current one;
            // with a dictionary it stores the mode first and then reports it. After { mode:
            // "extended" }, a call with no argument answers "extended", while a call with {} goes
            // back to "standard".
            void GLDrawingBufferToneMapping(javascript::Value* out, javascript::CallContext* context)
            {
                webgl_binding::ContextObject* object = UnwrapContextObject(*context);
                // Needed only for the error texts: this method checks just the receiver and fills
                // no GLCall, so it picks the interface name itself.
                const char* interfaceName = object->version != 0 ? "WebGL2RenderingContext" : "WebGLRenderingContext";
                webgl::Context* live = object->GetContext();
                const javascript::Value& argument = *context->Argument(0);
                if (!argument.IsUndefined())
                {
                    // Null is taken as an empty dictionary and so selects "standard". Other
                    // primitives, a bare "extended" string among them, throw the TypeError below.
                    if (argument.IsNull() || argument.IsObject())
                    {
                        // Starts as false so that a dictionary without a mode member means
                        // "standard".
                        bool extended = false;
                        if (argument.IsObject())
                        {
                            javascript::Value mode;
                            static_cast<javascript::Object*>(argument.AsCell())->GetByName(mode, "mode");
                            if (!mode.IsUndefined())
                            {
                                const core::String text = javascript::ToString(context->runtime, mode).Get()->ToUtf8();
                                if (text.View() == "extended")
                                    extended = true;
                                else if (text.View() != "standard")
                                    context->runtime->ThrowTypeError(core::FormatToString(
                                        "Failed to execute 'drawingBufferToneMapping' on '{0}': The provided value "
                                        "'{1}' is not a valid enum value of type CanvasToneMappingMode.",
                                        interfaceName, text.View()));
                            }
                        }
                        // Reached only when the mode was valid, so a call that throws leaves the
                        // earlier mode in force. Without a context the argument is still checked,
                        // but nothing is stored.
                        if (live != nullptr)
                            live->S().extendedToneMapping = extended;
                    }
                    else
                        context->runtime->ThrowTypeError(core::FormatToString(
                            "Failed to execute 'drawingBufferToneMapping' on '{0}': The provided value is not of type "
                            "'CanvasToneMapping'.",
                            interfaceName));
                }
                // The answer is read back from the context's state, not taken from the argument:
                // with no context it is "standard" even after a valid { mode: "extended" }.
                javascript::Value result = NewWebGLPlainObject(context->runtime);
                const bool extended = live != nullptr && live->S().extendedToneMapping;
                static_cast<javascript::Object*>(result.AsCell())
                    ->SetByName("mode", StringValue(context->runtime, extended ? "extended" : "standard"));
                *out = result;
            }
        }
    }

    namespace webgl_binding
    {
        // Puts this area's accessors and methods on a context prototype. The functions take the
        // context from the receiver at each call, so the same ones can serve the prototypes of
        // both WebGL versions.
        void DefineContextAttributeMembers(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            using namespace webgl_attributes;
            // A null setter makes the attribute read-only for scripts.
            runtime->DefineNativeAccessor(prototype, "canvas", &GLCanvasGetter, nullptr, WebGLAttributeAccessors,
                                          nullptr);
            runtime->DefineNativeAccessor(prototype, "drawingBufferWidth", &GLDrawingBufferWidthGetter, nullptr,
                                          WebGLAttributeAccessors, nullptr);
            runtime->DefineNativeAccessor(prototype, "drawingBufferHeight", &GLDrawingBufferHeightGetter, nullptr,
                                          WebGLAttributeAccessors, nullptr);
            runtime->DefineNativeAccessor(prototype, "drawingBufferFormat", &GLDrawingBufferFormatGetter, nullptr,
                                          WebGLAttributeAccessors, nullptr);
            // This attribute and unpackColorSpace are the two registered with a setter.
            runtime->DefineNativeAccessor(prototype, "drawingBufferColorSpace", &GLDrawingBufferColorSpaceGetter,
                                          &GLDrawingBufferColorSpaceSetter, WebGLAttributeAccessors, nullptr);
            runtime->DefineNativeAccessor(prototype, "unpackColorSpace", &GLUnpackColorSpaceGetter,
                                          &GLUnpackColorSpaceSetter, WebGLAttributeAccessors, nullptr);
            DefineMethod(runtime, prototype, "getContextAttributes", &GLGetContextAttributes, 0);
            DefineMethod(runtime, prototype, "isContextLost", &GLIsContextLost, 0);
            DefineMethod(runtime, prototype, "getSupportedExtensions", &GLGetSupportedExtensions, 0);
            // The number is the method's declared argument count. Here and for
            // drawingBufferStorage it matches the count that the function passes to
            // UnwrapGLContext, so the two should change together.
            DefineMethod(runtime, prototype, "getExtension", &GLGetExtension, 1);
            DefineMethod(runtime, prototype, "drawingBufferStorage", &GLDrawingBufferStorage, 3);
            // Declared with 0 because the dictionary is optional.
            DefineMethod(runtime, prototype, "drawingBufferToneMapping", &GLDrawingBufferToneMapping, 0);
            DefineMethod(runtime, prototype, "getError", &GLGetError, 0);
        }
    }
}
