// Font loading for scripts: FontFace construction, descriptors and their errors, loads from bytes,
// data: URLs and sources that fail in turn; FontFaceSet membership, check and load; the loading
// status with ready and the loading events; and a page whose text is laid out again with a face a
// script fetched from a loopback server and added to document.fonts.
// Fonts: data/fonts/mono-ascii.ttf is Liberation Mono (fonts-liberation, SIL Open Font License)
// cut down to ASCII; the page's own font is DejaVu Sans (fonts-dejavu-core).

#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/scripting/support/FramePageFixture.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Node.h"
#include "browser/graphics/FontCache.h"
#include "browser/scripting/window/WindowProxy.h"
#include "browser/layout/LayoutBox.h"
#include "core/Base64.h"
#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "vyr/graphics/Typeface.h"

#include <gtest/gtest.h>

#include <string>

namespace font_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // One script and the text it must produce. The tests run a table's rows top to bottom in one
    // script global, so a later row may use variables that an earlier one declared; moving or
    // deleting a row can break those below it.
    struct Case
    {
        const char* source;
        const char* result;
    };

    // The font's bytes, read from disk on the first call and handed out by reference afterwards.
    // The path is relative, so the tests have to run from the directory that holds data/fonts.
    const core::Array<uint8_t>& MonoFont()
    {
        // The array is allocated once and not deleted, so the reference stays valid until the
        // program ends and does not depend on the order in which statics are destroyed.
        static const core::Array<uint8_t>* bytes =
            new core::Array<uint8_t>(core::ReadWholeFile(core::PathName("data/fonts/mono-ascii.ttf")));
        return *bytes;
    }

    std::string MonoBase64()
    {
        const core::String text = core::Base64::Encode(MonoFont().Data(), MonoFont().Count());
        return std::string(text.Data(), text.Length());
    }

    class FontBindingTest : public BindingFixture
    {
    protected:
        // Defines "monoBytes" (an ArrayBuffer of the font) and "monoData" (a data: URL of it).
        void DefineFontBytes()
        {
            // Base64 text has no quotes or backslashes, so it can be pasted between single quotes
            // in the script below without escaping.
            const std::string b64 = MonoBase64();
            // atob returns a string with one character per byte; the callback turns each into its
            // code, and .buffer takes the ArrayBuffer from under the typed array. Both variables
            // are globals, so scripts evaluated later in the same test can read them.
            Evaluate(("var monoData = 'data:font/ttf;base64," + b64 + "';"
                      "var monoBytes = Uint8Array.from(atob('" + b64 + "'), function (c) { return c.charCodeAt(0); }).buffer;")
                         .c_str());
        }

        // Turns the event loop (and updates the page) until "done" is set.
        std::string SettledWithUpdates(const char* source)
        {
            // Clears the answer of an earlier call in the same test, which would otherwise be
            // returned at once.
            Evaluate("var done = undefined;");
            Evaluate(source);
            // The bound turns a promise that stays pending into a failed comparison with "never
            // settled" instead of a hang.
            for (int turn = 0; turn < 100; ++turn)
            {
                // Asked before the turn, so a script that sets "done" straight away is answered
                // without running a task. A script must not settle with undefined, which looks the
                // same as not settled.
                if (Run("typeof done") != "undefined")
                    return Run("String(done)");
                engine.RunDueTasks();
                engine.UpdatePages();
            }
            return "never settled";
        }
    };

    TEST_F(FontBindingTest, FacesTakeTheirFamilyDescriptorsAndSources)
    {
        // The constructor does not throw for a bad descriptor or source: the face is made with
        // status "error", and a descriptor that failed to parse reads back empty (JSON.stringify
        // makes that visible as ""). A family is quoted when read back only if it needs it: "Two
        // Words" is plain identifiers, while the double space in "Three  Spaced Words" would be
        // lost without quotes. Where both are given, width wins over stretch. The getters log the
        // order in which descriptors are read, which is alphabetical and not the order they are
        // written in.
        const Case cases[] = {
            {"var f = new FontFace('A', 'url(a.woff2)'); [f.family, f.status, f.style, f.weight, f.stretch, f.unicodeRange,"
             " f.display, f.sizeAdjust, f.loaded instanceof Promise].join()",
             "A,unloaded,normal,normal,normal,U+0-10FFFF,auto,100%,true"},
            {"new FontFace('Two Words', 'url(a)').family + '|' + new FontFace('Three  Spaced Words', 'url(a)').family",
             "Two Words|\"Three  Spaced Words\""},
            {"new FontFace('A', 'url(a)', {stretch: 'condensed', width: 'expanded'}).stretch", "expanded"},
            {"var w = new FontFace('A', 'url(a)', {weight: 'bolder than ever'}); [w.status, JSON.stringify(w.weight)].join()",
             "error,\"\""},
            {"new FontFace('A', 'url(a)', null).status + new FontFace('A', 'url(a)', undefined).status", "unloadedunloaded"},
            {"new FontFace('A', 'no source here').status", "error"},
            {"var g = new FontFace('A', 'url(a)'); g.family = \"'serif'\"; g.family", "'serif'"},
            {"g.weight = '700'; g.weight + ' ' + g.status", "700 unloaded"},
            {"var log = []; new FontFace('A', 'url(a)', {get weight() { log.push('weight'); }, get style() { log.push('style'); },"
             " get ascentOverride() { log.push('ascent'); }, get width() { log.push('width'); }}); log.join()",
             "ascent,style,weight,width"},
        };
        // The script is added to the failure message, since every row fails at this same line.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    TEST_F(FontBindingTest, ConstructionAndSettersRefuseWhatTheyCannotRead)
    {
        // These are the errors thrown at once. The family setter refuses a bare serif, a generic
        // keyword, though the quoted 'serif' is accepted as an ordinary name. check needs a whole
        // font value: '12px' has no family, 'inherit' is a CSS-wide keyword, var() has no element
        // to be resolved against, and !important belongs to a declaration and not to a value.
        // SHARED_ARRAY_BUFFER is joined to its neighbours by the preprocessor, so it must expand
        // to a string literal.
        const Case cases[] = {
            {"FontFace('A', 'url(a)')", "TypeError: Failed to construct 'FontFace': Please use the 'new' operator."},
            {"new FontFace('A')",
             "TypeError: Failed to execute 'FontFace' on 'FontFace': 2 arguments required, but only 1 present."},
            {"new FontFace('A', 'url(a)', 5)",
             "TypeError: Failed to construct 'FontFace': The provided value is not of type 'FontFaceDescriptors'."},
            {"new FontFace('A', new Uint8Array(new " SHARED_ARRAY_BUFFER "(4)))",
             "TypeError: Failed to construct 'FontFace': The provided ArrayBufferView value must not be shared."},
            {"new FontFace('A', 'url(a)').family = 'serif'",
             "SyntaxError: Failed to set the 'family' property on 'FontFace': 'serif' is not a valid family name."},
            {"new FontFace('A', 'url(a)').weight = 'heavy'",
             "SyntaxError: Failed to set a property on 'FontFace': 'heavy' is not a valid value."},
            {"Object.getOwnPropertyDescriptor(FontFace.prototype, 'status').get.call({})", "TypeError: Illegal invocation"},
            {"new FontFaceSet()", "TypeError: Illegal constructor"},
            {"document.fonts.add({})",
             "TypeError: Failed to execute 'add' on 'FontFaceSet': parameter 1 is not of type 'FontFace'."},
            {"document.fonts.has()",
             "TypeError: Failed to execute 'has' on 'FontFaceSet': 1 argument required, but only 0 present."},
            {"document.fonts.forEach(5)",
             "TypeError: Failed to execute 'forEach' on 'FontFaceSet': The callback provided as parameter 1 is not a function."},
            {"document.fonts.check('12px')",
             "SyntaxError: Failed to execute 'check' on 'FontFaceSet': Could not resolve '12px' as a font."},
            {"document.fonts.check('inherit')",
             "SyntaxError: Failed to execute 'check' on 'FontFaceSet': Could not resolve 'inherit' as a font."},
            {"document.fonts.check('12px var(--f)')",
             "SyntaxError: Failed to execute 'check' on 'FontFaceSet': Could not resolve '12px var(--f)' as a font."},
            {"document.fonts.check('12px A !important')",
             "SyntaxError: Failed to execute 'check' on 'FontFaceSet': Could not resolve '12px A !important' as a font."},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.result) << entry.source;
        // load reports an unreadable font text by rejecting its promise, where check throws for
        // the same mistake; the script therefore listens for the rejection.
        EXPECT_EQ(Settled("document.fonts.load('bold').then(null, function (e) { done = e.name + ': ' + e.message; })"),
                  "SyntaxError: Failed to execute 'load' on 'FontFaceSet': Could not resolve 'bold' as a font.");
        // The source 'x' does not make the constructor throw. The error, worded as a construction
        // failure, arrives through the loaded promise.
        EXPECT_EQ(Settled("new FontFace('A', 'x').loaded.then(null, function (e) { done = e.name + ': ' + e.message; })"),
                  "SyntaxError: Failed to construct 'FontFace': A descriptor or the source could not be parsed.");
    }

    TEST_F(FontBindingTest, LoadsFromBytesAndDataURLsAndMovesPastBadSources)
    {
        // Has to come first: the scripts below read monoBytes and monoData.
        DefineFontBytes();
        // A face made from bytes starts loading without a call to load(), so its status is already
        // "loading" when the constructor returns. The promise resolves with the face itself.
        EXPECT_EQ(Settled("var b = new FontFace('Mono', monoBytes); var first = b.status;"
                          "b.loaded.then(function (f) { done = [first, f === b, b.status].join(); })"),
                  "loading,true,loaded");
        // An empty buffer is accepted by the constructor and fails afterwards, as a SyntaxError
        // about the data; a face whose listed sources all fail gets a NetworkError instead.
        EXPECT_EQ(Settled("var z = new FontFace('Mono', new ArrayBuffer(0));"
                          "z.loaded.then(null, function (e) { done = [z.status, e.name, e.message].join(); })"),
                  "error,SyntaxError,The font data could not be read as a font.");
        // The sources are tried in order: a local() that gives nothing, a data: URL whose bytes
        // are no font despite its truetype hint, the real font under an embedded-opentype hint,
        // and the real font without a hint, which must succeed if all before it were passed over.
        // A second load() during the first returns the same promise and does not start over.
        EXPECT_EQ(Settled("var d = new FontFace('Mono', 'local(Arial), url(data:font/ttf;base64,AAAA) format(\"truetype\"),"
                          " url(' + monoData + ') format(\"embedded-opentype\"), url(' + monoData + ')');"
                          "var p = d.load(); var during = d.status; var again = d.load() === p;"
                          "p.then(function () { done = [during, again, d.status].join(); })"),
                  "loading,true,loaded");
        // local(Mono) finds nothing although faces of that family were loaded above: a script's
        // own face is not a local font.
        EXPECT_EQ(Settled("var l = new FontFace('Mono', 'local(Arial), local(Mono)');"
                          "l.load().then(null, function (e) { done = [l.status, e.name, e.message].join(); })"),
                  "error,NetworkError,A font could not be loaded from any of its sources.");
        EXPECT_EQ(Settled("var u = URL.createObjectURL(new Blob([monoBytes])); URL.revokeObjectURL(u);"
                          "var k = new FontFace('Mono', 'url(' + u.toUpperCase().replace('BLOB', 'BLOB') + ')');"
                          "k.load().then(null, function (e) { done = e.name; })"),
                  "NetworkError");
        // The counterpart of the case above: a blob: URL that has not been revoked does load.
        EXPECT_EQ(Settled("var live = URL.createObjectURL(new Blob([monoBytes]));"
                          "new FontFace('Mono', 'url(' + live + ')').load().then(function (f) { done = f.status; })"),
                  "loaded");
    }

    TEST_F(FontBindingTest, TheSetListsAddedFacesAndMatchesFontTexts)
    {
        DefineFontBytes();
        // The rows build on one set. Adding a twice leaves the size at 1, b2 and c make it 3,
        // deleting b2 leaves 2, and clear empties it. check is true for Foo because no face in the
        // set has that family, so there is nothing to wait for; myfont matches MyFont without
        // regard to case and is false because the face is unloaded. C covers only U+0041, so 'A'
        // needs the unloaded face (false), 'b' does not (true), and an empty text is answered
        // false too.
        const Case cases[] = {
            {"var s = document.fonts; [s === document.fonts, s.size, s.status, s instanceof EventTarget].join()",
             "true,0,loaded,true"},
            {"var a = new FontFace('MyFont', 'url(a.ttf)'); var b2 = new FontFace('B', 'url(b.ttf)');"
             "var c = new FontFace('C', 'url(c.ttf)', {unicodeRange: 'U+0041'});"
             "[s.add(a) === s, s.add(a) === s, s.size, s.has(a), s.has(b2)].join()",
             "true,true,1,true,false"},
            {"s.add(b2); s.add(c); var seen = []; s.forEach(function (x, y, z) { seen.push(x.family + (x === y) + (z === s)); });"
             "seen.join()",
             "MyFonttruetrue,Btruetrue,Ctruetrue"},
            {"[s.keys === s.values, s[Symbol.iterator] === s.values, [...s].length, [...s.entries()][0][1] === a].join()",
             "true,true,3,true"},
            {"[s.check('12px Foo'), s.check('12px myfont'), s.check('12px A, B, C')].join()", "true,false,false"},
            {"[s.check('12px C', 'A'), s.check('12px C', 'b'), s.check('12px C', '')].join()", "false,true,false"},
            {"[s.delete(b2), s.delete(b2), s.size].join()", "true,false,2"},
            {"s.clear(); s.size", "0"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // load starts the matching faces and resolves with them; nothing matching gives an empty array.
        EXPECT_EQ(Settled("var m = new FontFace('Mono', 'url(' + monoData + ')'); document.fonts.add(m);"
                          "document.fonts.load('20px Other, Mono').then(function (faces) {"
                          "  done = [faces.length, faces[0] === m, m.status, document.fonts.check('20px Mono')].join(); })"),
                  "1,true,loaded,true");
        // A readable font text that names no face in the set is no error: the promise resolves
        // with an empty list.
        EXPECT_EQ(Settled("document.fonts.load('20px Nothing').then(function (faces) { done = faces.length; })"), "0");
        // An empty quoted family is a family all the same: it matches nothing.
        EXPECT_EQ(Settled("document.fonts.load('1px \\\"\\\"').then(function (faces) { done = 'resolved ' + faces.length; })"),
                  "resolved 0");
    }

    TEST_F(FontBindingTest, LoadingEventsAndReadyFollowTheLoads)
    {
        DefineFontBytes();
        // Two loads started together are reported as one batch: a single loading event with no
        // faces, then loadingdone listing only the good face and loadingerror only the bad one.
        // The four flags after each count are the event class, isTrusted, bubbles and cancelable.
        // The set ends as "loaded" although a face failed, and ready is the same promise before
        // and during the loads. The log is joined in a timeout set once ready resolves, so that
        // events sent around that moment are in it.
        EXPECT_EQ(SettledWithUpdates(
                      "var events = []; var set = document.fonts;"
                      "['loading', 'loadingdone', 'loadingerror'].forEach(function (type) {"
                      "  set.addEventListener(type, function (e) { events.push(type + ':' + e.fontfaces.length + ':' +"
                      "    (e instanceof FontFaceSetLoadEvent) + e.isTrusted + e.bubbles + e.cancelable); }); });"
                      "var good = new FontFace('Mono', 'url(' + monoData + ')'); var bad = new FontFace('Bad', 'local(Nope), url(data:,x)');"
                      "set.add(good); set.add(bad); var firstReady = set.ready;"
                      "good.load(); bad.load(); var during = set.status;"
                      "var readyAgain = set.ready;"
                      "readyAgain.then(function (r) { setTimeout(function () {"
                      "  done = [during, r === set, set.status, firstReady === readyAgain, events.join(' ')].join(); }, 0); });"),
                  "loading,true,loaded,true,loading:0:truetruefalsefalse loadingdone:1:truetruefalsefalse "
                  "loadingerror:1:truetruefalsefalse");
    }

    // The handler attributes run in listener order, take only objects, and refuse other receivers.
    TEST_F(FontBindingTest, LoadingHandlerAttributesHearTheEvents)
    {
        DefineFontBytes();
        // The listener is added before onloading is set, hence "listener" before "loading". The
        // script finishes from the loadingerror handler, the last event expected, so a missing
        // error event shows as "never settled". The bad face's data: URL is well formed, but its
        // one byte is no font.
        EXPECT_EQ(SettledWithUpdates(
                      "var heard = []; var set = document.fonts;"
                      "set.addEventListener('loading', function () { heard.push('listener'); });"
                      "set.onloading = function (e) { heard.push(e.type); };"
                      "set.onloadingdone = function (e) { heard.push(e.type + ':' + e.fontfaces.length); };"
                      "set.onloadingerror = function (e) { heard.push(e.type + ':' + e.fontfaces[0].family);"
                      "  setTimeout(function () { done = heard.join(' '); }, 0); };"
                      "var good = new FontFace('Mono', 'url(' + monoData + ')'); var bad = new FontFace('Bad', 'url(data:,x)');"
                      "set.add(good); set.add(bad); good.load(); bad.load();"),
                  "listener loading loadingdone:1 loadingerror:Bad");
        // Assigning something that is not an object stores null, which here also removes the
        // handler set by the script above. A function is read back as the same object.
        const Case cases[] = {
            {"document.fonts.onloading = 5; document.fonts.onloading", "null"},
            {"var f = function () {}; document.fonts.onloadingdone = f; document.fonts.onloadingdone === f", "true"},
            {"['onloading', 'onloadingdone', 'onloadingerror'].every(function (n) { return n in FontFaceSet.prototype; })",
             "true"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // The getter is taken off the prototype and called on a plain object, so it must check its
        // receiver before touching any set.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(FontFaceSet.prototype, 'onloading').get.call({})"),
                  "TypeError: Illegal invocation");
    }

    // A frame's document read first from its parent: the set is the frame window's all the same.
    using FontSetRealmTest = scripting_tests::FramePageFixture;

    TEST_F(FontSetRealmTest, ADocumentsSetBelongsToItsOwnWindowWhoeverAsksFirst)
    {
        // A fatal failure inside LoadFrame only returns from LoadFrame; the macro also ends this
        // test, which would otherwise go on without a frame.
        ASSERT_NO_FATAL_FAILURE(LoadFrame("<p>top</p><iframe></iframe>", "<p>frame</p>"));
        ExposeFrameWindowAs("w");
        // The parent's script is the first to ask for the frame's set. Were the set created in the
        // realm of whoever asks, the two instanceof answers would be swapped; the last check shows
        // that it is created once.
        EXPECT_EQ(Run("var s = w.document.fonts; [s instanceof w.FontFaceSet, s instanceof FontFaceSet,"
                      " s === w.document.fonts].join()"),
                  "true,false,true");
    }

    // A page measured with a font cache of DejaVu Sans, whose script fetches Liberation Mono from the
    // loopback server: once the set has loaded it, the text is laid out again in the new face.
    class FontPageTest : public scripting_tests::LoopbackPageFixture<FontPageTest>
    {
    public:
        // Answers the requests made to the loopback server: the font at /mono.ttf and a 404 for
        // any other target.
        std::string Answer(const browser::test::ServedRequest& request, bool)
        {
            if (request.target == "/mono.ttf")
            {
                const core::Array<uint8_t>& bytes = MonoFont();
                // The count is passed along with the pointer because font data contains zero
                // bytes, at which a string built from the pointer alone would stop.
                return browser::test::HttpResponse(200, "OK", {{"Content-Type", "font/ttf"}},
                                                   std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()));
            }
            return browser::test::HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
        }

        static vyr::graphics::Typeface* DejaVuSans()
        {
            // Wine never frees a private font registration: the typeface is kept for the program.
            static vyr::graphics::Typeface* typeface = [] {
                // Z: is the drive under which Wine shows the Unix root by default, so the font
                // must be installed on the host. The array is declared before the stream and so
                // outlives it.
                const core::Array<uint8_t> file =
                    core::ReadWholeFile(core::PathName("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
                core::MemoryStream stream(file.Data(), file.Count());
                return static_cast<vyr::graphics::Typeface*>(new vyr::graphics::GDITypeface(stream));
            }();
            return typeface;
        }

        // Made and kept in the same way as DejaVuSans. Only LoadCanvasPage asks for it, so the
        // tests that don't use that page do not need this font file.
        static vyr::graphics::Typeface* LiberationSerif()
        {
            static vyr::graphics::Typeface* typeface = [] {
                const core::Array<uint8_t> file = core::ReadWholeFile(
                    core::PathName("Z:/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"));
                core::MemoryStream stream(file.Data(), file.Count());
                return static_cast<vyr::graphics::Typeface*>(new vyr::graphics::GDITypeface(stream));
            }();
            return typeface;
        }

        // A page of one canvas whose "DV" is DejaVu Sans (the default face) and "LS" Liberation Serif.
        void LoadCanvasPage()
        {
            // "DV" is deliberately not registered: an unknown family falls back to the cache's
            // default face, which is DejaVu Sans.
            fonts.AddFamily("LS", LiberationSerif(), nullptr, nullptr, nullptr);
            // The measurer is set before the document is reset and loaded, so no text of the new
            // page is measured with another one.
            page->SetTextMeasurer(&fonts);
            page->ResetForNewDocument();
            page->LoadHTML("<canvas id=c width=120 height=120></canvas>");
            window = engine.FindWindowOfPage(page.Get());
            // ASSERT_NE leaves the enclosing function with a plain return, so this helper has to
            // return void.
            ASSERT_NE(window, nullptr);
            // x stays a global of the page; the canvas tests draw and measure through it in all
            // their later scripts.
            Run("var x = document.getElementById('c').getContext('2d');");
        }

        // The width of the element's content box after bringing the page up to date, or -1, which
        // no real box has, when there is no such element, no box tree or no box for the element.
        float LaidOutWidth(const char* id)
        {
            // Only the page is updated and no task is run, so a change made by a script just
            // before must reach the layout without a turn of the event loop.
            page->Update();
            browser::dom::Element* element = page->document->GetElementById(id);
            if (element == nullptr || !page->boxTree)
                return -1;
            browser::layout::LayoutBox* box = page->boxTree->FindBoxForNode(element);
            return box != nullptr ? box->content.width : -1;
        }

        // Runs a script and turns the loop until it sets "done". Unlike SettledWithUpdates it also
        // pumps the loader on every turn, since the font comes from the server and not from a
        // data: URL, and it allows 300 turns because a real connection is involved.
        std::string Settled(const char* source)
        {
            Run("var done = undefined;");
            Run(source);
            for (int turn = 0; turn < 300; ++turn)
            {
                engine.RunDueTasks();
                loader.Pump();
                engine.UpdatePages();
                // Asked after the turn, so at least one turn is run even when the script sets
                // "done" straight away.
                if (!Run("done === undefined").AsBoolean())
                {
                    // String() in the script turns any answer into a string first, so that
                    // AsString has one to return. The local keeps the UTF-8 text alive while it is
                    // copied.
                    const core::String text = Run("String(done)").AsString()->ToUtf8();
                    return std::string(text.Data(), text.Length());
                }
            }
            return "never settled";
        }

        // Each test has a cache of its own, so families registered by one do not reach the next;
        // the typefaces in it are shared by the whole program.
        browser::graphics::FontCache fonts{DejaVuSans(), nullptr, nullptr, nullptr};
    };

    TEST_F(FontPageTest, TextIsLaidOutAgainWithAFaceTheScriptLoaded)
    {
        page->SetTextMeasurer(&fonts);
        page->ResetForNewDocument();
        // The float shrinks the div to its text, so the width of its box is the width of the eight
        // letters. WebMono names nothing yet, and the text starts out in sans-serif.
        page->LoadHTML("<style>div { float: left; font-size: 20px; font-family: WebMono, sans-serif }</style>"
                       "<div id=web>iiiiiiii</div>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        // Gives the script the server's root with its trailing slash, so that here + 'mono.ttf' is
        // an absolute URL and does not depend on the page's own address.
        Run(("var here = '" + server->Url("/") + "';").c_str());
        // Measured before the script runs, as the fallback width that the text must return to at
        // the end.
        const float before = LaidOutWidth("web");
        // check is false because the face is in the set but not loaded, although sans-serif could
        // draw the text. The new width is read in an animation frame, after the load has resolved.
        EXPECT_EQ(Settled("var el = document.getElementById('web'); var w0 = el.getBoundingClientRect().width;"
                          "var face = new FontFace('WebMono', 'url(' + here + 'mono.ttf)'); document.fonts.add(face);"
                          "var checked = document.fonts.check('20px WebMono');"
                          "document.fonts.load('20px WebMono').then(function (faces) {"
                          "  requestAnimationFrame(function () {"
                          "    done = [checked, faces.length, face.status, Math.round(el.getBoundingClientRect().width) > w0].join(); }); })"),
                  "false,1,loaded,true");
        // Shows that the face came over the connection and not from a font that happened to be
        // installed.
        ASSERT_NE(Last("/mono.ttf"), nullptr);
        // Eight monospaced "i" are 8 x 0.6 em; in DejaVu Sans they are far narrower.
        const float after = LaidOutWidth("web");
        // 8 x 0.6 x 20 is 96 pixels, so the fallback width must be below 0.6 x 96 = 57.6. The gap
        // is wide enough that a page left in the old face cannot pass.
        EXPECT_NEAR(8 * 0.6f * 20, after, 1.0f);
        EXPECT_LT(before, 0.6f * after);
        // Taking the face out of the set takes it out of the layout.
        Run("document.fonts.delete(face)");
        // No task is run between the deletion and this measurement: the update inside LaidOutWidth
        // has to notice the change by itself.
        EXPECT_NEAR(before, LaidOutWidth("web"), 0.5f);
    }
    TEST_F(FontPageTest, CanvasTextIsMeasuredWithTheFontsFractionalAdvancesAndItsKerningUnlessTurnedOff)
    {
        // DejaVu Sans at 15px: A and V advance 1401 of 2048 units and kern by -131 as a pair.
        page->SetTextMeasurer(&fonts);
        page->ResetForNewDocument();
        page->LoadHTML("<canvas id=c></canvas>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        // The first width is taken with fontKerning untouched, at its default. The last assignment
        // sets it to 'normal' for the final comparison.
        Run("var x = document.getElementById('c').getContext('2d'); x.font = '15px sans-serif';"
            "var kerned = x.measureText('AVAVAVAVAV').width; x.fontKerning = 'none';"
            "var plain = x.measureText('AVAVAVAVAV').width; x.fontKerning = 'normal';");
        // Ten letters make nine kerned pairs: (14010 - 1179) x 15 / 2048 is about 93.977 pixels,
        // and about 102.612 without kerning. One advance is about 10.26 pixels, so rounding each
        // to a whole pixel would miss by far more than the tolerance.
        EXPECT_NEAR(Run("kerned").AsNumber(), (10 * 1401 - 9 * 131) * 15 / 2048.0, 1e-3);
        EXPECT_NEAR(Run("plain").AsNumber(), 10 * 1401 * 15 / 2048.0, 1e-3);
        // 'normal' must give what the default gave, and must undo 'none'.
        EXPECT_NEAR(Run("x.measureText('AVAVAVAVAV').width").AsNumber(), Run("kerned").AsNumber(), 1e-9);
    }

    // measureText's actual box is the ink of the glyphs measured, each glyph's outline bounds rounded
    // out from its pen, as headless Chromium measures the same files (DejaVu Sans, Liberation Serif)
    // as web fonts: its values, to within a pixel. Only the ink's place against the alphabetic
    // baseline is compared where the baseline is another: the baselines' own offsets are the font
    // box's (fontBoundingBoxAscent), so the ink must move with them.
    TEST_F(FontPageTest, MeasureTextGivesTheInkBoxOfTheGlyphsMeasured)
    {
        LoadCanvasPage();
        // Hides the two-string Case of the namespace within this test.
        struct Case
        {
            const char* font;
            const char* text;
            const char* align;
            const char* baseline;
            // Chromium's width, actualBoundingBoxLeft and Right, and its actualBoundingBoxAscent and
            // Descent against the alphabetic baseline.
            double width, left, right, ascent, descent;
        };
        // Left counts positive to the left of the alignment point, so "Hello" at start has -3: its
        // ink begins 3 pixels to the right. Centring moves the origin by half the width, 50.695,
        // giving 47.69 and 49.22; the ink is 96.91 wide either way. The space has an advance but
        // no ink, so its box is all zero.
        const Case cases[] = {
            {"40px DV", "Hello", "start", "alphabetic", 101.39, -3, 99.91, 31, 1},
            {"40px DV", "jog", "left", "alphabetic", 60.98, 1, 57.59, 31, 9},
            {"40px DV", "Hello", "center", "top", 101.39, 47.69, 49.22, 31, 1},
            {"40px DV", "Ty", "right", "middle", 41.88, 42.88, -0.67, 30, 9},
            {"40px DV", "x", "end", "bottom", 23.67, 22.67, -0.67, 22, 0},
            {"60px LS", "fig", "start", "alphabetic", 66.65, -1, 65.65, 42, 13},
            {"60px LS", "Quartz", "center", "hanging", 163.24, 79.62, 79.99, 39, 10},
            {"60px LS", "a", "left", "ideographic", 26.63, -2, 26, 28, 1},
            {"40px DV", " ", "start", "alphabetic", 12.71, 0, 0, 0, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.font) + " '" + c.text + "' " + c.align + " " + c.baseline);
            // m is kept as a global, so the metrics taken under this row's alignment and baseline
            // can still be read after the baseline is changed below.
            Run((std::string("x.font = '") + c.font + "'; x.textAlign = '" + c.align + "'; x.textBaseline = '" +
                 c.baseline + "'; var m = x.measureText('" + c.text + "');")
                    .c_str());
            // The widths are held to half a pixel. The box edges get a whole pixel, with 0.01 more
            // so that a difference of exactly one does not fail on rounding.
            EXPECT_NEAR(Run("m.width").AsNumber(), c.width, 0.5);
            EXPECT_NEAR(Run("m.actualBoundingBoxLeft").AsNumber(), c.left, 1.01);
            EXPECT_NEAR(Run("m.actualBoundingBoxRight").AsNumber(), c.right, 1.01);
            // How far the baseline lies from the alphabetic one, as the font box tells.
            const double shift =
                Run("x.textBaseline = 'alphabetic'; m.fontBoundingBoxAscent - x.measureText('').fontBoundingBoxAscent")
                    .AsNumber();
            // For 'top' less of the font box lies above the baseline, so shift is negative and
            // subtracting it brings the ascent back to the alphabetic one. The descent changes by
            // the opposite amount, hence the plus sign on the next check. For 'alphabetic' shift
            // is 0.
            EXPECT_NEAR(Run("m.actualBoundingBoxAscent").AsNumber() - shift, c.ascent, 1.01);
            EXPECT_NEAR(Run("m.actualBoundingBoxDescent").AsNumber() + shift, c.descent, 1.01);
        }
    }

    // strokeText strokes the glyphs' outlines with the line width, dashes and stroke style: an H of
    // 100px DejaVu Sans stroked 2 wide is ink along its edges and none inside its stems, 12 wide
    // fills them, and a dash of 6 on 6 halves the ink. The probes and sums are headless Chromium's.
    TEST_F(FontPageTest, StrokeTextStrokesTheGlyphsOutlines)
    {
        LoadCanvasPage();
        struct Case
        {
            double width;
            // A script array literal, pasted into the setLineDash call; "[]" means a solid line.
            const char* dash;
            uint64_t sum; // Chromium's alpha sum over the canvas
            // Alpha expected at four single pixels. Only 0 and 255 are used, meaning no ink and
            // full ink.
            int stemMiddle, stemEdge, crossbar, above;
            // Left, top, right and bottom of the inked pixels, all inclusive.
            int box[4];
        };
        // A stroke lies half on each side of the outline, so going from 2 to 12 wide moves each
        // side of the box out by (12 - 2) / 2 = 5 pixels: 18 to 13, 26 to 21, 76 to 81, 100 to
        // 105. Dashing halves the sum (99815 against 198078) but leaves the box as it was.
        const Case cases[] = {
            {2, "[]", 198078, 0, 255, 0, 0, {18, 26, 76, 100}},
            {12, "[]", 1071199, 255, 255, 255, 0, {13, 21, 81, 105}},
            {2, "[6, 6]", 99815, 0, 255, 0, 0, {18, 26, 76, 100}},
        };
        // ink returns [alpha sum, blue sum, left, top, right, bottom]. The box starts inside out,
        // at 999 and -1, so the first inked pixel sets all four sides. The 120s repeat the canvas
        // size from LoadCanvasPage and have to change with it.
        Run("function a(px, py) { return x.getImageData(px, py, 1, 1).data[3]; }"
            "function ink() { var d = x.getImageData(0, 0, 120, 120).data, s = 0, b = [999, 999, -1, -1], blue = 0;"
            "  for (var y = 0; y < 120; y++) for (var i = 0; i < 120; i++) { var k = (y * 120 + i) * 4;"
            "    blue += d[k + 2]; if (d[k + 3] > 0) { s += d[k + 3]; b[0] = Math.min(b[0], i); b[1] = Math.min(b[1], y);"
            "    b[2] = Math.max(b[2], i); b[3] = Math.max(b[3], y); } } return [s, blue].concat(b); }");
        for (const Case& c : cases)
        {
            SCOPED_TRACE("lineWidth " + std::to_string(c.width) + " dash " + c.dash);
            // All rows draw on the same canvas, so it is cleared first, and the dash is set every
            // time because it would otherwise carry over to the next row.
            Run((std::string("x.clearRect(0, 0, 120, 120); x.font = '100px DV'; x.strokeStyle = 'red'; x.fillStyle = 'blue';"
                             "x.lineWidth = ") +
                 std::to_string(c.width) + "; x.setLineDash(" + c.dash + "); x.strokeText('H', 10, 100); var r = ink();")
                    .c_str());
            const double sum = Run("r[0]").AsNumber();
            // Eight percent leaves room for different antialiasing, yet a solid line drawn in
            // place of a dashed one would be off by about double.
            EXPECT_NEAR(sum, double(c.sum), 0.08 * double(c.sum));
            // The stroke is pure red and the fill style blue, so any blue at all would mean that
            // the glyph was filled.
            EXPECT_EQ(Run("r[1]").AsNumber(), 0) << "nothing of the fill style";
            // The box follows the two sums in r, so its sides are r[2] to r[5].
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(Run(("r[" + std::to_string(2 + i) + "]").c_str()).AsNumber(), c.box[i], 1.01) << i;
            // The H starts at x = 10 on the baseline y = 100. The first two probes are in the
            // middle and on the left edge of its left stem, the third is inside the crossbar, and
            // the last is between the stems above it.
            const std::pair<const char*, int> probes[] = {
                {"a(24, 60)", c.stemMiddle}, {"a(19, 60)", c.stemEdge}, {"a(45, 60)", c.crossbar}, {"a(45, 40)", c.above}};
            for (const auto& [probe, expected] : probes)
            {
                const double value = Run(probe).AsNumber();
                // The limits of 40 and 200 tolerate some antialiasing at a probe while keeping ink
                // and no ink well apart.
                if (expected == 0)
                    EXPECT_LT(value, 40) << probe;
                else
                    EXPECT_GT(value, 200) << probe;
            }
        }
    }
}
}
