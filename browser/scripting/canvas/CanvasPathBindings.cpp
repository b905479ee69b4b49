/*
 * Implements the script-visible path building, filling, stroking, clipping and hit testing of
 * canvas contexts, and the Path2D constructor. Path methods are templates built once for contexts
 * and once for Path2D; they get their target from ReceiverPath, check the argument count, convert
 * the arguments and then call the CanvasPath. A context's current path holds points already mapped
 * by the transform in force when they were added, while a Path2D holds untransformed points, and
 * this difference decides which matrices the drawing and hit-test functions pass on. The Define
 * functions install the natives on a prototype.
 */
#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/css/SvgValues.h"
#include "browser/scripting/bindings/BindingSupport.h"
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
        // Flattening tolerance for isPointInPath, where curves are replaced by line segments
        // before the test. isPointInStroke does not use it, as its outline comes from
        // StrokeOutline.
        constexpr float PathHitTolerance = 0.1f;

        // The receiver's path: a context's current path takes the transform in force now, a
        // Path2D keeps the identity.
        template <bool ForPath2D>
        canvas::CanvasPath& ReceiverPath(const javascript::CallContext& context)
        {
            if constexpr (ForPath2D)
                return UnwrapPath2D(context);
            else
            {
                canvas::Context2D& target = UnwrapContext2D(context)->Context();
                // Refreshed on each call because script may change the transform between two path
                // calls. Points stored earlier stay where they are: with scale 2, lineTo(10, 0)
                // stores (20, 0), and a later reset to the identity does not bring it back to (10,
                // 0).
                target.path.transform = target.Current().transform;
                return target.path;
            }
        }

        template <bool ForPath2D>
        constexpr const char* PathInterfaceName() noexcept
        {
            return ForPath2D ? "Path2D" : "CanvasRenderingContext2D";
        }

        // Does not return, so callers need no code after it. The radius is printed as script would
        // print it: -5 gives "The radius provided (-5) is negative."
        [[noreturn]] void ThrowNegativeRadius(const javascript::CallContext& context, core::StringView method,
                                              core::StringView interfaceName, double radius)
        {
            const core::String number = javascript::NumberToString(context.runtime, radius)->ToUtf8();
            ThrowDOMException(context.runtime, "IndexSizeError",
                              core::FormatToString("Failed to execute '{0}' on '{1}': The radius provided ({2}) is "
                                                   "negative.",
                                                   method, interfaceName, number.View())
                                  .View());
        }

        template <bool ForPath2D>
        void PathClosePath(javascript::Value* out, javascript::CallContext* context)
        {
            ReceiverPath<ForPath2D>(*context).ClosePath();
            *out = javascript::Value();
        }

        template <bool ForPath2D>
        void PathMoveTo(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            CheckCount(*context, 2, "moveTo", PathInterfaceName<ForPath2D>());
            // Converted in argument order and before the path is touched. Conversion can run
            // script or throw, so x must come before y, and a throw must leave the path without a
            // half-applied call. Values that are not finite are passed on to the path.
            const double x = NumberArgument(*context, 0), y = NumberArgument(*context, 1);
            path.MoveTo(x, y);
            *out = javascript::Value();
        }

        template <bool ForPath2D>
        void PathLineTo(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            CheckCount(*context, 2, "lineTo", PathInterfaceName<ForPath2D>());
            const double x = NumberArgument(*context, 0), y = NumberArgument(*context, 1);
            path.LineTo(x, y);
            *out = javascript::Value();
        }

        template <bool ForPath2D>
        void PathQuadraticCurveTo(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            CheckCount(*context, 4, "quadraticCurveTo", PathInterfaceName<ForPath2D>());
            double v[4];
            // The loop fixes the conversion order. Writing the conversions straight into the call
            // below would not, because C++ leaves the evaluation order of function arguments open.
            for (uint64_t i = 0; i < 4; ++i)
                v[i] = NumberArgument(*context, i);
            path.QuadraticCurveTo(v[0], v[1], v[2], v[3]);
            *out = javascript::Value();
        }

        template <bool ForPath2D>
        void PathBezierCurveTo(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            CheckCount(*context, 6, "bezierCurveTo", PathInterfaceName<ForPath2D>());
            double v[6];
            for (uint64_t i = 0; i < 6; ++i)
                v[i] = NumberArgument(*context, i);
            path.BezierCurveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
            *out = javascript::Value();
        }

        template <bool ForPath2D>
        void PathArcTo(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            CheckCount(*context, 5, "arcTo", PathInterfaceName<ForPath2D>());
            double v[5];
            for (uint64_t i = 0; i < 5; ++i)
                v[i] = NumberArgument(*context, i);
            // The path reports a negative radius as a status instead of throwing; here it becomes
            // an IndexSizeError that quotes v[4], the radius argument.
            if (path.ArcTo(v[0], v[1], v[2], v[3], v[4]) == canvas::PathStatus::NegativeRadius)
                ThrowNegativeRadius(*context, "arcTo", PathInterfaceName<ForPath2D>(), v[4]);
            *out = javascript::Value();
        }

        template <bool ForPath2D>
        void PathRect(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            CheckCount(*context, 4, "rect", PathInterfaceName<ForPath2D>());
            double v[4];
            for (uint64_t i = 0; i < 4; ++i)
                v[i] = NumberArgument(*context, i);
            path.Rect(v[0], v[1], v[2], v[3]);
            *out = javascript::Value();
        }

        // One radius as (rx, ry); false when either is not finite.
        bool ReadRoundRectRadius(const javascript::CallContext& context, const javascript::Value& value, double& rx,
                                 double& ry)
        {
            // An object is read as a point, x fetched and converted before y, with an absent
            // member counting as 0: {x: 5} gives (5, 0). Any other value is converted to a number
            // that serves both axes, so 5 gives (5, 5).
            if (value.IsObject())
            {
                auto* object = static_cast<javascript::Object*>(value.AsCell());
                javascript::Value member;
                object->GetByName(member, "x");
                rx = member.IsUndefined() ? 0 : javascript::ToNumber(context.runtime, member);
                object->GetByName(member, "y");
                ry = member.IsUndefined() ? 0 : javascript::ToNumber(context.runtime, member);
            }
            else
                rx = ry = javascript::ToNumber(context.runtime, value);
            return std::isfinite(rx) && std::isfinite(ry);
        }

        template <bool ForPath2D>
        void PathRoundRect(javascript::Value* out, javascript::CallContext* context)
        {
            // Four arguments are required; radii is an optional fifth. The rectangle is converted
            // before the radii are looked at, so an error in the numbers comes first.
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            const char* interfaceName = PathInterfaceName<ForPath2D>();
            CheckCount(*context, 4, "roundRect", interfaceName);
            *out = javascript::Value();
            double v[4];
            for (uint64_t i = 0; i < 4; ++i)
                v[i] = NumberArgument(*context, i);
            // Brings the accepted forms of radii to one list: undefined becomes a single 0, an
            // iterable object is expanded, and the rest counts as one radius. A point object such
            // as {x: 4, y: 2} has no iterator and so ends up as one entry.
            javascript::ValueArray list;
            const javascript::Value& radii = *context->Argument(4);
            if (radii.IsUndefined())
                list.PushBack(javascript::Value::Number(0));
            else if (radii.IsObject() &&
                     !javascript::GetMethod(context->runtime, radii,
                                            context->runtime->GetWellKnownNames()[javascript::WellKnown::SymbolIterator])
                          .IsUndefined())
                javascript::IterableToList(context->runtime, radii, list);
            else
                list.PushBack(radii);
            // An empty iterable is an error, unlike undefined. The upper bound also protects rx,
            // ry and the Corners row lookup, which have room for four.
            if (list.Count() < 1 || list.Count() > 4)
                context->runtime->ThrowRangeError(
                    core::FormatToString("Failed to execute 'roundRect' on '{0}': {1} radii provided. Between one and "
                                         "four radii are necessary.",
                                         interfaceName, list.Count())
                        .View());
            double rx[4], ry[4];
            for (uint64_t i = 0; i < list.Count(); ++i)
            {
                // A radius that is not finite ends the call quietly, and the entries are judged in
                // order: [NaN, -1] returns without an error, while [-1, NaN] throws. -Infinity
                // counts as not finite, so it does not throw either.
                if (!ReadRoundRectRadius(*context, list[i], rx[i], ry[i]))
                    return;
                if (rx[i] < 0 || ry[i] < 0)
                {
                    // The message quotes one value, the x part if that is negative and otherwise
                    // the y part.
                    const double negative = rx[i] < 0 ? rx[i] : ry[i];
                    const core::String number = javascript::NumberToString(context->runtime, negative)->ToUtf8();
                    context->runtime->ThrowRangeError(
                        core::FormatToString("Failed to execute 'roundRect' on '{0}': Radius value {1} is negative.",
                                             interfaceName, number.View())
                            .View());
                }
            }
            // Upper-left, upper-right, lower-right, lower-left.
            static constexpr uint8_t Corners[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
            // The row is chosen by the number of radii, and each entry is the index of the radius
            // for that corner. With [10, 20, 30] the row is 0, 1, 2, 1: upper-left 10, upper-right
            // 20, lower-right 30, and lower-left shares the 20. With [10, 20] opposite corners
            // match: 10, 20, 10, 20.
            const uint8_t* pick = Corners[list.Count() - 1];
            canvas::CornerRadii corners;
            corners.upperLeftX = rx[pick[0]];
            corners.upperLeftY = ry[pick[0]];
            corners.upperRightX = rx[pick[1]];
            corners.upperRightY = ry[pick[1]];
            corners.lowerRightX = rx[pick[2]];
            corners.lowerRightY = ry[pick[2]];
            corners.lowerLeftX = rx[pick[3]];
            corners.lowerLeftY = ry[pick[3]];
            path.RoundRect(v[0], v[1], v[2], v[3], corners);
        }

        template <bool ForPath2D>
        void PathArc(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            CheckCount(*context, 5, "arc", PathInterfaceName<ForPath2D>());
            double v[5];
            for (uint64_t i = 0; i < 5; ++i)
                v[i] = NumberArgument(*context, i);
            // Optional, hence not in the count of 5; a missing argument reads as undefined and so
            // means clockwise.
            const bool anticlockwise = javascript::ToBoolean(*context->Argument(5));
            // A circle is an ellipse with v[2] as both radii and no rotation. v[3] and v[4] are
            // the start and end angles.
            if (path.Ellipse(v[0], v[1], v[2], v[2], 0, v[3], v[4], anticlockwise ? 1 : 0) ==
                canvas::PathStatus::NegativeRadius)
                ThrowNegativeRadius(*context, "arc", PathInterfaceName<ForPath2D>(), v[2]);
            *out = javascript::Value();
        }

        template <bool ForPath2D>
        void PathEllipse(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = ReceiverPath<ForPath2D>(*context);
            CheckCount(*context, 7, "ellipse", PathInterfaceName<ForPath2D>());
            double v[7];
            for (uint64_t i = 0; i < 7; ++i)
                v[i] = NumberArgument(*context, i);
            const bool anticlockwise = javascript::ToBoolean(*context->Argument(7));
            // With two radii the message names the one at fault instead of quoting a number. If
            // both are negative, the first is reported.
            if (path.Ellipse(v[0], v[1], v[2], v[3], v[4], v[5], v[6], anticlockwise ? 1 : 0) ==
                canvas::PathStatus::NegativeRadius)
                ThrowDOMException(context->runtime, "IndexSizeError",
                                  core::FormatToString("Failed to execute 'ellipse' on '{0}': The {1} provided is "
                                                       "negative.",
                                                       PathInterfaceName<ForPath2D>(),
                                                       v[2] < 0 ? "major-axis radius" : "minor-axis radius")
                                      .View());
            *out = javascript::Value();
        }

        // ---- context-only members

        void ShapeBeginPath(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = UnwrapContext2D(*context)->Context().path;
            // The builder and noSubpath are reset together, since the flag describes the builder's
            // content. The path's transform needs no reset because ReceiverPath sets it before the
            // next path method adds anything.
            path.builder = graphics::PathBuilder();
            path.noSubpath = 1;
            *out = javascript::Value();
        }

        // The four numbers of a rectangle call as script gave them: width and height may be
        // negative, and a value may be NaN or infinite until Finite has been asked.
        struct ShapeRect
        {
            double x, y, w, h;
            bool Finite() const noexcept
            {
                return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
            }
        };

        ShapeRect ReadRectArguments(const javascript::CallContext& context, core::StringView method)
        {
            CheckCount(context, 4, method, ContextInterfaceName);
            ShapeRect r;
            // One statement for each number keeps the conversions in argument order.
            r.x = NumberArgument(context, 0);
            r.y = NumberArgument(context, 1);
            r.w = NumberArgument(context, 2);
            r.h = NumberArgument(context, 3);
            return r;
        }

        // Builds the rectangle in a path of its own, so fillRect and strokeRect leave the
        // context's current path alone. The points stay untransformed, and the caller must supply
        // the transform when it draws.
        graphics::PathBuilder RectanglePath(const ShapeRect& r)
        {
            canvas::CanvasPath path;
            path.Rect(r.x, r.y, r.w, r.h);
            // The cast moves the builder out of the local path; returning the member plainly would
            // copy it.
            return static_cast<graphics::PathBuilder&&>(path.builder);
        }

        void ShapeClearRect(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const ShapeRect r = ReadRectArguments(*context, "clearRect");
            // Unlike fillRect and strokeRect, the numbers go to the context without a check for
            // finite or empty sizes here.
            wrapper->Context().ClearRect(r.x, r.y, r.w, r.h);
            *out = javascript::Value();
        }

        void ShapeFillRect(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const ShapeRect r = ReadRectArguments(*context, "fillRect");
            *out = javascript::Value();
            // Either side being zero leaves no area to fill, so fillRect(0, 0, 10, 0) paints
            // nothing.
            if (!r.Finite() || r.w == 0 || r.h == 0)
                return;
            canvas::Context2D& target = wrapper->Context();
            target.Fill(RectanglePath(r), target.Current().transform, false);
        }

        void ShapeStrokeRect(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            const ShapeRect r = ReadRectArguments(*context, "strokeRect");
            *out = javascript::Value();
            // Only a rectangle with both sides zero is dropped. With one side zero it is still a
            // line that has a stroke: strokeRect(0, 0, 10, 0) goes on to Stroke.
            if (!r.Finite() || (r.w == 0 && r.h == 0))
                return;
            canvas::Context2D& target = wrapper->Context();
            // The points are already in user space, so the first matrix is the identity; the
            // second takes the stroke to the canvas.
            target.Stroke(RectanglePath(r), Matrix2D(), target.Current().transform);
        }

        // Shared by fill and clip, which accept the same two forms: (path, rule) and (rule). The
        // type of the first argument decides between them, not the count.
        void FillOrClip(javascript::Value* out, javascript::CallContext* context, bool clip)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            canvas::Context2D& target = wrapper->Context();
            const char* method = clip ? "clip" : "fill";
            const javascript::Value& first = *context->Argument(0);
            *out = javascript::Value();
            if (auto* path = AsTagged<PathObject>(first, &PathClassTag))
            {
                const bool evenOdd = ParseCanvasFillRule(*context, *context->Argument(1), method);
                // Read after the fill rule on purpose. The rule's conversion to a string may run
                // script that calls setTransform, and the drawing should use the transform left by
                // that.
                const Matrix2D transform = target.Current().transform;
                if (clip)
                    target.Clip(path->path.builder, transform, evenOdd);
                else
                    target.Fill(path->path.builder, transform, evenOdd);
                return;
            }
            // An object that is not a Path2D is refused here instead of being converted to a rule
            // string. null is not an object, so it goes on to ParseCanvasFillRule and fails there
            // as an unknown rule.
            if (first.IsObject())
                context->runtime->ThrowTypeError(
                    core::FormatToString("Failed to execute '{0}' on 'CanvasRenderingContext2D': parameter 1 is not of "
                                         "type 'Path2D'.",
                                         method)
                        .View());
            // With no arguments this reads undefined, which selects the nonzero rule.
            const bool evenOdd = ParseCanvasFillRule(*context, first, method);
            // The current path took the transform when its points were added, so the identity is
            // passed; the current transform would apply it twice. With scale 2, a point given as
            // (10, 10) is stored as (20, 20) and would land at (40, 40).
            if (clip)
                target.Clip(target.path.builder, Matrix2D(), evenOdd);
            else
                target.Fill(target.path.builder, Matrix2D(), evenOdd);
        }

        void ShapeFill(javascript::Value* out, javascript::CallContext* context) { FillOrClip(out, context, false); }
        void ShapeClip(javascript::Value* out, javascript::CallContext* context) { FillOrClip(out, context, true); }

        void ShapeStroke(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            canvas::Context2D& target = wrapper->Context();
            *out = javascript::Value();
            const Matrix2D transform = target.Current().transform;
            // Decided by the count, not by the value, so stroke(undefined) throws a TypeError
            // while stroke() strokes the current path.
            if (context->count >= 1)
            {
                auto* path = AsTagged<PathObject>(*context->Argument(0), &PathClassTag);
                if (path == nullptr)
                    context->runtime->ThrowTypeError("Failed to execute 'stroke' on 'CanvasRenderingContext2D': "
                                                     "parameter 1 is not of type 'Path2D'.");
                // A Path2D is in user space already, so only the step to the canvas carries a
                // transform.
                target.Stroke(path->path.builder, Matrix2D(), transform);
                return;
            }
            Matrix2D inverse;
            // The current path must go back to user space, where the pen has its shape, before the
            // transform is applied to the finished stroke. With scale 2 a stored (20, 0) returns
            // to (10, 0) and is then drawn at (20, 0). A transform without an inverse, such as
            // scale 0, draws nothing.
            if (!transform.Invert(inverse))
                return;
            target.Stroke(target.path.builder, inverse, transform);
        }

        void ShapeIsPointInPath(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            canvas::Context2D& target = wrapper->Context();
            auto* path = AsTagged<PathObject>(*context->Argument(0), &PathClassTag);
            // A leading Path2D shifts the other arguments by one. isPointInPath(path, 3, 4) needs
            // three, with x at index 1, y at 2 and the optional rule at 3; without a path they sit
            // at 0, 1 and 2. A first argument of another type is taken as x.
            const uint64_t first = path != nullptr ? 1 : 0;
            CheckCount(*context, 2 + first, "isPointInPath", ContextInterfaceName);
            const double x = NumberArgument(*context, first);
            const double y = NumberArgument(*context, first + 1);
            // Parsed before the finite test, so a bad rule throws even when x or y is NaN.
            const bool evenOdd = ParseCanvasFillRule(*context, *context->Argument(first + 2), "isPointInPath");
            if (!std::isfinite(x) || !std::isfinite(y))
            {
                *out = javascript::Value::Boolean(false);
                return;
            }
            graphics::FlatPath flat;
            // The point is compared in canvas space and is not transformed itself. A Path2D is
            // mapped by the current transform first: with scale 2, a rect(0, 0, 10, 10) in it
            // contains (15, 15). The current path is mapped already and gets the identity.
            if (path != nullptr)
                path->path.builder.Flatten(target.Current().transform, PathHitTolerance, flat);
            else
                target.path.builder.Flatten(Matrix2D(), PathHitTolerance, flat);
            *out = javascript::Value::Boolean(flat.Contains(static_cast<float>(x), static_cast<float>(y), evenOdd));
        }

        void ShapeIsPointInStroke(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            canvas::Context2D& target = wrapper->Context();
            auto* path = AsTagged<PathObject>(*context->Argument(0), &PathClassTag);
            // Same argument shift as in isPointInPath, but without a rule at the end.
            const uint64_t first = path != nullptr ? 1 : 0;
            CheckCount(*context, 2 + first, "isPointInStroke", ContextInterfaceName);
            const double x = NumberArgument(*context, first);
            // The answer starts as false, so the early returns below for a point that is not
            // finite or a transform without an inverse need not set it.
            const double y = NumberArgument(*context, first + 1);
            *out = javascript::Value::Boolean(false);
            if (!std::isfinite(x) || !std::isfinite(y))
                return;
            const Matrix2D transform = target.Current().transform;
            graphics::FlatPath outline;
            // Uses the same pairs of matrices as ShapeStroke. The two must stay in step, or the
            // hit test would disagree with what stroke() paints.
            if (path != nullptr)
                target.StrokeOutline(path->path.builder, Matrix2D(), transform, outline);
            else
            {
                Matrix2D inverse;
                if (!transform.Invert(inverse))
                    return;
                target.StrokeOutline(target.path.builder, inverse, transform, outline);
            }
            *out = javascript::Value::Boolean(outline.Contains(static_cast<float>(x), static_cast<float>(y), false));
        }

        void ShapeDrawFocusIfNeeded(javascript::Value* out, javascript::CallContext* context)
        {
            UnwrapContext2D(*context);
            CheckCount(*context, 1, "drawFocusIfNeeded", ContextInterfaceName);
            *out = javascript::Value();
        }
    }

    // Returns true for evenodd and false for nonzero, which is also the default for undefined. The
    // match is exact and case-sensitive: "EvenOdd" or null, read as "null", throws a TypeError
    // that names the calling method. Converting an object can run script, so callers should read
    // changeable state afterwards.
    bool ParseCanvasFillRule(const javascript::CallContext& context, const javascript::Value& value,
                             core::StringView method)
    {
        if (value.IsUndefined())
            return false;
        const core::String text = javascript::ToString(context.runtime, value)->ToUtf8();
        if (text.View() == core::StringView("nonzero"))
            return false;
        if (text.View() == core::StringView("evenodd"))
            return true;
        context.runtime->ThrowTypeError(core::FormatToString("Failed to execute '{0}' on 'CanvasRenderingContext2D': "
                                                             "The provided value '{1}' is not a valid enum value of "
                                                             "type CanvasFillRule.",
                                                             method, text.View())
                                            .View());
    }

    void DefineRectangleAndFillMembers(javascript::Runtime* runtime, javascript::Object* prototype, bool onScreen)
    {
        // The last number is the count of required arguments and agrees with the CheckCount in
        // each function that has one. Optional arguments are left out, such as the fill rule of
        // isPointInPath.
        DefineMethod(runtime, prototype, "clearRect", &ShapeClearRect, 4);
        DefineMethod(runtime, prototype, "fillRect", &ShapeFillRect, 4);
        DefineMethod(runtime, prototype, "strokeRect", &ShapeStrokeRect, 4);
        DefineMethod(runtime, prototype, "beginPath", &ShapeBeginPath, 0);
        DefineMethod(runtime, prototype, "fill", &ShapeFill, 0);
        DefineMethod(runtime, prototype, "stroke", &ShapeStroke, 0);
        DefineMethod(runtime, prototype, "clip", &ShapeClip, 0);
        DefineMethod(runtime, prototype, "isPointInPath", &ShapeIsPointInPath, 2);
        DefineMethod(runtime, prototype, "isPointInStroke", &ShapeIsPointInStroke, 2);
        // Left off the prototype when onScreen is false, so script there finds no such method at
        // all.
        if (onScreen)
            DefineMethod(runtime, prototype, "drawFocusIfNeeded", &ShapeDrawFocusIfNeeded, 1);
    }

    namespace
    {
        template <bool ForPath2D>
        void DefinePathMethodSet(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            DefineMethod(runtime, prototype, "closePath", &PathClosePath<ForPath2D>, 0);
            DefineMethod(runtime, prototype, "moveTo", &PathMoveTo<ForPath2D>, 2);
            DefineMethod(runtime, prototype, "lineTo", &PathLineTo<ForPath2D>, 2);
            DefineMethod(runtime, prototype, "quadraticCurveTo", &PathQuadraticCurveTo<ForPath2D>, 4);
            DefineMethod(runtime, prototype, "bezierCurveTo", &PathBezierCurveTo<ForPath2D>, 6);
            DefineMethod(runtime, prototype, "arcTo", &PathArcTo<ForPath2D>, 5);
            DefineMethod(runtime, prototype, "rect", &PathRect<ForPath2D>, 4);
            DefineMethod(runtime, prototype, "roundRect", &PathRoundRect<ForPath2D>, 4);
            DefineMethod(runtime, prototype, "arc", &PathArc<ForPath2D>, 5);
            DefineMethod(runtime, prototype, "ellipse", &PathEllipse<ForPath2D>, 7);
        }
    }

    // Turns the run-time flag into the template argument; both branches must exist so that both
    // versions are built.
    void DefinePathMembers(javascript::Runtime* runtime, javascript::Object* prototype, bool forPath2D)
    {
        if (forPath2D)
        {
            DefinePathMethodSet<true>(runtime, prototype);
        }
        else
            DefinePathMethodSet<false>(runtime, prototype);
    }
}

