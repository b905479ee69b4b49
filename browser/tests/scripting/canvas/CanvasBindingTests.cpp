// The canvas as page scripts see it: getContext's dispatch and options, PNG export, the size
// attributes, the drawing state and styles, paths and Path2D, gradients and patterns, text,
// ImageData and drawImage, each checked through the pixels getImageData reads back, with the
// argument conversions and error texts of the members.

#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/scripting/support/FramePageFixture.h"

#include "browser/canvas/CanvasSurface.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Node.h"

#include <gtest/gtest.h>

#include <string>

namespace canvas_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Each test starts from a fresh page with two canvases: c, 20 x 10 with a 2d context in x, and
    // d, which has no size attributes and no context yet. Variables that a script declares stay in
    // the page, so later scripts of the same test can use them, and many tables below do.
    class CanvasBindingTest : public BindingFixture
    {
    protected:
        // The globals c, x and px are made after the markup is loaded, since they look the canvas
        // up by its id. Taking the context here also fixes its options for the whole test: c is a
        // canvas with alpha.
        void SetUp() override
        {
            BindingFixture::SetUp();
            Load("<canvas id=c width=20 height=10></canvas><canvas id=d></canvas>");
            // px gives one pixel as "r,g,b,a" in straight alpha, as getImageData returns it, so an
            // untouched pixel reads "0,0,0,0" and opaque black "0,0,0,255".
            Evaluate("var c = document.getElementById('c'); var x = c.getContext('2d');"
                     "function px(px, py) { return Array.from(x.getImageData(px, py, 1, 1).data).join(','); }");
        }

        // One script and the text it must give: the value of its last expression for RunCases, or
        // the error's name and message for ThrowCases. Both members point at string literals, so a
        // Case owns nothing.
        struct Case
        {
            const char* script;
            const char* expected;
        };

        // Runs the scripts in table order in the same page. The order is part of the test, because
        // a case may read variables, pixels or context state that an earlier one left. The count
        // is passed along since the array arrives as a plain pointer.
        void RunCases(const Case* cases, size_t count)
        {
            // EXPECT rather than ASSERT lets the rest of the table run after a mismatch, and the
            // streamed script tells which row failed.
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Run(cases[i].script), cases[i].expected) << cases[i].script;
        }

        // The counterpart for scripts that should throw. The expected text is "Name: message", and
        // a script that ends normally gives "no exception", which some rows use to show that a
        // call is accepted.
        void ThrowCases(const Case* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Thrown(cases[i].script), cases[i].expected) << cases[i].script;
        }
    };

    // A canvas has one 2d context for its life: a second getContext('2d') returns the same object,
    // and options given then are not looked at, which is why alpha still reads true after {alpha:
    // false}. Ids are matched with case, so '2D' gives null just as an unsupported id does.
    TEST_F(CanvasBindingTest, GetContextDispatchesByExactIdAndKeepsOneContext)
    {
        const Case cases[] = {
            {"c.getContext('2d') === x", "true"},
            {"c.getContext('2d', {alpha: false}).getContextAttributes().alpha", "true"},
            {"String(c.getContext('2D'))", "null"},
            {"String(c.getContext('bitmaprenderer'))", "null"},
            {"String(c.getContext('webgl'))", "null"},
            {"x.canvas === c", "true"},
            {"x.isContextLost()", "false"},
            {"JSON.stringify(x.getContextAttributes())",
             "{\"alpha\":true,\"colorSpace\":\"srgb\",\"colorType\":\"unorm8\",\"desynchronized\":false,"
             "\"willReadFrequently\":false}"},
            {"var d = document.getElementById('d'); [d.width, d.height].join()", "300,150"},
            {"Object.prototype.toString.call(x)", "[object CanvasRenderingContext2D]"},
            {"'getContextAttributes' in CanvasRenderingContext2D.prototype && "
             "!('getContextAttributes' in OffscreenCanvasRenderingContext2D.prototype)",
             "true"},
        };
        // The table also declares d for the second canvas, whose missing attributes give the
        // default size of 300 by 150.
        RunCases(cases, std::size(cases));
        // Each row uses a new canvas, because options count only on the first call. The alpha
        // member follows dictionary conversion: undefined means the default, true, while null and
        // 0 are converted to false. A number in place of the dictionary is accepted and leaves the
        // defaults.
        const Case options[] = {
            {"document.createElement('canvas').getContext('2d', {alpha: undefined}).getContextAttributes().alpha",
             "true"},
            {"document.createElement('canvas').getContext('2d', {alpha: null}).getContextAttributes().alpha", "false"},
            {"document.createElement('canvas').getContext('2d', {alpha: 0}).getContextAttributes().alpha", "false"},
            {"document.createElement('canvas').getContext('2d', 5).getContextAttributes().alpha", "true"},
            {"document.createElement('canvas').getContext('2d', {willReadFrequently: 1})"
             ".getContextAttributes().willReadFrequently",
             "true"},
        };
        RunCases(options, std::size(options));
        // "Illegal invocation" comes from the check of the receiver: the method is called on an
        // element or object of the wrong type, and this is reported before its arguments matter.
        // toBlob checks first that an argument is there and then that it can be called.
        const Case errors[] = {
            {"c.getContext()", "TypeError: Failed to execute 'getContext' on 'HTMLCanvasElement': 1 argument "
                               "required, but only 0 present."},
            {"HTMLCanvasElement.prototype.getContext.call(document.body, '2d')", "TypeError: Illegal invocation"},
            {"x.fillRect.call({}, 0, 0, 1, 1)", "TypeError: Illegal invocation"},
            {"c.toBlob()", "TypeError: Failed to execute 'toBlob' on 'HTMLCanvasElement': 1 argument required, but "
                           "only 0 present."},
            {"c.toBlob('f')", "TypeError: Failed to execute 'toBlob' on 'HTMLCanvasElement': The callback provided as "
                              "parameter 1 is not a function."},
        };
        ThrowCases(errors, std::size(errors));
    }

    // An opaque context keeps each pixel's alpha at 255. The put pixel (200, 100, 50) with alpha
    // 128 is scaled by 128 / 255: 200 gives 100.4, 100 gives 50.2 and 50 gives 25.1, stored as
    // 100, 50 and 25 with alpha 255.
    TEST_F(CanvasBindingTest, OpaqueContextStartsBlackAndKeepsAlphaOnPut)
    {
        Evaluate("var o = document.createElement('canvas'); o.width = 2; o.height = 1;"
                 "var ox = o.getContext('2d', {alpha: false});");
        // Nothing has been drawn yet: a canvas with alpha would read "0,0,0,0" here.
        EXPECT_EQ(Run("Array.from(ox.getImageData(0, 0, 1, 1).data).join()"), "0,0,0,255");
        // Colours are premultiplied by their own alpha and stored opaque.
        EXPECT_EQ(Run("var d = new ImageData(new Uint8ClampedArray([200, 100, 50, 128]), 1);"
                      "ox.putImageData(d, 1, 0); Array.from(ox.getImageData(1, 0, 1, 1).data).join()"),
                  "100,50,25,255");
    }

    // Export always answers in PNG here, whatever type is asked for, and a canvas without pixels
    // gives "data:," from toDataURL and null from toBlob.
    TEST_F(CanvasBindingTest, ExportGivesPngOrTheEmptyURL)
    {
        // The prefix "data:image/png;base64," is 22 characters long. The 8 after it decode to the
        // first 6 bytes of the PNG signature, so the row checks the data and not only the label.
        EXPECT_EQ(Run("c.toDataURL().slice(0, 30)"), "data:image/png;base64,iVBORw0K");
        // A type with no encoder falls back to PNG, and the quality argument is then without
        // effect.
        EXPECT_EQ(Run("c.toDataURL('image/jpeg', 0.5).slice(0, 22)"), "data:image/png;base64,");
        EXPECT_EQ(Run("var e = document.createElement('canvas'); e.width = 0; e.toDataURL()"), "data:,");
        // toBlob calls back later, so the script stores its answer in done and Settled returns
        // that value once the callback has run. A size above 40 bytes shows that there is a
        // picture behind the type.
        EXPECT_EQ(Settled("c.toBlob(function (b) { done = b.type + ' ' + (b.size > 40); })"), "image/png true");
        // No encoding is possible for a canvas of height 0, but the callback is still called, with
        // null.
        EXPECT_EQ(Settled("var z = document.createElement('canvas'); z.height = 0;"
                          "z.toBlob(function (b) { done = String(b); })"),
                  "null");
    }

    // Setting width or height clears the bitmap and resets the drawing state, even when the value
    // stays the same.
    TEST_F(CanvasBindingTest, SizeAttributesResizeAndClear)
    {
        // The rows build on one another. After width becomes 7 the red fill style is back to
        // "#000000". A height that does not parse falls back to 150; there the read is 1 pixel
        // wide and 200 rows high, so index 4 * 149 + 3 is the alpha of row 149, the last row. In
        // the final row the width attribute is set before the context exists, and the painted
        // pixel (49, 149) is the last one of a 50 x 150 bitmap.
        const Case cases[] = {
            {"x.fillRect(0, 0, 20, 10); px(1, 1)", "0,0,0,255"},
            {"c.width = c.width; px(1, 1)", "0,0,0,0"},
            {"x.fillStyle = 'red'; x.fillRect(0, 0, 5, 5); c.width = 7; [c.width, x.getImageData(0, 0, 7, 10).width, "
             "px(1, 1), x.fillStyle].join(' ')",
             "7 7 0,0,0,0 #000000"},
            {"c.setAttribute('height', 'junk'); x.getImageData(0, 0, 1, 200).data[4 * 149 + 3] + ' ' + c.height",
             "0 150"},
            {"var f = document.createElement('canvas'); f.setAttribute('width', '50'); var fx = f.getContext('2d');"
             "fx.fillRect(49, 149, 1, 1); Array.from(fx.getImageData(49, 149, 1, 1).data).join()",
             "0,0,0,255"},
        };
        RunCases(cases, std::size(cases));
    }

    // Covers the saved states and the rule shared by the simple attributes: a value that is out of
    // range, not finite or not a known keyword is dropped without an error and the old value
    // stays.
    TEST_F(CanvasBindingTest, StateStackTransformsAndSimpleAttributes)
    {
        // A restore with nothing saved does nothing, so the unmatched calls at both ends of the
        // first row are harmless and globalAlpha ends at 1. Keywords are compared with case:
        // 'Source-Over' and 'HIGH' are ignored, while 'high' is taken. The last row shows that
        // reset() brings back the defaults the rows before it had changed.
        const Case cases[] = {
            {"x.restore(); x.save(); x.save(); x.globalAlpha = 0.5; x.restore(); x.restore(); x.restore(); "
             "x.globalAlpha",
             "1"},
            {"x.globalAlpha = 1.5; x.globalAlpha = -0.1; x.globalAlpha = NaN; x.globalAlpha", "1"},
            {"x.globalAlpha = '0.25'; x.globalAlpha", "0.25"},
            {"x.globalCompositeOperation = 'Source-Over'; x.globalCompositeOperation = 'plus-lighter';"
             "x.globalCompositeOperation",
             "source-over"},
            {"x.globalCompositeOperation = 'clear'; x.globalCompositeOperation", "clear"},
            {"x.imageSmoothingQuality = 'HIGH'; x.imageSmoothingQuality", "low"},
            {"x.imageSmoothingQuality = 'high'; x.imageSmoothingQuality", "high"},
            {"x.imageSmoothingEnabled = 0; x.imageSmoothingEnabled", "false"},
            {"x.reset(); [x.globalAlpha, x.globalCompositeOperation, x.imageSmoothingEnabled].join()",
             "1,source-over,true"},
        };
        // These rows end with a reset, and the transform checks below reset again, so that neither
        // part depends on the other's state.
        RunCases(cases, std::size(cases));
        // Non-finite transform arguments change nothing; quarter turns are exact.
        Evaluate("x.reset(); x.scale(2, NaN); x.translate(Infinity, 0); x.rotate(NaN);"
                 "x.transform(1, 0, 0, 1, 0, Infinity); x.setTransform(1, 0, 0, 1, 0, NaN);"
                 "x.fillRect(0, 0, 1, 1);");
        // If scale(2, NaN) had applied its finite half, the unit square would be 2 pixels wide and
        // pixel (1, 0) would be painted as well. Its being clear shows that a call with one bad
        // argument is dropped whole.
        EXPECT_EQ(Run("px(0, 0) + ' ' + px(1, 0)"), "0,0,0,255 0,0,0,0");
        // The rectangle has u from 1 to 3 and v from 1 to 4 before the turn. Of the five pixels
        // read below, (6, 1) and (8, 2) lie inside, and (9, 2), (5, 2) and (7, 3) lie just past
        // the right, left and bottom edges, so a shift by one pixel in either direction shows.
        Evaluate("x.reset(); x.translate(10, 0); x.rotate(Math.PI / 2); x.fillRect(1, 1, 2, 3);");
        // (u, v) maps to (10 - v, u): the rectangle covers x 6..9, y 1..3.
        EXPECT_EQ(Run("[px(6, 1), px(8, 2), px(9, 2), px(5, 2), px(7, 3)].join(' ')"),
                  "0,0,0,255 0,0,0,255 0,0,0,0 0,0,0,0 0,0,0,0");
        // The argument count is checked before conversion. A Symbol is different from NaN: NaN is
        // a number that the setter ignores, while converting a Symbol to a number throws.
        const Case errors[] = {
            {"x.scale(1)", "TypeError: Failed to execute 'scale' on 'CanvasRenderingContext2D': 2 arguments required, "
                           "but only 1 present."},
            {"x.rotate()", "TypeError: Failed to execute 'rotate' on 'CanvasRenderingContext2D': 1 argument "
                           "required, but only 0 present."},
            {"x.setTransform(1, 2)", "TypeError: Failed to execute 'setTransform' on 'CanvasRenderingContext2D': "
                                     "Valid arities are: [0, 1, 6], but more arguments were provided."},
            {"x.globalAlpha = Symbol()", "TypeError: Cannot convert a Symbol value to a number"},
        };
        ThrowCases(errors, std::size(errors));
    }

    // Transforms are passed by value in both directions. getTransform() gives a new DOMMatrix each
    // time, and changing it does not reach the context; setTransform, addPath and a pattern's
    // setTransform also take a plain object with some of the matrix members, the others having
    // their defaults.
    TEST_F(CanvasBindingTest, TransformsCrossAsDOMMatrixValues)
    {
        // Quarter and half turns must give whole numbers, where plain cos(PI / 2) would leave
        // about 6e-17. An argument past the sixth is ignored, and a NaN leaves the matrix as it
        // was, which is why a still reads 2 from {a: 2, d: 3} two rows later. With {e: 5} the 2 x
        // 2 square lands on x 5 to 7, while {a: NaN} adds nothing. The pattern's own matrix moves
        // its painted pixel from (0, 0) to (1, 0), and calling setTransform() without arguments
        // moves it back while the pattern is already the fill style.
        const Case cases[] = {
            {"var m = x.getTransform(); var n = x.getTransform(); (m !== n) + ' ' + m.is2D + ' ' + (m.a === n.a)",
             "true true true"},
            {"x.rotate(Math.PI / 2); var r = x.getTransform(); [r.a, r.b, r.c, r.d, r.e, r.f].join()", "0,1,-1,0,0,0"},
            {"x.resetTransform(); x.rotate(Math.PI); r = x.getTransform(); [r.a, r.b, r.c, r.d].join()", "-1,0,0,-1"},
            {"x.resetTransform(); x.rotate(-Math.PI / 2); r = x.getTransform(); [r.a, r.b, r.c, r.d].join()",
             "0,-1,1,0"},
            {"x.setTransform(); x.getTransform().isIdentity", "true"},
            {"x.setTransform(1, 0, 0, 1, 5, 6, 7); r = x.getTransform(); [r.e, r.f].join()", "5,6"},
            {"x.setTransform({a: 2, d: 3}); r = x.getTransform(); [r.a, r.d].join()", "2,3"},
            {"x.setTransform(1, 0, 0, 1, 0, NaN); x.getTransform().f", "0"},
            {"x.getTransform().a = 9; x.getTransform().a", "2"},
            {"x.reset(); var p = new Path2D(); p.rect(0, 0, 2, 2); var q = new Path2D(); q.addPath(p, {e: 5});"
             "q.addPath(p, {a: NaN}); x.fill(q); px(6, 1) + ' ' + px(1, 1)",
             "0,0,0,255 0,0,0,0"},
            {"x.reset(); var r2 = new Path2D(); r2.rect(0, 0, 2, 2); r2.addPath(r2); r2.addPath(r2); x.fill(r2);"
             "px(1, 1)",
             "0,0,0,255"},
            {"x.reset(); var s2 = document.createElement('canvas'); s2.width = 2; s2.height = 2;"
             "var sx2 = s2.getContext('2d'); sx2.fillRect(0, 0, 1, 1); var pat = x.createPattern(s2, 'repeat');"
             "pat.setTransform({e: 1}); x.fillStyle = pat; x.fillRect(0, 0, 4, 4); px(0, 0) + ' ' + px(1, 0)",
             "0,0,0,0 0,0,0,255"},
            {"pat.setTransform(); x.fillRect(0, 0, 4, 4); px(0, 0)", "0,0,0,255"},
        };
        RunCases(cases, std::size(cases));
        // Two arguments match none of the accepted counts, so the call is refused as a whole and
        // not read as a matrix with missing members.
        EXPECT_EQ(Thrown("x.setTransform(1, 2)"), "TypeError: Failed to execute 'setTransform' on "
                                                  "'CanvasRenderingContext2D': Valid arities are: [0, 1, 6], but more "
                                                  "arguments were provided.");
        // a and m11 name the same matrix element, so giving them different values is an error.
        // Only the first 10 characters, "TypeError:", are compared, which leaves the wording free.
        EXPECT_EQ(Thrown("x.setTransform({a: 2, m11: 3})").substr(0, 10), "TypeError:");
        // addPath reads its matrix by the same rule, so conflicting names are refused there too.
        EXPECT_EQ(Thrown("new Path2D().addPath(new Path2D(), {a: 1, m11: 2})").substr(0, 10), "TypeError:");
        // The path argument is checked by its type: an empty object is not accepted as an empty
        // path.
        EXPECT_EQ(Thrown("new Path2D().addPath({})"),
                  "TypeError: Failed to execute 'addPath' on 'Path2D': parameter 1 is not of type 'Path2D'.");
    }

    // A style reads back in a normalised form, not as the text that was set, and a gradient reads
    // back as the very object that was assigned. A value that does not parse leaves the previous
    // style in place.
    TEST_F(CanvasBindingTest, FillAndStrokeStylesReadBackAndKeepWrappers)
    {
        // Opaque colours read as lower-case hex and others as rgba(). An alpha of 0.004 must keep
        // its third decimal, since two would turn it into 0. The number 5 becomes the text "5",
        // which is no colour, so blue stays. 'currentcolor' is resolved against the canvas
        // element's own color property, set to lime just before.
        const Case cases[] = {
            {"x.fillStyle = '#FF0000'; x.fillStyle", "#ff0000"},
            {"x.fillStyle = 'rgba(255, 0, 0, 0.5)'; x.fillStyle", "rgba(255, 0, 0, 0.5)"},
            {"x.fillStyle = 'rgba(255, 0, 0, 0.004)'; x.fillStyle", "rgba(255, 0, 0, 0.004)"},
            {"x.fillStyle = 'transparent'; x.fillStyle", "rgba(0, 0, 0, 0)"},
            {"x.fillStyle = 'blue'; x.fillStyle = 5; x.fillStyle", "#0000ff"},
            {"x.shadowColor", "rgba(0, 0, 0, 0)"},
            {"x.shadowColor = 'red'; x.shadowColor = 'nonsense'; x.shadowColor", "#ff0000"},
            {"var g = x.createLinearGradient(0, 0, 1, 0); x.fillStyle = g; x.strokeStyle = g;"
             "(x.fillStyle === g) + ' ' + (x.strokeStyle === g)",
             "true true"},
            {"c.style.color = 'lime'; x.fillStyle = 'currentcolor'; x.fillStyle", "#00ff00"},
        };
        // These rows leave a gradient and colours set on x; the next table assigns before it
        // reads, so it does not depend on them.
        RunCases(cases, std::size(cases));
        // Modern colour syntaxes read back as their CSS serialisation; the legacy ones (hsl() and hwb()
        // included) and the shadow colour as hex or rgba. The colour drawn is the packed one.
        const Case colours[] = {
            {"x.fillStyle = 'color(srgb 1 0 0)'; x.fillStyle", "color(srgb 1 0 0)"},
            {"x.strokeStyle = 'color(display-p3 0 1 0 / 0.5)'; x.strokeStyle", "color(display-p3 0 1 0 / 0.5)"},
            {"x.fillStyle = 'lab(50 20 30)'; x.fillStyle", "lab(50 20 30)"},
            {"x.fillStyle = 'oklch(0.5 0.1 120)'; x.fillStyle", "oklch(0.5 0.1 120)"},
            {"x.fillStyle = 'hsl(120, 100%, 50%)'; x.fillStyle", "#00ff00"},
            {"x.fillStyle = 'hwb(0 0% 0% / 0.5)'; x.fillStyle", "rgba(255, 0, 0, 0.5)"},
            {"x.fillStyle = 'color(srgb 0 0 1)'; x.fillStyle = 'not a colour'; x.fillStyle", "color(srgb 0 0 1)"},
            {"x.fillStyle = 'color(srgb 0 0 1)'; x.fillStyle = 'red'; x.fillStyle", "#ff0000"},
            {"x.shadowColor = 'color(srgb 1 0 0)'; x.shadowColor", "#ff0000"},
            {"x.reset(); x.fillStyle = 'color(srgb 0 0 1)'; x.fillRect(0, 0, 1, 1); px(0, 0)", "0,0,255,255"},
        };
        // The last row draws as well as reads: a colour kept in its modern spelling must still
        // paint the plain blue pixel.
        RunCases(colours, std::size(colours));
        // The newest 64 wrappers stay; an older one comes back only while a style uses it.
        EXPECT_EQ(Run("var g1 = x.createLinearGradient(0, 0, 1, 1); x.fillStyle = g1; x.save();"
                      "for (var i = 0; i < 64; ++i) x.fillStyle = x.createLinearGradient(0, 0, 1, 1);"
                      "x.restore(); (x.fillStyle === g1) + ' ' + (x.fillStyle instanceof CanvasGradient)"),
                  "false true");
        // The boundary case: h1 and the 63 gradients after it make exactly 64, so h1 is the oldest
        // one still kept and restore() gives back the same object. In the run above, 64 newer ones
        // made 65, g1 was dropped from the list, and the restored style came back as a new
        // CanvasGradient.
        EXPECT_EQ(Run("var h1 = x.createLinearGradient(0, 0, 1, 1); x.fillStyle = h1; x.save();"
                      "for (var i = 0; i < 63; ++i) x.fillStyle = x.createLinearGradient(0, 0, 1, 1);"
                      "x.restore(); x.fillStyle === h1"),
                  "true");
    }

    // Geometry is checked by reading pixels just inside and just outside the expected edges.
    // Nearly every row resets the context first; those that do not, such as the clearRect row, use
    // what the previous row drew.
    TEST_F(CanvasBindingTest, RectanglesAndPathsDrawWhereTheyShould)
    {
        // A negative size extends the other way: fillRect(6, 6, -2, -2) covers 4 to 6. Points are
        // transformed when they are added, so moveTo(0, 0) under translate(10, 0) stays at (10, 0)
        // after resetTransform, and the triangle holds (8, 8) but not (1, 1). Under 'evenodd' the
        // inner square becomes a hole, while fill(undefined) uses the default nonzero rule and
        // fills it. A lineTo on an empty path only sets the start point, and segments with NaN or
        // Infinity are skipped.
        const Case cases[] = {
            {"x.fillStyle = 'rgb(0, 0, 255)'; x.fillRect(2, 2, 3, 3); px(2, 2) + ' ' + px(5, 5)",
             "0,0,255,255 0,0,0,0"},
            {"x.clearRect(3, 3, 1, 1); px(3, 3) + ' ' + px(2, 2)", "0,0,0,0 0,0,255,255"},
            {"x.reset(); x.fillRect(0, 0, 0, 10); px(0, 0)", "0,0,0,0"},
            {"x.reset(); x.fillRect(6, 6, -2, -2); px(4, 4) + ' ' + px(6, 6)", "0,0,0,255 0,0,0,0"},
            {"x.reset(); x.lineWidth = 2; x.strokeRect(4.5, 1, 0, 6); px(4, 3) + ' ' + px(5, 3) + ' ' + px(7, 3)",
             "0,0,0,255 0,0,0,255 0,0,0,0"},
            {"x.reset(); x.strokeRect(0, 0, 0, 0); px(0, 0)", "0,0,0,0"},
            {"x.reset(); x.translate(10, 0); x.moveTo(0, 0); x.resetTransform(); x.lineTo(0, 10); x.lineTo(10, 10);"
             "x.fill(); px(8, 8) + ' ' + px(1, 1)",
             "0,0,0,255 0,0,0,0"},
            {"x.reset(); x.rect(0, 0, 10, 10); x.rect(2, 2, 4, 4); x.fill('evenodd'); px(3, 3) + ' ' + px(1, 1)",
             "0,0,0,0 0,0,0,255"},
            {"x.reset(); x.rect(0, 0, 10, 10); x.rect(2, 2, 4, 4); x.fill(undefined); px(3, 3)", "0,0,0,255"},
            {"x.reset(); x.rect(0, 0, 4, 4); x.clip(); x.fillRect(0, 0, 20, 10); px(3, 3) + ' ' + px(5, 5)",
             "0,0,0,255 0,0,0,0"},
            {"x.reset(); x.beginPath(); x.closePath(); x.lineTo(1, 1); x.lineTo(9, 1); x.lineTo(9, 9); x.fill();"
             "px(8, 2)",
             "0,0,0,255"},
            {"x.reset(); x.moveTo(NaN, 0); x.lineTo(0, Infinity); x.rect(0, 0, 2, 2); x.fill(); px(1, 1)",
             "0,0,0,255"},
        };
        RunCases(cases, std::size(cases));
        // A point on the outline counts as inside, hence true for (2, 2). With a line width of 2
        // the stroke reaches one unit to each side of the edge at x = 2, so (4, 4) is outside it.
        // A matrix that cannot be inverted gives false. In the last row translate(5, 0) moves the
        // path but not the tested point: the rectangle covers x 5 to 7, so 6 hits and 1 misses.
        const Case hits[] = {
            {"x.reset(); x.rect(2, 2, 4, 4); x.isPointInPath(3, 3) + ' ' + x.isPointInPath(2, 2) + ' ' + "
             "x.isPointInPath(7, 7)",
             "true true false"},
            {"x.isPointInPath({}, 5)", "false"},
            {"x.isPointInPath(NaN, 3)", "false"},
            {"x.lineWidth = 2; x.isPointInStroke(2, 4) + ' ' + x.isPointInStroke(4, 4)", "true false"},
            {"x.setTransform(0, 0, 0, 0, 0, 0); x.isPointInStroke(2, 4)", "false"},
            {"var p = new Path2D(); p.rect(0, 0, 2, 2); x.resetTransform(); x.translate(5, 0);"
             "x.isPointInPath(p, 6, 1) + ' ' + x.isPointInPath(p, 1, 1)",
             "true false"},
        };
        RunCases(hits, std::size(hits));
        // Several rows fix the order of the checks. A non-finite argument ends the call before the
        // radius is judged, so arc with -1 and NaN does not throw. ellipse judges the major radius
        // before the minor one. roundRect walks its list in order: [NaN, -1] stops quietly at NaN,
        // while [-1, NaN] throws at -1. fill treats a string as a fill rule and an object as a
        // path, which decides which of the two messages appears.
        const Case errors[] = {
            {"x.arc(0, 0, -1, 0, 1)", "IndexSizeError: Failed to execute 'arc' on 'CanvasRenderingContext2D': The "
                                      "radius provided (-1) is negative."},
            {"x.arc(0, 0, -1, NaN, 1)", "no exception"},
            {"x.arcTo(0, 0, 1, 1, -2)", "IndexSizeError: Failed to execute 'arcTo' on 'CanvasRenderingContext2D': "
                                        "The radius provided (-2) is negative."},
            {"x.ellipse(0, 0, 1, -2, 0, 0, 1)", "IndexSizeError: Failed to execute 'ellipse' on "
                                                "'CanvasRenderingContext2D': The minor-axis radius provided is "
                                                "negative."},
            {"x.ellipse(0, 0, -1, -2, 0, 0, 1)", "IndexSizeError: Failed to execute 'ellipse' on "
                                                 "'CanvasRenderingContext2D': The major-axis radius provided is "
                                                 "negative."},
            {"x.roundRect(0, 0, 10, 10, [])", "RangeError: Failed to execute 'roundRect' on "
                                              "'CanvasRenderingContext2D': 0 radii provided. Between one and four "
                                              "radii are necessary."},
            {"x.roundRect(0, 0, 10, 10, [1, 2, 3, 4, 5])", "RangeError: Failed to execute 'roundRect' on "
                                                           "'CanvasRenderingContext2D': 5 radii provided. Between one "
                                                           "and four radii are necessary."},
            {"x.roundRect(0, 0, 10, 10, [NaN, -1])", "no exception"},
            {"x.roundRect(0, 0, 10, 10, [-1, NaN])", "RangeError: Failed to execute 'roundRect' on "
                                                     "'CanvasRenderingContext2D': Radius value -1 is negative."},
            {"x.fill({})", "TypeError: Failed to execute 'fill' on 'CanvasRenderingContext2D': parameter 1 is not "
                           "of type 'Path2D'."},
            {"x.stroke(undefined)", "TypeError: Failed to execute 'stroke' on 'CanvasRenderingContext2D': parameter "
                                    "1 is not of type 'Path2D'."},
            {"x.fill('odd')", "TypeError: Failed to execute 'fill' on 'CanvasRenderingContext2D': The provided value "
                              "'odd' is not a valid enum value of type CanvasFillRule."},
            {"x.isPointInPath(5, 5, 'x')", "TypeError: Failed to execute 'isPointInPath' on "
                                           "'CanvasRenderingContext2D': The provided value 'x' is not a valid enum "
                                           "value of type CanvasFillRule."},
            {"x.drawFocusIfNeeded()", "TypeError: Failed to execute 'drawFocusIfNeeded' on "
                                      "'CanvasRenderingContext2D': 1 argument required, but only 0 present."},
            {"new Path2D().lineTo(1)", "TypeError: Failed to execute 'lineTo' on 'Path2D': 2 arguments required, "
                                       "but only 1 present."},
            {"Path2D()", "TypeError: Failed to construct 'Path2D': Please use the 'new' operator."},
            {"new Path2D().addPath({})", "TypeError: Failed to execute 'addPath' on 'Path2D': parameter 1 is not of "
                                         "type 'Path2D'."},
        };
        ThrowCases(errors, std::size(errors));
    }

    // A Path2D built from path data or from another path must paint like one built by calls, and a
    // copy is independent: the second rectangle added to p after q was made does not appear in q.
    TEST_F(CanvasBindingTest, Path2DFromDataAndCopiesMatchTheMethods)
    {
        // Path data is used up to the first error: the square before "X" is still filled, and data
        // that does not start with a move draws nothing. null becomes the text "null", which is no
        // path either. A skipped moveTo leaves the path empty, so the next lineTo starts the shape
        // at (2, 2). The radius {x: 4} has y at its default 0, which makes a square corner, and so
        // pixel (0, 0) is painted.
        const Case cases[] = {
            {"x.fill(new Path2D('M 1 1 L 9 1 L 9 9 Z')); px(8, 2) + ' ' + px(2, 8)", "0,0,0,255 0,0,0,0"},
            {"x.reset(); var p = new Path2D(); p.rect(0, 0, 3, 3); var q = new Path2D(p); p.rect(5, 5, 3, 3);"
             "x.fill(q); px(1, 1) + ' ' + px(6, 6)",
             "0,0,0,255 0,0,0,0"},
            {"x.reset(); x.fill(new Path2D('L 5 5 L 0 5 Z')); px(1, 4)", "0,0,0,0"},
            {"x.reset(); x.fill(new Path2D('M 0 0 L 4 0 L 4 4 L 0 4 Z M 6 6 X 9 9')); px(2, 2)", "0,0,0,255"},
            {"x.reset(); x.fill(new Path2D(null)); x.fill(new Path2D('')); x.fill(new Path2D(undefined)); px(0, 0)",
             "0,0,0,0"},
            {"x.reset(); var r = new Path2D(); r.rect(0, 0, 2, 2); r.addPath(r); r.addPath(r); x.fill(r); px(1, 1)",
             "0,0,0,255"},
            {"x.reset(); var s = new Path2D(); s.moveTo(NaN, 0); s.lineTo(2, 2); s.lineTo(8, 2); s.lineTo(8, 8);"
             "x.fill(s); px(7, 3)",
             "0,0,0,255"},
            {"x.reset(); var t = new Path2D(); t.roundRect(0, 0, 10, 10, [{x: 4}]); x.fill(t); px(0, 5) + ' ' + "
             "px(0, 0)",
             "0,0,0,255 0,0,0,255"},
        };
        RunCases(cases, std::size(cases));
    }

    // Gradients and patterns stay live after they are assigned as a style, while line styles and
    // dashes follow the rule that an unusable value leaves the old one.
    TEST_F(CanvasBindingTest, GradientsPatternsAndLineStyles)
    {
        // The second row adds its colour stop after g2 became the fill style, and a single stop
        // colours the whole area. The pattern tile is 2 x 2 with only (0, 0) painted, so (4, 4) is
        // blue and (5, 4) is clear. An odd dash list is doubled, so 3 entries read back as 6, and
        // the lists with a negative or NaN entry leave those 6 in place. Widths of 0, -1, NaN and
        // Infinity all leave 1.
        const Case cases[] = {
            {"var g = x.createLinearGradient(0, 0, 20, 0); g.addColorStop(0, 'red'); g.addColorStop(1, 'red');"
             "x.fillStyle = g; x.fillRect(0, 0, 20, 10); px(10, 5)",
             "255,0,0,255"},
            {"var g2 = x.createLinearGradient(0, 0, 20, 0); x.fillStyle = g2; g2.addColorStop(0.5, 'lime');"
             "x.fillRect(0, 0, 20, 10); px(3, 3)",
             "0,255,0,255"},
            {"x.reset(); var p = document.createElement('canvas'); p.width = 2; p.height = 2;"
             "var pc = p.getContext('2d'); pc.fillStyle = 'blue'; pc.fillRect(0, 0, 1, 1);"
             "x.fillStyle = x.createPattern(p, 'repeat'); x.fillRect(0, 0, 20, 10); px(4, 4) + ' ' + px(5, 4)",
             "0,0,255,255 0,0,0,0"},
            {"String(x.createPattern(p, null))", "[object CanvasPattern]"},
            {"x.lineWidth = 0; x.lineWidth = -1; x.lineWidth = NaN; x.lineWidth = Infinity; x.lineWidth", "1"},
            {"x.lineWidth = '3'; x.lineWidth", "3"},
            {"x.lineCap = 'ROUND'; x.lineCap", "butt"},
            {"x.lineJoin = 'round'; x.lineJoin", "round"},
            {"x.shadowBlur = 0; x.shadowBlur = -0.5; x.shadowBlur", "0"},
            {"x.setLineDash([1, 2, 3]); x.getLineDash().join()", "1,2,3,1,2,3"},
            {"x.setLineDash([1, -2]); x.setLineDash([1, NaN]); x.getLineDash().length", "6"},
            {"x.setLineDash([]); x.getLineDash().length", "0"},
            {"x.filter = 'blur(2px)'; x.filter", "blur(2px)"},
            {"x.filter = 5; x.filter", "5"},
        };
        RunCases(cases, std::size(cases));
        // The rows also fix which error wins. Both radii negative reports r0, but a NaN anywhere
        // in the arguments is refused before a radius is judged. createPattern complains about the
        // canvas of width 0 before it looks at the repetition 'bad'. The repetition undefined
        // becomes the text 'undefined' and is refused, although null is accepted in the table
        // above.
        const Case errors[] = {
            {"x.createRadialGradient(0, 0, -1, 0, 0, -1)", "IndexSizeError: Failed to execute 'createRadialGradient' "
                                                           "on 'CanvasRenderingContext2D': The r0 provided is less "
                                                           "than 0."},
            {"x.createRadialGradient(0, 0, 1, 0, 0, -1)", "IndexSizeError: Failed to execute 'createRadialGradient' "
                                                          "on 'CanvasRenderingContext2D': The r1 provided is less "
                                                          "than 0."},
            {"x.createRadialGradient(0, 0, -1, 0, 0, NaN)", "TypeError: Failed to execute 'createRadialGradient' on "
                                                            "'CanvasRenderingContext2D': The provided double value is "
                                                            "non-finite."},
            {"x.createLinearGradient(0, 0, Infinity, 0)", "TypeError: Failed to execute 'createLinearGradient' on "
                                                          "'CanvasRenderingContext2D': The provided double value is "
                                                          "non-finite."},
            {"x.createLinearGradient(0, 0, 1, 0).addColorStop(1.5, 'red')",
             "IndexSizeError: Failed to execute 'addColorStop' on 'CanvasGradient': The provided value (1.5) is "
             "outside the range (0.0, 1.0)."},
            {"x.createLinearGradient(0, 0, 1, 0).addColorStop(0.5, 'nope')",
             "SyntaxError: Failed to execute 'addColorStop' on 'CanvasGradient': The value provided ('nope') could "
             "not be parsed as a color."},
            {"x.createPattern(p, undefined)", "SyntaxError: Failed to execute 'createPattern' on "
                                              "'CanvasRenderingContext2D': The provided type ('undefined') is not one "
                                              "of 'repeat', 'no-repeat', 'repeat-x', or 'repeat-y'."},
            {"var z = document.createElement('canvas'); z.width = 0; x.createPattern(z, 'bad')",
             "InvalidStateError: Failed to execute 'createPattern' on 'CanvasRenderingContext2D': The image argument "
             "is a canvas element with a width or height of 0, or an image that is broken."},
            {"x.createPattern(document.createElement('audio'), '')",
             "TypeError: Failed to execute 'createPattern' on 'CanvasRenderingContext2D': The provided value is not "
             "of type '(CSSImageValue or HTMLCanvasElement or HTMLImageElement or HTMLVideoElement or ImageBitmap or "
             "OffscreenCanvas or SVGImageElement or VideoFrame)'."},
            {"x.setLineDash('12')", "TypeError: Failed to execute 'setLineDash' on 'CanvasRenderingContext2D': The "
                                    "provided value cannot be converted to a sequence."},
        };
        // This table uses the canvas p that the first table declared, so it has to run second.
        ThrowCases(errors, std::size(errors));
    }

    // The limits are checked from both sides: how sizes and lengths are derived when they fit, and
    // which error a size or length gives when it does not.
    TEST_F(CanvasBindingTest, ImageDataConstructionAndLimits)
    {
        // A negative size counts by its magnitude: -2 x 3 gives 2 * 3 * 4 = 24 bytes. From 8 bytes
        // at width 1 the height is 8 / 4 / 1 = 2. The width 4294967297 is 2^32 + 1 and wraps to 1.
        // A given array is used as it is and not copied, while createImageData(s) takes only the
        // size of s, so its first byte is 0 and not 9.
        const Case cases[] = {
            {"var d = x.createImageData(-2, 3); [d.width, d.height, d.data.length].join()", "2,3,24"},
            {"var e = new ImageData(new Uint8ClampedArray(8), 1); [e.width, e.height].join()", "1,2"},
            {"var a = new Uint8ClampedArray(4); new ImageData(a, 1).data === a", "true"},
            {"var f = new ImageData(2, 2); f.data === f.data", "true"},
            {"new ImageData(4294967297, 1).width", "1"},
            {"[f.colorSpace, f.pixelFormat].join()", "srgb,rgba-unorm8"},
            {"var s = new ImageData(1, 1); s.data[0] = 9; x.createImageData(s).data[0]", "0"},
            {"x.getImageData(0, 0, 1, 1, {colorSpace: 'display-p3'}).width", "1"},
        };
        RunCases(cases, std::size(cases));
        // A read of 16384 x 16385 pixels needs 1,073,807,360 bytes, just over 2^30, and fails as
        // out of memory, while 65536 x 65536 is refused as a size. 2 ** 31 is one past the largest
        // 'long'. For the array forms, 8 bytes do not match 4 * 1 * 3 = 12, 6 is no multiple of 4,
        // and 8 is no multiple of 4 * 3. Moving a buffer with structuredClone detaches it, so
        // putImageData has no data left to read. Counts between the accepted ones name the valid
        // arities; counts below the smallest name the minimum.
        const Case errors[] = {
            {"x.createImageData(0, 5)", "IndexSizeError: Failed to execute 'createImageData' on "
                                        "'CanvasRenderingContext2D': The source width is 0."},
            {"x.createImageData(5, 0)", "IndexSizeError: Failed to execute 'createImageData' on "
                                        "'CanvasRenderingContext2D': The source height is 0."},
            {"x.createImageData(5)", "TypeError: Failed to execute 'createImageData' on 'CanvasRenderingContext2D': "
                                     "2 arguments required, but only 1 present."},
            {"x.getImageData(0, 0, 16384, 16385)", "RangeError: Out of memory at ImageData creation"},
            {"x.getImageData(0, 0, 65536, 65536)", "IndexSizeError: Failed to execute 'getImageData' on "
                                                   "'CanvasRenderingContext2D': The requested image size exceeds the "
                                                   "supported range."},
            {"x.getImageData(0, 0, NaN, 1)", "TypeError: Failed to execute 'getImageData' on "
                                             "'CanvasRenderingContext2D': The provided double value is non-finite."},
            {"x.getImageData(0, 0, 2 ** 31, 1)", "TypeError: Failed to execute 'getImageData' on "
                                                 "'CanvasRenderingContext2D': Value is outside the 'long' value "
                                                 "range."},
            {"x.getImageData(0, 0, 1, 1, {pixelFormat: 'rgba-float16'})",
             "NotSupportedError: Failed to execute 'getImageData' on 'CanvasRenderingContext2D': The engine has no "
             "image data of the rgba-float16 pixel format."},
            {"x.getImageData(0, 0, 1, 1, {pixelFormat: 'x'})",
             "TypeError: Failed to execute 'getImageData' on 'CanvasRenderingContext2D': The provided value 'x' is "
             "not a valid enum value of type ImageDataPixelFormat."},
            {"x.getImageData(0, 0, 1, 1, 5)", "TypeError: Failed to execute 'getImageData' on "
                                              "'CanvasRenderingContext2D': The provided value is not of type "
                                              "'ImageDataSettings'."},
            {"new ImageData(new Uint8ClampedArray(8), 1, 3)", "IndexSizeError: Failed to construct 'ImageData': The "
                                                              "input data length is not equal to (4 * width * "
                                                              "height)."},
            {"new ImageData(new Uint8ClampedArray(6), 1)", "InvalidStateError: Failed to construct 'ImageData': The "
                                                           "input data length is not a multiple of 4."},
            {"new ImageData(new Uint8ClampedArray(8), 3)", "IndexSizeError: Failed to construct 'ImageData': The "
                                                           "input data length is not a multiple of (4 * width)."},
            {"ImageData(1, 1)", "TypeError: Failed to construct 'ImageData': Please use the 'new' operator."},
            {"new ImageData(1)", "TypeError: Failed to execute 'constructor' on 'ImageData': 2 arguments required, "
                                 "but only 1 present."},
            {"new ImageData(0, 1)", "IndexSizeError: Failed to construct 'ImageData': The source width is 0."},
            {"x.putImageData(new ImageData(1, 1), 0, 0, 0)", "TypeError: Failed to execute 'putImageData' on "
                                                             "'CanvasRenderingContext2D': Valid arities are: [3, 7], "
                                                             "but 4 arguments provided."},
            {"x.putImageData({}, 0, 0)", "TypeError: Failed to execute 'putImageData' on 'CanvasRenderingContext2D': "
                                         "parameter 1 is not of type 'ImageData'."},
            {"var q = new ImageData(1, 1); structuredClone(q.data.buffer, {transfer: [q.data.buffer]});"
             "x.putImageData(q, 0, 0)",
             "InvalidStateError: Failed to execute 'putImageData' on 'CanvasRenderingContext2D': The source data has "
             "been detached."},
            {"x.drawImage(c, 0, 0, 1)", "TypeError: Failed to execute 'drawImage' on 'CanvasRenderingContext2D': "
                                        "Valid arities are: [3, 5, 9], but 4 arguments provided."},
            {"x.drawImage(c, 0)", "TypeError: Failed to execute 'drawImage' on 'CanvasRenderingContext2D': 3 "
                                  "arguments required, but only 2 present."},
        };
        ThrowCases(errors, std::size(errors));
    }

    // Follows pixels through a put, a read, and drawing from another canvas or from the canvas
    // itself. The transform, the styles and the other drawing state play no part in the put and
    // get rows.
    TEST_F(CanvasBindingTest, PixelsTravelThroughGetPutAndDrawImage)
    {
        // The first row leaves red at (3, 4) and half-transparent blue at (4, 4), which the reads
        // after it use. getImageData(5, 5, -2, -1) covers x 3 to 5 and y 4 to 5, exactly these
        // two. With dirtyX 2 and a dirty width of -1 only column 1 is written. The 2 x 2 canvas
        // drawn to (1, 1) at size 4 ends at 5, so (4, 4) is painted and (5, 5) is not. The
        // smallest 'long' as a position must not overflow when the rectangle's edges are computed.
        const Case cases[] = {
            // Straight alpha in, straight alpha out.
            {"var d = new ImageData(new Uint8ClampedArray([255, 0, 0, 255, 0, 0, 255, 128]), 2);"
             "x.putImageData(d, 3, 4); px(3, 4) + ' ' + px(4, 4)",
             "255,0,0,255 0,0,255,128"},
            // A negative size reads the rectangle before the point; outside the canvas is transparent.
            {"Array.from(x.getImageData(5, 5, -2, -1).data).join()", "255,0,0,255,0,0,255,128"},
            {"Array.from(x.getImageData(-1, 4, 2, 1).data).join()", "0,0,0,0,0,0,0,0"},
            {"Array.from(x.getImageData(-2147483648, -2147483648, 1, 1).data).join()", "0,0,0,0"},
            // The dirty rectangle: a negative width writes the columns left of dirtyX.
            {"x.reset(); var w = new ImageData(3, 1); w.data.set([1,1,1,255, 2,2,2,255, 3,3,3,255]);"
             "x.putImageData(w, 0, 0, 2, 0, -1, 1); px(0, 0) + ' ' + px(1, 0) + ' ' + px(2, 0)",
             "0,0,0,0 2,2,2,255 0,0,0,0"},
            {"x.reset(); x.putImageData(w, 0, 0, 0, 0, 1, 1, 99); px(0, 0) + ' ' + px(1, 0)", "1,1,1,255 0,0,0,0"},
            // drawImage of another canvas, scaled by two.
            {"x.reset(); var s = document.createElement('canvas'); s.width = 2; s.height = 2;"
             "var sx = s.getContext('2d'); sx.fillStyle = 'lime'; sx.fillRect(0, 0, 2, 2);"
             "x.imageSmoothingEnabled = false; x.drawImage(s, 1, 1, 4, 4); px(4, 4) + ' ' + px(5, 5)",
             "0,255,0,255 0,0,0,0"},
            {"x.reset(); x.drawImage(s, 0, 0, 1, 1, 10, 0, 2, 2); px(11, 1) + ' ' + px(12, 1)",
             "0,255,0,255 0,0,0,0"},
            {"x.reset(); x.drawImage(c, 0, 0); px(0, 0)", "0,0,0,0"},
        };
        RunCases(cases, std::size(cases));
        // A source canvas without pixels is an error and not an empty draw.
        EXPECT_EQ(Thrown("var zz = document.createElement('canvas'); zz.width = 0; x.drawImage(zz, 0, 0)"),
                  "InvalidStateError: Failed to execute 'drawImage' on 'CanvasRenderingContext2D': The image argument "
                  "is a canvas element with a width or height of 0, or an image that is broken.");
    }

    // font takes a CSS shorthand and reads back normalised; a text that does not parse as one is
    // ignored as a whole.
    TEST_F(CanvasBindingTest, FontTextAttributesAndMetrics)
    {
        // 700 reads back as "bold", the generic family is lower-cased, and quotes are dropped from
        // a one-word family but added around one with spaces.
        const Case fonts[] = {
            {"x.font", "10px sans-serif"},
            {"x.font = 'bold 20px Arial'; x.font", "bold 20px Arial"},
            {"x.font = 'italic small-caps 700 12px serif'; x.font", "italic small-caps bold 12px serif"},
            {"x.font = '12px SERIF'; x.font", "12px serif"},
            {"x.font = '12px \"Arial\"'; x.font", "12px Arial"},
            {"x.font = '12px Times New Roman'; x.font", "12px \"Times New Roman\""},
            {"x.font = '12.5px serif'; x.font", "12.5px serif"},
            // An oblique angle is taken; only the word "italic" reads back.
            {"x.font = 'oblique 10deg 12px serif'; x.font", "12px serif"},
            {"x.font = 'oblique 20grad bold 13px serif'; x.font", "bold 13px serif"},
        };
        RunCases(fonts, std::size(fonts));
        // A known font that differs from each text in the list below, so that a wrongly accepted
        // one shows when the font is read back.
        Evaluate("x.font = '14px monospace';");
        // Each text fails for its own reason, among them a priority, a CSS-wide keyword, a missing
        // family, a trailing comma and a further declaration. An oblique angle may be at most 90
        // degrees either way, so 91deg is refused, and 10px is no angle at all.
        const char* ignored[] = {"12px serif !important", "inherit", "12px", "12px default", "12px serif,",
                                 "12px serif; color: red", "oblique 91deg 12px serif", "oblique 10px 12px serif"};
        for (const char* text : ignored)
        {
            // The text is put between single quotes in the script, so entries of the list must not
            // contain a single quote or a backslash.
            Evaluate((std::string("x.font = '") + text + "';").c_str());
            EXPECT_EQ(Run("x.font"), "14px monospace") << text;
        }
        // Spacing takes a CSS length: '2PX' reads back as "2px", and both '10%' and '3' are
        // ignored and leave it. The number 0 is the one value that may go without a unit, and it
        // reads back as "0px".
        const Case attributes[] = {
            {"x.textAlign = 'CENTER'; x.textAlign", "start"},
            {"x.textAlign = 'center'; x.textAlign", "center"},
            {"[x.direction, x.textBaseline, x.fontKerning, x.fontStretch, x.lang].join()",
             "inherit,alphabetic,auto,normal,inherit"},
            {"x.letterSpacing", "0px"},
            {"x.letterSpacing = '2PX'; x.letterSpacing", "2px"},
            {"x.letterSpacing = '10%'; x.letterSpacing = '3'; x.letterSpacing", "2px"},
            {"x.wordSpacing = 0; x.wordSpacing", "0px"},
            {"x.fontKerning = 'none'; x.fontKerning", "none"},
            {"x.lang = 'anything at all'; x.lang", "anything at all"},
        };
        RunCases(attributes, std::size(attributes));
        // A tab is measured as a space. The hanging baseline is 0.8 of the font's ascent, compared
        // with a small tolerance because the product is rounded. With the baseline at 'top' the
        // distance up to the font box is 0. Letter spacing is added once per letter, so "abcd" at
        // 3px grows by 4 * 3 = 12. The last reading must equal the first, which would fail if a
        // width measured for another font or spacing were used again.
        const Case metrics[] = {
            {"x.reset(); x.measureText('').width", "0"},
            {"x.measureText('a\\tb').width === x.measureText('a b').width", "true"},
            {"var m = x.measureText('abc'); m.alphabeticBaseline", "0"},
            {"Math.abs(m.hangingBaseline - 0.8 * m.fontBoundingBoxAscent) < 1e-9", "true"},
            {"m.ideographicBaseline === -m.fontBoundingBoxDescent", "true"},
            {"x.textBaseline = 'top'; x.measureText('abc').fontBoundingBoxAscent", "0"},
            // Each font change between calls reaches the next measurement, and going back gives the first.
            {"x.font = '10px serif'; var w10 = x.measureText('abcd').width; x.font = '20px serif';"
             "var w20 = x.measureText('abcd').width; x.font = 'bold 20px serif';"
             "var wb = x.measureText('abcd').width; x.letterSpacing = '3px';"
             "var ws = x.measureText('abcd').width; x.letterSpacing = '0px'; x.font = '10px serif';"
             "[w20 > w10, wb >= w20, ws === wb + 12, x.measureText('abcd').width === w10].join()",
             "true,true,true,true"},
            {"Object.getOwnPropertyDescriptor(TextMetrics.prototype, 'width').get.call({})", "threw"},
        };
        // This loop replaces RunCases because one row expects an error: the word "threw" marks it.
        for (const Case& c : metrics)
        {
            // The marked row calls the width getter on a plain object, so it goes through Thrown
            // and is compared with the receiver error and not with the word in the table.
            if (std::string(c.expected) == "threw")
                EXPECT_EQ(Thrown(c.script), "TypeError: Illegal invocation") << c.script;
            else
                EXPECT_EQ(Run(c.script), c.expected) << c.script;
        }
        // The text and both coordinates are required; only the maximum width may be left out.
        EXPECT_EQ(Thrown("x.fillText('a', 1)"), "TypeError: Failed to execute 'fillText' on "
                                                "'CanvasRenderingContext2D': 3 arguments required, but only 2 present.");
    }

    // Text is checked by the amount of ink and not by its shape, so the test does not depend on
    // which font the machine offers.
    TEST_F(CanvasBindingTest, FillTextPaintsAndRefusesWhatCannotDraw)
    {
        // The size is set before the font, because setting width or height resets the drawing
        // state and would put the font back to its default.
        Evaluate("c.width = 60; c.height = 30; x.font = '20px sans-serif';");
        // Adds up the alpha byte, at offset 3 of each four, over the whole 60 x 30 canvas. Colour
        // does not enter the sum, so black and red text with the same coverage give the same
        // number, and a blank canvas gives 0.
        const char* inkSum = "(function () { var d = x.getImageData(0, 0, 60, 30).data, s = 0;"
                             "for (var i = 3; i < d.length; i += 4) s += d[i]; return s; })()";
        // Each of these has nothing to draw: a maximum width of 0 or less, a coordinate that is
        // not finite, an empty text, or a matrix that flattens the text to a line. The last one
        // puts the matrix back so that it does not affect what follows.
        const char* nothing[] = {"x.fillText('abc', 10, 10, 0)", "x.fillText('abc', 10, 10, -1)",
                                 "x.fillText('abc', NaN, 10)", "x.fillText('', 10, 10)",
                                 "x.setTransform(1, 0, 0, 0, 0, 0); x.fillText('abc', 10, 10); x.resetTransform()"};
        // The canvas is not cleared between the scripts, which is sound because each one has to
        // leave it blank; ink from one would also fail those after it.
        for (const char* script : nothing)
        {
            Evaluate(script);
            EXPECT_EQ(Run(inkSum), "0") << script;
        }
        // An explicit undefined means that no maximum width was given. If it were converted to NaN
        // instead, nothing would be drawn.
        Evaluate("x.fillText('abc', 5, 20, undefined);");
        // Kept as the reference for strokeText below, which draws the same text at the same place.
        const std::string drawn = Run(inkSum);
        EXPECT_NE(drawn, "0");
        // The page's measurer here has no glyph outlines: strokeText paints the glyphs with the
        // stroke style instead of outlining them.
        Evaluate("c.width = 60; x.font = '20px sans-serif'; x.strokeStyle = 'red'; x.strokeText('abc', 5, 20);");
        // Assigning the width cleared the black text first, so the sum comes from the red glyphs
        // alone, and equal sums mean the same coverage.
        EXPECT_EQ(Run(inkSum), drawn);
    }

    // An OffscreenCanvas shares most of the drawing behaviour but has its own context type,
    // without drawFocusIfNeeded, and its own exports: a bitmap that takes the picture away and a
    // blob delivered through a promise.
    TEST_F(CanvasBindingTest, OffscreenCanvasDrawsExportsAndHandsOverBitmaps)
    {
        // transferToImageBitmap moves the picture out: b is 4 x 3 and lime, and the canvas keeps
        // its size but is blank afterwards. The context and its styles survive, as the later
        // fillRect still paints lime. close() may be called twice and leaves the bitmap at 0 x 0.
        // Setting the width to the 4 it already has clears the canvas.
        const Case cases[] = {
            {"var o = new OffscreenCanvas(4, 3); [o.width, o.height].join()", "4,3"},
            {"var ox = o.getContext('2d'); (o.getContext('2d') === ox) + ' ' + String(o.getContext('webgl')) + ' ' + "
             "String(o.getContext('bitmaprenderer'))",
             "true null null"},
            {"Object.prototype.toString.call(ox) + ' ' + (ox.canvas === o) + ' ' + ('drawFocusIfNeeded' in ox)",
             "[object OffscreenCanvasRenderingContext2D] true false"},
            {"ox.fillStyle = 'lime'; ox.fillRect(0, 0, 4, 3); var b = o.transferToImageBitmap();"
             "[b.width, b.height, Array.from(ox.getImageData(0, 0, 1, 1).data).join()].join(' ')",
             "4 3 0,0,0,0"},
            {"x.drawImage(b, 0, 0); px(3, 2) + ' ' + px(4, 2)", "0,255,0,255 0,0,0,0"},
            {"b.close(); b.close(); [b.width, b.height].join()", "0,0"},
            {"ox.fillRect(0, 0, 1, 1); x.reset(); x.drawImage(o, 0, 0); px(0, 0)", "0,255,0,255"},
            {"o.width = 4; Array.from(ox.getImageData(0, 0, 1, 1).data).join()", "0,0,0,0"},
        };
        RunCases(cases, std::size(cases));
        // b was closed in the table above, so its size is 0 and it is refused like a canvas
        // without pixels.
        EXPECT_EQ(Thrown("x.drawImage(b, 0, 0)"),
                  "InvalidStateError: Failed to execute 'drawImage' on 'CanvasRenderingContext2D': The image argument "
                  "is a canvas element with a width or height of 0, or an image that is broken.");
        // The size is converted strictly: -1 and 2 ** 53, one past the largest exact integer, are
        // out of range, and NaN is no integer at all. Unlike the element's getContext, which gives
        // null for '2D', this one takes an enum and throws on an unknown id. A canvas that has had
        // no context has no picture to transfer.
        const Case errors[] = {
            {"new OffscreenCanvas(10)", "TypeError: Failed to construct 'OffscreenCanvas': 2 arguments required, but "
                                        "only 1 present."},
            {"new OffscreenCanvas(-1, 1)", "TypeError: Failed to construct 'OffscreenCanvas': Value is outside the "
                                           "'unsigned long long' value range."},
            {"new OffscreenCanvas(2 ** 53, 1)", "TypeError: Failed to construct 'OffscreenCanvas': Value is outside "
                                                "the 'unsigned long long' value range."},
            {"new OffscreenCanvas(NaN, 1)", "TypeError: Failed to construct 'OffscreenCanvas': Value is not of type "
                                            "'unsigned long long'."},
            {"OffscreenCanvas(1, 1)", "TypeError: Failed to construct 'OffscreenCanvas': Please use the 'new' "
                                      "operator, this DOM object constructor cannot be called as a function."},
            {"o.getContext('2D')", "TypeError: Failed to execute 'getContext' on 'OffscreenCanvas': The provided "
                                   "value '2D' is not a valid enum value of type OffscreenRenderingContextType."},
            {"new OffscreenCanvas(1, 1).transferToImageBitmap()",
             "InvalidStateError: Failed to execute 'transferToImageBitmap' on 'OffscreenCanvas': Cannot transfer an "
             "ImageBitmap from an OffscreenCanvas with no context"},
        };
        ThrowCases(errors, std::size(errors));
        // As with the element's exports, a request for another type is answered in PNG.
        EXPECT_EQ(Settled("o.convertToBlob({type: 'image/jpeg', quality: 0.5}).then(b => { done = b.type; })"),
                  "image/png");
        // Options that are no object reject the promise instead of throwing from the call, so the
        // error is seen in catch.
        EXPECT_EQ(Settled("o.convertToBlob(5).catch(e => { done = e.name; })"), "TypeError");
        // At 40000 pixels wide the canvas keeps the width it was given, but there is no bitmap
        // behind it: drawing does nothing and the export reports a size of 0.
        EXPECT_EQ(Settled("var big = new OffscreenCanvas(40000, 10); big.getContext('2d').fillRect(0, 0, 5, 5);"
                          "big.convertToBlob().catch(e => { done = big.width + ' ' + e.name + ': ' + e.message; })"),
                  "40000 IndexSizeError: Failed to execute 'convertToBlob' on 'OffscreenCanvas': The size of the "
                  "OffscreenCanvas is 0.");
    }

    // The element with the id in the page's document, found by walking the tree.
    browser::dom::Element* FindById(browser::dom::Node* node, const char* id)
    {
        // The check has to come before the cast, since the walk also meets the document and text
        // nodes, which are not elements and have no attributes.
        if (browser::dom::IsElement(node))
        {
            auto* element = static_cast<browser::dom::Element*>(node);
            if (element->GetAttribute("id") == core::StringView(id))
                return element;
        }
        // Children are searched depth first in tree order, so with duplicate ids the first one in
        // the document is found, as getElementById does.
        for (browser::dom::Node* child = node->FirstChild(); child != nullptr; child = child->nextSibling)
            if (browser::dom::Element* found = FindById(child, id))
                return found;
        // Null means that neither this node nor anything below it has the id; the caller asserts
        // on it before use.
        return nullptr;
    }

    // After the transfer the element is a placeholder that shows frames drawn on the offscreen
    // canvas. The script side draws, a run of the engine's tasks publishes the frame, and the C++
    // side then reads the element's surface to see what arrived.
    TEST_F(CanvasBindingTest, TransferredCanvasShowsTheOffscreenFrames)
    {
        // The canvas d is used because c already has a context and can no longer be transferred.
        // The new canvas takes over the default size of 300 by 150.
        EXPECT_EQ(Run("var ph = document.getElementById('d'); var off = ph.transferControlToOffscreen();"
                      "[off.width, off.height, off instanceof OffscreenCanvas].join()"),
                  "300,150,true");
        // A placeholder refuses each getContext call with an error, even for 'webgl', which gives
        // null on an ordinary canvas. The last row shows the other obstacle, a canvas that already
        // has a context, which has its own message.
        const Case errors[] = {
            {"ph.transferControlToOffscreen()", "InvalidStateError: Failed to execute 'transferControlToOffscreen' on "
                                                "'HTMLCanvasElement': Cannot transfer control from a canvas for more "
                                                "than one time."},
            {"ph.getContext('2d')", "InvalidStateError: Failed to execute 'getContext' on 'HTMLCanvasElement': Cannot "
                                    "get context from a canvas that has transferred its control to offscreen."},
            {"ph.getContext('webgl')", "InvalidStateError: Failed to execute 'getContext' on 'HTMLCanvasElement': "
                                       "Cannot get context from a canvas that has transferred its control to "
                                       "offscreen."},
            {"c.transferControlToOffscreen()", "InvalidStateError: Failed to execute 'transferControlToOffscreen' on "
                                               "'HTMLCanvasElement': Cannot transfer control from a canvas that has a "
                                               "rendering context."},
        };
        ThrowCases(errors, std::size(errors));
        // The fill covers the whole frame, so any pixel can be checked. Changing the placeholder's
        // width attribute is meant to have no effect on its surface, which is verified below.
        Evaluate("var oc = off.getContext('2d'); oc.fillStyle = 'lime'; oc.fillRect(0, 0, 300, 150);"
                 "ph.width = 10;");
        // The frame is handed over by a task and not by the drawing call, so the tasks must run
        // before the surface is read.
        engine.RunDueTasks();
        browser::dom::Element* element = FindById(page->document.Get(), "d");
        // ASSERT is used for the pointers and for the frame's width, because the statements after
        // each of them would otherwise read through null or outside the image.
        ASSERT_NE(element, nullptr);
        browser::canvas::CanvasSurface* surface = browser::canvas::GetCanvasSurface(*element);
        ASSERT_NE(surface, nullptr);
        // The placeholder keeps its size whatever its attributes say, and its frame came over.
        EXPECT_EQ(surface->width, 300u);
        ASSERT_TRUE(static_cast<bool>(surface->sharedFrame));
        // The same shared frame is looked at again after the second run, so the reference has to
        // stay valid across it; the surface keeps the frame referenced.
        browser::canvas::SharedFrame& frame = *surface->sharedFrame.Get();
        // A generation above 0 shows that a frame was published.
        EXPECT_GT(frame.Generation(), 0u);
        ASSERT_EQ(frame.image.Width(), 300u);
        // Pixels take 4 bytes, so this is pixel (150, 75), the middle of the 300 x 150 frame.
        const uint8_t* pixel = frame.image.Row(75) + 150 * 4;
        // The length is given explicitly because the bytes start with a zero, which would end an
        // ordinary C string at once. Lime has equal red and blue, so the comparison holds
        // whichever of the two is stored first.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixel), 4), std::string("\x00\xff\x00\xff", 4));
        // An unchanged canvas publishes nothing new.
        const uint64_t seen = frame.Generation();
        // Nothing was drawn since the last run, so the generation must stay the same; a canvas
        // that published each time would keep causing needless repaints.
        engine.RunDueTasks();
        EXPECT_EQ(frame.Generation(), seen);
    }

    // Covers the crop rectangle, the resize options and the sources of createImageBitmap. All of
    // its errors arrive through the promise, bad arguments included.
    TEST_F(CanvasBindingTest, CreateImageBitmapCropsScalesAndRejects)
    {
        // Red covers x 0 to 10 and blue 10 to 20, so a crop across x = 10 shows whether its
        // position is right.
        Evaluate("x.fillStyle = 'red'; x.fillRect(0, 0, 10, 10); x.fillStyle = 'blue'; x.fillRect(10, 0, 10, 10);");
        // The crop covers x 8 to 12, two red columns and then two blue ones. The callback resets
        // and redraws c itself, so from here on c holds just this 4 x 2 picture at its top left
        // corner, which the blob check below relies on.
        EXPECT_EQ(Settled("createImageBitmap(c, 8, 0, 4, 2).then(b => { x.reset(); x.drawImage(b, 0, 0);"
                          "done = [b.width, b.height, px(1, 0), px(2, 1), px(4, 0)].join(' '); })"),
                  "4 2 255,0,0,255 0,0,255,255 0,0,0,0");
        // A negative width reaches to the left: from x = 20 it covers 16 to 20, and the bitmap's
        // width is 4, not -4.
        EXPECT_EQ(Settled("createImageBitmap(c, 20, 0, -4, 1).then(b => { done = b.width; })"), "4");
        // With one side given, the other keeps the proportions: 2 * 6 / 3 = 4.
        EXPECT_EQ(Settled("createImageBitmap(new ImageData(3, 2), {resizeWidth: 6}).then(b => {"
                          "done = b.width + 'x' + b.height; })"),
                  "6x4");
        // Flipping and the choice of scaling do not change the size, so the height stays that of
        // the canvas.
        EXPECT_EQ(Settled("createImageBitmap(c, {imageOrientation: 'flipY', resizeQuality: 'pixelated'}).then(b => {"
                          "done = b.height; })"),
                  "10");
        // A round trip through PNG: the blob is decoded again and cropped to 4 x 2. The colours
        // expected are those of the picture that the first check left on c, red in columns 0 and 1
        // and blue in 2 and 3.
        EXPECT_EQ(Settled("c.toBlob(b => createImageBitmap(b, 0, 0, 4, 2).then(bm => { x.reset(); x.drawImage(bm, 0, 0);"
                          "done = bm.width + 'x' + bm.height + ' ' + px(1, 0) + ' ' + px(3, 1); }))"),
                  "4x2 255,0,0,255 0,0,255,255");
        // Each script sets done in its catch handler, so a promise that was fulfilled, or an error
        // thrown straight from the call, would not give the expected text. The kinds of error
        // differ: a crop of width 0 is a RangeError, a resize to 0 an InvalidStateError, and a
        // value outside 'unsigned long' names the option it came from.
        const Case rejections[] = {
            {"createImageBitmap(new Blob(['not a picture'])).catch(e => { done = e.name + ': ' + e.message; })",
             "InvalidStateError: The source image could not be decoded."},
            {"createImageBitmap().catch(e => { done = e.message; })",
             "Failed to execute 'createImageBitmap' on 'Window': 1 argument required, but only 0 present."},
            {"createImageBitmap(c, 0, 0).catch(e => { done = e.message; })",
             "Failed to execute 'createImageBitmap' on 'Window': Valid arities are: [1, 2, 5, 6], but 3 arguments "
             "provided."},
            {"createImageBitmap(c, 0, 0, 0, 1).catch(e => { done = e.name + ': ' + e.message; })",
             "RangeError: Failed to execute 'createImageBitmap' on 'Window': The crop rect width is 0."},
            {"createImageBitmap(c, {resizeHeight: 0}).catch(e => { done = e.name; })", "InvalidStateError"},
            {"createImageBitmap(c, {premultiplyAlpha: 'x'}).catch(e => { done = e.message; })",
             "Failed to execute 'createImageBitmap' on 'Window': The provided value 'x' is not a valid enum value of "
             "type PremultiplyAlpha."},
            {"createImageBitmap(c, {resizeWidth: -1}).catch(e => { done = e.message; })",
             "Failed to execute 'createImageBitmap' on 'Window': Failed to read the 'resizeWidth' property from "
             "'ImageBitmapOptions': Value is outside the 'unsigned long' value range."},
            {"createImageBitmap(c, {resizeWidth: 40000, resizeHeight: 40000}).catch(e => { done = e.message; })",
             "Failed to execute 'createImageBitmap' on 'Window': The ImageBitmap could not be allocated."},
            {"var zc = document.createElement('canvas'); zc.width = 0;"
             "createImageBitmap(zc).catch(e => { done = e.name + ': ' + e.message; })",
             "InvalidStateError: Failed to execute 'createImageBitmap' on 'Window': The source image could not be "
             "used."},
            {"createImageBitmap(5).catch(e => { done = e.name; })", "TypeError"},
        };
        // These go through Settled and not through Thrown because the error arrives after the
        // script has ended. The loop variable c is the C++ case and has nothing to do with the
        // page's canvas of that name.
        for (const Case& c : rejections)
            EXPECT_EQ(Settled(c.script), c.expected) << c.script;
    }

    // Canvases as large as the common browsers make draw and encode: an 8192 x 8192 canvas is a
    // drawImage, createImageBitmap and getImageData source, a 16384 x 8192 one encodes through
    // toDataURL and toBlob, an OffscreenCanvas of that size through convertToBlob, and an 8192 x
    // 8192 one gives its picture to transferToImageBitmap (each of them, past 40,000,000 pixels,
    // was a 0 x 0 canvas: InvalidStateError, "data:," or an empty picture). Each is let go (width
    // 0) before the next, so that at most one is held.
    TEST_F(CanvasBindingTest, LargeCanvasesDrawAndEncode)
    {
        // The right half, from x = 4096, is lime, and so is a 10 x 10 square at (0, 8000). Drawn
        // at y = -8000, row 5 of the small canvas shows source row 8005, so x = 5 hits the square
        // and x = 15 misses it. Scaled down to 20 x 10, each pixel stands for 409.6 source
        // columns: 5 falls near 2250 in the clear half and 15 near 6350 in the lime one.
        const Case sources[] = {
            {"var big = document.createElement('canvas'); big.width = big.height = 8192;"
             "var bx = big.getContext('2d'); bx.fillStyle = 'lime'; bx.fillRect(4096, 0, 4096, 8192);"
             "bx.fillRect(0, 8000, 10, 10); [big.width, big.height].join()",
             "8192,8192"},
            {"x.reset(); x.drawImage(big, 0, -8000); px(5, 5) + ' ' + px(15, 5)", "0,255,0,255 0,0,0,0"},
            {"x.reset(); x.imageSmoothingEnabled = false; x.drawImage(big, 0, 0, 20, 10); px(5, 5) + ' ' + px(15, 5)",
             "0,0,0,0 0,255,0,255"},
            {"Array.from(bx.getImageData(8190, 100, 1, 1).data).join()", "0,255,0,255"},
        };
        RunCases(sources, std::size(sources));
        // The same offset is used for the bitmap, so its expected pixels match the direct draw.
        // The bitmap is closed as soon as it has been drawn to release its memory.
        EXPECT_EQ(Settled("createImageBitmap(big).then(b => { x.reset(); x.drawImage(b, 0, -8000);"
                          "done = [b.width, b.height, px(5, 5), px(15, 5)].join(' '); b.close(); })"),
                  "8192 8192 0,255,0,255 0,0,0,0");
        // The PNG's header names the picture's size: width and height, 4 bytes each, from byte 16.
        const Case encoded[] = {
            {"big.width = 0; var wide = document.createElement('canvas'); wide.width = 16384; wide.height = 8192;"
             "var wx = wide.getContext('2d'); wx.fillRect(16000, 8000, 10, 10); var url = wide.toDataURL();"
             "var head = atob(url.slice(22, 54)); url.slice(0, 22) + ' ' + "
             "[16, 17, 18, 19, 20, 21, 22, 23].map(i => head.charCodeAt(i)).join()",
             "data:image/png;base64, 0,0,64,0,0,0,32,0"},
        };
        // The 32 characters from 22 to 54 decode to 24 bytes, which is just enough to reach the
        // end of the size fields. The bytes 0,0,64,0 are 64 * 256 = 16384 and 0,0,32,0 are 32 *
        // 256 = 8192, most significant byte first.
        RunCases(encoded, std::size(encoded));
        // This uses the canvas that the table above left in wide, and sets its width to 0 only
        // inside the callback, when the encoding is done.
        EXPECT_EQ(Settled("wide.toBlob(b => { done = b.type + ' ' + (b.size > 1000); wide.width = 0; })"),
                  "image/png true");
        // The picture is almost empty, so the size check asks only for more than 1000 bytes,
        // enough to tell it from a blob that holds no more than a header.
        EXPECT_EQ(Settled("var oc = new OffscreenCanvas(16384, 8192); oc.getContext('2d').fillRect(0, 0, 1, 1);"
                          "oc.convertToBlob().then(b => { done = b.type + ' ' + (b.size > 1000); oc.width = 0; })"),
                  "image/png true");
        // The canvas is emptied before the bitmap is drawn, so the pixels must belong to the
        // bitmap by then. The bitmap in turn is closed before the check, which reads the small
        // canvas it was drawn to.
        const Case transferred[] = {
            {"var ob = new OffscreenCanvas(8192, 8192); var obx = ob.getContext('2d'); obx.fillStyle = 'lime';"
             "obx.fillRect(0, 8000, 10, 10); var tb = ob.transferToImageBitmap(); ob.width = 0;"
             "x.reset(); x.drawImage(tb, 0, -8000); tb.close(); px(5, 5) + ' ' + px(15, 5)",
             "0,255,0,255 0,0,0,0"},
        };
        RunCases(transferred, std::size(transferred));
    }

    // Extreme sizes, scales, blurs and dashes are accepted as values, and the drawing gives up or
    // is cut to the canvas. Several rows end in 'ok': there the point is that the script comes
    // back at all.
    TEST_F(CanvasBindingTest, HostileSizesDrawNothingAndDoNotCrash)
    {
        // Both oversized canvases export "data:,", the same as a canvas of size 0, and drawing on
        // them is ignored. The huge shadow must not spoil the rectangle itself, and the rectangle
        // of 2e30 units must still cover pixel (2, 2) after clipping. A dash of 1e-300 would take
        // an unbounded number of steps along the outline if each dash were walked.
        const Case cases[] = {
            {"var h = document.createElement('canvas'); h.width = 40000; h.height = 10;"
             "var hx = h.getContext('2d'); hx.fillRect(0, 0, 10, 10); h.toDataURL()",
             "data:,"},
            {"h.width = 2147483647; h.height = 2147483647; hx.fillRect(0, 0, 1, 1); h.toDataURL()", "data:,"},
            {"x.reset(); x.font = '100000px serif'; x.scale(1e6, 1e6); x.fillText('W', 0, 0); 'ok'", "ok"},
            {"x.reset(); x.shadowColor = 'black'; x.shadowBlur = 1e300; x.shadowOffsetX = 1e300;"
             "x.fillRect(0, 0, 5, 5); px(2, 2)",
             "0,0,0,255"},
            {"x.reset(); x.fillRect(-1e30, -1e30, 2e30, 2e30); px(2, 2)", "0,0,0,255"},
            {"x.reset(); x.setLineDash([1e-300]); x.strokeRect(0, 0, 5, 5); 'ok'", "ok"},
        };
        RunCases(cases, std::size(cases));
    }

    // fillText and strokeText of a frame's realm, kept after the frame went: what has nothing to
    // draw returns before the window is asked for its text measurer, so it still returns undefined.
    using CanvasFrameTextTest = scripting_tests::FramePageFixture;

    // The functions come from the frame's realm, but the context x belongs to the top page, so the
    // call still has a live canvas after the frame is destroyed. Each call has one reason to draw
    // nothing.
    TEST_F(CanvasFrameTextTest, NothingToDrawReturnsAfterTheFrameWent)
    {
        // A fatal assertion inside a helper returns only from that helper, so the macro is needed
        // to stop the test when the frame did not load.
        ASSERT_NO_FATAL_FAILURE(LoadFrame("<canvas width=20 height=10></canvas><iframe></iframe>", "<p>frame</p>"));
        ExposeFrameWindowAs("w");
        // The two functions are stored in the top page's variables before the frame is destroyed,
        // because they are to be called without going through w again. ASSERT is used since the
        // calls below mean nothing without them.
        ASSERT_EQ(Run("var fill = w.CanvasRenderingContext2D.prototype.fillText;"
                      "var stroke = w.CanvasRenderingContext2D.prototype.strokeText;"
                      "var x = document.querySelector('canvas').getContext('2d'); typeof fill"),
                  "function");
        // From here on the frame's window is gone, and fill and stroke are kept alive only by the
        // variables that hold them.
        top.DestroyChildFrames();
        // The reasons are an empty text, a coordinate that is not finite, a maximum width of 0 and
        // a matrix that cannot be inverted. The last script keeps the result in r while it
        // restores the matrix, and ends with r so that the value compared is that of the text
        // call.
        const char* calls[] = {"fill.call(x, '', 0, 0)", "fill.call(x, 'a', NaN, 0)", "fill.call(x, 'a', 0, 0, 0)",
                               "stroke.call(x, 'a', 0, Infinity)",
                               "x.setTransform(0, 0, 0, 0, 0, 0); var r = fill.call(x, 'a', 0, 0); x.resetTransform(); r"};
        // An exception from a call would not read as "undefined", so the comparison covers both
        // the return value and the absence of an error.
        for (const char* call : calls)
            EXPECT_EQ(Run(call), "undefined") << call;
    }
}
}
