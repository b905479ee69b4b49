// Loading audio and video elements from pages on loopback servers: resource selection over the src
// attribute and source children, the failures with their codes, messages, events and promise
// rejections, the event order of a load that succeeds, the load method on a loaded element, the
// size cap of fetched bodies, cross-origin resources, and elements that have no window.

#include "browser/tests/scripting/media/MediaElementTestSupport.h"

#include "browser/dom/Element.h"
#include "browser/media/MediaPlayer.h"
#include "browser/net/ResourceLoader.h"

#include <algorithm>
#include <cstring>

namespace media_element_load_tests
{

namespace
{
    using media_element_tests::MediaPageTest;

    // Nothing to choose: selection ends at NETWORK_EMPTY without "loadstart".
    TEST_F(MediaPageTest, NothingToSelectEndsEmptyWithoutEvents)
    {
        EXPECT_EQ("0 ", Settled("var v = document.createElement('video'); listen(v); document.body.append(v);"
                                "v.load();"
                                "setTimeout(() => done = v.networkState + ' ' + log.join(' '), 50);"));
    }

    // A src that is empty, or that no base resolves, ends in code 4 "Empty src attribute": "loadstart"
    // then "error", pending play() promises rejected, and a later play() rejected at once.
    TEST_F(MediaPageTest, EmptySourceAttributeFails)
    {
        const char* cases[] = {"''", "'http://['"};
        for (const char* value : cases)
        {
            const std::string script =
                std::string("var v = document.createElement('audio'); listen(v); document.body.append(v);"
                            "v.src = ") +
                value +
                ";"
                "var first = v.play().catch((e) => log.push('first ' + e.name + ': ' + e.message));"
                "v.addEventListener('error', () => setTimeout(() => {"
                "  log.push(v.error.code + ' ' + v.error.message + ' ' + v.networkState + ' ' +"
                "           (v.error === v.error) + ' ' + (v.error instanceof MediaError));"
                "  v.play().catch((e) => { log.push('later ' + e.name + ': ' + e.message); done = log.join(' | '); });"
                "}, 0));";
            EXPECT_EQ("play | waiting | loadstart | error | first NotSupportedError: Failed to load because no "
                      "supported source was found. | 4 MEDIA_ELEMENT_ERROR: Empty src attribute 3 true true | "
                      "later NotSupportedError: The element has no supported sources.",
                      Settled(script.c_str()))
                << value;
        }
    }

    // A fetch that fails, or bytes that are no WebM or MP4, end in "Format error" for a src attribute.
    TEST_F(MediaPageTest, UnusableResourcesFailWithFormatError)
    {
        const char* targets[] = {"/missing.webm", "/garbage.webm"};
        for (const char* target : targets)
        {
            const std::string script = std::string("var v = document.createElement('video'); listen(v);"
                                                   "document.body.append(v); v.src = here + '") +
                                       (target + 1) +
                                       "';"
                                       "v.onerror = () => done = log.join(' ') + ' / ' + v.error.code + ' ' +"
                                       "  v.error.message + ' ' + (v.currentSrc === here + '" +
                                       (target + 1) + "');";
            EXPECT_EQ("loadstart error / 4 MEDIA_ELEMENT_ERROR: Format error true", Settled(script.c_str())) << target;
        }
    }

    // Source children: a candidate without src, with an empty src, with a type nothing plays, or whose
    // resource fails gets its own "error"; the element tries the next one and never errs itself. With
    // none left it waits in NETWORK_NO_SOURCE, and an inserted source resumes the walk there.
    TEST_F(MediaPageTest, SourceChildrenAreTriedInOrderAndTheWaitResumes)
    {
        EXPECT_EQ("no-src empty bad-type missing waiting 3 null garbage loadedmetadata 1 true",
                  Settled("var v = document.createElement('video');"
                          "function add(id, attributes) {"
                          "  const s = document.createElement('source');"
                          "  for (const k in attributes) s.setAttribute(k, attributes[k]);"
                          "  s.onerror = (e) => log.push(id + (e.bubbles || e.cancelable ? '!' : ''));"
                          "  v.append(s);"
                          "}"
                          "add('no-src', {}); add('empty', {src: ''});"
                          "add('bad-type', {src: 'media/colours.webm', type: 'video/x-nothing'});"
                          "add('missing', {src: 'missing.webm', type: 'video/webm'});"
                          "document.body.append(v);"
                          "v.onerror = () => log.push('element error');"
                          "var waits = setInterval(() => {"
                          "  if (log.length < 4) return;"
                          "  clearInterval(waits);"
                          "  log.push('waiting ' + v.networkState + ' ' + v.error);"
                          "  add('garbage', {src: 'garbage.webm'});"
                          "  add('good', {src: 'media/colours.webm'});"
                          "}, 10);"
                          "v.onloadedmetadata = () => {"
                          "  log.push('loadedmetadata ' + v.networkState + ' ' + v.currentSrc.endsWith('media/colours.webm'));"
                          "  done = log.join(' ');"
                          "};"));
    }

