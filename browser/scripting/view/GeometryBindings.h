#pragma once

// The geometry interfaces of scripts: DOMPointReadOnly, DOMPoint, DOMQuad, DOMMatrixReadOnly and
// DOMMatrix (DOMRectReadOnly and DOMRect are the view bindings' and only made here), their
// dictionaries, sequences and transform-list text, the matrix arithmetic, the install steps for
// window and worker globals, and the geometry record of the structured clone.
//
// Every matrix operation post-multiplies (M := M x X) in column-vector notation: a point is
// (x, y, z, w) and m41..m43 are the translation. Elements are unrestricted doubles; NaN and the
// infinities are stored as they are.
//
// Members throw TypeError "Illegal invocation" for a receiver of the wrong class, the TypeErrors
// and DOMExceptions their conversions name, and propagate what script run by a conversion throws;
// a failed member changes nothing. ReadMatrixInit throws as the members do. The clone operations
// never throw except core::OutOfMemory: they answer false or undefined for what is no geometry.
// Everything runs on the thread of the runtime that owns the objects.

#include "browser/css/Matrix3D.h"
#include "core/Array.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;
    struct CallContext;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // Sixteen elements (m11, m12, ..., m44) and whether the matrix is taken as a 2D affine one
    // (written as matrix(), inverted in closed 2D form, cloned as six numbers).
    struct MatrixRecord
    {
        Matrix3D matrix;
        bool is2D = true;

        // M := M x T(tx, ty, tz); a tz other than 0 makes the record 3D.
        void Translate(double tx, double ty, double tz) noexcept;
        // About the origin (ox, oy, oz); a sz other than 1 or an oz other than 0 makes it 3D.
        void Scale(double sx, double sy, double sz, double ox, double oy, double oz) noexcept;
        // About z, then y, then x, in degrees; rx or ry other than 0 makes it 3D.
        void Rotate(double rx, double ry, double rz) noexcept;
        // The inverse; a matrix that has none becomes sixteen NaNs and 3D.
        void Invert() noexcept;
    };

    // A DOMMatrixInit (DOMMatrix2DInit when twoDOnly) read from a script value: its members in
    // their order, the alias pairs checked, the 2D flag worked out.
    MatrixRecord ReadMatrixInit(const javascript::CallContext& context, const javascript::Value& value, bool twoDOnly);
    // A new DOMMatrix (mutable) or DOMMatrixReadOnly with the prototype (none when null).
    javascript::Value MakeMatrix(javascript::Runtime* runtime, javascript::Object* prototype, const MatrixRecord& record,
                                 bool isMutable);

    // The interface objects' behaviour.
    void ConstructDOMPointReadOnly(javascript::Value* out, javascript::CallContext* context);
    void ConstructDOMPoint(javascript::Value* out, javascript::CallContext* context);
    void ConstructDOMQuad(javascript::Value* out, javascript::CallContext* context);
    void ConstructDOMMatrixReadOnly(javascript::Value* out, javascript::CallContext* context);
    void ConstructDOMMatrix(javascript::Value* out, javascript::CallContext* context);

    // The members and static methods of the five interfaces, on a window or a worker global.
    void DefineGeometryBindings(javascript::Runtime* runtime, ScriptWindow& window);
    // SVGPoint, SVGRect, SVGMatrix and WebKitCSSMatrix: the same constructors under old names
    // (window globals only, after the interfaces exist).
    void DefineGeometryAliases(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- structured clone: the geometry record (kind byte, doubles as their bit patterns)
    // Kinds: 1 DOMPointReadOnly, 2 DOMPoint, 3 DOMRectReadOnly, 4 DOMRect, 5 DOMQuad,
    // 6 DOMMatrixReadOnly, 7 DOMMatrix. A matrix writes 6 words when 2D, else 16.
    bool SerializeGeometry(const javascript::Value& value, uint8_t& kind, core::Array<uint64_t>& words);
    // A new object of the kind with the prototypes of the runtime's current window; undefined for
    // a kind or count that does not fit.
    javascript::Value DeserializeGeometry(ScriptEngine* engine, javascript::Runtime* runtime, uint8_t kind,
                                          const uint64_t* words, uint64_t count);
    // A copy made in the destination runtime's current window; false for anything else.
    bool CloneGeometry(ScriptEngine* engine, javascript::Runtime* runtime, javascript::Object* source,
                       javascript::Value& out);
}
