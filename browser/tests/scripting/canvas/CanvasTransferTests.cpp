// ImageData, ImageBitmap and OffscreenCanvas values crossing realms and threads: structuredClone
// and its transfer list in one runtime, the message form parallel workers get (bytes beside the
// pictures and surfaces), the storage form, and the refusals of each. Pictures are checked by
// drawing what arrived and reading the pixels back.

#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/Page.h"
#include "browser/canvas/CanvasSurface.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace canvas_transfer_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Holds the page and the script helpers that the tests share. Each test sets up window globals
    // with Evaluate, then compares the text that Run gives for a result or Thrown for an error.
    // The globals last for the whole test, so later rows use variables that earlier rows declared,
    // and the order of rows matters.
    class CanvasTransferTest : public BindingFixture
    {
    protected:
        // Kept apart from Prepare so that a derived fixture can put steps between the base set-up
        // and the loading of the page, as CanvasStorageTest does.
        void SetUp() override
        {
            BindingFixture::SetUp();
            Prepare();
        }

        // Needs the base set-up first, since it loads markup and runs script in the window. The
        // globals it leaves are used by the tests' own scripts. shown draws a bitmap at (0, 0) and
        // reads (0, 0) and (3, 1), so the picture made here gives "255,0,0,255 0,0,255,255": one
        // pixel from each half, at opposite corners.
        void Prepare()
        {
            // Canvas c is both the source picture and the surface that shown draws on. Canvas p is
            // left alone here, because the placeholder test needs it without a context.
            Load("<canvas id=c width=4 height=2></canvas><canvas id=p width=6 height=3></canvas>");
            // A 4 x 2 picture: red left half, blue right half; px reads one pixel of x.
            Evaluate("var c = document.getElementById('c'); var x = c.getContext('2d');"
                     "x.fillStyle = 'red'; x.fillRect(0, 0, 2, 2); x.fillStyle = 'blue'; x.fillRect(2, 0, 2, 2);"
                     "function px(px, py) { return Array.from(x.getImageData(px, py, 1, 1).data).join(','); }"
                     "function shown(b) { x.reset(); x.drawImage(b, 0, 0); return px(0, 0) + ' ' + px(3, 1); }");
        }

        // One row of a table: a script, and the text its result or its thrown error must equal.
        // The script is also printed when the row fails.
        struct Case
        {
            const char* script;
            const char* expected;
        };

        // The window's realm, entered with a RealmScope when a test calls the serializers from C++
        // instead of through script.
        javascript::Realm* Realm() { return window->realm.As<javascript::Realm>(); }

        // Writes the value in the message form with the transfer list and reads it back into
        // the window as "arrived"; false when either side refused.
        bool Message(const char* value, const char* transfer, browser::scripting::SerializedMessage& message)
        {
            // The value is evaluated before the transfer list, so the list can name variables that
            // the value's script declares: "var off = ...; ({canvas: off})" goes with "[b, off]".
            const javascript::Value written = Evaluate(value);
            const javascript::Value list = Evaluate(transfer);
            core::Array<javascript::Value> entries;
            // The serializer takes the list as a C++ array, so the script array is unpacked by
            // index through two window globals. For "[b, off]" the length is 2, and indices 0 and
            // 1 give b and off. The order must be kept, because refusals name the index of the
            // entry at fault.
            window->GlobalObject()->SetByName("transferList", list);
            const uint32_t count = static_cast<uint32_t>(Evaluate("transferList.length").AsNumber());
            for (uint32_t i = 0; i < count; ++i)
            {
                window->GlobalObject()->SetByName("transferIndex", javascript::Value::Number(i));
                entries.PushBack(Evaluate("transferList[transferIndex]"));
            }
            // The write and the read below both run with the window's realm entered. The scripts
            // later test what arrived with instanceof against that window's constructors.
            javascript::RealmScope scope(Runtime(), Realm());
            try
            {
                browser::scripting::SerializeWorkerMessage(&engine, Runtime(), written, entries, message);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // Keeps the thrown value so that the caller can read its name and message from
                // script. A failed read also returns false but leaves refusal as it was.
                window->GlobalObject()->SetByName("refusal", thrown.GetValue());
                return false;
            }
            javascript::Value read;
            if (!browser::scripting::ReadSerializedMessage(&engine, Runtime(), message, read))
                return false;
            // Each successful call replaces arrived, and a failed one leaves the old value in
            // place. A test that needs an earlier arrival has to save it under another name first.
            window->GlobalObject()->SetByName("arrived", read);
            return true;
        }
    };

    // A clone must hold bytes and pixels of its own. The first byte of d becomes 99 after the
    // clone, so dc still reads 1 2 3 4 5 6 7 8. Eight bytes are two pixels, and at width 1 that
    // makes two rows, hence the size 1 x 2.
    TEST_F(CanvasTransferTest, StructuredCloneCopiesImageDataAndBitmaps)
    {
        Evaluate("var d = new ImageData(new Uint8ClampedArray([1, 2, 3, 4, 5, 6, 7, 8]), 1);"
                 "var dc = structuredClone(d); d.data[0] = 99; var b;"
                 "createImageBitmap(c, {premultiplyAlpha: 'premultiply'}).then(v => { b = v; });");
        // createImageBitmap answers through a promise, so b stays undefined until the engine has
        // run its due tasks. The rows below need it set.
        engine.RunDueTasks();
        // pair is declared in the third row and read in the two after it. shown resets the context
        // of c, the canvas that b was made from, so the last two rows also show that the bitmaps
        // don't depend on what that canvas holds now.
        const Case cases[] = {
            // The copy has its own bytes, made when it was cloned.
            {"[dc instanceof ImageData, dc !== d, dc.width, dc.height, Array.from(dc.data).join(' ')].join()",
             "true,true,1,2,1 2 3 4 5 6 7 8"},
            {"dc.data.buffer !== d.data.buffer && dc.colorSpace === 'srgb'", "true"},
            // A bitmap copy leaves the source open, draws the same picture, and repeats as one object.
            {"var pair = structuredClone([b, b]); pair[0] === pair[1] && pair[0] !== b && pair[0] instanceof ImageBitmap",
             "true"},
            {"[b.width, pair[0].width, pair[0].height].join()", "4,4,2"},
            {"shown(pair[0])", "255,0,0,255 0,0,255,255"},
            {"shown(b)", "255,0,0,255 0,0,255,255"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
    }

    // A transfer empties the source and gives the receiver one new bitmap for both mentions of it:
    // b ends at 0 x 0, while moved.one and moved.two are the same object, 4 wide.
    TEST_F(CanvasTransferTest, TransferMovesABitmapAndLeavesTheSourceClosed)
    {
        Evaluate("var b; createImageBitmap(c).then(v => { b = v; });");
        engine.RunDueTasks();
        const Case cases[] = {
            {"var moved = structuredClone({one: b, two: b}, {transfer: [b]});"
             "[b.width, b.height, moved.one === moved.two, moved.one.width].join()",
             "0,0,true,4"},
            {"shown(moved.one)", "255,0,0,255 0,0,255,255"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        // These rows need b closed by the transfer above and moved.one still open. The third and
        // fourth rows list moved.one for transfer and are refused, and the check after the loop
        // expects it at full width.
        const Case errors[] = {
            {"structuredClone(b)", "DataCloneError: An ImageBitmap is detached and could not be cloned."},
            {"structuredClone(1, {transfer: [b]})", "DataCloneError: ImageBitmap at index 0 is already detached."},
            {"structuredClone(1, {transfer: [moved.one, moved.one]})",
             "DataCloneError: ImageBitmap at index 1 is a duplicate of an earlier ImageBitmap."},
            // A refused clone moved nothing, even a bitmap listed before the refusal.
            {"var k = new ArrayBuffer(1); structuredClone([moved.one, function () {}], {transfer: [moved.one, k]})",
             "DataCloneError: A function could not be cloned."},
            {"history.replaceState(moved.one, '')", "DataCloneError: An ImageBitmap could not be cloned for storage."},
        };
        for (const Case& c : errors)
            EXPECT_EQ(Thrown(c.script), c.expected) << c.script;
        // The refused script assigned k before it threw, so k can be read here. Width 4 and length
        // 1 show that neither the bitmap nor the buffer was emptied, although both were in the
        // transfer list.
        EXPECT_EQ(Run("[moved.one.width, k.byteLength].join()"), "4,1");
        // ImageData is storable: history state keeps a copy.
        EXPECT_EQ(Run("history.replaceState({d: new ImageData(2, 1)}, ''); history.state.d.width"), "2");
    }

    // Follows one canvas from refused clones, through one real transfer, to the errors its emptied
    // sender object gives. The three tables must run in this order, since the last needs off
    // detached and the first two need it whole.
    TEST_F(CanvasTransferTest, AnOffscreenCanvasMovesOnlyByTransfer)
    {
        Evaluate("var off = new OffscreenCanvas(5, 3);");
        // The context is taken on a separate canvas, busy, because a context on off would also
        // refuse the transfer that the next table makes.
        const Case errors[] = {
            {"structuredClone(off)",
             "DataCloneError: An OffscreenCanvas could not be cloned because it was not transferred."},
            {"structuredClone(1, {transfer: [off, off]})",
             "DataCloneError: OffscreenCanvas at index 1 is a duplicate of an earlier OffscreenCanvas."},
            {"var busy = new OffscreenCanvas(1, 1); busy.getContext('2d'); structuredClone(busy, {transfer: [busy]})",
             "InvalidStateError: An OffscreenCanvas could not be transferred because it had a rendering context."},
        };
        for (const Case& c : errors)
            EXPECT_EQ(Thrown(c.script), c.expected) << c.script;
        // The first row keeps the received canvas as there, and the second draws on it: 0,0 is the
        // sender's size afterwards and 5,3 the receiver's. The lime fill of 5 x 3 covers the whole
        // 4 x 2 canvas it is drawn to, so pixel (3, 1) reads 0,255,0,255.
        const Case cases[] = {
            {"var there = structuredClone({canvas: off}, {transfer: [off]}).canvas;"
             "[off.width, off.height, there.width, there.height, there instanceof OffscreenCanvas, there !== off].join()",
             "0,0,5,3,true,true"},
            // What the receiver draws is its own; the sender's object is detached for good.
            {"var tx = there.getContext('2d'); tx.fillStyle = 'lime'; tx.fillRect(0, 0, 5, 3);"
             "x.reset(); x.drawImage(there, 0, 0); px(3, 1)",
             "0,255,0,255"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        // off was emptied by the transfer above. A detached canvas must answer with an error of
        // its own for taking a context, for setting its width and for a second transfer, instead
        // of acting like a canvas of size 0.
        const Case detached[] = {
            {"off.getContext('2d')", "InvalidStateError: Failed to execute 'getContext' on 'OffscreenCanvas': "
                                     "OffscreenCanvas object is detached"},
            {"off.width = 2", "InvalidStateError: Failed to set the 'width' property on 'OffscreenCanvas': Cannot "
                              "resize a detached OffscreenCanvas."},
            {"structuredClone(1, {transfer: [off]})", "DataCloneError: OffscreenCanvas at index 0 is already detached."},
            // Still an OffscreenCanvas, though one with nothing to draw.
            {"x.drawImage(off, 0, 0)", "InvalidStateError: Failed to execute 'drawImage' on 'CanvasRenderingContext2D': "
                                       "The image argument is a canvas element with a width or height of 0, or an image "
                                       "that is broken."},
        };
        for (const Case& c : detached)
            EXPECT_EQ(Thrown(c.script), c.expected) << c.script;
        // This refusal comes as a rejected promise and not as an exception, so Thrown can't be
        // used. The catch handler stores the text, and it runs with the engine's due tasks.
        Evaluate("var refused; createImageBitmap(off).catch(e => { refused = e.name + ': ' + e.message; });");
        engine.RunDueTasks();
        EXPECT_EQ(Run("refused"),
                  "InvalidStateError: Failed to execute 'createImageBitmap' on 'Window': The source image could not be used.");
    }

    // Four properties make three entries in message.blobs, because blob and again name the same
    // object; the two mentions must also arrive as one object. The file holds the 4 bytes of blob
    // and one more, hence size 5, and its type TEXT/X reads back in lower case.
    TEST_F(CanvasTransferTest, WorkerMessagesCarryBlobsAndFilesSharingTheirBytes)
    {
        browser::scripting::SerializedMessage message;
        // The parentheses make the last statement an object expression. Without them the braces
        // would open a block, and the script's value would not be the object to send.
        ASSERT_TRUE(Message("var blob = new Blob(['ab', 'cd'], {type: 'text/plain'});"
                            "var file = new File([blob, 'e'], 'f.txt', {type: 'TEXT/X', lastModified: 42});"
                            "({blob: blob, again: blob, file: file, empty: new Blob([])})",
                            "[]", message));
        EXPECT_EQ(message.blobs.Count(), 3u);
        const Case cases[] = {
            {"[arrived.blob instanceof Blob, arrived.blob !== blob, arrived.again === arrived.blob].join()",
             "true,true,true"},
            {"[arrived.blob.size, arrived.blob.type, arrived.empty.size].join()", "4,text/plain,0"},
            {"[arrived.file instanceof File, arrived.file.name, arrived.file.type, arrived.file.lastModified,"
             " arrived.file.size].join()",
             "true,f.txt,text/x,42,5"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        // Each handler writes to a fixed index, so the joined text is the same whichever promise
        // settles first.
        Evaluate("var texts = []; arrived.blob.text().then(t => { texts[0] = t; });"
                 "arrived.file.text().then(t => { texts[1] = t; });");
        engine.RunDueTasks();
        EXPECT_EQ(Run("texts.join(' ')"), "abcd abcde");
    }

    // The element with the id in the page's document, found by walking the tree.
    browser::dom::Element* FindCanvasById(browser::dom::Node* node, const char* id)
    {
        // Searches depth first in document order: the node itself, then the subtree of each child,
        // ending at the first match. Nodes that aren't elements, such as the document, are not
        // compared, but their children are still walked. node must not be null; a null result
        // means that no element below it has the id.
        if (browser::dom::IsElement(node))
        {
            auto* element = static_cast<browser::dom::Element*>(node);
            if (element->GetAttribute("id") == core::StringView(id))
                return element;
        }
        for (browser::dom::Node* child = node->FirstChild(); child != nullptr; child = child->nextSibling)
            if (browser::dom::Element* found = FindCanvasById(child, id))
                return found;
        return nullptr;
    }

    // Control of p goes to first, and first is then moved into second. What second draws must
    // still reach the surface of p, so the link to the placeholder has to travel with the
    // transfer.
    TEST_F(CanvasTransferTest, APlaceholdersCanvasKeepsShowingFramesAfterATransfer)
    {
        Evaluate("var ph = document.getElementById('p'); var first = ph.transferControlToOffscreen();"
                 "var second = structuredClone(first, {transfer: [first]});"
                 "var sx = second.getContext('2d'); sx.fillStyle = 'lime'; sx.fillRect(0, 0, 6, 3);");
        engine.RunDueTasks();
        browser::dom::Element* element = FindCanvasById(page->document.Get(), "p");
        // The pointer checks here are fatal ones, because the lines after them dereference what
        // was found.
        ASSERT_NE(element, nullptr);
        browser::canvas::CanvasSurface* surface = browser::canvas::GetCanvasSurface(*element);
        ASSERT_NE(surface, nullptr);
        ASSERT_TRUE(static_cast<bool>(surface->sharedFrame));
        browser::canvas::SharedFrame& frame = *surface->sharedFrame.Get();
        ASSERT_EQ(frame.image.Width(), 6u);
        // The last pixel of the 6 x 3 picture: row 2, column 5, at 4 bytes a pixel, so 20 bytes
        // into the row. A fill that stopped short of the far corner would show here.
        const uint8_t* pixel = frame.image.Row(2) + 5 * 4;
        // The expected string is built with its length, 4. The literal starts with a zero byte, so
        // without the length it would end there and be empty.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixel), 4), std::string("\x00\xff\x00\xff", 4));
        EXPECT_EQ(Run("[first.width, second.width, second.height].join()"), "0,6,3");
    }

    // Takes one WebGL context through a clear, a frame handed to a 2D canvas, and three texture
    // uploads, and joins what it read with " | " into done. The two triangles cover the whole
    // canvas, so pixel (1, 1) always shows the uploaded one-pixel texture.
    TEST_F(CanvasTransferTest, WebGLDrawsOnAnOffscreenCanvasAndTakesBitmapsAsTheyWereMade)
    {
        // facts has an empty fourth entry because getContext('2d') gives null on a canvas that
        // already has a WebGL context, and join writes null as nothing. The NEAREST filters are
        // needed: the default minifying filter wants mipmaps, and a texture without them samples
        // as black.
        const char* script = R"js(
var o = new OffscreenCanvas(4, 4), gl = o.getContext('webgl');
var facts = [gl instanceof WebGLRenderingContext, gl.canvas === o, o.getContext('webgl') === gl,
             o.getContext('2d'), gl.drawingBufferWidth].join();
gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
function glpx() { var out = new Uint8Array(4); gl.readPixels(1, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out); return out.join(','); }
var cleared = glpx();
// The frame goes into a bitmap that draws on a 2D canvas.
var frame = o.transferToImageBitmap();
x.reset(); x.drawImage(frame, 0, 0);
var drawn = frame.width + ' ' + px(1, 1);
var shaders = [[gl.VERTEX_SHADER, 'attribute vec2 p; varying vec2 uv; void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }'],
               [gl.FRAGMENT_SHADER, 'precision mediump float; varying vec2 uv; uniform sampler2D t; void main() { gl_FragColor = texture2D(t, uv); }']];
var program = gl.createProgram();
shaders.forEach(function (pair) { var s = gl.createShader(pair[0]); gl.shaderSource(s, pair[1]); gl.compileShader(s); gl.attachShader(program, s); });
gl.linkProgram(program); gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1]), gl.STATIC_DRAW);
var at = gl.getAttribLocation(program, 'p'); gl.enableVertexAttribArray(at); gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
function upload(source) { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source); gl.drawArrays(gl.TRIANGLES, 0, 6); return glpx() + ' ' + gl.getError(); }
var half = new ImageData(new Uint8ClampedArray([255, 0, 0, 128]), 1);
createImageBitmap(half).then(function (plain) {
  createImageBitmap(half, {premultiplyAlpha: 'premultiply'}).then(function (premultiplied) {
    var results = [upload(plain), upload(premultiplied)];
    plain.close();
    results.push(upload(plain));
    done = [facts, cleared, drawn].concat(results).join(' | ');
  });
});
)js";
        // The plain bitmap uploads as it was given, 255,0,0,128. The premultiplied one holds red
        // as 255 * 128 / 255 = 128 and must not be turned back on upload, so it reads 128,0,0,128.
        // Uploading the closed bitmap gives error 1281, INVALID_VALUE, and leaves the texture
        // alone, so the third reading repeats the second.
        EXPECT_EQ(Settled(script), "true,true,true,,4 | 255,0,0,255 | 4 255,0,0,255 | 255,0,0,128 0 | 128,0,0,128 0 | "
                                   "128,0,0,128 1281");
    }

    // The three parts share the window's globals. The first sends one mixed message and keeps its
    // arrival, the second reads a message twice, and the third uses objects the first left closed,
    // open or holding a context.
    TEST_F(CanvasTransferTest, WorkerMessagesCarryPicturesAndSurfacesBesideTheBytes)
    {
        // b will be transferred and kept will be copied. The picture is opaque, so the
        // premultiplied kept shows the same colours as b.
        Evaluate("var b, kept; createImageBitmap(c).then(v => { b = v; });"
                 "createImageBitmap(c, {premultiplyAlpha: 'premultiply'}).then(v => { kept = v; });");
        engine.RunDueTasks();
        {
            // A transferred bitmap named twice arrives once; a copied one leaves its source open.
            browser::scripting::SerializedMessage message;
            ASSERT_TRUE(Message("var off = new OffscreenCanvas(3, 2);"
                                "({moved: [b, b], copied: kept, data: new ImageData(new Uint8ClampedArray([9, 8, 7, 6]), 1),"
                                "  canvas: off})",
                                "[b, off]", message));
            // The bitmap named twice counts once and the copied one once, which makes 2. The
            // ImageData adds nothing to this count.
            EXPECT_EQ(message.images.Count(), 2u);
            EXPECT_EQ(message.canvases.Count(), 1u);
            // The first row saves the arrival as first, since later calls of Message replace
            // arrived. The last row takes a 2D context on the received canvas, and the final
            // refusal below depends on that context.
            const Case cases[] = {
                {"var first = arrived; [b.width, kept.width, off.width].join()", "0,4,0"},
                {"arrived.moved[0] === arrived.moved[1] && arrived.moved[0] instanceof ImageBitmap", "true"},
                {"shown(arrived.moved[0])", "255,0,0,255 0,0,255,255"},
                {"shown(arrived.copied)", "255,0,0,255 0,0,255,255"},
                {"Array.from(arrived.data.data).join(' ') + ' ' + (arrived.data instanceof ImageData)", "9 8 7 6 true"},
                {"[arrived.canvas.width, arrived.canvas.height, typeof arrived.canvas.getContext('2d')].join()",
                 "3,2,object"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Run(c.script), c.expected) << c.script;
        }
        {
            // A second reading of the same message finds its pictures and surfaces taken.
            browser::scripting::SerializedMessage message;
            // Message has already read the message once when it returns true, so the call below is
            // the second reading. The first one took the bitmap out.
            ASSERT_TRUE(Message("arrived.moved[0]", "[arrived.moved[0]]", message));
            javascript::Value again;
            javascript::RealmScope scope(Runtime(), Realm());
            EXPECT_FALSE(browser::scripting::ReadSerializedMessage(&engine, Runtime(), message, again));
        }
        // Holds the value and the transfer list apart, as Message evaluates them separately.
        struct Refusal
        {
            const char* value;
            const char* transfer;
            const char* thrown;
        };
        // The value is 1 where the transfer list alone should cause the refusal. The rows rely on
        // earlier steps: off was transferred, first.copied is still open, first.canvas has a
        // context, and kept is closed by the first row itself.
        const Refusal refusals[] = {
            {"kept.close(); kept", "[]", "DataCloneError: An ImageBitmap is detached and could not be cloned."},
            {"1", "[first.copied, first.copied]",
             "DataCloneError: ImageBitmap at index 1 is a duplicate of an earlier ImageBitmap."},
            {"new OffscreenCanvas(1, 1)", "[]",
             "DataCloneError: An OffscreenCanvas could not be cloned because it was not transferred."},
            {"1", "[off]", "DataCloneError: OffscreenCanvas at index 0 is already detached."},
            {"1", "[first.canvas]",
             "InvalidStateError: An OffscreenCanvas could not be transferred because it had a rendering context."},
        };
        for (const Refusal& c : refusals)
        {
            browser::scripting::SerializedMessage message;
            EXPECT_FALSE(Message(c.value, c.transfer, message)) << c.value;
            // refusal keeps its old value if a row fails without throwing. The expected texts all
            // differ, so a value left by the row before would not match.
            EXPECT_EQ(Run("refusal.name + ': ' + refusal.message"), c.thrown) << c.value;
        }
    }

    // The storage form has no transfer list. ImageData goes into the bytes, and the two mentions
    // of d come back as one object; a bitmap makes the writer throw.
    TEST_F(CanvasTransferTest, StorageKeepsImageDataAndRefusesBitmaps)
    {
        Evaluate("var b; createImageBitmap(c).then(v => { b = v; });");
        engine.RunDueTasks();
        javascript::RealmScope scope(Runtime(), Realm());
        // Declared outside the inner block because the writer fills it and the reader needs it
        // afterwards. The block ends the writer before the bytes are read.
        core::Array<uint8_t> bytes;
        {
            browser::scripting::StorageSerializer writer(&engine, Runtime(), bytes);
            writer.WriteValue(Evaluate("var d = new ImageData(2, 1); d.data.set([1, 2, 3, 4, 5, 6, 7, 8]); [d, d]"));
        }
        // Tag 35, width 2, height 1, then 8 pixel bytes.
        javascript::Value read;
        ASSERT_TRUE(browser::scripting::ReadStoredValue(&engine, Runtime(), bytes.Data(), bytes.Count(), read));
        window->GlobalObject()->SetByName("stored", read);
        EXPECT_EQ(Run("[stored[0] === stored[1], stored[0] instanceof ImageData, Array.from(stored[0].data).join(' ')].join()"),
                  "true,true,1 2 3 4 5 6 7 8");
        // Hostile streams: a pixel count that does not match the size, an empty size, and picture
        // and canvas tags outside a message.
        const std::vector<std::vector<uint8_t>> hostile = {
            {35, 2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4},
            {35, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            {35, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0},
            {45, 0, 0, 0, 0},
            {44, 0, 0, 0, 0},
        };
        // Each stream must make the reader return false and not hand over a value. The reader gets
        // the stream's exact length along with its bytes.
        for (const std::vector<uint8_t>& stream : hostile)
        {
            javascript::Value value;
            EXPECT_FALSE(browser::scripting::ReadStoredValue(&engine, Runtime(), stream.data(), stream.size(), value));
        }
        // A second writer with an output of its own, so that nothing from the refused value is
        // added to the bytes of the picture stored above.
        core::Array<uint8_t> refused;
        browser::scripting::StorageSerializer writer(&engine, Runtime(), refused);
        try
        {
            writer.WriteValue(Evaluate("b"));
            // Reached when WriteValue returns normally. Without this line such a run would pass,
            // because the expectation sits in the catch block.
            ADD_FAILURE() << "a bitmap was stored";
        }
        catch (const javascript::ThrownValue& thrown)
        {
            window->GlobalObject()->SetByName("refusal", thrown.GetValue());
            EXPECT_EQ(Run("refusal.message"), "An ImageBitmap could not be cloned for storage.");
        }
    }

    // Adds the database shed and the page URL that the IndexedDB test works with. Databases belong
    // to an origin, and the https URL gives the page one.
    class CanvasStorageTest : public CanvasTransferTest
    {
    protected:
        void SetUp() override
        {
            // Calls the base fixture directly. CanvasTransferTest::SetUp would run Prepare, and so
            // load the page, before the shed and the URL are set.
            BindingFixture::SetUp();
            page->databaseShed = &shed;
            page->SetURL("https://a.test/page.html");
            Prepare();
        }

        void TearDown() override
        {
            // The page and engine go before the shed they use.
            page.Reset();
            engine.Reset();
        }

        // As a member of the derived class it is destroyed before the page and engine that the
        // base fixture holds, so TearDown has to reset both by hand first.
        browser::storage::DatabaseShed shed;
    };

    // put must copy the value when it is called: the first byte becomes 99 right after it, and get
    // still reads 1. Eight bytes at width 2 are one row, hence 2 x 1. The refused bitmap throws
    // from put itself, and the same transaction must then go on to store and read the ImageData.
    TEST_F(CanvasStorageTest, IndexedDBKeepsImageDataAndRefusesBitmaps)
    {
        Evaluate("var done = undefined; createImageBitmap(c).then(function (b) {"
                 "  var r = indexedDB.open('pictures', 1);"
                 "  r.onupgradeneeded = function () { r.result.createObjectStore('s'); };"
                 "  r.onsuccess = function () {"
                 "    var s = r.result.transaction('s', 'readwrite').objectStore('s'), refused;"
                 "    try { s.put(b, 'bitmap'); refused = 'stored'; } catch (e) { refused = e.name + ': ' + e.message; }"
                 "    var d = new ImageData(new Uint8ClampedArray([1, 2, 3, 4, 5, 6, 7, 8]), 2);"
                 "    s.put({d: d}, 'data');"
                 "    d.data[0] = 99;"
                 "    s.get('data').onsuccess = function (e) { var v = e.target.result.d;"
                 "      done = [v instanceof ImageData, v.width, v.height, Array.from(v.data).join(' '), refused].join(' | '); };"
                 "  };"
                 "});");
        std::string result;
        // The answer comes through a chain of events, from the promise through opening the
        // database to the read, so the engine is turned until done is set. If that never happens
        // the loop stops after 2000 turns and the comparison below fails.
        for (int turn = 0; turn < 2000 && result.empty(); ++turn)
        {
            engine.RunDueTasks();
            const std::string now = Run("typeof done === 'undefined' ? '' : String(done)");
            result = now;
        }
        EXPECT_EQ(result, "true | 2 | 1 | 1 2 3 4 5 6 7 8 | DataCloneError: An ImageBitmap could not be cloned for storage.");
    }
}
}