    // A whole load: "loadstart", "progress", "suspend", then from the ticks "durationchange",
    // "resize", "loadedmetadata", "loadeddata", "canplay", "canplaythrough"; plain trusted events
    // that neither bubble nor cancel, with the duration and size known from metadata on.
    TEST_F(MediaPageTest, LoadingFiresItsEventsInOrder)
    {
        EXPECT_EQ("loadstart progress suspend durationchange resize loadedmetadata loadeddata canplay canplaythrough"
                  " | 2.0 64x48 1 4 true",
                  Settled("var v = document.createElement('video'); listen(v); document.body.append(v);"
                          "v.src = 'media/colours.webm';"
                          "v.oncanplaythrough = () => {"
                          "  log.push('| ' + v.duration.toFixed(1) + ' ' + v.videoWidth + 'x' + v.videoHeight + ' ' +"
                          "    v.networkState + ' ' + v.readyState + ' ' + (v.buffered.length === 1));"
                          "  done = log.join(' ');"
                          "};"));
    }

    // The load method on a playing element: "abort", "emptied", the old play() promise rejected by
    // the new load, "timeupdate" for a position that was not 0, then "loadstart"; events of the old
    // load still queued are not delivered.
    TEST_F(MediaPageTest, LoadOnAPlayingElementAbortsAndEmpties)
    {
        EXPECT_EQ("abort emptied AbortError: The play() request was interrupted by a new load request. timeupdate"
                  " loadstart | 0 true",
                  Settled("var v = document.createElement('video'); document.body.append(v);"
                          "v.src = 'media/colours.webm';"
                          "v.onplaying = () => setTimeout(() => {"
                          "  listen(v, ['progress', 'suspend', 'durationchange', 'resize', 'loadedmetadata',"
                          "    'loadeddata', 'canplay', 'canplaythrough', 'waiting', 'playing', 'play', 'pause'," 
                          "    'seeking', 'seeked']);"
                          "  v.onplaying = null;"
                          "  v.play();"
                          "  v.currentTime = 0.5;"
                          "  v.play().catch((e) => log.push(e.name + ': ' + e.message));"
                          "  v.onloadstart = () => { log.push('| ' + v.readyState + ' ' + v.paused); done = log.join(' '); };"
                          "  v.load();"
                          "}, 300);"
                          "v.play();"));
    }

    // Bodies past the cap stop the fetch with MEDIA_ERR_NETWORK.
    TEST_F(MediaPageTest, BodiesPastTheCapAreANetworkError)
    {
        const uint64_t saved = browser::scripting::MediaFetchLimit;
        browser::scripting::MediaFetchLimit = 4096;
        EXPECT_EQ("loadstart error 2 MEDIA_ELEMENT_ERROR: Network error 1",
                  Settled("var v = document.createElement('audio'); listen(v); v.src = 'media/vp8-pcm.webm';"
                          "v.onerror = () => done = log.join(' ') + ' ' + v.error.code + ' ' + v.error.message + ' ' +"
                          "  v.networkState;"));
        browser::scripting::MediaFetchLimit = saved;
    }

