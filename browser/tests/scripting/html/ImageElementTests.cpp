// The img element as scripts see it, on pages served by two loopback servers: load and error
// events and their order, naturalWidth, complete and currentSrc through a request's life, decode()
// resolving and rejecting, a source changed mid-load, srcset densities and sizes, the picture
// parent's sources, the Image constructor and the width and height members; and img elements as
// sources of drawImage, createPattern, createImageBitmap and WebGL uploads, pixel-checked, with a
// cross-origin picture tainting the canvas and refused by WebGL.

#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include "core/Base64.h"
#include "core/MemoryStream.h"
#include "javascript/runtime/AbstractOperations.h"
#include "vyr/graphics/Image.h"
#include "vyr/graphics/png/PNG.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace image_element_tests
{
namespace
{
    // A PNG of the size whose left half is opaque red and right half opaque blue.
    std::string SplitPicture(uint32_t width, uint32_t height)
    {
        vyr::graphics::Image image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t* p = image.Pixels() + y * image.Pitch() + x * 4;
                const bool left = x < width / 2;
                p[0] = left ? 255 : 0;
                p[1] = 0;
                p[2] = left ? 0 : 255;
                p[3] = 255;
            }
        vyr::graphics::png::PNG png;
        png.SetImage(image);
        core::MemoryStream stream;
        png.Save(stream);
        return std::string(reinterpret_cast<const char*>(stream.Data()), stream.Length());
    }

    class ImageElementTest : public scripting_tests::LoopbackPageFixture<ImageElementTest>
    {
    public:
        std::string Answer(const browser::test::ServedRequest& request, bool crossOrigin)
        {
            std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "image/png"}};
            std::string path = request.target;
            if (path.rfind("/cors/", 0) == 0)
            {
                headers.push_back({"Access-Control-Allow-Origin", "*"});
                path = path.substr(5);
            }
            static_cast<void>(crossOrigin);
            if (path == "/split.png")
                return browser::test::HttpResponse(200, "OK", headers, SplitPicture(4, 2));
            if (path == "/wide.png")
                return browser::test::HttpResponse(200, "OK", headers, SplitPicture(200, 100));
            if (path == "/shape.svg" || path == "/flat.svg")
            {
                headers[0].second = "image/svg+xml";
                const char* size = path == "/shape.svg" ? "width='8' height='4'" : "width='0' height='4'";
                return browser::test::HttpResponse(
                    200, "OK", headers,
                    std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + size +
                        " viewBox='0 0 8 4'><rect width='8' height='4' fill='#f00'/></svg>");
            }
            if (path == "/garbage.png")
                return browser::test::HttpResponse(200, "OK", headers, "these bytes are no picture");
            return browser::test::HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
        }

        // Runs the script, then event-loop turns until it sets "done"; its text, or "never settled".
        std::string Settled(const char* source)
        {
            Run("var done = undefined; var log = [];");
            Run(source);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline)
            {
                Turn();
                if (!Run("done === undefined").AsBoolean())
                    return Text("String(done)");
            }
            return "never settled: " + Text("log.join(' ')");
        }

        // One event-loop turn; a short sleep lets timers and the servers move.
        void Turn()
        {
            engine.RunDueTasks();
            loader.Pump();
            engine.UpdatePages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        // Loads the markup as a new document and turns the loop until its script sets "done".
        std::string LoadedLog(const std::string& markup)
        {
            page->ResetForNewDocument();
            page->LoadHTML(core::StringView(markup.data(), markup.data() + markup.size()));
            window = engine.FindWindowOfPage(page.Get());
            if (window == nullptr)
                return "no window";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline)
            {
                Turn();
                if (Run("typeof done !== 'undefined'").AsBoolean())
                    return Text("done");
            }
            return "never settled";
        }

        std::string Text(const char* source)
        {
            const core::String text = javascript::ToString(engine.GetRuntime(), Run(source))->ToUtf8();
            return std::string(text.Data(), text.Length());
        }

        uint64_t Fetches(const std::string& target) const
        {
            uint64_t count = 0;
            for (const ServedRequest& request : server->Requests())
                count += request.target == target ? 1 : 0;
            return count;
        }
    };

    // "load" once the picture is in, with its natural size; "error" for a body that does not decode
    // and for a missing file, with complete true and a natural size of 0 either way.
    TEST_F(ImageElementTest, LoadAndErrorFollowTheFetch)
    {
        struct Case
        {
            const char* file;
            const char* expected;
        };
        const Case cases[] = {
            {"split.png", "before:false load 4x2 complete:true split.png"},
            {"wide.png", "before:false load 200x100 complete:true wide.png"},
            {"garbage.png", "before:false error 0x0 complete:true garbage.png"},
            {"missing.png", "before:false error 0x0 complete:true missing.png"},
        };
        for (const Case& c : cases)
        {
            const std::string script =
                std::string("var img = new Image(); img.src = here + '") + c.file +
                "'; log.push('before:' + img.complete);"
                " var end = function (e) { log.push(e.type + ' ' + img.naturalWidth + 'x' + img.naturalHeight +"
                " ' complete:' + img.complete + ' ' + img.currentSrc.slice(here.length)); done = log.join(' '); };"
                " img.onload = end; img.onerror = end;";
            EXPECT_EQ(Settled(script.c_str()), c.expected) << c.file;
        }
    }

    // An empty src breaks the request at once (complete already true) and one "error" follows in a
    // task; an element with neither src nor srcset fires nothing.
    TEST_F(ImageElementTest, EmptyAndMissingSourcesSettleWithoutAFetch)
    {
        EXPECT_EQ(Settled("var img = new Image(); img.onerror = function (e) { log.push(e.type); done = log.join(); };"
                          " img.src = ''; log.push('sync:' + img.complete);"),
                  "sync:true,error");
        EXPECT_EQ(Settled("var img = new Image(); img.onload = img.onerror = function (e) { log.push(e.type); };"
                          " img.alt = 'x'; img.removeAttribute('src'); setTimeout(function () {"
                          " done = 'events:' + log.length + ' complete:' + img.complete; }, 20);"),
                  "events:0 complete:true");
    }

    // Two values in one script run select only the last; a change mid-load drops the first
    // request, whose decode() rejects; the new one's decode() resolves after its load.
    TEST_F(ImageElementTest, ASourceChangedMidLoadLoadsOnlyTheLastOne)
    {
        EXPECT_EQ(Settled("var img = new Image(); img.onload = img.onerror = function (e) {"
                          " log.push(e.type + ':' + img.currentSrc.slice(here.length)); };"
                          " img.src = here + 'split.png'; img.src = here + 'wide.png';"
                          " setTimeout(function () { done = log.join(' '); }, 50);"),
                  "load:wide.png");
        EXPECT_EQ(Fetches("/split.png"), 0u);
        EXPECT_EQ(Settled("var img = new Image(); img.src = here + 'split.png';"
                          " var first = img.decode().then(function () { return 'resolved'; },"
                          " function (e) { return e.name + ': ' + e.message; });"
                          " setTimeout(function () { img.src = here + 'cors/wide.png';"
                          "  var second = img.decode().then(function () { return 'resolved ' + img.naturalWidth; });"
                          "  Promise.all([first, second]).then(function (r) { done = r.join(' | '); }); }, 0);"),
                  "EncodingError: The source image cannot be decoded. | resolved 200");
    }

    // While a picture is shown a new source loads as the pending request: naturalWidth and
    // currentSrc stay those of the old picture until the new one has loaded or failed.
    TEST_F(ImageElementTest, TheShownPictureStaysUntilTheNewOneSettles)
    {
        EXPECT_EQ(Settled("var img = new Image(); img.onload = function () {"
                          " img.onload = img.onerror = function (e) {"
                          "  log.push(e.type + ' ' + img.naturalWidth + ' ' + img.currentSrc.slice(here.length));"
                          "  done = log.join(' | '); };"
                          " img.src = here + 'garbage.png';"
                          " setTimeout(function () { log.push('meanwhile ' + img.naturalWidth + ' ' + img.complete +"
                          "  ' ' + img.currentSrc.slice(here.length)); }, 0); };"
                          " img.src = here + 'wide.png';"),
                  "meanwhile 200 false wide.png | error 0 garbage.png");
    }

    // A picture already in the window's list of available images is there at once: complete right
    // after the src is set, "load" from a task, and no second fetch.
    TEST_F(ImageElementTest, AnAvailablePictureLoadsWithoutAFetch)
    {
        EXPECT_EQ(Settled("var a = new Image(); a.onload = function () { done = 'first'; }; a.src = here + 'split.png';"),
                  "first");
        EXPECT_EQ(Settled("var b = new Image(); b.onload = function () { log.push('load ' + b.naturalWidth);"
                          " done = log.join(' '); }; b.src = here + 'split.png';"
                          " log.push('sync ' + b.complete + ' ' + b.naturalWidth);"),
                  "sync true 4 load 4");
        EXPECT_EQ(Fetches("/split.png"), 1u);
    }

    // decode() rejects in its microtask for an element whose document has no window and for a broken
    // image, and resolves in a task for a loaded one.
    TEST_F(ImageElementTest, DecodeSettlesByTheCurrentRequest)
    {
        Run("var outcome = ''; var doc = document.implementation.createHTMLDocument('');"
            " var lone = doc.createElement('img'); doc.body.appendChild(lone); lone.src = 'x.png';"
            " lone.decode().catch(function (e) { outcome = e.name; });");
        // No task has run: the rejection came from the microtask checkpoint.
        EXPECT_EQ(Text("outcome"), "EncodingError");
        EXPECT_EQ(Settled("var img = new Image(); img.onerror = function () {"
                          " img.decode().then(function () { done = 'resolved'; }, function (e) { done = e.name; }); };"
                          " img.src = here + 'garbage.png';"),
                  "EncodingError");
        EXPECT_EQ(Settled("var img = new Image(); img.onload = function () {"
                          " img.decode().then(function () { done = 'resolved'; }); }; img.src = here + 'split.png';"),
                  "resolved");
    }

    // srcset densities divide the natural size; width descriptors take their density from sizes.
    TEST_F(ImageElementTest, SourceSetsChooseAPictureAndItsDensity)
    {
        EXPECT_EQ(Settled("var img = new Image(); img.onload = function () {"
                          " done = img.naturalWidth + 'x' + img.naturalHeight + ' ' + img.currentSrc.slice(here.length); };"
                          " img.srcset = here + 'wide.png 2x';"),
                  "100x50 wide.png");
        EXPECT_EQ(Settled("var img = new Image(); img.sizes = '100px'; img.onload = function () {"
                          " done = img.naturalWidth + ' ' + img.currentSrc.slice(here.length); };"
                          " img.srcset = here + 'split.png 4w, ' + here + 'wide.png 200w';"),
                  "100 wide.png");
    }

    // crossorigin updates only when the CORS mode text changes; a source put into a picture updates
    // only the images after it.
    TEST_F(ImageElementTest, UpdatesFollowTheChangesThatMatter)
    {
        // Each change waits for the load before it, so a slow load cannot be
        // cut short by the next change; a change that must not update gets a
        // pause in which a wrong update would show.
        EXPECT_EQ(Settled("var img = new Image(); var loads = 0;"
                          " img.onload = img.onerror = function () {"
                          "  if (++loads == 1) { img.crossOrigin = ''; return; }"
                          "  log.push(loads);"
                          "  if (loads == 2) { img.crossOrigin = 'anonymous'; setTimeout(function () {"
                          "   log.push(loads); img.setAttribute('crossorigin', 'USE-CREDENTIALS'); }, 100); }"
                          "  else done = log.join(); };"
                          " img.src = here + 'cors/split.png';"),
                  "2,2,3");
        EXPECT_EQ(Settled("var picture = document.createElement('picture'); document.body.appendChild(picture);"
                          " var a = new Image(), b = new Image(); var loaded = 0; a.src = b.src = here + 'split.png';"
                          " function finish() { done = log.join(' ') + ' ' + a.naturalWidth + ' ' + b.naturalWidth; }"
                          " function loadedOne(name) { log.push(name); if (++loaded == 3) { setTimeout(finish, 100); return; }"
                          "  if (loaded != 2) return; log.push('|'); var s = document.createElement('source');"
                          "  s.srcset = here + 'wide.png'; picture.insertBefore(s, b); }"
                          " a.onload = function () { loadedOne('a'); }; b.onload = function () { loadedOne('b'); };"
                          " picture.appendChild(a); picture.appendChild(b);"),
                  "a b | b 4 200");
    }

    // Image(): new is required; its arguments become width and height attributes as unsigned
    // 32-bit texts; the width and height setters write attributes; the getters read them (no box).
    TEST_F(ImageElementTest, TheImageConstructorAndTheSizeMembers)
    {
        struct Case
        {
            const char* source;
            const char* expected;
        };
        const Case cases[] = {
            {"var i = new Image(100); [i.getAttribute('width'), i.getAttribute('height')].join()", "100,"},
            {"new Image(-1).getAttribute('width')", "4294967295"},
            {"var i = new Image(undefined, 7); [i.hasAttribute('width'), i.height].join()", "false,7"},
            {"try { Image(); 'no' } catch (e) { e.constructor.name + ': ' + e.message }",
             "TypeError: Failed to construct 'Image': Please use the 'new' operator, this DOM object constructor "
             "cannot be called as a function."},
            {"[Image.prototype === HTMLImageElement.prototype, Image.length, Object.keys(window).indexOf('Image'),"
             " new Image() instanceof HTMLImageElement, new Image().complete].join()",
             "true,0,-1,true,true"},
            {"var i = new Image(); i.width = 3000000000; var a = i.getAttribute('width'); i.width = 2.9;"
             " [a, i.getAttribute('width')].join()",
             "0,2"},
            {"var i = new Image(); i.setAttribute('width', '+12px'); i.setAttribute('height', '   7'); i.width + ',' + i.height",
             "12,7"},
            {"var i = new Image(); i.setAttribute('width', '-5'); i.setAttribute('height', 'x5'); i.width + ',' + i.height",
             "0,0"},
            {"try { Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'naturalWidth').get.call({}) }"
             " catch (e) { e.message }",
             "Illegal invocation"},
            {"try { HTMLImageElement.prototype.decode.call(document.body) } catch (e) { e.message }",
             "Illegal invocation"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Text(c.source), c.expected) << c.source;
    }

    // An img in the document holds the window's load event: its "load" comes first.
    TEST_F(ImageElementTest, AnImageInTheDocumentLoadsBeforeTheWindow)
    {
        const std::string picture = SplitPicture(4, 2);
        const core::String encoded = core::Base64::Encode(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
        EXPECT_EQ(LoadedLog("<script>var log = [];</script><img id=pic src='data:image/png;base64," +
                            std::string(encoded.Data(), encoded.Length()) +
                            "' onload=\"log.push('img ' + this.naturalWidth)\">"
                            "<script>onload = function () { log.push('window'); done = log.join(', '); };</script>"),
                  "img 4, window");
    }

    // So does an img that script made and never inserted, whose fetch starts only as the document
    // ends: the window's load waits for its picture.
    TEST_F(ImageElementTest, AnImageOutsideTheDocumentHoldsTheWindowsLoadToo)
    {
        EXPECT_EQ(LoadedLog("<script>var log = []; var img = document.createElement('img');"
                            " img.onload = function () { log.push('img ' + img.naturalWidth); };"
                            " img.src = '" + server->Url("/split.png") + "';</script>"
                            "<script>onload = function () { log.push('window ' + img.complete);"
                            " done = log.join(', '); };</script>"),
                  "img 4, window true");
    }

    // ---- img elements as canvas and WebGL sources

    // The picture is drawn once loaded; before that drawImage draws nothing, and a broken image is
    // refused by drawImage, createPattern and createImageBitmap.
    TEST_F(ImageElementTest, CanvasesDrawLoadedImagesAndRefuseBrokenOnes)
    {
        EXPECT_EQ(Settled("var c = document.createElement('canvas'); c.width = 4; c.height = 2;"
                          " var g = c.getContext('2d'); var img = new Image(); img.src = here + 'split.png';"
                          " g.drawImage(img, 0, 0); log.push('early ' + g.getImageData(0, 0, 1, 1).data.join());"
                          " img.onload = function () { g.drawImage(img, 0, 0);"
                          "  var d = g.getImageData(0, 0, 4, 2).data;"
                          "  log.push([d[0], d[1], d[2], d[3]].join() + ' ' + [d[28], d[29], d[30], d[31]].join());"
                          "  g.clearRect(0, 0, 4, 2); g.fillStyle = g.createPattern(img, 'repeat'); g.fillRect(0, 0, 4, 2);"
                          "  log.push(Array.prototype.slice.call(g.getImageData(3, 1, 1, 1).data).join());"
                          "  createImageBitmap(img).then(function (b) { log.push(b.width + 'x' + b.height);"
                          "   done = log.join(' | '); }); };"),
                  "early 0,0,0,0 | 255,0,0,255 0,0,255,255 | 0,0,255,255 | 4x2");
        EXPECT_EQ(Settled("var c = document.createElement('canvas'); var g = c.getContext('2d');"
                          " var img = new Image(); img.onerror = function () {"
                          "  [function () { g.drawImage(img, 0, 0); }, function () { g.createPattern(img, 'repeat'); }]"
                          "  .forEach(function (f) { try { f(); log.push('drawn'); } catch (e) { log.push(e.name); } });"
                          "  createImageBitmap(img).then(function () { log.push('made'); }, function (e) { log.push(e.name); })"
                          "  .then(function () { done = log.join(); }); };"
                          " img.src = here + 'garbage.png';"),
                  "InvalidStateError,InvalidStateError,InvalidStateError");
    }

    // An SVG picture loads with its intrinsic size, even a zero one (which draws nothing), and is drawn
    // at the element's size, the rendering capped in pixels for a huge one.
    TEST_F(ImageElementTest, SVGPicturesAreDrawnAtTheElementsSize)
    {
        EXPECT_EQ(Settled("var c = document.createElement('canvas'); c.width = 20; c.height = 10; var g = c.getContext('2d');"
                          " var at = function (x, y) { return g.getImageData(x, y, 1, 1).data.join(); };"
                          " var img = new Image(); img.onload = function () {"
                          "  log.push(img.naturalWidth + 'x' + img.naturalHeight);"
                          "  g.drawImage(img, 0, 0); log.push(at(7, 3) + ' ' + at(12, 6));"
                          "  img.width = 16; img.height = 8; g.clearRect(0, 0, 20, 10); g.drawImage(img, 0, 0);"
                          "  log.push(at(12, 6) + ' ' + at(17, 6));"
                          "  img.width = 60000; img.height = 60000; g.clearRect(0, 0, 20, 10); g.drawImage(img, 0, 0, 4, 4);"
                          "  log.push(at(2, 2));"
                          "  var flat = new Image(); flat.onload = function () { g.clearRect(0, 0, 20, 10);"
                          "   g.drawImage(flat, 0, 0); log.push('flat ' + flat.naturalWidth + 'x' + flat.naturalHeight + ' ' + at(0, 0));"
                          "   done = log.join(' | '); }; flat.onerror = function () { done = 'flat error'; };"
                          "  flat.src = here + 'flat.svg'; };"
                          " img.onerror = function () { done = 'error'; }; img.src = here + 'shape.svg';"),
                  "8x4 | 255,0,0,255 0,0,0,0 | 255,0,0,255 0,0,0,0 | 255,0,0,255 | flat 0x4 0,0,0,0");
    }

    // A picture from another origin taints the canvas unless it came through CORS.
    TEST_F(ImageElementTest, ACrossOriginPictureTaintsTheCanvas)
    {
        struct Case
        {
            const char* set;
            const char* expected;
        };
        const Case cases[] = {
            {"img.src = other + 'split.png';", "SecurityError"},
            {"img.crossOrigin = 'anonymous'; img.src = other + 'cors/split.png';", "255,0,0,255"},
            {"img.src = here + 'split.png';", "255,0,0,255"},
        };
        for (const Case& c : cases)
        {
            const std::string script =
                std::string("var c = document.createElement('canvas'); var g = c.getContext('2d'); var img = new Image();"
                            " img.onload = function () { g.drawImage(img, 0, 0);"
                            " try { done = g.getImageData(0, 0, 1, 1).data.join(); } catch (e) { done = e.name; } };"
                            " img.onerror = function () { done = 'error'; }; ") +
                c.set;
            EXPECT_EQ(Settled(script.c_str()), c.expected) << c.set;
        }
    }

    // texImage2D and texSubImage2D take the picture, read back through a framebuffer; a cross-origin
    // picture throws SecurityError, and one still loading uploads nothing without an error.
    TEST_F(ImageElementTest, WebGLUploadsLoadedImagesAndRefusesCrossOriginOnes)
    {
        const char* setUp = "var c = document.createElement('canvas'); var gl = c.getContext('webgl');"
                            " var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
                            " var read = function (x) { var f = gl.createFramebuffer();"
                            "  gl.bindFramebuffer(gl.FRAMEBUFFER, f);"
                            "  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);"
                            "  var out = new Uint8Array(4); gl.readPixels(x, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);"
                            "  gl.bindFramebuffer(gl.FRAMEBUFFER, null); return Array.prototype.join.call(out); };";
        std::string script = std::string(setUp) +
                             " var img = new Image(); img.onload = function () {"
                             "  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);"
                             "  log.push(read(0) + ' ' + read(3) + ' ' + gl.getError());"
                             "  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 8, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
                             "  gl.texSubImage2D(gl.TEXTURE_2D, 0, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, img);"
                             "  log.push(read(0) + ' ' + read(4) + ' ' + read(7) + ' ' + gl.getError());"
                             "  done = log.join(' | '); };"
                             " img.src = here + 'split.png';";
        EXPECT_EQ(Settled(script.c_str()), "255,0,0,255 0,0,255,255 0 | 0,0,0,0 255,0,0,255 0,0,255,255 0");
        script = std::string(setUp) +
                 " var img = new Image(); img.onload = function () {"
                 "  try { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img); done = 'uploaded'; }"
                 "  catch (e) { done = e.name + ' ' + gl.getError(); } };"
                 " var early = new Image(); early.src = here + 'wide.png';"
                 " gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, early); log.push(gl.getError());"
                 " img.src = other + 'split.png';";
        EXPECT_EQ(Settled(script.c_str()), "SecurityError 0");
        EXPECT_EQ(Text("log.join()"), "0");
    }
}
}
