// Geometry interfaces: points, quads and matrices from dictionaries, sequences and transform text,
// the matrix arithmetic with exact expected numbers, the order in which arguments convert, the
// errors, the old alias names and structured clones.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace geometry_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using GeometryTest = BindingFixture;

    // One row of a table. The rows of a table run from top to bottom in the same window, so a
    // global that one row declares is still there for the rows after it: in the first test "q" is
    // made once and read by two later rows, the second of which also changes it. Keep that order
    // when adding or moving rows.
    struct Case
    {
        // Also printed on failure: the checks sit in a loop, so the reported line is the same for
        // every row and this text tells which one failed.
        const char* source;
        // Compared as text. Numbers that the script joins or concatenates print as script prints
        // them, so a negative zero shows as 0 here.
        const char* result;
    };

    // The elements of a matrix as one text, m11 to m44, with is2D.
    const char* const Elements = "function els(m) { return [m.m11, m.m12, m.m13, m.m14, m.m21, m.m22, m.m23, m.m24,"
                                 " m.m31, m.m32, m.m33, m.m34, m.m41, m.m42, m.m43, m.m44].join(' ') + ' ' + m.is2D; }";

    // Corner and default arithmetic. The rectangle at 1,2 of size 3 by 4 has corners (1,2), (4,2),
    // (4,6) and (1,6), so p2.x is 4 and p3.y is 6. Moving p1.x to -5 leaves the right side at 4,
    // and the bounds, worked out again from the corners, become 9 wide. A width of -2 puts corners
    // at 0 and -2, which gives bounds 2 wide.
    TEST_F(GeometryTest, PointsAndQuads)
    {
        // An undefined w takes the default 1, but null converts to 0. In matrixTransform w scales
        // the translation: x is 1 + 10 * 1 = 11 for w 1, and 1 + 10 * 0 = 1 for w 0. The setter
        // row expects "true" because DOMPoint's x setter converts its argument before it refuses
        // the read-only receiver. In the NaN quad the corners left out are 0,0, so y still runs
        // from 0 to 1 while x and width are NaN.
        const Case cases[] = {
            {"var p = new DOMPoint(); [p.x, p.y, p.z, p.w].join()", "0,0,0,1"},
            {"[new DOMPoint(1, 2, 3, undefined).w, new DOMPoint(1, 2, 3, null).w].join()", "1,0"},
            {"var log = []; var d = {get w() { log.push('w'); return 2; }, get x() { log.push('x'); return 3; },"
             " get y() { log.push('y'); }, get z() { log.push('z'); }}; DOMPoint.fromPoint(d); log.join()",
             "w,x,y,z"},
            {"var r = new DOMPointReadOnly(1, 2); var ran = false;"
             "try { Object.getOwnPropertyDescriptor(DOMPoint.prototype, 'x').set.call(r, {valueOf() { ran = true; return 1; }}); }"
             " catch (e) { ran + ' ' + e.message }",
             "true Illegal invocation"},
            {"new DOMPoint(1, 2, 0, 1).matrixTransform({e: 10, f: 20}).toJSON().x + ',' +"
             " new DOMPoint(1, 2, 0, 0).matrixTransform({e: 10, f: 20}).x",
             "11,1"},
            {"DOMPointReadOnly.fromPoint({x: 5}) instanceof DOMPoint", "false"},
            {"var q = DOMQuad.fromRect({x: 1, y: 2, width: 3, height: 4});"
             "[q.p1.x, q.p1.y, q.p2.x, q.p3.y, q.p4.x, q.p1 === q.p1].join()",
             "1,2,4,6,1,true"},
            {"var b = q.getBounds(); [b.x, b.y, b.width, b.height, b instanceof DOMRect].join()", "1,2,3,4,true"},
            {"q.p1.x = -5; q.getBounds().x + ',' + q.getBounds().width", "-5,9"},
            {"var n = new DOMQuad({x: NaN}, {x: 1, y: 1}); var nb = n.getBounds(); [nb.x, nb.y, nb.width, nb.height].join()",
             "NaN,0,NaN,1"},
            {"JSON.stringify(new DOMQuad({x: 1}).toJSON().p1)", "{\"x\":1,\"y\":0,\"z\":0,\"w\":1}"},
            {"DOMQuad.fromRect({width: -2}).getBounds().width", "2"},
        };
        // EXPECT keeps the loop going after a failed row, so one run shows every mismatch; a row
        // that needs a global from a failed one may then fail as well.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // is2D is a state of its own and is not worked out from the current elements. Sixteen numbers
    // make a 3D matrix even when they spell the identity, and six make a 2D one. Setting m13 to 0
    // keeps the flag, setting it to 1 clears it, and setting it back to 0 does not bring it back.
    TEST_F(GeometryTest, MatricesFromInitsSequencesAndText)
    {
        // Defines els() before the rows that call it; gtest builds a new fixture object for each
        // test, so each test that uses it defines it again.
        Evaluate(Elements);
        // Six numbers fill a to f, which are m11, m12, m21, m22, m41 and m42; the rest stay as in
        // the identity, so six zeros still leave m33 at 1. In 'translate(10px, 20px) scale(2)' the
        // scale applies to the point first, so the offset stays 10 20 and is not doubled. An alias
        // pair such as a and m11 may both be given if they agree, and two NaNs count as agreeing.
        // toJSON has 6 + 16 + 2 = 24 keys.
        const Case cases[] = {
            {"els(new DOMMatrix())", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix(''))", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 true"},
            {"var m = new DOMMatrix([1, 2, 3, 4, 5, 6]); [m.a, m.b, m.c, m.d, m.e, m.f, m.is2D].join()", "1,2,3,4,5,6,true"},
            {"new DOMMatrix([1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]).is2D", "false"},
            {"els(new DOMMatrix('translate(10px, 20px) scale(2)'))", "2 0 0 0 0 2 0 0 0 0 1 0 10 20 0 1 true"},
            {"els(new DOMMatrix('translateZ(1px)'))", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1 false"},
            {"new DOMMatrix('rotate(90deg)').toString()", "matrix(0, 1, -1, 0, 0, 0)"},
            {"els(DOMMatrix.fromMatrix({a: 2, m11: 2}))", "2 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 true"},
            {"DOMMatrix.fromMatrix({a: NaN, m11: NaN}).a", "NaN"},
            {"DOMMatrix.fromMatrix({m33: 2}).is2D", "false"},
            {"els(DOMMatrix.fromMatrix({is2D: false}))", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 false"},
            {"DOMMatrix.fromMatrix({m13: -0}).is2D", "true"},
            {"DOMMatrixReadOnly.fromMatrix.call(undefined) instanceof DOMMatrix", "false"},
            {"var s = new DOMMatrix(); s.m13 = 0; var t1 = s.is2D; s.m13 = 1; var t2 = s.is2D; s.m13 = 0; [t1, t2, s.is2D].join()",
             "true,false,false"},
            {"DOMMatrix.fromFloat32Array(new Float32Array(6)).toString() + ' ' + DOMMatrix.fromFloat32Array(new Float32Array(6)).m33",
             "matrix(0, 0, 0, 0, 0, 0) 1"},
            {"new DOMMatrix([0.1, 0, 0, 1, 0, 0]).toFloat32Array()[0] === Math.fround(0.1)", "true"},
            {"new DOMMatrix().toFloat64Array().length + ' ' + new DOMMatrix().toFloat64Array()[15]", "16 1"},
            {"DOMMatrix.fromMatrix({f: -0}).toString()", "matrix(1, 0, 0, 1, 0, 0)"},
            {"var v = new DOMMatrix('scale(2)'); v.setMatrixValue('') === v && els(v)", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 true"},
            {"new DOMMatrix('matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1)').toString()",
             "matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1)"},
            {"var j = new DOMMatrix('translate(1px, 2px)').toJSON(); [j.e, j.m42, j.is2D, j.isIdentity, Object.keys(j).length].join()",
             "1,2,true,false,24"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Results are compared to the last digit, so a quarter turn must give exact 0 and 1, and a
    // skew by 90 degrees Infinity instead of the huge finite tangent that doubles give. Operations
    // that reach into the third dimension clear is2D even if the elements stay the identity: a
    // scale origin with z 5, or a turn by 0 degrees about the x axis. A z translation of -0 does
    // not.
    TEST_F(GeometryTest, MatrixOperationsGiveExactElements)
    {
        Evaluate(Elements);
        // Scaling by 2 and 3 about 10,10 moves the origin to 10 - 2 * 10 = -10 and 10 - 3 * 10 =
        // -20. One argument to rotate turns about z; with a second one given, even 0, the first
        // turns about x. multiplySelf puts the scale before the translation, so m41 stays 10, and
        // preMultiplySelf puts it after, so 10 becomes 20. A matrix without an inverse becomes all
        // NaN and 3D.
        const Case cases[] = {
            {"els(new DOMMatrix().translate(10, 20))", "1 0 0 0 0 1 0 0 0 0 1 0 10 20 0 1 true"},
            {"new DOMMatrix().translate(0, 0, 5).is2D + ' ' + new DOMMatrix().translate(0, 0, -0).is2D", "false true"},
            {"els(new DOMMatrix().scale(2))", "2 0 0 0 0 2 0 0 0 0 1 0 0 0 0 1 true"},
            {"var sc = new DOMMatrix().scale(2, 3, 1, 10, 10); [sc.m41, sc.m42, sc.is2D].join()", "-10,-20,true"},
            {"els(new DOMMatrix().scale(1, 1, 1, 0, 0, 5))", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 false"},
            {"els(new DOMMatrix().scaleNonUniform(2, 3))", "2 0 0 0 0 3 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix().scale3d(2))", "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1 false"},
            {"els(new DOMMatrix().rotate(90))", "0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix().rotate(90, 0))", "1 0 0 0 0 0 1 0 0 -1 0 0 0 0 0 1 false"},
            {"new DOMMatrix().rotate(0, 0, 90).toString() === new DOMMatrix().rotate(90).toString()", "true"},
            {"els(new DOMMatrix().rotateFromVector(0, 1))", "0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix().rotateFromVector())", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 true"},
            {"new DOMMatrix().rotateFromVector(NaN, 1).a", "NaN"},
            {"els(new DOMMatrix().rotateAxisAngle(0, 0, 0, 45))", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix().rotateAxisAngle(0, 0, 2, 90))", "0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix().rotateAxisAngle(1, 0, 0, 0))", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 false"},
            // The tangent of 45 degrees in doubles.
            {"els(new DOMMatrix().skewX(45))", "1 0 0 0 0.9999999999999999 1 0 0 0 0 1 0 0 0 0 1 true"},
            {"new DOMMatrix().skewX(90).m21", "Infinity"},
            {"var ky = new DOMMatrix().skewY(45); [Math.abs(ky.b - 1) < 1e-15, ky.c, ky.is2D].join()", "true,0,true"},
            {"new DOMMatrix().multiply(new DOMMatrix().translate(0, 0, 1)).is2D", "false"},
            {"new DOMMatrix().multiply({m33: 1}).is2D", "true"},
            {"var A = new DOMMatrix().translate(10, 0); A.multiplySelf(new DOMMatrix().scale(2)) === A && A.m41", "10"},
            {"new DOMMatrix().translate(10, 0).preMultiplySelf(new DOMMatrix().scale(2)).m41", "20"},
            {"els(new DOMMatrix().flipX())", "-1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix().flipY())", "1 0 0 0 0 -1 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix().scale(2).inverse())", "0.5 0 0 0 0 0.5 0 0 0 0 1 0 0 0 0 1 true"},
            {"els(new DOMMatrix().translate(4, 8).inverse())", "1 0 0 0 0 1 0 0 0 0 1 0 -4 -8 0 1 true"},
            {"els(new DOMMatrix().scale(0).inverse())", "NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN false"},
            {"els(new DOMMatrix().scale3d(2).inverse())", "0.5 0 0 0 0 0.5 0 0 0 0 0.5 0 0 0 0 1 false"},
            {"var pt = new DOMMatrix().translate(10, 20).transformPoint({x: 1, y: 1});"
             "[pt.x, pt.y, pt.z, pt.w, pt instanceof DOMPoint].join()",
             "11,21,0,1,true"},
            {"new DOMMatrix().translate(10, 20).transformPoint({x: 1, y: 1, w: 0}).x", "1"},
            {"var ro = new DOMMatrixReadOnly(); var r2 = ro.translate(1, 1); [r2 instanceof DOMMatrix, ro.e].join()",
             "true,0"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Each argument logs its name when it is converted, so the expected text is the conversion
    // order, which scripts can observe. It is not simply left to right: translate goes from last
    // to first, while scale takes sx and sy, then the origin backwards, and sz last.
    TEST_F(GeometryTest, ArgumentsConvertInTheirOrder)
    {
        // The first row defines log and v() for the rows below, which only empty the log. In the
        // last row the getters are defined in another order than the expected one, which shows
        // that the order of reading does not follow the object. is2D answers undefined there
        // because a true value together with m13 of 1 would be refused.
        const Case cases[] = {
            {"var log = []; function v(n) { return {valueOf() { log.push(n); return 1; }}; }"
             "new DOMMatrix().translate(v('tx'), v('ty'), v('tz')); log.join()",
             "tz,ty,tx"},
            {"log = []; new DOMMatrix().scale(v('sx'), v('sy'), v('sz'), v('ox'), v('oy'), v('oz')); log.join()",
             "sx,sy,oz,oy,ox,sz"},
            {"log = []; new DOMMatrix().scale3d(v('s'), v('ox'), v('oy'), v('oz')); log.join()", "s,oz,oy,ox"},
            {"log = []; new DOMMatrix().scaleNonUniform(v('sx'), v('sy')); log.join()", "sy,sx"},
            {"log = []; var d = {}; ['m44', 'a', 'm11', 'is2D', 'm13'].forEach(function (k) {"
             " Object.defineProperty(d, k, {get() { log.push(k); return k === 'is2D' ? undefined : 1; }}); });"
             "DOMMatrix.fromMatrix(d); log.join()",
             "a,m11,is2D,m13,m44"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Thrown() supplies the error's name and message as one text, so a change of wording or of
    // error type fails a row.
    TEST_F(GeometryTest, RefusalsNameTheirCause)
    {
        // An object that is no sequence is turned into text and parsed, hence '[object Object]';
        // undefined passed to setMatrixValue is parsed too, while a missing argument is refused by
        // count. The shared buffer holds 48 bytes, six doubles, so its length is right and sharing
        // alone is the cause. Transferring dt.buffer detaches it, which leaves dt with 0 elements.
        // scale(NaN) itself succeeds; only writing the matrix as text throws.
        const Case cases[] = {
            {"DOMPoint()", "TypeError: Failed to construct 'DOMPoint': Please use the 'new' operator."},
            {"DOMQuad()", "TypeError: Failed to construct 'DOMQuad': Please use the 'new' operator."},
            {"DOMPoint.fromPoint(5)", "TypeError: The provided value is not of type 'DOMPointInit'."},
            {"DOMQuad.fromQuad({p1: {}, p2: 'x'})", "TypeError: The provided value is not of type 'DOMPointInit'."},
            {"DOMQuad.fromRect(3)", "TypeError: The provided value is not of type 'DOMRectInit'."},
            {"new DOMMatrix([1, 2, 3, 4, 5])",
             "TypeError: The sequence must contain 6 elements for a 2D matrix or 16 elements for a 3D matrix, but 5 were given."},
            {"new DOMMatrix({})", "SyntaxError: Failed to parse '[object Object]' as a transform list."},
            {"new DOMMatrix('translate(10%)')", "SyntaxError: Failed to parse 'translate(10%)' as a transform list."},
            {"new DOMMatrix('translate(1em)')", "SyntaxError: Failed to parse 'translate(1em)' as a transform list."},
            {"new DOMMatrix('rotate(')", "SyntaxError: Failed to parse 'rotate(' as a transform list."},
            {"DOMMatrix.fromMatrix({a: 2, m11: 3})", "TypeError: Property mismatch on matrix initialization: a and m11."},
            {"DOMMatrix.fromMatrix({is2D: true, m33: 2})",
             "TypeError: The matrix is said to be 2D, but has elements of the third dimension."},
            {"DOMMatrix.fromMatrix(7)", "TypeError: The provided value is not of type 'DOMMatrixInit'."},
            {"new DOMMatrix().scale(NaN).toString()",
             "InvalidStateError: Cannot serialize a matrix with an element that is not finite."},
            {"DOMMatrix.fromMatrix({m33: NaN}).toString()",
             "InvalidStateError: Cannot serialize a matrix with an element that is not finite."},
            {"DOMMatrix.fromFloat32Array(new Float64Array(6))", "TypeError: The provided value is not of type 'Float32Array'."},
            {"DOMMatrix.fromFloat64Array(new Float64Array(new " SHARED_ARRAY_BUFFER "(48)))",
             "TypeError: The provided ArrayBufferView value must not be shared."},
            {"var dt = new Float32Array(6); structuredClone(dt.buffer, {transfer: [dt.buffer]}); DOMMatrix.fromFloat32Array(dt)",
             "TypeError: The sequence must contain 6 elements for a 2D matrix or 16 elements for a 3D matrix, but 0 were given."},
            {"new DOMMatrix().setMatrixValue()",
             "TypeError: Failed to execute 'setMatrixValue' on 'DOMMatrix': 1 argument required, but only 0 present."},
            {"new DOMMatrix().setMatrixValue(undefined)", "SyntaxError: Failed to parse 'undefined' as a transform list."},
            {"DOMMatrix.prototype.invertSelf.call(new DOMMatrixReadOnly())", "TypeError: Illegal invocation"},
            {"DOMMatrix.prototype.translate.call({})", "TypeError: Illegal invocation"},
            {"var ran = false; Object.getOwnPropertyDescriptor(DOMMatrix.prototype, 'a').set.call(new DOMMatrixReadOnly(),"
             " {valueOf() { ran = true; }})",
             "TypeError: Illegal invocation"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
        // Reads the global set by the last row, so it must follow the loop. The matrix setter
        // refuses its receiver before converting the argument, so valueOf did not run, the reverse
        // of DOMPoint's x setter in the first test.
        EXPECT_EQ(Run("ran"), "false");
        // Text that fails to parse must leave the matrix as it was: a is still 3 from scale(3).
        EXPECT_EQ(Run("var keep = new DOMMatrix('scale(3)'); try { keep.setMatrixValue('translate(5%)'); } catch (e) {} keep.a"),
                  "3");
        // The same holds for an argument that throws while it is converted: translateSelf has
        // changed nothing by then.
        EXPECT_EQ(Run("var u = new DOMMatrix(); try { u.translateSelf({valueOf() { throw 1; }}); } catch (e) {} u.isIdentity"),
                  "true");
    }

    // The old names must be the very same constructors, not subclasses or wrappers, and must stay
    // out of the window's enumerable keys.
    TEST_F(GeometryTest, InstallationAndAliases)
    {
        // Own string keys are listed in the order of their creation, so these rows fix the order
        // in which members are installed. On the read-only prototype constructor is at 0, a to f
        // at 1 to 6 and m11 to m44 at 7 to 22, which puts is2D at 23 and isIdentity at 24. flipX
        // is found on DOMMatrix.prototype only through inheritance.
        const Case cases[] = {
            {"[SVGMatrix === DOMMatrix, WebKitCSSMatrix === DOMMatrix, SVGPoint === DOMPoint, SVGRect === DOMRect].join()",
             "true,true,true,true"},
            {"Object.keys(window).indexOf('SVGMatrix')", "-1"},
            {"var names = Object.getOwnPropertyNames(DOMMatrix.prototype);"
             "names.slice(0, 8).join() + ' ' + names[names.length - 1]",
             "constructor,a,b,c,d,e,f,m11 setMatrixValue"},
            {"var ro = Object.getOwnPropertyNames(DOMMatrixReadOnly.prototype); ro.slice(23, 25).join()", "is2D,isIdentity"},
            {"[DOMMatrix.length, DOMPoint.length, DOMMatrix.fromFloat32Array.length, DOMMatrix.prototype.setMatrixValue.length].join()",
             "0,0,1,1"},
            {"Object.getPrototypeOf(DOMMatrix.prototype) === DOMMatrixReadOnly.prototype", "true"},
            {"['invertSelf' in DOMMatrixReadOnly.prototype, 'flipX' in DOMMatrix.prototype,"
             " DOMMatrix.prototype.hasOwnProperty('flipX')].join()",
             "false,true,false"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // A clone keeps the read-only or the writable kind of its source and shares no state with it:
    // q.p1.x is set to 9 after cloning, and the clone's corner still reads 1.
    TEST_F(GeometryTest, StructuredClonesKeepKindAndShape)
    {
        Evaluate(Elements);
        // The last matrix has the elements of the identity but was made from 16 numbers, so its
        // is2D of false has to be carried over by the clone; working it out again from the
        // elements would give true.
        const Case cases[] = {
            {"var c = structuredClone(new DOMPointReadOnly(1, 2, 3, 4)); [c instanceof DOMPoint, c.x, c.w].join()",
             "false,1,4"},
            {"var c2 = structuredClone(new DOMPoint(5)); c2.x = 6; [c2 instanceof DOMPoint, c2.x].join()", "true,6"},
            {"var r = structuredClone(new DOMRect(1, 2, 3, 4)); [r instanceof DOMRect, r.width].join()", "true,3"},
            {"structuredClone(new DOMRectReadOnly(1, 2, 3, 4)) instanceof DOMRect", "false"},
            {"var q = new DOMQuad({x: 1}, {x: 2}); var qc = structuredClone(q); q.p1.x = 9;"
             "[qc.p1.x, qc.p2.x, qc.p1 !== q.p1, qc.p1 instanceof DOMPoint].join()",
             "1,2,true,true"},
            {"var m = structuredClone(new DOMMatrixReadOnly('translate(1px, 2px)'));"
             "[m instanceof DOMMatrix, m.is2D, m.e, m.f].join()",
             "false,true,1,2"},
            {"els(structuredClone(new DOMMatrix([1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1])))",
             "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 false"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }
}
}