    // A cross-origin resource without a crossorigin attribute plays but is not origin-clean; with
    // the attribute, a response without CORS headers is a failure and one with them is clean.
    TEST_F(MediaPageTest, CrossOriginResourcesFollowTheCorsSetting)
    {
        struct Case
        {
            const char* path;
            const char* crossOrigin;
            const char* outcome;
            bool clean;
        };
        const Case cases[] = {
            {"media/colours.webm", nullptr, "loadedmetadata", false},
            {"media/colours.webm", "anonymous", "error", false},
            {"cors/media/colours.webm", "anonymous", "loadedmetadata", true},
        };
        for (const Case& c : cases)
        {
            const std::string script =
                std::string("var v = document.createElement('video'); document.body.append(v);") +
                (c.crossOrigin != nullptr ? std::string("v.crossOrigin = '") + c.crossOrigin + "';" : "") +
                "v.src = other + '" + c.path +
                "';"
                "v.onloadedmetadata = () => done = 'loadedmetadata';"
                "v.onerror = () => done = 'error';"
                "window.probe = v;";
            EXPECT_EQ(c.outcome, Settled(script.c_str())) << c.path;
            if (std::string(c.outcome) == "loadedmetadata")
            {
                const javascript::Value probe = Run("probe");
                auto* wrapper = browser::scripting::MediaWrapper::FromValue(probe);
                ASSERT_NE(wrapper, nullptr);
                ASSERT_NE(wrapper->Player(), nullptr);
                EXPECT_EQ(c.clean, wrapper->Player()->originClean) << c.path;
            }
        }
    }

    // An element inside a template's contents has no window: it queues nothing and gets no player.
    TEST_F(MediaPageTest, TemplateContentsNeverLoad)
    {
        EXPECT_EQ("3 false ",
                  Settled("var t = document.createElement('template');"
                          "t.innerHTML = '<video></video>';"
                          "var v = t.content.firstChild; listen(v);"
                          "v.src = here + 'media/colours.webm';"
                          "setTimeout(() => done = v.networkState + ' ' + (v.readyState > 0) + ' ' + log.join(' '), 300);"));
    }

