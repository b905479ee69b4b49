/*
 * Backs the script-visible state members of the 2D canvas context: save/restore/reset, the
 * transform methods, alpha, compositing, image smoothing and the fill and stroke styles. A native
 * unwraps the receiver, converts its arguments, then reads or changes the context's current state;
 * numbers or names it can't use leave that state as it was. Argument conversion can run script
 * that changes which state is current, so setters look the state up again after converting. Style
 * objects go through a wrapper list on the context object, which lets a getter return the same
 * gradient or pattern object script assigned. Colour text is parsed here too, with the canvas
 * element's computed colour standing behind currentcolor.
 */
#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/Page.h"
#include "browser/css/Colour.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/style/StyleResolver.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting::canvas_bindings
{
    namespace
    {
        // Accessor properties carry no writable flag; whether one can be assigned depends on its
        // having a setter.
        constexpr uint8_t StateAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Returns a reference to whichever state is current at the time of the call. Don't hold it
        // across an argument conversion: script run by valueOf or toString may call save() or
        // restore(), after which another state can be the current one.
        canvas::Context2D::State& CurrentState(const javascript::CallContext& context)
        {
            return UnwrapContext2D(context)->Context().Current();
        }

        // M := M x (A, B, C, D, E, F), every term computed so that overflow spreads as it would.
        void MultiplyCurrent(canvas::Context2D::State& state, double A, double B, double C, double D, double E,
                             double F) noexcept
        {
            Matrix2D& m = state.transform;
            // The old matrix is copied first because each result needs entries that the lines
            // below overwrite. With a=2, b=0, c=0, d=2, e=10, f=0, a translation by (3, 4) gives e
            // = 2*3 + 0*4 + 10 = 16 and f = 0*3 + 2*4 + 0 = 8, so new operations act in the
            // already transformed space.
            const Matrix2D old = m;
            m.a = old.a * A + old.c * B;
            m.b = old.b * A + old.d * B;
            m.c = old.a * C + old.c * D;
            m.d = old.b * C + old.d * D;
            m.e = old.a * E + old.c * F + old.e;
            m.f = old.b * E + old.d * F + old.f;
        }

        void StateSave(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapContext2D(*context)->Context().Save();
            *out = javascript::Value();
        }

        void StateRestore(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapContext2D(*context)->Context().Restore();
            *out = javascript::Value();
        }

        void StateReset(javascript::Value* out, javascript::CallContext* context)
        {
            // A reset has two halves: the context's own state, and the pixels on the surface.
            // Dropping either would leave traces of earlier drawing behind.
            ContextObject* wrapper = UnwrapContext2D(*context);
            wrapper->Context().Reset();
            wrapper->surface->Clear();
            *out = javascript::Value();
        }

        void StateScale(javascript::Value* out, javascript::CallContext* context)
        {
            // Unwrapping comes first so that a wrong receiver is dealt with before the argument
            // count and before any conversion. The reference itself is not used for the write.
            canvas::Context2D::State& state = CurrentState(*context);
            CheckCount(*context, 2, "scale", ContextInterfaceName);
            const double x = NumberArgument(*context, 0);
            const double y = NumberArgument(*context, 1);
            // NaN or an infinity in either argument makes the call do nothing, without an
            // exception. The state is fetched afresh here because the two conversions above may
            // have run script.
            if (std::isfinite(x) && std::isfinite(y))
                MultiplyCurrent(UnwrapContext2D(*context)->Context().Current(), x, 0, 0, y, 0, 0);
            (void)state;
            *out = javascript::Value();
        }

        void StateRotate(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            CheckCount(*context, 1, "rotate", ContextInterfaceName);
            // The angle arrives in radians, while SinCosDegrees takes degrees.
            const double angle = NumberArgument(*context, 0);
            if (std::isfinite(angle))
            {
                // A quarter turn, pi/2, becomes 90 degrees, so sine is 1 and cosine 0. The factors
                // passed on are then (0, 1, -1, 0), which send the point (1, 0) to (0, 1).
                double sine = 0, cosine = 1;
                graphics::SinCosDegrees(angle * 180 / 3.141592653589793, sine, cosine);
                MultiplyCurrent(wrapper->Context().Current(), cosine, sine, -sine, cosine, 0, 0);
            }
            *out = javascript::Value();
        }

        void StateTranslate(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            CheckCount(*context, 2, "translate", ContextInterfaceName);
            const double x = NumberArgument(*context, 0);
            const double y = NumberArgument(*context, 1);
            // The factors 1, 0, 0, 1 keep the linear part of the matrix, so only e and f change.
            if (std::isfinite(x) && std::isfinite(y))
                MultiplyCurrent(wrapper->Context().Current(), 1, 0, 0, 1, x, y);
            *out = javascript::Value();
        }

        void StateTransform(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            CheckCount(*context, 6, "transform", ContextInterfaceName);
            double v[6];
            bool finite = true;
            // The loop does not stop at the first non-finite value: all six conversions run, in
            // order, since script can observe them through valueOf. The flag only decides
            // afterwards whether the matrix is touched, so it is never changed in part.
            for (uint64_t i = 0; i < 6; ++i)
            {
                v[i] = NumberArgument(*context, i);
                finite = finite && std::isfinite(v[i]);
            }
            if (finite)
                MultiplyCurrent(wrapper->Context().Current(), v[0], v[1], v[2], v[3], v[4], v[5]);
            *out = javascript::Value();
        }

        void StateResetTransform(javascript::Value* out, javascript::CallContext* context)
        {
            CurrentState(*context).transform = Matrix2D();
            *out = javascript::Value();
        }

        void GlobalAlphaGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(CurrentState(*context).globalAlpha);
        }

        // Values outside 0 to 1 are ignored, not clamped: after 0.5, assigning 1.5 still reads
        // back 0.5. Both ends of the range are accepted. As in StateScale, the first lookup fixes
        // the order of checks and the write uses a fresh one.
        void GlobalAlphaSetter(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::Context2D::State& state = CurrentState(*context);
            const double value = NumberArgument(*context, 0);
            if (std::isfinite(value) && value >= 0 && value <= 1)
                UnwrapContext2D(*context)->Context().Current().globalAlpha = value;
            (void)state;
            *out = javascript::Value();
        }

        void CompositeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime,
                               canvas::CompositeOperationName(CurrentState(*context).globalCompositeOperation));
        }

        void CompositeSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const core::String name = StringArgument(*context, 0);
            // op is stored only if the lookup succeeds, so an unknown name keeps the previous
            // operation instead of falling back to the initial 0.
            canvas::CompositeOperation op = 0;
            if (canvas::FindCompositeOperation(name.View(), op))
                wrapper->Context().Current().globalCompositeOperation = op;
            *out = javascript::Value();
        }

        void SmoothingGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(CurrentState(*context).imageSmoothingEnabled != 0);
        }

        void SmoothingSetter(javascript::Value* out, javascript::CallContext* context)
        {
            // ToBoolean never calls into script, so unlike the numeric setters this one needs no
            // second lookup of the state.
            CurrentState(*context).imageSmoothingEnabled = javascript::ToBoolean(*context->Argument(0)) ? 1 : 0;
            *out = javascript::Value();
        }

        void QualityGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The codes must match those written by QualitySetter: 0 low, 1 medium, 2 high. A
            // value other than 1 or 2 reads as "low".
            const uint8_t quality = CurrentState(*context).imageSmoothingQuality;
            *out = StringValue(context->runtime, quality == 1 ? "medium" : quality == 2 ? "high" : "low");
        }

        void QualitySetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const core::String name = StringArgument(*context, 0);
            // The reference is taken after the string conversion, which may have run script. Names
            // are compared exactly, so "High" matches nothing and the old quality stays.
            uint8_t& quality = wrapper->Context().Current().imageSmoothingQuality;
            if (name.View() == core::StringView("low"))
                quality = 0;
            else if (name.View() == core::StringView("medium"))
                quality = 1;
            else if (name.View() == core::StringView("high"))
                quality = 2;
            *out = javascript::Value();
        }

        // Turns a stored style back into a script value. Gradients and patterns come back as
        // objects and colours as strings, with the kind deciding which; a kind of 1 or 2 whose
        // reference is empty falls through to the colour forms.
        javascript::Value GetCanvasStyle(javascript::Runtime* runtime, ContextObject* wrapper,
                                         const canvas::CanvasStyle& style)
        {
            if (style.kind == 1 && style.gradient)
            {
                // Looking for an existing wrapper first preserves identity: after ctx.fillStyle =
                // g, the test ctx.fillStyle === g must hold.
                javascript::Value found = wrapper->FindStyleWrapper(style.gradient.Get());
                if (!found.IsUndefined())
                    return found;
                // With no wrapper on the list, a new one is made and recorded, so that the next
                // read finds this same object.
                javascript::Value made = MakeGradientObject(runtime, style.gradient.Get());
                wrapper->styleWrappers.PushBack(made);
                return made;
            }
            if (style.kind == 2 && style.pattern)
            {
                javascript::Value found = wrapper->FindStyleWrapper(style.pattern.Get());
                if (!found.IsUndefined())
                    return found;
                // Same scheme as for gradients, except that the object is allocated directly on
                // the script heap with the pattern prototype.
                javascript::Value made = javascript::Value::FromCell(runtime->GetHeap().NewCell<PatternObject>(
                    runtime, CurrentPrototype(runtime, PatternInterface), style.pattern.Get()));
                wrapper->styleWrappers.PushBack(made);
                return made;
            }
            // The text is non-empty only for colours whose own serialisation SetCanvasStyle kept;
            // it takes precedence because the packed form can't reproduce that notation.
            if (!style.text.IsEmpty())
                return StringValue(runtime, style.text.View());
            return SerializeCanvasColour(runtime, style.colour);
        }

        // Assigns fillStyle, or strokeStyle when stroke is true. The object types are tried before
        // the string conversion; otherwise a gradient would be turned into text and rejected as a
        // colour.
        void SetCanvasStyle(const javascript::CallContext& context, ContextObject* wrapper, bool stroke)
        {
            const javascript::Value& value = *context.Argument(0);
            if (auto* gradient = AsTagged<GradientObject>(value, &GradientClassTag))
            {
                canvas::Context2D::State& state = wrapper->Context().Current();
                (stroke ? state.strokeStyle : state.fillStyle).SetGradient(gradient->gradient.Get());
                // The object script passed in is itself recorded, for GetCanvasStyle to return
                // later. The lookup keeps the same gradient from being listed twice, for example
                // when it is used for both fill and stroke.
                if (wrapper->FindStyleWrapper(gradient->gradient.Get()).IsUndefined())
                    wrapper->styleWrappers.PushBack(value);
                // Pruning comes last, once the state refers to the new style and its wrapper is on
                // the list.
                wrapper->PruneStyleWrappers();
                return;
            }
            if (auto* pattern = AsTagged<PatternObject>(value, &PatternClassTag))
            {
                // A pattern made from an image that was not origin-clean marks the canvas surface
                // the same way. Assignment alone is enough; nothing needs to be drawn with it.
                if (!pattern->pattern->originClean)
                    wrapper->surface->originClean = 0;
                canvas::Context2D::State& state = wrapper->Context().Current();
                (stroke ? state.strokeStyle : state.fillStyle).SetPattern(pattern->pattern.Get());
                if (wrapper->FindStyleWrapper(pattern->pattern.Get()).IsUndefined())
                    wrapper->styleWrappers.PushBack(value);
                wrapper->PruneStyleWrappers();
                return;
            }
            // Any other value is converted to a string, which can run script or throw. The state
            // is therefore looked up only after the conversion and the parse.
            const core::String text = javascript::ToString(context.runtime, value)->ToUtf8();
            canvas::PackedRGBA colour = 0;
            core::String serialisation;
            // Text that is not a colour leaves the previous style in place, whether that was a
            // colour, a gradient or a pattern.
            if (!ParseCanvasColour(context, text.View(), wrapper, colour, &serialisation))
                return;
            canvas::Context2D::State& state = wrapper->Context().Current();
            canvas::CanvasStyle& style = stroke ? state.strokeStyle : state.fillStyle;
            style.SetColour(colour);
            // Assigned even when empty; otherwise the text of an earlier colour would stay behind
            // and GetCanvasStyle would return it in place of the new colour.
            style.text = static_cast<core::String&&>(serialisation);
        }

        // One body serves both properties; the template argument picks the state field at compile
        // time, giving each accessor its own plain function pointer.
        template <bool Stroke>
        void StyleGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const canvas::Context2D::State& state = wrapper->Context().Current();
            *out = GetCanvasStyle(context->runtime, wrapper, Stroke ? state.strokeStyle : state.fillStyle);
        }

        template <bool Stroke>
        void StyleSetter(javascript::Value* out, javascript::CallContext* context)
        {
            SetCanvasStyle(*context, UnwrapContext2D(*context), Stroke);
            *out = javascript::Value();
        }
    }

    // Returns the canvas element if it sits in a document that is shown in a window with a page,
    // otherwise null. A non-null result also tells the caller that the script engine exists.
    dom::Element* ConnectedCanvasElement(const javascript::CallContext& context, ContextObject* wrapper)
    {
        if (!IsNodeWrapper(wrapper->canvas))
            return nullptr;
        dom::Node* node = static_cast<NodeWrapper*>(wrapper->canvas.AsCell())->node;
        if (node == nullptr || !dom::IsElement(node))
            return nullptr;
        // Climbs to the top of the tree, stepping from a fragment to its host where it has one. A
        // canvas inside a hosted fragment thus goes canvas, fragment, host, and on up to the
        // document, and counts as connected; a fragment without a host ends the climb.
        const dom::Node* root = node;
        for (;;)
        {
            if (root->parent != nullptr)
                root = root->parent;
            else if (root->nodeType == dom::FragmentNodeType &&
                     static_cast<const dom::DocumentFragment*>(root)->host != nullptr)
                root = static_cast<const dom::DocumentFragment*>(root)->host;
            else
                break;
        }
        if (root->nodeType != dom::DocumentNodeType)
            return nullptr;
        ScriptEngine* engine = ScriptEngineOf(context);
        if (engine == nullptr)
            return nullptr;
        ScriptWindow* window = engine->WindowOfDocument(static_cast<const dom::Document*>(root));
        if (window == nullptr || window->page == nullptr)
            return nullptr;
        return static_cast<dom::Element*>(node);
    }

    canvas::PackedRGBA CanvasCurrentColour(const javascript::CallContext& context, ContextObject* wrapper)
    {
        dom::Element* element = ConnectedCanvasElement(context, wrapper);
        if (element == nullptr)
            return 0xff000000u;
        // Not tested for null, because ConnectedCanvasElement returns an element only after
        // finding an engine.
        ScriptEngine* engine = ScriptEngineOf(context);
        const dom::Node* root = element;
        while (root->parent != nullptr)
            root = root->parent;
        if (root->nodeType != dom::DocumentNodeType)
            return 0xff000000u;
        auto* document = const_cast<dom::Document*>(static_cast<const dom::Document*>(root));
        ScriptWindow* window = engine->WindowOfDocument(document);
        if (window == nullptr || window->page == nullptr)
            return 0xff000000u;
        style::StyleResolver* resolver = window->page->UpdatedStyleResolver();
        if (resolver == nullptr)
            return 0xff000000u;
        // The style is computed at the moment of the call, so the colour is a snapshot: later
        // changes to the element don't reach values already parsed with it.
        const style::ComputedStyle computed = resolver->ComputeStyle(document, element, nullptr);
        const style::Rgba colour = computed.color;
        return css::PackRgbaBytes(colour.r, colour.g, colour.b, colour.a);
    }

    // Parses colour text into out and returns false if it is not a colour, in which case out is
    // untouched. A null wrapper means there is no canvas element to ask, and currentcolor then
    // takes a fixed value. If serialisation is given, it is always cleared first and filled only
    // for certain colours.
    bool ParseCanvasColour(const javascript::CallContext& context, core::StringView text, ContextObject* wrapper,
                           canvas::PackedRGBA& out, core::String* serialisation)
    {
        if (serialisation != nullptr)
        {
            *serialisation = core::String();
            // Text is kept only for colours whose kind is not Rgb and that can be converted to
            // RGBA8. For the rest it stays empty, which tells GetCanvasStyle to serialise the
            // packed colour.
            const css::ParsedComponentValue parsed = css::ParseComponentValue(text);
            if (parsed.status == 0)
                if (const core::Optional<css::ColourValue> value = css::ParseColourValue(parsed.value, nullptr))
                    if (value.Value().kind != css::ColourKind::Rgb && value.Value().ToRGBA8().HasValue())
                        *serialisation = value.Value().Serialize();
        }
        // Only a colour that depends on currentcolor asks for the canvas element's style.
        if (const core::Optional<uint32_t> plain = css::ParseColour(text, 0x01020304u))
        {
            // Parsing twice with two different values for currentcolor reveals whether the text
            // depends on it. "red" gives the same result both times and returns at once;
            // "currentcolor" gives two different results and goes on to the element lookup.
            const core::Optional<uint32_t> again = css::ParseColour(text, 0x05060708u);
            if (again && *again == *plain)
            {
                out = *plain;
                return true;
            }
        }
        // Text that failed to parse above reaches this point as well, and is then rejected by the
        // parse below.
        const canvas::PackedRGBA current = wrapper != nullptr ? CanvasCurrentColour(context, wrapper) : 0xff000000u;
        const core::Optional<uint32_t> parsed = css::ParseColour(text, current);
        if (!parsed)
            return false;
        out = *parsed;
        return true;
    }

    void DefineContextStateMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        // The final number in each call is the argument count; for the transform methods it must
        // agree with the count passed to CheckCount in the native.
        DefineMethod(runtime, prototype, "save", &StateSave, 0);
        DefineMethod(runtime, prototype, "restore", &StateRestore, 0);
        DefineMethod(runtime, prototype, "reset", &StateReset, 0);
        DefineMethod(runtime, prototype, "scale", &StateScale, 2);
        DefineMethod(runtime, prototype, "rotate", &StateRotate, 1);
        DefineMethod(runtime, prototype, "translate", &StateTranslate, 2);
        DefineMethod(runtime, prototype, "transform", &StateTransform, 6);
        DefineMethod(runtime, prototype, "resetTransform", &StateResetTransform, 0);
        runtime->DefineNativeAccessor(prototype, "globalAlpha", &GlobalAlphaGetter, &GlobalAlphaSetter,
                                      StateAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "globalCompositeOperation", &CompositeGetter, &CompositeSetter,
                                      StateAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "imageSmoothingEnabled", &SmoothingGetter, &SmoothingSetter,
                                      StateAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "imageSmoothingQuality", &QualityGetter, &QualitySetter,
                                      StateAccessorAttributes, nullptr);
        // The template argument true means stroke. Swapping it would make one property silently
        // read or write the other's style.
        runtime->DefineNativeAccessor(prototype, "strokeStyle", &StyleGetter<true>, &StyleSetter<true>,
                                      StateAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "fillStyle", &StyleGetter<false>, &StyleSetter<false>,
                                      StateAccessorAttributes, nullptr);
    }
}
