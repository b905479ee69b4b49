/*
 * Backs the paint-related members of the 2D canvas context: gradient and pattern creation,
 * shadows, filter and line styles, plus addColorStop on gradient objects. Factory natives check
 * and convert their arguments, fill a counted native record and wrap it in a script object, which
 * the fill and stroke style setters can later take. Simple attributes share templates that are
 * given a state field and a rule or name table, so their behaviour is chosen where they are
 * registered. Setters convert first and only then look up the current state, and ignore values
 * they can't use, while the factories and addColorStop throw for bad numbers. The three Define
 * functions at the end attach everything to the prototypes.
 */
#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/css/Colour.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting::canvas_bindings
{
    namespace
    {
        // Used for every accessor registered below, so they all show up in enumeration and can be
        // redefined by script.
        constexpr uint8_t PaintAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Suited to getters, which convert nothing. Setters unwrap the context object instead and
        // ask for the current state after conversion, since script run in between may have called
        // save() or restore().
        canvas::Context2D::State& PaintState(const javascript::CallContext& context)
        {
            return UnwrapContext2D(context)->Context().Current();
        }

        // ---- gradients

        javascript::Value FinishGradient(javascript::Runtime* runtime, canvas::CountedRef<canvas::Gradient>& held)
        {
            return MakeGradientObject(runtime, held.Get());
        }

        void PaintCreateLinearGradient(javascript::Value* out, javascript::CallContext* context)
        {
            // The result is dropped: a gradient does not depend on the context's state. The call
            // still has to come first, so that the receiver is dealt with before the arguments.
            UnwrapContext2D(*context);
            CheckCount(*context, 4, "createLinearGradient", ContextInterfaceName);
            // held keeps the gradient alive through the conversions and until a script object has
            // been made for it; its own reference goes away when the function ends.
            canvas::CountedRef<canvas::Gradient> held(new canvas::Gradient());
            double v[4];
            // Arguments are converted left to right, and a non-finite one is an error here, unlike
            // in the attribute setters, which ignore it.
            for (uint64_t i = 0; i < 4; ++i)
                v[i] = ToFiniteDouble(*context, *context->Argument(i), "createLinearGradient", ContextInterfaceName);
            // The kind tells the three gradient forms apart: 0 linear, 1 radial, 2 conic. It also
            // determines which of the other fields the factory fills in.
            held->kind = 0;
            held->x0 = v[0];
            held->y0 = v[1];
            held->x1 = v[2];
            held->y1 = v[3];
            *out = FinishGradient(context->runtime, held);
        }

        void PaintCreateRadialGradient(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapContext2D(*context);
            CheckCount(*context, 6, "createRadialGradient", ContextInterfaceName);
            canvas::CountedRef<canvas::Gradient> held(new canvas::Gradient());
            double v[6];
            for (uint64_t i = 0; i < 6; ++i)
                v[i] = ToFiniteDouble(*context, *context->Argument(i), "createRadialGradient", ContextInterfaceName);
            // Checked only once all six numbers are converted, so a non-finite argument is
            // reported ahead of a negative radius. Zero is allowed. If both radii are negative the
            // message names r0; with r0 = 5 and r1 = -1 it names r1.
            if (v[2] < 0 || v[5] < 0)
                ThrowDOMException(context->runtime, "IndexSizeError",
                                  core::FormatToString("Failed to execute 'createRadialGradient' on "
                                                       "'CanvasRenderingContext2D': The {0} provided is less than 0.",
                                                       v[2] < 0 ? "r0" : "r1")
                                      .View());
            held->kind = 1;
            // The arguments come as two circles, x, y, r and then x, y, r, so the radii are at
            // indexes 2 and 5.
            held->x0 = v[0];
            held->y0 = v[1];
            held->r0 = v[2];
            held->x1 = v[3];
            held->y1 = v[4];
            held->r1 = v[5];
            *out = FinishGradient(context->runtime, held);
        }

        void PaintCreateConicGradient(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapContext2D(*context);
            CheckCount(*context, 3, "createConicGradient", ContextInterfaceName);
            canvas::CountedRef<canvas::Gradient> held(new canvas::Gradient());
            double v[3];
            for (uint64_t i = 0; i < 3; ++i)
                v[i] = ToFiniteDouble(*context, *context->Argument(i), "createConicGradient", ContextInterfaceName);
            held->kind = 2;
            // The angle is the first argument, ahead of the centre, and is stored just as script
            // gave it, with no change of unit.
            held->startAngle = v[0];
            held->x0 = v[1];
            held->y0 = v[2];
            *out = FinishGradient(context->runtime, held);
        }

        // Adds a stop to the gradient behind the receiver. Unlike the other natives here it is
        // called on a gradient object, so it checks that object's class tag instead of unwrapping
        // a context.
        void GradientAddColorStop(javascript::Value* out, javascript::CallContext* context)
        {
            auto* wrapper = AsTagged<GradientObject>(*context->thisValue, &GradientClassTag);
            // The code below uses wrapper without another test, so it depends on ThrowTypeError
            // not returning.
            if (wrapper == nullptr)
                context->runtime->ThrowTypeError("Illegal invocation");
            CheckCount(*context, 2, "addColorStop", "CanvasGradient");
            const double offset = ToFiniteDouble(*context, *context->Argument(0), "addColorStop", "CanvasGradient");
            // The colour is converted to a string before the offset's range is tested, so a
            // toString supplied by script runs even when the offset is then refused.
            const core::String text = StringArgument(*context, 1);
            if (offset < 0 || offset > 1)
            {
                const core::String number = javascript::NumberToString(context->runtime, offset)->ToUtf8();
                ThrowDOMException(context->runtime, "IndexSizeError",
                                  core::FormatToString("Failed to execute 'addColorStop' on 'CanvasGradient': The "
                                                       "provided value ({0}) is outside the range (0.0, 1.0).",
                                                       number.View())
                                      .View());
            }
            canvas::PackedRGBA colour = 0;
            // A gradient is not tied to one canvas, so no wrapper is passed and currentcolor
            // resolves to the parser's fixed value, not to an element's style. The stop is
            // inserted only after both checks, so a failed call leaves the gradient unchanged.
            if (!ParseCanvasColour(*context, text.View(), nullptr, colour))
                ThrowDOMException(context->runtime, "SyntaxError",
                                  core::FormatToString("Failed to execute 'addColorStop' on 'CanvasGradient': The "
                                                       "value provided ('{0}') could not be parsed as a color.",
                                                       text.View())
                                      .View());
            canvas::Gradient& gradient = *wrapper->gradient.Get();
            uint64_t position = 0;
            // Finds the place after all stops with a smaller or equal offset, which keeps the list
            // sorted and equal offsets in the order they were added. With stops at 0, 0.5, 0.5 and
            // 1, a new 0.5 goes in at position 3. Using < instead would put it ahead of its equals
            // and reverse the colours at a hard edge.
            while (position < gradient.stops.Count() && gradient.stops[position].offset <= offset)
                ++position;
            gradient.InsertStop(position, canvas::GradientStop{offset, colour});
            *out = javascript::Value();
        }

        // ---- patterns

        void PaintCreatePattern(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapContext2D(*context);
            CheckCount(*context, 2, "createPattern", ContextInterfaceName);
            // The image is resolved and the repetition converted before any result is judged, so
            // both conversions take place whatever the outcome.
            const CanvasImageSource source = ResolveCanvasImageSource(*context, *context->Argument(0), "createPattern");
            const javascript::Value& repetitionValue = *context->Argument(1);
            // null is caught before the string conversion, which would turn it into the text
            // "null" and fail below. As an empty string it means the same as "repeat".
            const core::String repetition =
                repetitionValue.IsNull() ? core::String() : StringArgument(*context, 1);
            // Status 2 throws, whereas status 1, handled further down, gives script a null result.
            // The repetition is validated between the two, so a bad repetition throws even when
            // the image would only have led to null.
            if (source.status == 2)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to execute 'createPattern' on 'CanvasRenderingContext2D': The image argument "
                                  "is a canvas element with a width or height of 0, or an image that is broken.");
            const core::StringView r = repetition.View();
            uint8_t code = 0;
            // Names must match exactly, including case. The codes 0 to 3 are what the pattern
            // record stores.
            if (r.IsEmpty() || r == core::StringView("repeat"))
                code = 0;
            else if (r == core::StringView("repeat-x"))
                code = 1;
            else if (r == core::StringView("repeat-y"))
                code = 2;
            else if (r == core::StringView("no-repeat"))
                code = 3;
            else
                ThrowDOMException(context->runtime, "SyntaxError",
                                  core::FormatToString("Failed to execute 'createPattern' on 'CanvasRenderingContext2D': "
                                                       "The provided type ('{0}') is not one of 'repeat', 'no-repeat', "
                                                       "'repeat-x', or 'repeat-y'.",
                                                       r)
                                      .View());
            if (source.status == 1 || source.image == nullptr)
            {
                *out = javascript::Value::Null();
                return;
            }
            auto* record = new canvas::PatternRecord();
            // Takes ownership before the fields are filled in, and keeps the record alive while
            // the script object is allocated.
            canvas::CountedRef<canvas::PatternRecord> held(record);
            record->picture = *source.image;
            record->repetition = code;
            // Carried along so that assigning the pattern as a style can mark the receiving canvas
            // as not origin-clean.
            record->originClean = source.originClean ? 1 : 0;
            *out = javascript::Value::FromCell(context->runtime->GetHeap().NewCell<PatternObject>(
                context->runtime, CurrentPrototype(context->runtime, PatternInterface), record));
        }

        // ---- numeric and enumerated attributes

        enum class NumberRule : uint8_t
        {
            // Refuses zero, so lineWidth = 0 keeps the old width.
            Positive,
            Finite,
            // Accepts zero, so shadowBlur = 0 can switch the blur back off.
            NotNegative,
        };

        // The member pointer is a template argument, so each attribute gets its own function,
        // usable as a plain native callback with no extra data.
        template <double canvas::Context2D::State::*Field>
        void PaintNumberGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Number(PaintState(*context).*Field);
        }

        template <double canvas::Context2D::State::*Field, NumberRule Rule>
        void PaintNumberSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const double value = NumberArgument(*context, 0);
            // A refused value leaves the field alone and raises nothing: after lineWidth = 3,
            // assigning -1 or NaN still reads back 3.
            bool accepted = std::isfinite(value);
            if (Rule == NumberRule::Positive)
                accepted = accepted && value > 0;
            else if (Rule == NumberRule::NotNegative)
                accepted = accepted && value >= 0;
            // The state is looked up at this point, not before, because NumberArgument may have
            // run script that saved or restored.
            if (accepted)
                wrapper->Context().Current().*Field = value;
            *out = javascript::Value();
        }

        // A name's index is the code stored in the state, so reordering this table changes the
        // meaning of stored values. The enum templates also assume exactly three entries.
        constexpr const char* LineCapNames[3] = {"butt", "round", "square"};
        constexpr const char* LineJoinNames[3] = {"miter", "round", "bevel"};

        template <uint8_t canvas::Context2D::State::*Field, const char* const* Names>
        void PaintEnumGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // A code outside the table reads as the first name, so the lookup never runs past the
            // end of the array.
            const uint8_t code = PaintState(*context).*Field;
            *out = StringValue(context->runtime, Names[code < 3 ? code : 0]);
        }

        template <uint8_t canvas::Context2D::State::*Field, const char* const* Names>
        void PaintEnumSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const core::String text = StringArgument(*context, 0);
            // The names within a table are distinct, so at most one matches and the write happens
            // once or not at all. An unknown name such as "flat" keeps the current code.
            for (uint8_t i = 0; i < 3; ++i)
                if (text.View() == core::StringView(Names[i]))
                    wrapper->Context().Current().*Field = i;
            *out = javascript::Value();
        }

        // Replaces the dash list as a whole. The new list is built in a local array and stored at
        // the very end, so a bad entry or a throw halfway through can't leave a partly updated
        // pattern.
        void PaintSetLineDash(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            CheckCount(*context, 1, "setLineDash", ContextInterfaceName);
            const javascript::Value& argument = *context->Argument(0);
            if (!argument.IsObject())
                context->runtime->ThrowTypeError("Failed to execute 'setLineDash' on 'CanvasRenderingContext2D': The "
                                                 "provided value cannot be converted to a sequence.");
            javascript::ValueArray values;
            // The whole iterable is read out before the first number is converted, so the iterator
            // has finished by the time any valueOf runs.
            javascript::IterableToList(context->runtime, argument, values);
            core::Array<double> dashes;
            for (const javascript::Value& value : values)
            {
                const double number = javascript::ToNumber(context->runtime, value);
                // One negative or non-finite entry discards the entire call without an exception,
                // and the old dashes stay. Zero is accepted.
                if (!std::isfinite(number) || number < 0)
                {
                    *out = javascript::Value();
                    return;
                }
                dashes.PushBack(number);
            }
            // An odd list is repeated once so that dashes and gaps pair up: [5, 10, 15] becomes
            // [5, 10, 15, 5, 10, 15]. An empty list has an even count, passes through unchanged
            // and clears the dashes.
            if (dashes.Count() % 2 == 1)
            {
                // The count is taken before the loop because each append raises Count(); testing
                // against it directly would never end.
                const uint64_t n = dashes.Count();
                for (uint64_t i = 0; i < n; ++i)
                    dashes.PushBack(dashes[i]);
            }
            wrapper->Context().Current().lineDash = static_cast<core::Array<double>&&>(dashes);
            *out = javascript::Value();
        }

        // Builds a new array on each call, so script that edits the result does not change the
        // context. It shows the stored list, so after setLineDash([5]) it returns [5, 5].
        void PaintGetLineDash(javascript::Value* out, javascript::CallContext* context)
        {
            const canvas::Context2D::State& state = PaintState(*context);
            javascript::Runtime* runtime = context->runtime;
            javascript::CellRef made = runtime->NewArray();
            auto* array = made.As<javascript::Object>();
            for (uint64_t i = 0; i < state.lineDash.Count(); ++i)
                array->DefineOwnProperty(runtime->InternIndex(static_cast<uint32_t>(i)).Get(),
                                         javascript::PropertyDescriptor::Data(javascript::Value::Number(state.lineDash[i]),
                                                                              javascript::PropertyAttribute::Default));
            *out = javascript::Value::FromCell(made.Get());
        }

        void PaintShadowColorGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = SerializeCanvasColour(context->runtime, PaintState(*context).shadowColor);
        }

        void PaintShadowColorSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const core::String text = StringArgument(*context, 0);
            canvas::PackedRGBA colour = 0;
            // The wrapper is passed, so currentcolor is resolved against the canvas element now
            // and only the packed result is stored. A later change of the element's colour does
            // not alter the shadow. Text that doesn't parse keeps the old colour.
            if (ParseCanvasColour(*context, text.View(), wrapper, colour))
                wrapper->Context().Current().shadowColor = colour;
            *out = javascript::Value();
        }

        void PaintFilterGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, PaintState(*context).filter.View());
        }

        void PaintFilterSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            // Converted into a local first, since a toString supplied by script may change which
            // state is current; the text is then moved into the state found afterwards.
            core::String text = StringArgument(*context, 0);
            wrapper->Context().Current().filter = static_cast<core::String&&>(text);
            *out = javascript::Value();
        }

        using State = canvas::Context2D::State;
    }

    // Besides the gradient factories this registers createPattern, the shadow attributes and
    // filter on the context prototype.
    void DefineGradientFactoryMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        DefineMethod(runtime, prototype, "createLinearGradient", &PaintCreateLinearGradient, 4);
        DefineMethod(runtime, prototype, "createRadialGradient", &PaintCreateRadialGradient, 6);
        DefineMethod(runtime, prototype, "createConicGradient", &PaintCreateConicGradient, 3);
        DefineMethod(runtime, prototype, "createPattern", &PaintCreatePattern, 2);
        // Getter and setter must name the same field. The offsets use the Finite rule because a
        // shadow may fall to either side, so negative values are valid.
        runtime->DefineNativeAccessor(prototype, "shadowOffsetX", &PaintNumberGetter<&State::shadowOffsetX>,
                                      &PaintNumberSetter<&State::shadowOffsetX, NumberRule::Finite>,
                                      PaintAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "shadowOffsetY", &PaintNumberGetter<&State::shadowOffsetY>,
                                      &PaintNumberSetter<&State::shadowOffsetY, NumberRule::Finite>,
                                      PaintAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "shadowBlur", &PaintNumberGetter<&State::shadowBlur>,
                                      &PaintNumberSetter<&State::shadowBlur, NumberRule::NotNegative>,
                                      PaintAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "shadowColor", &PaintShadowColorGetter, &PaintShadowColorSetter,
                                      PaintAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(prototype, "filter", &PaintFilterGetter, &PaintFilterSetter,
                                      PaintAccessorAttributes, nullptr);
    }

    void DefineLineStyleMembers(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        runtime->DefineNativeAccessor(prototype, "lineWidth", &PaintNumberGetter<&State::lineWidth>,
                                      &PaintNumberSetter<&State::lineWidth, NumberRule::Positive>,
                                      PaintAccessorAttributes, nullptr);
        // The name table given to the getter and to the setter must be the same one, or a value
        // would read back under a different name than the one assigned.
        runtime->DefineNativeAccessor(prototype, "lineCap", &PaintEnumGetter<&State::lineCap, LineCapNames>,
                                      &PaintEnumSetter<&State::lineCap, LineCapNames>, PaintAccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(prototype, "lineJoin", &PaintEnumGetter<&State::lineJoin, LineJoinNames>,
                                      &PaintEnumSetter<&State::lineJoin, LineJoinNames>, PaintAccessorAttributes,
                                      nullptr);
        // Shares the Positive rule with lineWidth: zero and negative limits are ignored.
        runtime->DefineNativeAccessor(prototype, "miterLimit", &PaintNumberGetter<&State::miterLimit>,
                                      &PaintNumberSetter<&State::miterLimit, NumberRule::Positive>,
                                      PaintAccessorAttributes, nullptr);
        DefineMethod(runtime, prototype, "setLineDash", &PaintSetLineDash, 1);
        DefineMethod(runtime, prototype, "getLineDash", &PaintGetLineDash, 0);
        // Negative offsets are accepted, unlike negative dash lengths, as they merely shift the
        // start of the pattern the other way.
        runtime->DefineNativeAccessor(prototype, "lineDashOffset", &PaintNumberGetter<&State::lineDashOffset>,
                                      &PaintNumberSetter<&State::lineDashOffset, NumberRule::Finite>,
                                      PaintAccessorAttributes, nullptr);
    }

    void DefinePaintCompanionMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // addColorStop belongs on the gradient interface's own prototype, not on the context's. If
        // the window yields no such prototype, nothing is defined.
        if (javascript::Object* gradient = InterfacePrototype(window, GradientInterface))
            DefineMethod(runtime, gradient, "addColorStop", &GradientAddColorStop, 2);
    }
}