    // Media events queued before the page's load event reach scripts before "load".
    TEST_F(MediaPageTest, EventsBeforeTheLoadEventComeFirst)
    {
        const std::string address = server->Url("/media-page.html");
        page->SetURL(core::StringView(address.data(), address.data() + address.size()));
        page->LoadHTML("<script>var order = [];"
                       "var v = document.createElement('audio'); v.onloadstart = () => order.push('loadstart');"
                       "v.src = ''; v.onerror = () => order.push('error');"
                       "window.onload = () => order.push('load');</script>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Run("var log = [];");
        EXPECT_EQ("loadstart error load", Settled("setTimeout(() => done = order.join(' '), 50);"));
    }

    // A MediaSource given as srcObject or by its object URL (even once revoked) opens; a second
    // element cannot take it ("already attached"); the load method detaches it ("sourceclose"),
    // and its resource selection, run before that event's task, attaches it again.
    TEST_F(MediaPageTest, MediaSourcesAttachAndDetach)
    {
        EXPECT_EQ("sourceopen open 2 | 4 MEDIA_ELEMENT_ERROR: MediaSource is already attached | sourceclose open",
                  Settled("var ms = new MediaSource(), v = document.createElement('video');"
                          "ms.onsourceopen = () => {"
                          "  log.push('sourceopen ' + ms.readyState + ' ' + v.networkState);"
                          "  var w = document.createElement('video');"
                          "  w.onerror = () => { log.push(w.error.code + ' ' + w.error.message); v.load(); };"
                          "  w.srcObject = ms;"
                          "};"
                          "ms.onsourceclose = () => { log.push('sourceclose ' + ms.readyState); done = log.join(' | '); };"
                          "v.srcObject = ms;"));
        EXPECT_EQ("sourceopen open",
                  Settled("var ms = new MediaSource(), v = document.createElement('video');"
                          "var url = URL.createObjectURL(ms); v.src = url; URL.revokeObjectURL(url);"
                          "ms.onsourceopen = () => done = 'sourceopen ' + ms.readyState;"));
    }

    // When the window's document goes, its elements stop: off the engine's list, states 0, paused.
    TEST_F(MediaPageTest, ANewDocumentStopsTheOldElements)
    {
        EXPECT_EQ("playing", Settled("var v = document.createElement('video'); document.body.append(v);"
                                     "v.src = 'media/colours.webm'; v.muted = true; window.probe = v;"
                                     "v.onplaying = () => done = 'playing'; v.play();"));
        auto* wrapper = browser::scripting::MediaWrapper::FromValue(Run("probe"));
        ASSERT_NE(wrapper, nullptr);
        const javascript::CellRef held(wrapper);
        EXPECT_EQ(1u, engine.mediaElements.Count());
        page->LoadHTML("<p>next</p>");
        EXPECT_EQ(0u, engine.mediaElements.Count());
        EXPECT_EQ(0, wrapper->networkState);
        EXPECT_EQ(0, wrapper->readyState);
        EXPECT_TRUE(wrapper->paused);
    }

    // The first audio or video element of the document, or null.
    browser::dom::Element* FirstMediaElement(browser::dom::Node* document)
    {
        for (browser::dom::Node* walk = document; walk != nullptr; walk = walk->NextInTree(document))
            if (browser::dom::IsElement(walk))
            {
                auto* element = static_cast<browser::dom::Element*>(walk);
                if (element->IsHTML("video") || element->IsHTML("audio"))
                    return element;
            }
        return nullptr;
    }

    // Markup alone loads and plays media: a document that runs no script, written without one or
    // in a frame sandboxed without scripts, fetches its elements' resources (a src attribute or a
    // source child, with controls or a poster), and an autoplay element plays with its picture.
    // A sandbox without allow-scripts forbids automatic features: its autoplay elements, by the
    // frame's src or its srcdoc, load to HAVE_ENOUGH_DATA with their picture and stay paused; with
    // allow-scripts they play. Nothing here runs script in the page: the states are read from the
    // wrappers.
    TEST_F(MediaPageTest, DocumentsWithoutScriptsLoadAndPlayTheirMedia)
    {
        struct Case
        {
            const char* markup;
            bool inFrame;
            bool plays;
            bool video;
        };
        const Case cases[] = {
            {"<!DOCTYPE html><video src='media/colours.webm' autoplay muted loop></video>", false, true, true},
            {"<!DOCTYPE html><video controls poster='poster.png' preload=auto>"
             "<source src='media/colours.webm' type='video/webm'></video>",
             false, false, true},
            {"<!DOCTYPE html><audio src='media/vorbis.webm' autoplay></audio>", false, true, false},
            {"<!DOCTYPE html><iframe sandbox srcdoc=\"<video src='media/colours.webm' autoplay muted></video>\">"
             "</iframe>",
             true, false, true},
            {"<!DOCTYPE html><iframe sandbox srcdoc=\"<audio src='media/vorbis.webm' autoplay></audio>\"></iframe>",
             true, false, false},
            {"<!DOCTYPE html><iframe sandbox src='frames/autoplay.html'></iframe>", true, false, true},
            {"<!DOCTYPE html><iframe sandbox='allow-scripts' srcdoc=\"<video src='media/colours.webm' autoplay muted>"
             "</video>\"></iframe>",
             true, true, true},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.markup);
            StartPageOver(false);
            page->LoadHTML(test.markup);
            browser::dom::Element* element = nullptr;
            browser::scripting::MediaWrapper* wrapper = nullptr;
            javascript::CellRef held;
            TurnUntil(
                [&]() {
                    if (wrapper == nullptr)
                    {
                        browser::Page* holder = page.Get();
                        if (test.inFrame)
                            holder = page->childFrames.IsEmpty() ? nullptr : page->childFrames[0].page;
                        if (holder == nullptr || !holder->document)
                            return false;
                        element = FirstMediaElement(holder->document.Get());
                        wrapper = element != nullptr ? browser::scripting::MediaWrapperOf(engine, element) : nullptr;
                        if (wrapper != nullptr)
                            held = javascript::CellRef(wrapper);
                    }
                    engine.TickMedia(nullptr);
                    browser::media::MediaPlayer* player = wrapper != nullptr ? wrapper->Player() : nullptr;
                    return player != nullptr && wrapper->readyState == browser::media::MediaPlayer::HaveEnoughData &&
                           (!test.video || player->hasFrame) && (!test.plays || !wrapper->paused);
                },
                std::chrono::seconds(10));
            EXPECT_NE(nullptr, Last(test.video ? "/media/colours.webm" : "/media/vorbis.webm"))
                << "the resource was never requested";
            ASSERT_NE(nullptr, wrapper);
            EXPECT_EQ(0, wrapper->errorCode);
            EXPECT_EQ(browser::media::MediaPlayer::HaveEnoughData, wrapper->readyState);
            EXPECT_EQ(!test.plays, wrapper->paused);
            ASSERT_NE(nullptr, wrapper->Player());
            EXPECT_EQ(!test.plays, wrapper->Player()->paused);
            ASSERT_NE(nullptr, wrapper->Player());
            if (test.video)
            {
                EXPECT_TRUE(wrapper->Player()->hasFrame) << "no picture";
            }
        }
    }

