#pragma once

// The canvas binding files' own wrapper classes and the functions they share (not for other
// bindings: CanvasBindings.h is the public side). Each class carries a class tag of its own; a
// receiver check compares the tag and nothing else.

#include "browser/canvas/CanvasSurface.h"
#include "browser/canvas/Context2D.h"
#include "browser/scripting/canvas/CanvasBindings.h"
#include "core/Format.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    class TextMeasurer;
}

namespace browser::scripting::canvas_bindings
{
    constexpr uint32_t CanvasElementInterface = 94;
    constexpr uint32_t Context2DInterface = 192;
    constexpr uint32_t GradientInterface = 193;
    constexpr uint32_t PatternInterface = 194;
    constexpr uint32_t ImageDataInterface = 195;
    constexpr uint32_t Path2DInterface = 196;
    constexpr uint32_t TextMetricsInterface = 197;
    constexpr uint32_t ImageBitmapInterface = 198;
    constexpr uint32_t OffscreenCanvasInterface = 347;
    constexpr uint32_t OffscreenContext2DInterface = 348;

    extern const uint8_t ContextClassTag;
    extern const uint8_t GradientClassTag;
    extern const uint8_t PatternClassTag;
    extern const uint8_t PathClassTag;
    extern const uint8_t ImageDataClassTag;
    extern const uint8_t MetricsClassTag;

    constexpr const char* ContextInterfaceName = "CanvasRenderingContext2D";
    constexpr const char* CountMessage = "Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.";

    class ContextObject final : public javascript::Object
    {
    public:
        ContextObject(javascript::Runtime* runtime, javascript::Object* prototype, canvas::CanvasSurface* surface,
                      const javascript::Value& canvasValue, bool willRead, bool offscreenFlag);
        ~ContextObject() override;

        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override
        {
            return offscreen ? "OffscreenCanvasRenderingContext2D" : "CanvasRenderingContext2D";
        }

        canvas::Context2D& Context() { return surface->GetContext2D(true); }
        // The cached wrapper of a gradient or pattern record; undefined when none.
        javascript::Value FindStyleWrapper(const void* record) const;
        // Drops old wrappers whose records the current styles no longer use (the newest 64 stay).
        void PruneStyleWrappers();

        canvas::CanvasSurface* surface;
        javascript::Value canvas;
        uint8_t willReadFrequently = 0;
        uint8_t offscreen = 0;
        core::Array<javascript::Value> styleWrappers;
        // The computed style text is measured and drawn with, kept while the font state that made it
        // stays the same (a style record is large: a call should not build one).
        core::Ptr<style::ComputedStyle> textStyle;
        struct TextStyleKey
        {
            float fontSize = 0;
            uint32_t fontWeight = 0;
            uint8_t fontStyle = 0;
            double letterSpacing = 0;
            double wordSpacing = 0;
            uint8_t fontKerning = 0;
            core::String fontFamily;
        } textStyleKey;
    };

