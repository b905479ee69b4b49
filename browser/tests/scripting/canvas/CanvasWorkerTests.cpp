// Canvases and bitmaps that go to a dedicated worker and back, with the worker in the page's
// engine and on a thread of its own: a bitmap transferred both ways and drawn on each side, an
// element's control handed to a worker that draws the placeholder's frames, WebGL on an
// OffscreenCanvas in a worker, and a worker's canvas text measured with the page's fonts. Worker scripts come from a loopback HTTP server; the page records
// what its worker posts.

#include "browser/Page.h"
#include "browser/canvas/CanvasSurface.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/graphics/FontCache.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/WindowAgent.h"
#include "browser/scripting/workers/Workers.h"
#include "browser/tests/fetch/LoopbackLoader.h"
#include "core/FileSystem.h"
#include "core/MemoryStream.h"
#include "core/Platform.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Runtime.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace canvas_worker_tests
{
namespace
{
    using browser::scripting::ScriptEngine;

    // The worker: draws what it is sent and answers with what it saw.
    const char* const CanvasWorkerScript = R"(
addEventListener('message', function (e) {
  var d = e.data;
  if (d.bitmap) {
    var o = new OffscreenCanvas(4, 2), g = o.getContext('2d');
    g.drawImage(d.bitmap, 0, 0);
    var seen = Array.from(g.getImageData(3, 1, 1, 1).data).join(',');
    g.fillStyle = 'lime'; g.fillRect(0, 0, 1, 1);
    var back = o.transferToImageBitmap();
    postMessage({seen: seen, width: d.bitmap.width, back: back}, [back]);
  } else if (d.canvas) {
    var c = d.canvas, x = c.getContext('2d');
    x.fillStyle = d.colour; x.fillRect(0, 0, c.width, c.height);
    postMessage({drew: c.width + 'x' + c.height});
  } else if (d.webgl) {
    var gl = new OffscreenCanvas(2, 2).getContext('webgl');
    gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
    var out = new Uint8Array(4); gl.readPixels(1, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
    postMessage({webgl: Array.from(out).join(',') + ' ' + (gl instanceof WebGLRenderingContext) + ' ' + gl.getError()});
  } else if (d.text) {
    var t = new OffscreenCanvas(1, 1).getContext('2d');
    t.font = d.text;
    postMessage({measured: t.measureText('iiiiiiiiii').width + ' ' + t.measureText('MMMMMMMMMM').width});
  }
});
postMessage({ready: true});
)";

    // Starts a page with one worker and records each message from it as JSON in the page's log
    // array. The checks are members of this class, so the same bodies run here and in
    // ParallelCanvasWorkerTest. Each one posts a request to the worker, turns the page's event
    // loop until the reply shows in the log, and compares text.
    class CanvasWorkerTest : public ::testing::Test
    {
    protected:
        // With zero pool threads no scheduler is made, and the engine is handed a null one.
        explicit CanvasWorkerTest(uint32_t poolThreads = 0) : m_poolThreads(poolThreads) {}

        // The order matters. The server comes first because the page's URL is built from it, and
        // the page has its fonts, loader and URL before the script starts the worker. Set-up ends
        // once the worker has posted ready, so each test's log begins with that entry.
        void SetUp() override
        {
            if (m_poolThreads != 0)
                scheduler = std::make_unique<javascript::AgentScheduler>(m_poolThreads, uint64_t(4) << 20);
            // Any path but the worker's script gets a 404. A worker started from another address
            // would never post ready, and set-up would fail with the log printed.
            server = std::make_unique<browser::test::ScriptedHttpServer>([](const browser::test::ServedRequest& request) {
                if (request.target != "/canvas-worker.js")
                    return browser::test::HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
                return browser::test::HttpResponse(200, "OK", {{"Content-Type", "text/javascript"}}, CanvasWorkerScript);
            });
            engine = std::make_unique<ScriptEngine>();
            engine->turnBudgetOn = false;
            engine->resourceLoader = &loader;
            engine->agentScheduler = scheduler.get();
            fonts = std::make_unique<browser::graphics::FontCache>(DejaVuSans(), nullptr, nullptr, nullptr);
            page = core::MakePtr<browser::Page>();
            // Before the worker starts: it takes its copy of the page's fonts then.
            page->SetTextMeasurer(fonts.get());
            page->SetScriptRunner(engine.get());
            page->applicationLoader = &loader;
            const std::string address = server->Url("/page.html");
            page->SetURL(core::StringView(address.data(), address.data() + address.size()));
            page->LoadHTML("<canvas id=shown width=8 height=4></canvas>");
            window = engine->FindWindowOfPage(page.Get());
            // Run dereferences window, so a null must end the set-up here.
            ASSERT_NE(window, nullptr);
            // JSON can't show a bitmap, so the handler first replaces back with text giving its
            // size, its type check and pixel (0, 0), such as "4x2 true 0,255,0,255". The handler
            // is set in the same script that creates the worker, so the first message can't arrive
            // before it. pixelOf may stand last because function declarations are hoisted.
            Run("var log = []; var worker = new Worker('/canvas-worker.js');"
                "worker.onmessage = function (e) { var d = e.data;"
                "  if (d.back) d.back = d.back.width + 'x' + d.back.height + ' ' + (d.back instanceof ImageBitmap)"
                "    + ' ' + pixelOf(d.back);"
                "  log.push(JSON.stringify(d)); };"
                "function pixelOf(b) { var c = new OffscreenCanvas(4, 2), g = c.getContext('2d'); g.drawImage(b, 0, 0);"
                "  return Array.from(g.getImageData(0, 0, 1, 1).data).join(','); }");
            ASSERT_TRUE(RunUntil([&] { return LogHas("ready"); })) << Log();
        }

        // Parallel workers are told to stop and then waited for while the engine still exists;
        // waiting without stopping them first could go on as long as a worker lives. The scheduler
        // goes last, because the engine was given a plain pointer to it.
        void TearDown() override
        {
            engine->TerminateParallelWorkers(nullptr);
            if (browser::scripting::ParallelAgentList* agents = engine->ParallelAgents())
                agents->WaitAll();
            page.Reset();
            engine.reset();
            scheduler.reset();
        }

        // Returns the script's completion value as text. A script that threw gets "threw " in
        // front, so an unexpected exception shows up as a mismatch in the comparison.
        std::string Run(const char* source)
        {
            javascript::Completion completion;
            engine->EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            const core::String text = javascript::DescribeValue(engine->GetRuntime(), completion.value);
            return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }

        // Turns of the page's event loop until the condition holds (20 s at most).
        bool RunUntil(const std::function<bool()>& condition)
        {
            const uint64_t end = core::Clock::Now() + core::Clock::Frequency * 20;
            for (;;)
            {
                engine->RunDueTasks();
                if (condition())
                    return true;
                if (core::Clock::Now() >= end)
                    return false;
                // Sleeps for 10 ms at most. The wake-up is needed because a condition may depend
                // on something other than the page's own work, such as a frame drawn on a worker's
                // thread.
                engine->GetAgent()->WaitForWork(javascript::AgentDeadline(core::Clock::Now() + core::Clock::Frequency / 100));
            }
        }

        // The static's initialiser runs on the first call, and later tests get the same typeface.
        static vyr::graphics::Typeface* DejaVuSans()
        {
            // Wine never frees a private font registration: the typeface is kept for the program.
            static vyr::graphics::Typeface* typeface = [] {
                // Wine maps Z: to the root of the host's file system, so the font has to be
                // installed at this path there.
                const core::Array<uint8_t> file =
                    core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
                core::MemoryStream stream(file.Data(), file.Count());
                return static_cast<vyr::graphics::Typeface*>(new vyr::graphics::GDITypeface(stream));
            }();
            return typeface;
        }

        std::string Log() { return Run("log.join(' | ')"); }
        // Searches the joined log as plain text, so a fragment such as "drew" is enough to find an
        // entry.
        bool LogHas(const std::string& entry) { return Log().find(entry) != std::string::npos; }

        browser::canvas::CanvasSurface* ShownSurface()
        {
            // Walks the document depth first without recursion. After a node comes its first
            // child, or, if it has none, the next sibling of the nearest node on the way up that
            // has one. The element is looked up afresh on each call.
            for (browser::dom::Node* node = page->document->FirstChild(); node != nullptr;)
            {
                if (browser::dom::IsElement(node) &&
                    static_cast<browser::dom::Element*>(node)->GetAttribute("id") == core::StringView("shown"))
                    return browser::canvas::GetCanvasSurface(*static_cast<browser::dom::Element*>(node));
                if (node->FirstChild() != nullptr)
                    node = node->FirstChild();
                else
                {
                    // Climbs from the last child of a subtree. Climbing past the root leaves node
                    // null, which ends the outer loop with nothing found.
                    while (node != nullptr && node->nextSibling == nullptr)
                        node = node->parent;
                    if (node != nullptr)
                        node = node->nextSibling;
                }
            }
            return nullptr;
        }

        // The placeholder's latest frame at (x, y) as "r,g,b,a"; empty without a frame.
        std::string FramePixel(uint32_t x, uint32_t y)
        {
            browser::canvas::CanvasSurface* surface = ShownSurface();
            // No surface or no frame yet gives an empty text. It equals no colour, so a caller
            // inside RunUntil just tries again.
            if (surface == nullptr || !surface->sharedFrame)
                return std::string();
            browser::canvas::SharedFrame& frame = *surface->sharedFrame.Get();
            // Held over both the size check and the pixel read, so that a worker drawing on
            // another thread can't change the frame between them.
            core::SRWLockGuard hold(frame.lock);
            if (x >= frame.image.Width() || y >= frame.image.Height())
                return std::string();
            // Four bytes a pixel: for (7, 3) this is 28 bytes into row 3.
            const uint8_t* p = frame.image.Row(y) + x * 4;
            return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
                   std::to_string(p[3]);
        }

        // The worker draws the red and blue picture and reads (3, 1), in the blue half:
        // 0,0,255,255. It then paints (0, 0) lime and sends its own picture back, and the page
        // reads that pixel as 0,255,0,255. So each side has to have drawn what the other sent.
        void BitmapsGoBothWays()
        {
            Run("var c = document.createElement('canvas'); c.width = 4; c.height = 2; var x = c.getContext('2d');"
                "x.fillStyle = 'red'; x.fillRect(0, 0, 2, 2); x.fillStyle = 'blue'; x.fillRect(2, 0, 2, 2);"
                "createImageBitmap(c).then(function (b) { window.sent = b; worker.postMessage({bitmap: b}, [b]); });");
            ASSERT_TRUE(RunUntil([&] { return LogHas("seen"); })) << Log();
            // The worker drew the bitmap it got; the page's copy is closed; what came back draws.
            EXPECT_EQ(Log(), "{\"ready\":true} | {\"seen\":\"0,0,255,255\",\"width\":4,\"back\":\"4x2 true "
                             "0,255,0,255\"}");
            EXPECT_EQ(Run("[sent.width, sent.height].join()"), "0,0");
            // The page refuses this second transfer inside postMessage, so nothing reaches the
            // worker.
            EXPECT_EQ(Run("try { worker.postMessage(sent, [sent]); 'sent' } catch (e) { e.name + ': ' + e.message }"),
                      "DataCloneError: ImageBitmap at index 0 is already detached.");
        }

        // The page gives up control of an 8 x 4 canvas, and the worker fills it. The page then
        // checks the frames its own element received.
        void PlaceholderShowsTheWorkersFrames()
        {
            Run("var shown = document.getElementById('shown'); var off = shown.transferControlToOffscreen();"
                "worker.postMessage({canvas: off, colour: 'lime'}, [off]);");
            // Checked with no turn of the loop since the post: postMessage itself must have
            // emptied the sender's object.
            EXPECT_EQ(Run("[off.width, off.height].join()"), "0,0");
            // Waits for the reply and the frame together, since having one does not show that the
            // other has come. Pixel (7, 3) is the far corner of the 8 x 4 canvas.
            ASSERT_TRUE(RunUntil([&] { return LogHas("drew") && FramePixel(7, 3) == "0,255,0,255"; }))
                << Log() << " frame " << FramePixel(7, 3);
            EXPECT_TRUE(LogHas("{\"drew\":\"8x4\"}")) << Log();
            EXPECT_EQ(FramePixel(0, 0), "0,255,0,255");
            // The placeholder keeps its size; its own context stays refused.
            EXPECT_EQ(Run("shown.width = 2; try { shown.getContext('2d'); 'context' } catch (e) { e.name }"),
                      "InvalidStateError");
            ASSERT_NE(ShownSurface(), nullptr);
            // The script above set shown.width to 2, and the surface must still be 8 wide.
            EXPECT_EQ(ShownSurface()->width, 8u);
            // A canvas with a context cannot move, whichever worker it was for.
            EXPECT_EQ(Run("var busy = new OffscreenCanvas(1, 1); busy.getContext('2d');"
                          "try { worker.postMessage(busy, [busy]); 'sent' } catch (e) { e.name }"),
                      "InvalidStateError");
        }

        // The worker clears to blue and answers with one pixel, the type check of its context and
        // getError, where 0 means no error.
        void WebGLDrawsOnAnOffscreenCanvas()
        {
            Run("worker.postMessage({webgl: true});");
            ASSERT_TRUE(RunUntil([&] { return LogHas("webgl"); })) << Log();
            EXPECT_TRUE(LogHas("{\"webgl\":\"0,0,255,255 true 0\"}")) << Log();
        }

        // The page measures first, and the worker then measures the same strings with the same
        // font setting. The widths are compared as text, so they must agree to the last digit.
        void TextMeasuresWithThePagesFonts()
        {
            const std::string onPage = Run("var t = document.createElement('canvas').getContext('2d');"
                                         "t.font = '20px sans-serif';"
                                         "t.measureText('iiiiiiiiii').width + ' ' + t.measureText('MMMMMMMMMM').width");
            Run("worker.postMessage({text: '20px sans-serif'});");
            ASSERT_TRUE(RunUntil([&] { return LogHas("measured"); })) << Log();
            EXPECT_TRUE(LogHas("{\"measured\":\"" + onPage + "\"}")) << Log() << " page " << onPage;
            // Real fonts: the fixed measurer gives both runs of ten 100 px.
            const double narrow = std::strtod(onPage.c_str(), nullptr);
            // onPage holds the two widths with a space between them. The first strtod stops at
            // that space; this one starts on it and skips it.
            const double wide = std::strtod(onPage.c_str() + onPage.find(' '), nullptr);
            // With the fixed measurer this would ask whether 100 is less than 100 / 2, and fail.
            // In a proportional font, ten letters i are far narrower than ten letters M.
            EXPECT_LT(narrow, wide / 2) << onPage;
        }

        uint32_t m_poolThreads;
        std::unique_ptr<javascript::AgentScheduler> scheduler;
        std::unique_ptr<browser::test::ScriptedHttpServer> server;
        // Before the page and the engine, which measure with it, so that it goes after them.
        std::unique_ptr<browser::graphics::FontCache> fonts;
        // The engine and the page point to it, so it is declared before both.
        browser::test::LoopbackLoader loader;
        std::unique_ptr<ScriptEngine> engine;
        core::Ptr<browser::Page> page;
        // A plain pointer got from the engine, not to be used once TearDown has reset the engine.
        ScriptEngine::Window* window = nullptr;
    };

    // Runs the same checks with a scheduler of two pool threads.
    class ParallelCanvasWorkerTest : public CanvasWorkerTest
    {
    protected:
        ParallelCanvasWorkerTest() : CanvasWorkerTest(2) {}
    };

    // Each check is listed twice, once for each fixture. A new check needs a member function above
    // and both lines here to cover both kinds of worker.
    TEST_F(CanvasWorkerTest, BitmapsGoBothWays) { BitmapsGoBothWays(); }
    TEST_F(ParallelCanvasWorkerTest, BitmapsGoBothWays) { BitmapsGoBothWays(); }
    TEST_F(CanvasWorkerTest, APlaceholderShowsTheWorkersFrames) { PlaceholderShowsTheWorkersFrames(); }
    TEST_F(ParallelCanvasWorkerTest, APlaceholderShowsTheWorkersFrames) { PlaceholderShowsTheWorkersFrames(); }
    TEST_F(CanvasWorkerTest, WebGLDrawsOnAnOffscreenCanvas) { WebGLDrawsOnAnOffscreenCanvas(); }
    TEST_F(ParallelCanvasWorkerTest, WebGLDrawsOnAnOffscreenCanvas) { WebGLDrawsOnAnOffscreenCanvas(); }
    TEST_F(CanvasWorkerTest, TextMeasuresWithThePagesFonts) { TextMeasuresWithThePagesFonts(); }
    TEST_F(ParallelCanvasWorkerTest, TextMeasuresWithThePagesFonts) { TextMeasuresWithThePagesFonts(); }
}
}