    // preload=none requests nothing until asked: after "loadstart" and "suspend" the element waits
    // at NETWORK_IDLE and HAVE_NOTHING with no request sent. play(), a seek (setting currentTime)
    // or preload set to another value then fetches the resource once; load() with preload=none
    // waits again without a request. An autoplay element fetches and plays all the same. The
    // server counts the requests of each element's file.
    TEST_F(MediaPageTest, PreloadNoneRequestsNothingUntilAsked)
    {
        const auto requests = [&](const std::string& target) {
            const std::vector<browser::test::ServedRequest> served = server->Requests();
            return std::count_if(served.begin(), served.end(),
                                 [&](const browser::test::ServedRequest& request) { return request.target == target; });
        };
        const char* const files[] = {"/media/colours.webm", "/media/vorbis.webm", "/media/vp8-pcm.webm"};
        EXPECT_EQ("a: loadstart suspend 1 0 | b: loadstart suspend 1 0 | c: loadstart suspend 1 0 | d: playing",
                  Settled("var logs = {}, els = {};"
                          "function make(name, kind, file, more) {"
                          "  var e = document.createElement(kind); logs[name] = [];"
                          "  for (const type of ['loadstart', 'suspend', 'loadedmetadata', 'playing', 'error'])"
                          "    e.addEventListener(type, () => logs[name].push(type));"
                          "  e.preload = 'none'; e.muted = true; if (more) more(e); e.src = 'media/' + file;"
                          "  document.body.append(e); els[name] = e; }"
                          "make('a', 'video', 'colours.webm'); make('b', 'audio', 'vorbis.webm');"
                          "make('c', 'video', 'vp8-pcm.webm'); make('d', 'video', 'vp8-pcm.mkv', (e) => e.autoplay = true);"
                          "function state(name) { const e = els[name];"
                          "  return name + ': ' + logs[name].join(' ') + ' ' + e.networkState + ' ' + e.readyState; }"
                          "els.d.onplaying = () => setTimeout(() => done = ['a', 'b', 'c'].map(state).join(' | ') +"
                          "  ' | d: ' + logs.d.filter((t) => t == 'playing').join(' '), 300);"));
        for (const char* file : files)
            EXPECT_EQ(0, requests(file)) << file;
        EXPECT_EQ(1, requests("/media/vp8-pcm.mkv"));

        EXPECT_EQ("a playing b loadedmetadata c loadedmetadata",
                  Settled("function when(name, type) { return new Promise((resolve) => {"
                          "  if (logs[name].indexOf(type) >= 0) resolve(); else els[name].addEventListener(type, resolve); })"
                          "  .then(() => name + ' ' + type); }"
                          "Promise.all([when('a', 'playing'), when('b', 'loadedmetadata'), when('c', 'loadedmetadata')])"
                          "  .then((all) => done = all.join(' '));"
                          "els.a.play(); els.b.currentTime = 0.5; els.c.preload = 'auto';"));
        for (const char* file : files)
            EXPECT_EQ(1, requests(file)) << file;

        EXPECT_EQ("suspend 1 0",
                  Settled("els.c.preload = 'none'; logs.c = []; els.c.load();"
                          "els.c.onsuspend = () => setTimeout(() => done = logs.c.filter((t) => t != 'loadstart').join(' ') +"
                          "  ' ' + els.c.networkState + ' ' + els.c.readyState, 300);"));
        EXPECT_EQ(1, requests("/media/vp8-pcm.webm"));
    }

    // A loader that never answers by itself: the test hands out the head and the body pieces.
    class HeldBackLoader final : public browser::ResourceLoader
    {
    public:
        bool LoadLocalFile(core::StringView, core::Array<uint8_t>*) override { return false; }
        bool LoadLocalFileTyped(core::StringView, core::Array<uint8_t>*, core::String*) override { return false; }
        bool FetchResource(const browser::ResourceRequest&, browser::ResourceResponse*) override
        {
            ++wholeBodyFetches;
            return false;
        }
        void StartFetch(const browser::ResourceRequest&, core::Function<void(bool, browser::ResourceResponse*)>) override
        {
            ++wholeBodyFetches;
        }
        uint64_t StartStreamedFetch(const browser::ResourceRequest& request, browser::FetchStreamHandlers made) override
        {
            url = std::string(request.url.Data(), request.url.Length());
            handlers = static_cast<browser::FetchStreamHandlers&&>(made);
            return ++streamedFetches;
        }
        bool IsReady() override { return true; }
        bool Pump() override { return false; }
        bool HasPendingWork() override { return false; }