    class GradientObject final : public javascript::Object
    {
    public:
        GradientObject(javascript::Runtime* runtime, javascript::Object* prototype, canvas::Gradient* record)
            : javascript::Object(runtime, prototype), gradient(record)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&GradientClassTag));
        }
        core::StringView ClassName() override { return "CanvasGradient"; }

        canvas::CountedRef<canvas::Gradient> gradient;
    };

    class PatternObject final : public javascript::Object
    {
    public:
        PatternObject(javascript::Runtime* runtime, javascript::Object* prototype, canvas::PatternRecord* record)
            : javascript::Object(runtime, prototype), pattern(record)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&PatternClassTag));
        }
        core::StringView ClassName() override { return "CanvasPattern"; }

        canvas::CountedRef<canvas::PatternRecord> pattern;
    };

    class PathObject final : public javascript::Object
    {
    public:
        PathObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&PathClassTag));
        }
        core::StringView ClassName() override { return "Path2D"; }

        // Identity transform: Path2D points stay in the path's own coordinates.
        canvas::CanvasPath path;
    };

    class ImageDataObject final : public javascript::Object
    {
    public:
        ImageDataObject(javascript::Runtime* runtime, javascript::Object* prototype, uint32_t w, uint32_t h,
                        const javascript::Value& array)
            : javascript::Object(runtime, prototype), width(w), height(h), data(array)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&ImageDataClassTag));
        }
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "ImageData"; }
        // The first pixel byte, or null when the array lies outside its buffer (detached).
        uint8_t* Pixels() const noexcept;

        uint32_t width;
        uint32_t height;
        javascript::Value data;
    };

    class MetricsObject final : public javascript::Object
    {
    public:
        MetricsObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
        {
            SetKind(javascript::ObjectKind::Host);
            SetExtension(const_cast<uint8_t*>(&MetricsClassTag));
        }
        core::StringView ClassName() override { return "TextMetrics"; }

        double values[12] = {};
    };

    extern const uint8_t BitmapClassTag;

    class BitmapObject final : public javascript::Object
    {
    public:
        // Takes the picture; the serial number comes from a process-wide counter (the first is 1).
        BitmapObject(javascript::Runtime* runtime, javascript::Object* prototype, vyr::graphics::Image&& picture);
        core::StringView ClassName() override { return "ImageBitmap"; }

        // Null once closed.
        core::Ptr<vyr::graphics::Image> image;
        uint32_t serial = 0;
        uint8_t premultiplied = 0;
        uint8_t originClean = 1;
    };

    // The object behind the value when it carries the tag, else null.
    javascript::Object* TaggedObject(const javascript::Value& value, const uint8_t* tag) noexcept;
    template <class T>
    T* AsTagged(const javascript::Value& value, const uint8_t* tag) noexcept
    {
        return static_cast<T*>(TaggedObject(value, tag));
    }

    // The prototype of the interface in the runtime's current global; null without a window.
    javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t interfaceId) noexcept;

    // Receiver checks: TypeError "Illegal invocation" otherwise.
    ContextObject* UnwrapContext2D(const javascript::CallContext& context);
    dom::Element* UnwrapCanvasElement(const javascript::CallContext& context);
    canvas::CanvasPath& UnwrapPath2D(const javascript::CallContext& context);
    ImageDataObject* UnwrapImageData(const javascript::CallContext& context);

    // The count TypeError: {2} {3} required, but only {4} present.
    void CheckCount(const javascript::CallContext& context, uint64_t required, core::StringView method,
                    core::StringView interfaceName);
    // ToNumber of argument i (undefined past the count).
    double NumberArgument(const javascript::CallContext& context, uint64_t i);
    // ToString of argument i as UTF-8.
    core::String StringArgument(const javascript::CallContext& context, uint64_t i);
    // "Failed to execute '{0}' on '{1}': The provided double value is non-finite." when not finite.
    double ToFiniteDouble(const javascript::CallContext& context, const javascript::Value& value,
                          core::StringView method, core::StringView interfaceName);

    // The canvas element's surface, made on first use; marks the window dirty when this call made it.
    canvas::CanvasSurface* CanvasSurfaceFor(const javascript::CallContext& context, dom::Element& element);
    // The WebGL bindings' context wrapper over a surface, or null.
    javascript::Value MakeWebGLContextForSurface(const javascript::CallContext& context, canvas::CanvasSurface* surface,
                                                 const javascript::Value& canvas, bool webgl2,
                                                 const javascript::Value& options);

    javascript::Value MakeContext2DObject(const javascript::CallContext& context, canvas::CanvasSurface* surface,
                                          const javascript::Value& canvasValue, const javascript::Value& options,
                                          bool offscreen);

    // Image sources of drawImage and createPattern: 0 usable, 1 nothing to draw, 2 unusable.
    struct CanvasImageSource
    {
        const vyr::graphics::Image* image = nullptr;
        bool originClean = true;
        uint8_t status = 1;
        int32_t key = 0;
    };
    CanvasImageSource ResolveCanvasImageSource(const javascript::CallContext& context, const javascript::Value& source,
                                               core::StringView method);
    void CheckCanvasOriginClean(const javascript::CallContext& context, canvas::CanvasSurface& surface,
                                core::StringView method);
    javascript::Value SerializeCanvasColour(javascript::Runtime* runtime, canvas::PackedRGBA colour);
    core::String CanvasColourText(canvas::PackedRGBA colour);
    javascript::Value MakeGradientObject(javascript::Runtime* runtime, canvas::Gradient* gradient);

    // The canvas element of a context whose canvas is connected to a document shown by a page.
    dom::Element* ConnectedCanvasElement(const javascript::CallContext& context, ContextObject* wrapper);
    canvas::PackedRGBA CanvasCurrentColour(const javascript::CallContext& context, ContextObject* wrapper);
    // A CSS colour; false for a text that is none. With serialisation, the colour's own CSS text for
    // the modern syntaxes (color(), lab() and their kin) and the empty text for the legacy ones and
    // for colours that depend on the current colour, which read back through CanvasColourText.
    bool ParseCanvasColour(const javascript::CallContext& context, core::StringView text, ContextObject* wrapper,
                           canvas::PackedRGBA& out, core::String* serialisation = nullptr);
    // The fill rule of a value: undefined nonzero; otherwise "nonzero" or "evenodd" (TypeError else).
    bool ParseCanvasFillRule(const javascript::CallContext& context, const javascript::Value& value,
                             core::StringView method);

    // The canvas font shorthand into the state's font fields; false, state untouched, when invalid.
    bool SetCanvasFont(const javascript::CallContext& context, ContextObject* wrapper, core::StringView text,
                       canvas::Context2D::State& state);
    bool ParseCanvasSpacing(core::StringView text, double& value, core::String& unit);
    core::String ReplaceCanvasWhitespace(core::StringView text);
    // The style text layout measures and draws canvas text with.
    void MakeCanvasFontStyle(style::ComputedStyle& style, const canvas::Context2D::State& state);
    // The wrapper's text style for the current font state, made again only when that state changed.
    const style::ComputedStyle& CanvasTextStyle(ContextObject& wrapper, const canvas::Context2D::State& state);
    // The body of fillText and strokeText once the arguments are read: lays the text out with the
    // measurer, rasterises it at the transform's scale and paints it with the fill or stroke style
    // over the part of a surfaceWidth x surfaceHeight surface it touches. Nothing is drawn for a
    // position or maxWidth that is not finite, a maxWidth of 0 or less, an empty text or a
    // transform without an inverse.
    void PaintCanvasText(canvas::Context2D& target, layout::TextMeasurer& measurer, const style::ComputedStyle& style,
                         core::StringView text, double x, double y, bool hasMaxWidth, double maxWidth,
                         uint32_t surfaceWidth, uint32_t surfaceHeight, bool stroke);

    // The members that read or make DOMMatrix values: the contexts' getTransform and setTransform,
    // CanvasPattern's setTransform and Path2D's addPath.
    void DefineCanvasMatrixMembers(javascript::Runtime* runtime, ScriptWindow& window);

    // Member groups, defined by DefineCanvasBindings in their order.
    void DefineContextStateMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineGradientFactoryMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineRectangleAndFillMembers(javascript::Runtime* runtime, javascript::Object* prototype, bool onScreen);
    void DefineTextDrawingMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefinePixelMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineLineStyleMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefineTextStyleMembers(javascript::Runtime* runtime, javascript::Object* prototype);
    void DefinePathMembers(javascript::Runtime* runtime, javascript::Object* prototype, bool forPath2D);
    void DefineImageBitmapMembers(javascript::Runtime* runtime, ScriptWindow& window);
    void DefineOffscreenCanvasMembers(javascript::Runtime* runtime, ScriptWindow& window);
    // transferControlToOffscreen's OffscreenCanvas: a new surface of the placeholder's size whose
    // frames the placeholder shows through a new shared frame.
    javascript::Value TransferCanvasToOffscreen(javascript::Runtime* runtime, ScriptWindow& window,
                                                canvas::CanvasSurface& placeholder);
    // The surface of an OffscreenCanvas value, else null.
    canvas::CanvasSurface* OffscreenCanvasSurfaceOf(const javascript::Value& value) noexcept;
    void DefinePaintCompanionMembers(javascript::Runtime* runtime, ScriptWindow& window);
    void DefineImageDataMembers(javascript::Runtime* runtime, ScriptWindow& window);
    void DefineTextMetricsMembers(javascript::Runtime* runtime, ScriptWindow& window);
}
