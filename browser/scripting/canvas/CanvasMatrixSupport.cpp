/*
 * Carries affine transforms between script matrix values and the canvas, for 2D contexts, patterns
 * and Path2D objects. DefineCanvasMatrixMembers installs the native functions on a window's
 * prototypes; when script calls a setter, it checks its receiver, reads its arguments and only
 * then changes the canvas object. Matrix objects from script go through ReadCanvasMatrixInit, and
 * a false result there makes the caller leave its target as it was, without an error.
 */
#include "browser/scripting/canvas/CanvasWrappers.h"

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/view/GeometryBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting::canvas_bindings
{
    namespace
    {
        // Interface id that getTransform hands to CurrentPrototype to find the prototype of the
        // matrix it returns.
        constexpr uint32_t CanvasDOMMatrixInterface = 225;

        // A DOMMatrix2DInit (undefined the identity) as the six 2D entries; its TypeErrors
        // propagate; false when an entry is not finite.
        bool ReadCanvasMatrixInit(const javascript::CallContext& context, const javascript::Value& value,
                                  Matrix2D& out)
        {
            const MatrixRecord record = ReadMatrixInit(context, value, true);
            // The 4x4 matrix is stored by columns, so a, b are entries 0, 1, then c, d are 4, 5
            // and the translation e, f is 12, 13. A move by (30, 40) reads as 1, 0, 0, 1, 30, 40.
            // The other ten entries are not tested.
            const double* m = record.matrix.m;
            for (int i : {0, 1, 4, 5, 12, 13})
                if (!std::isfinite(m[i]))
                    return false;
            out = Matrix2D{m[0], m[1], m[4], m[5], m[12], m[13]};
            return true;
        }

        void MatrixGetTransform(javascript::Value* out, javascript::CallContext* context)
        {
            // Taken by value, so the script object is a snapshot: changing it later does not move
            // the context.
            const Matrix2D m = UnwrapContext2D(*context)->Context().Current().transform;
            MatrixRecord record;
            record.matrix = Matrix3D::FromAffine(m.a, m.b, m.c, m.d, m.e, m.f);
            record.is2D = true;
            *out = MakeMatrix(context->runtime, CurrentPrototype(context->runtime, CanvasDOMMatrixInterface), record,
                              true);
        }

        void MatrixSetTransform(javascript::Value* out, javascript::CallContext* context)
        {
            ContextObject* wrapper = UnwrapContext2D(*context);
            *out = javascript::Value();
            // Six numbers win over the matrix form, and arguments past the sixth are ignored. All
            // six are converted before SetTransform runs, so a conversion that throws leaves the
            // old transform in force.
            if (context->count >= 6)
            {
                double v[6];
                for (uint64_t i = 0; i < 6; ++i)
                    v[i] = NumberArgument(*context, i);
                wrapper->Context().SetTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
                return;
            }
            // Two to five arguments fit neither form. The throw does not return, so the code below
            // sees a count of 0 or 1; with 0 the init is undefined and the transform becomes the
            // identity.
            if (context->count >= 2)
                context->runtime->ThrowTypeError("Failed to execute 'setTransform' on 'CanvasRenderingContext2D': "
                                                 "Valid arities are: [0, 1, 6], but more arguments were provided.");
            Matrix2D matrix;
            if (ReadCanvasMatrixInit(*context, *context->Argument(0), matrix))
                wrapper->Context().SetTransform(matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);
        }

        void MatrixPatternSetTransform(javascript::Value* out, javascript::CallContext* context)
        {
            auto* wrapper = AsTagged<PatternObject>(*context->thisValue, &PatternClassTag);
            if (wrapper == nullptr)
                context->runtime->ThrowTypeError("Illegal invocation");
            Matrix2D matrix;
            if (ReadCanvasMatrixInit(*context, *context->Argument(0), matrix))
                wrapper->pattern->transform = matrix;
            *out = javascript::Value();
        }

        void MatrixPathAddPath(javascript::Value* out, javascript::CallContext* context)
        {
            canvas::CanvasPath& path = UnwrapPath2D(*context);
            CheckCount(*context, 1, "addPath", "Path2D");
            auto* source = AsTagged<PathObject>(*context->Argument(0), &PathClassTag);
            if (source == nullptr)
                context->runtime->ThrowTypeError(
                    "Failed to execute 'addPath' on 'Path2D': parameter 1 is not of type 'Path2D'.");
            Matrix2D matrix;
            *out = javascript::Value();
            // A matrix that is not finite adds nothing, but the receiver, count and source type
            // have been checked by then, so those errors still come first.
            if (!ReadCanvasMatrixInit(*context, *context->Argument(1), matrix))
                return;
            // Adding a path to itself reads a copy.
            const graphics::PathBuilder copy(source->path.builder);
            path.AddPath(copy, matrix);
        }
    }

    void DefineCanvasMatrixMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // Both context kinds share the same functions. An interface without a prototype in this
        // window is skipped.
        for (uint32_t id : {Context2DInterface, OffscreenContext2DInterface})
            if (javascript::Object* prototype = InterfacePrototype(window, id))
            {
                DefineMethod(runtime, prototype, "getTransform", &MatrixGetTransform, 0);
                DefineMethod(runtime, prototype, "setTransform", &MatrixSetTransform, 0);
            }
        if (javascript::Object* pattern = InterfacePrototype(window, PatternInterface))
            DefineMethod(runtime, pattern, "setTransform", &MatrixPatternSetTransform, 0);
        if (javascript::Object* path = InterfacePrototype(window, Path2DInterface))
            DefineMethod(runtime, path, "addPath", &MatrixPathAddPath, 1);
    }
}