        void Head()
        {
            browser::ResourceResponse head;
            head.url = core::String(core::StringView(url.data(), url.data() + url.size()));
            head.status = 200;
            handlers.headers(true, &head);
        }

        void Send(const std::string& body, size_t piece)
        {
            for (size_t at = 0; at < body.size(); at += piece)
            {
                const size_t count = std::min(piece, body.size() - at);
                core::Array<uint8_t> bytes;
                bytes.Resize(count);
                memcpy(bytes.Data(), body.data() + at, count);
                handlers.body(static_cast<core::Array<uint8_t>&&>(bytes));
            }
        }

        void Answer(const std::string& body, size_t piece)
        {
            Head();
            Send(body, piece);
            handlers.end(true);
        }

        int wholeBodyFetches = 0;
        uint64_t streamedFetches = 0;
        std::string url;
        browser::FetchStreamHandlers handlers;
    };

    // The fetch runs on the loader's asynchronous path: the page goes on while the body is held
    // back, and selection continues once it has arrived whole, in pieces.
    TEST_F(MediaPageTest, TheFetchNeverBlocksThePage)
    {
        HeldBackLoader held;
        engine.resourceLoader = &held;
        Run("var done = undefined, v = document.createElement('video'); v.src = 'media/colours.webm';"
            "v.onloadedmetadata = () => done = 'loadedmetadata ' + v.networkState;");
        for (int i = 0; i < 5; ++i)
            Turn();
        EXPECT_EQ(0, held.wholeBodyFetches);
        ASSERT_EQ(1u, held.streamedFetches);
        EXPECT_EQ("2 0", Text("v.networkState + ' ' + v.readyState"));
        held.Answer(media_element_tests::ReadMediaFixture("colours.webm"), 100);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Run("done === undefined").AsBoolean() && std::chrono::steady_clock::now() < deadline)
            Turn();
        EXPECT_EQ("loadedmetadata 1", Text("String(done)"));
        engine.resourceLoader = &loader;
    }
    // Turns until the page's fetch, the count-th, reaches the loader, and answers with its head.
    bool AnswerHead(MediaPageTest& test, HeldBackLoader& held, uint64_t count)
    {
        for (int i = 0; i < 5 && held.streamedFetches < count; ++i)
            test.Turn();
        if (held.streamedFetches != count)
            return false;
        held.Head();
        return true;
    }

    // Where the Nth Cluster of a WebM file starts (its id's bytes; none of the fixture's frames
    // holds them).
    size_t NthCluster(const std::string& file, int n)
    {
        static const std::string id("\x1F\x43\xB6\x75");
        size_t at = std::string::npos;
        for (int i = 0; i < n; ++i)
            at = file.find(id, at + 1);
        EXPECT_NE(std::string::npos, at);
        return at;
    }