namespace browser::scripting
{
    // Makes a path that is empty, copied from another Path2D or parsed from SVG path text,
    // depending on the first argument. The result is stored only at the end, after the steps that
    // can throw.
    void ConstructPath2D(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace canvas_bindings;
        javascript::Runtime* runtime = context->runtime;
        // newTarget is null when script calls Path2D as a plain function.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Path2D': Please use the 'new' operator.");
        // Taken from the constructor used with new, so a script subclass gets its own prototype;
        // the built-in one is the fallback.
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, Path2DInterface));
        auto* made = runtime->GetHeap().NewCell<PathObject>(runtime, prototype.As<javascript::Object>());
        const javascript::Value result = javascript::Value::FromCell(made);
        const javascript::Value& argument = *context->Argument(0);
        if (!argument.IsUndefined())
        {
            // No protective copy as in addPath: the new object cannot be its own source. The
            // identity keeps the points as they are, and later changes to the source do not reach
            // the new path.
            if (auto* source = AsTagged<PathObject>(argument, &PathClassTag))
                made->path.AddPath(source->path.builder, Matrix2D());
            else
            {
                // Everything else is read as text, so null becomes the string "null".
                const core::String text = javascript::ToString(runtime, argument)->ToUtf8();
                graphics::PathBuilder parsed;
                svg::ParsePathData(text.View(), parsed);
                // Replayed by the path methods' own rules, so that the text and the calls agree.
                uint64_t next = 0;
                // next walks the point list beside the verbs: Move and Line take one point, Cubic
                // takes three, Close none. For "M0 0 L10 0 Z" the verbs Move, Line and Close use
                // two points. A case that consumed the wrong number would shift every later
                // segment, so a new verb needs a case that advances next by its own points.
                for (const graphics::PathVerb verb : parsed.verbs)
                {
                    switch (verb)
                    {
                    case graphics::PathVerb::Move:
                    {
                        const graphics::FloatPoint p = parsed.points[next++];
                        made->path.MoveTo(p.x, p.y);
                        break;
                    }
                    case graphics::PathVerb::Line:
                    {
                        const graphics::FloatPoint p = parsed.points[next++];
                        made->path.LineTo(p.x, p.y);
                        break;
                    }
                    case graphics::PathVerb::Cubic:
                    {
                        // Three separate statements, as the order of next++ within one argument
                        // list would be open: first control point, second, then the end point.
                        const graphics::FloatPoint c1 = parsed.points[next++];
                        const graphics::FloatPoint c2 = parsed.points[next++];
                        const graphics::FloatPoint p = parsed.points[next++];
                        made->path.BezierCurveTo(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
                        break;
                    }
                    case graphics::PathVerb::Close: made->path.ClosePath(); break;
                    }
                }
            }
        }
        *out = result;
    }
}