    // A file plays as it arrives. With the first three of clusters.webm's eight one-second
    // Clusters in and the rest held back, the element has its metadata and first data and plays,
    // its position moving, while it still loads; a seek past what has arrived waits for it.
    // Released, the rest fires "progress", completes the seek and the element plays to its end,
    // "suspend" marking the fetch's end. A video held after
    // its first Cluster has its first picture. Both waited for the whole body before.
    TEST_F(MediaPageTest, PlaysWhatHasArrivedBeforeTheRest)
    {
        HeldBackLoader held;
        engine.resourceLoader = &held;
        const std::string file = media_element_tests::ReadMediaFixture("clusters.webm");
        Run("var seen = [], a = document.createElement('audio');"
            "for (const t of ['loadstart', 'loadedmetadata', 'loadeddata', 'play', 'playing', 'seeking', 'seeked',"
            "  'suspend', 'ended', 'error'])"
            "  a.addEventListener(t, () => seen.push(t));"
            "a.onloadeddata = () => a.play(); a.src = 'media/clusters.webm';");
        ASSERT_TRUE(AnswerHead(*this, held, 1));
        held.Send(file.substr(0, NthCluster(file, 4)), 1000);
        EXPECT_EQ("loadstart loadedmetadata loadeddata play playing | 2 8.0 3",
                  Settled("var t = setInterval(() => {"
                          "  if (a.currentTime < 1) return;"
                          "  clearInterval(t);"
                          "  done = seen.join(' ') + ' | ' + a.networkState + ' ' + a.duration.toFixed(1) + ' ' +"
                          "    Math.round(a.buffered.end(a.buffered.length - 1));"
                          "}, 10);"));
        Run("seen = []; a.currentTime = 6;");
        TurnFor(300);
        EXPECT_EQ("seeking | true 1 2", Text("seen.join(' ') + ' | ' + a.seeking + ' ' + a.readyState + ' ' + a.networkState"));
        // The rest's first piece, a second after the last "progress", fires one; the end another.
        Run("a.onprogress = () => seen.push('progress');");
        held.Send(file.substr(NthCluster(file, 4)), 1000);
        for (int i = 0; i < 3; ++i)
            Turn();
        EXPECT_EQ("true 2", Text("seen.includes('progress') + ' ' + a.networkState"));
        Run("a.onprogress = null; seen = seen.filter((t) => t != 'progress');");
        held.handlers.end(true);
        EXPECT_EQ("seeking seeked playing ended | true 1 8.0",
                  Settled("a.onended = () => done = seen.filter((t) => t != 'suspend').join(' ') + ' | ' +"
                          "  seen.includes('suspend') + ' ' + a.networkState + ' ' + a.currentTime.toFixed(1);"));

        const std::string video = media_element_tests::ReadMediaFixture("vp8-pcm.webm");
        Run("var v = document.createElement('video'); v.src = 'media/vp8-pcm.webm';");
        ASSERT_TRUE(AnswerHead(*this, held, 2));
        held.Send(video.substr(0, NthCluster(video, 2)), 1000);
        EXPECT_EQ("2 true true",
                  Settled("v.onloadeddata = () => done = v.networkState + ' ' + (v.readyState >= 2) + ' ' + (v.videoWidth > 0);"));
        held.Send(video.substr(NthCluster(video, 2)), 1000);
        held.handlers.end(true);
        EXPECT_EQ("1 1", Settled("v.onsuspend = () => done = v.networkState + ' ' + v.buffered.end(0);"));
        engine.resourceLoader = &loader;
    }
    // A connection lost after the element has its metadata is a network error (MEDIA_ERR_NETWORK)
    // and the element keeps what arrived, playing it to its end (where it jumps to the duration
    // the file gave, as a file cut short does); lost before, the resource is unusable
    // (MEDIA_ERR_SRC_NOT_SUPPORTED), as it was.
    TEST_F(MediaPageTest, AConnectionLostWhileLoading)
    {
        HeldBackLoader held;
        engine.resourceLoader = &held;
        const std::string file = media_element_tests::ReadMediaFixture("clusters.webm");
        Run("var a = document.createElement('audio'); listen(a, ['timeupdate', 'progress', 'durationchange']);"
            "a.src = 'media/clusters.webm';");
        ASSERT_TRUE(AnswerHead(*this, held, 1));
        held.Send(file.substr(0, 100), 100);
        held.handlers.end(false);
        EXPECT_EQ("error | 4 MEDIA_ELEMENT_ERROR: Format error 0",
                  Settled("a.onerror = () => done = log.join(' ') + ' | ' + a.error.code + ' ' + a.error.message + ' ' +"
                          "  a.readyState;"));

        Run("a.load();");
        ASSERT_TRUE(AnswerHead(*this, held, 2));
        held.Send(file.substr(0, NthCluster(file, 3)), 1000);
        EXPECT_EQ("loadedmetadata", Settled("a.onloadedmetadata = () => done = 'loadedmetadata';"));
        held.handlers.end(false);
        EXPECT_EQ("error | 2 MEDIA_ELEMENT_ERROR: Network error 1 true | ended 8",
                  Settled("a.onerror = () => {"
                          "  const state = log.filter((t) => t == 'error').join(' ') + ' | ' + a.error.code + ' ' +"
                          "    a.error.message + ' ' + a.networkState + ' ' + (a.readyState >= 1);"
                          "  a.onended = () => done = state + ' | ended ' + Math.round(a.currentTime);"
                          "  a.play();"
                          "};"));
        engine.resourceLoader = &loader;
    }
}
}
