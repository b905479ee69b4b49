// WebSocket from pages and workers against a loopback WebSocket server: the constructor's checks
// and URL rewrite, readyState and the event sequences of an echo, a server close, a refused
// handshake, a dropped connection and hostile frames, send's payload kinds and bufferedAmount,
// binaryType, close's code and reason checks, mixed content, and the release of a socket whose
// document goes.

#include "browser/Page.h"
#include "browser/scripting/window/ConsoleMessage.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/tests/fetch/LoopbackLoader.h"
#include "browser/tests/scripting/support/EngineFixture.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"
#include "vyr/tests/support/HttpTestServer.h"
#include "vyr/tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace web_socket_binding_tests
{
namespace
{
    using vyr::test::HttpExchange;
    using vyr::test::HttpRequest;
    using vyr::test::WebSocketPeer;

    // Reads the status code out of a close frame's payload, whose first two bytes hold it with the
    // high byte first: 0x0F 0xA1 gives (15 << 8) | 161 = 4001. The casts to uint8_t matter where
    // char is signed, since 0xA1 would otherwise widen to a negative int and spoil the OR.
    std::string CloseCodeOf(const std::string& payload)
    {
        // A close without a code has an empty payload, and one byte is no code either. Both give
        // "none", which also keeps the indexing below in range.
        if (payload.size() < 2)
            return "none";
        return std::to_string((static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]));
    }

    // Two threads meet here: the test's own thread drives the page and loader, while Serve runs on
    // the server's connection threads. Only notes is shared between them, through Note and Noted.
    // The order of the members matters, since they are destroyed from the last to the first: the
    // engine goes before the scheduler and loader it points at, and the server before the notes
    // and mutex its handler uses.
    class WebSocketBindingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The server comes first because PageURL and the script globals below are built from
            // its address. The handler captures this, so the fixture has to outlive the server.
            server = std::make_unique<vyr::test::HttpTestServer>(
                [this](const HttpRequest& request, HttpExchange& exchange) { Serve(request, exchange); });
            engine.turnBudgetOn = false;
            engine.resourceLoader = &loader;
            // The runner, the loader and the URL are all in place before LoadHTML. Relative
            // addresses such as 'echo' and 'worker.js' resolve against that URL, and the Origin
            // header the server notes is taken from it.
            page = core::MakePtr<browser::Page>();
            page->SetScriptRunner(&engine);
            page->applicationLoader = &loader;
            // Kept in a named string because the StringView made from it only points at its
            // characters.
            const std::string address = PageURL();
            page->SetURL(core::StringView(address.data(), address.data() + address.size()));
            page->LoadHTML("<p>page</p>");
            // A borrowed pointer to the window of the document loaded just above. A test that
            // loads another document has to look the window up again.
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            // Both addresses end in a slash, so scripts append a bare path, as in ws + 'echo'.
            // Recorder cuts the slash off again to compare with an event's origin.
            Run(("var ws = '" + server->WebSocketUrl("/") + "', http = '" + server->Url("/") + "';").c_str());
        }

        // Drops the page while the engine and the loader it points at still exist; the fixture's
        // members are destroyed only after this.
        void TearDown() override { page.Reset(); }

        // Called from SetUp and not from a constructor, so an override in a derived fixture takes
        // effect. The default needs the server to be running already.
        virtual std::string PageURL() { return server->Url("/page.html"); }

        // The server's side, on its connection thread.
        void Serve(const HttpRequest& request, HttpExchange& exchange)
        {
            const std::string& target = request.target;
            Note("request " + target + " protocol=" + request.Header("Sec-WebSocket-Protocol") +
                 " origin=" + request.Header("Origin"));
            // Each call of echo has its own socket, and only the second reply posts a message. The
            // replies may arrive in either order, so they are sorted first: "7,8,9" and "1" are
            // posted as "1 7,8,9" after the socket's URL.
            if (target == "/worker.js")
            {
                exchange.Respond(200, {{"Content-Type", "text/javascript"}},
                                 "var got = [];"
                                 "function echo(bytes) {"
                                 " var s = new WebSocket(location.origin.replace('http', 'ws') + '/echo');"
                                 " s.binaryType = 'arraybuffer';"
                                 " s.onopen = function () { s.send(new Uint8Array(bytes)); };"
                                 " s.onmessage = function (e) { got.push(new Uint8Array(e.data).join()); s.close();"
                                 "  if (got.length == 2) postMessage(s.url + ' ' + got.sort().join(' ')); }; }"
                                 "echo([7, 8, 9]); echo([1]);");
                return;
            }
            // Answers as plain HTTP and returns before AcceptWebSocket, so the page's socket fails
            // without ever having opened.
            if (target == "/refuse")
            {
                exchange.Respond(403, {}, "no");
                return;
            }
            vyr::test::HeaderList extra;
            const std::string offered = request.Header("Sec-WebSocket-Protocol");
            // Picks the first protocol offered: "chat, json" is cut at its comma to "chat". With a
            // single name find gives npos and substr keeps the whole string. When nothing was
            // offered no header is sent back, and the page's protocol stays empty.
            if (!offered.empty())
                extra.push_back({"Sec-WebSocket-Protocol", offered.substr(0, offered.find(','))});
            WebSocketPeer peer = exchange.AcceptWebSocket(extra);
            if (target == "/server-close")
            {
                peer.SendText("bye");
                peer.SendClose(4001, "done here");
                // The answer to the close comes back before the connection ends.
                uint8_t opcode = 0;
                std::string payload;
                // Skips whatever the page sent before its close, such as the 'x' from its open
                // handler. When the loop stops at opcode 8, payload holds the page's answer, which
                // repeats the server's code and gives the note "answered 4001".
                while (peer.ReadMessage(opcode, payload) && opcode != 8)
                {
                }
                Note("answered " + CloseCodeOf(payload));
            }
            else if (target == "/drop")
            {
                // The connection ends after the first message, without a closing handshake.
                uint8_t opcode = 0;
                std::string payload;
                // Waiting for a message first makes the order certain: the page sends only from
                // its open handler, so open has been seen before the connection ends.
                peer.ReadMessage(opcode, payload);
                exchange.Connection().ShutdownSend();
            }
            else if (target == "/garbage")
            {
                // A reserved opcode with the reserved bits set, then noise.
                exchange.Write(std::string("\xF3\x05hello\xFF\xFF\xFF\xFF", 11));
            }
            else if (target == "/huge")
            {
                // A text frame claiming far more than any message may hold.
                exchange.Write(std::string("\x81\x7F\x00\x00\x01\x00\x00\x00\x00\x00", 10));
            }
            else if (target == "/late")
            {
                // A message that arrives after the page began closing.
                uint8_t opcode = 0;
                std::string payload;
                while (peer.ReadMessage(opcode, payload))
                {
                    // Unlike the echo loop's note, this one leaves out the reason and the space
                    // before it, so a close with 3001 and 'r' is noted as "frame 8 3001".
                    Note("frame " + std::to_string(opcode) + " " + (opcode == 8 ? CloseCodeOf(payload) : payload));
                    if (opcode == 8)
                    {
                        // The text goes out before the answering close, so it reaches the page
                        // while its socket is still CLOSING. Sent after the close frame, it would
                        // not test the same thing.
                        peer.SendText("too late");
                        // Repeating the page's own payload completes the closing handshake, which
                        // is why the page sees its code 3001 and reason 'r' in a clean close.
                        peer.SendFrame(8, payload);
                        return;
                    }
                }
                return;
            }
            // Reached by every target without a branch of its own, and also by /server-close,
            // /drop, /garbage and /huge once their branch is done. For those four it goes on
            // reading until the page closes or the connection ends.
            uint8_t opcode = 0;
            std::string payload;
            while (peer.ReadMessage(opcode, payload))
            {
                // The close note is the code, a space and the reason, as in "frame 8 1000 bye".
                // Without a reason the space remains, so tests look for "frame 8 1001 " and "frame
                // 8 none ". The start passed to substr is limited to the payload's size, because
                // starting at 2 in an empty payload would throw out_of_range.
                Note("frame " + std::to_string(opcode) + " " + (opcode == 8 ? CloseCodeOf(payload) + " " + payload.substr(payload.size() < 2 ? payload.size() : 2) : payload));
                // Sends the frame back under its own opcode, so text returns as text and binary as
                // binary. A close is echoed too, which completes the handshake with the page's own
                // code.
                peer.SendFrame(opcode, payload);
                if (opcode == 8)
                    return;
            }
            // Noted only when reading stopped without a close frame in this loop; after a close
            // the handler has already returned.
            Note("ended " + target);
        }

        // Called on connection threads while the test's thread may be searching the list, hence
        // the lock.
        void Note(const std::string& line)
        {
            std::lock_guard<std::mutex> lock(mutex);
            notes.push_back(line);
        }

        // Compares whole lines, so a trailing space or an embedded zero byte in the expected text
        // counts. A missing line may only mean that the server's thread has not got there yet; a
        // test that cannot be sure waits with Until.
        bool Noted(const std::string& line)
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const std::string& note : notes)
                if (note == line)
                    return true;
            return false;
        }

        // Evaluates the source in the fixture's window and returns its completion value. An
        // uncaught exception is recorded as a failure and the thrown value is returned, so the
        // test carries on. A script that expects an exception has to catch it itself.
        javascript::Value Run(const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, *window, core::StringView(source), core::StringView("test"));
            if (completion.threw)
                ADD_FAILURE() << source << " threw " << Describe(completion.value);
            return completion.value;
        }

        // The source's last expression has to be a string, so scripts end in join() or String().
        // Another kind of value comes back as a description, which fails the comparison with a
        // readable message instead of calling AsString on a non-string.
        std::string Text(const char* source)
        {
            const javascript::Value value = Run(source);
            if (!value.IsString())
                return "not a string: " + Describe(value);
            const core::String text = value.AsString()->ToUtf8();
            return std::string(text.Data(), text.Length());
        }

        std::string Describe(const javascript::Value& value)
        {
            const core::String text = javascript::DescribeValue(engine.GetRuntime(), value);
            return std::string(text.Data(), text.Length());
        }

        // Runs tasks and socket events until the condition holds (false when it never does).
        bool Until(const std::function<bool()>& condition)
        {
            // The due tasks run inside the polled condition, so each check sees the effects of
            // events the loader has delivered so far. The condition may run script itself, as
            // Settled's does.
            return loader.PumpUntil(
                [&]() {
                    engine.RunDueTasks();
                    return condition();
                },
                20000);
        }

        // Runs the script, then the loop until the global "done" is set; its text.
        std::string Settled(const char* source)
        {
            // Clears what an earlier call in the same test left behind; a leftover "done" would
            // end the wait at once. Other globals survive, so a later script can go on using a
            // socket made by an earlier one.
            Run("var done = undefined, log = [];");
            Run(source);
            // Any value other than undefined ends the wait. On a timeout the events logged so far
            // are returned, so the failing comparison shows how far the sequence got.
            if (!Until([&]() { return !Run("done === undefined").AsBoolean(); }))
                return "never settled; log: " + Text("log.join(' ')");
            return Text("String(done)");
        }

        // Guards notes, and nothing else.
        std::mutex mutex;
        std::vector<std::string> notes;
        std::unique_ptr<vyr::test::HttpTestServer> server;
        browser::test::LoopbackLoader loader;
        // Runs parallel workers for a test that sets it; outlives the engine.
        std::unique_ptr<javascript::AgentScheduler> scheduler;
        browser::scripting::ScriptEngine engine;
        core::Ptr<browser::Page> page;
        browser::scripting::ScriptEngine::Window* window = nullptr;
    };

    // Records every event of a socket into the global "log" and sets "done" at "close".
    constexpr const char* Recorder =
        "function record(s) {"
        "  s.onopen = function (e) { log.push('open:' + s.readyState + ':' + s.protocol + ':' + e.isTrusted); };"
        "  s.onmessage = function (e) { log.push('message:' + (typeof e.data === 'string' ? e.data : e.data.constructor.name) + ':' + (e.origin === ws.slice(0, -1))); };"
        "  s.onerror = function (e) { log.push('error:' + s.readyState + ':' + e.constructor.name); };"
        "  s.onclose = function (e) { log.push('close:' + e.code + ':' + e.wasClean + ':' + e.reason + ':' + s.readyState);"
        "    done = log.join(' '); };"
        "  return s; }";

    // Each bad call is refused by a synchronous exception whose name and full message are
    // compared. Some pairs are easy to miss: 'a' and 'A' count as duplicates although their case
    // differs, and 'a#' is refused for its fragment although that is empty.
    TEST_F(WebSocketBindingTest, TheConstructorRefusesBadArgumentsWithTheirExceptions)
    {
        struct Case
        {
            const char* call;
            const char* expected;
        };
        const Case cases[] = {
            {"WebSocket(ws)",
             "TypeError: Failed to construct 'WebSocket': Please use the 'new' operator, this DOM object constructor "
             "cannot be called as a function."},
            {"new WebSocket()", "TypeError: Failed to construct 'WebSocket': 1 argument required, but only 0 present."},
            {"new WebSocket('http://[')", "SyntaxError: Failed to construct 'WebSocket': The URL 'http://[' is invalid."},
            {"new WebSocket('ftp://127.0.0.1/')",
             "SyntaxError: Failed to construct 'WebSocket': The URL's scheme must be either 'http', 'https', 'ws', or "
             "'wss'. 'ftp' is not allowed."},
            {"new WebSocket('ws://127.0.0.1/a#b')",
             "SyntaxError: Failed to construct 'WebSocket': The URL contains a fragment identifier ('b'). Fragment "
             "identifiers are not allowed in WebSocket URLs."},
            {"new WebSocket('ws://127.0.0.1/a#')",
             "SyntaxError: Failed to construct 'WebSocket': The URL contains a fragment identifier (''). Fragment "
             "identifiers are not allowed in WebSocket URLs."},
            {"new WebSocket(ws, ['a', 'A'])",
             "SyntaxError: Failed to construct 'WebSocket': The subprotocol 'A' is duplicated."},
            {"new WebSocket(ws, 'a b')", "SyntaxError: Failed to construct 'WebSocket': The subprotocol 'a b' is invalid."},
            {"new WebSocket(ws, [''])", "SyntaxError: Failed to construct 'WebSocket': The subprotocol '' is invalid."},
            {"new WebSocket(ws, ['chat', 'x/y'])",
             "SyntaxError: Failed to construct 'WebSocket': The subprotocol 'x/y' is invalid."},
            {"new WebSocket(ws, ['\\u00e9'])", "SyntaxError: Failed to construct 'WebSocket': The subprotocol '\xC3\xA9' is invalid."},
            {"WebSocket.prototype.send.call({}, 'x')", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(WebSocket.prototype, 'readyState').get.call(new EventTarget())",
             "TypeError: Illegal invocation"},
        };
        for (const Case& c : cases)
        {
            // The call is wrapped in a function that catches the exception and returns "name:
            // message", so Run sees a normal completion. A call that wrongly succeeds gives 'no
            // exception' and fails the comparison.
            const std::string source = std::string("(function () { try { ") + c.call +
                                       "; return 'no exception'; } catch (e) { return e.name + ': ' + e.message; } })()";
            EXPECT_EQ(Text(source.c_str()), c.expected) << c.call;
        }
        // The refusals left nothing connecting.
        engine.RunDueTasks();
        EXPECT_EQ(loader.OpenSockets(), 0u);
        // Looks at the engine's side as well as the loader's: this list keeps a live socket from
        // being released, so an entry left by a failed constructor would stay there.
        EXPECT_TRUE(window->webSockets.IsEmpty());
    }

    TEST_F(WebSocketBindingTest, TheURLIsRewrittenAndTheInterfaceHasItsShape)
    {
        // The port is chosen at run time, so it is spliced into the expected URLs. The cases after
        // it cover a kept query, a default port that disappears (443 for wss, 80 for ws), an empty
        // path that becomes "/", and a relative address. Each socket is closed in the script that
        // made it, and its url stays readable.
        const std::string port = std::to_string(server->Port());
        EXPECT_EQ(Text("var a = new WebSocket(http + 'echo?q'); a.close(); a.url"),
                  "ws://127.0.0.1:" + port + "/echo?q");
        EXPECT_EQ(Text("var b = new WebSocket('https://127.0.0.1:443/x'); b.close(); b.url"), "wss://127.0.0.1/x");
        EXPECT_EQ(Text("var c = new WebSocket('ws://127.0.0.1:80'); c.close(); c.url"), "ws://127.0.0.1/");
        EXPECT_EQ(Text("var d = new WebSocket('echo'); d.close(); d.url"), "ws://127.0.0.1:" + port + "/echo");
        EXPECT_EQ(Text("[WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED,"
                       " WebSocket.prototype.OPEN, WebSocket.length, WebSocket.prototype.send.length,"
                       " WebSocket.prototype.close.length, Object.getPrototypeOf(WebSocket.prototype) === EventTarget.prototype,"
                       " String(a), a.binaryType, a.extensions === '' && a.protocol === ''].join()"),
                  "0,1,2,3,1,1,1,0,true,[object WebSocket],blob,true");
        EXPECT_EQ(Text("var p = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'url');"
                       "var k = Object.getOwnPropertyDescriptor(WebSocket, 'OPEN');"
                       "var h = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');"
                       "[p.enumerable, p.configurable, p.set === undefined, k.enumerable, k.writable, k.configurable,"
                       " typeof h.get, typeof h.set].join()"),
                  "true,true,true,true,false,false,function,function");
        // binaryType takes exactly its two values and ignores anything else.
        EXPECT_EQ(Text("a.binaryType = 'arraybuffer'; var r = [a.binaryType]; a.binaryType = 'Blob'; r.push(a.binaryType);"
                       "a.binaryType = 'blob'; r.push(a.binaryType); a.binaryType = {}; r.push(a.binaryType); r.join()"),
                  "arraybuffer,arraybuffer,blob,blob");
        // A subclass keeps its own prototype.
        EXPECT_EQ(Text("class Mine extends WebSocket {}; var m = new Mine(ws + 'echo'); m.close(); "
                       "String(m instanceof Mine && m instanceof WebSocket)"),
                  "true");
    }

    TEST_F(WebSocketBindingTest, AnEchoOpensCarriesEveryPayloadKindAndClosesCleanly)
    {
        EXPECT_EQ(Settled((std::string(Recorder) +
                           "var s = record(new WebSocket(ws + 'echo', ['chat', 'json']));"
                           "log.push('made:' + s.readyState);"
                           "s.addEventListener('open', function () {"
                           "  s.send('h\\u00e9llo'); s.send(new Uint8Array([1, 2, 3]).buffer);"
                           "  s.send(new Uint16Array([0x0201, 0x0403]).subarray(1)); s.send(new DataView(new ArrayBuffer(2)));"
                           "  s.send(new Blob(['bl', 'ob'])); s.send(42);"
                           "  log.push('buffered:' + s.bufferedAmount); });"
                           "var got = 0; s.addEventListener('message', function () { if (++got === 6) { s.close(1000, 'bye'); log.push('closing:' + s.readyState); } });")
                              .c_str()),
                  "made:0 open:1:chat:true buffered:19 message:h\xC3\xA9llo:true message:Blob:true message:Blob:true "
                  "message:Blob:true message:Blob:true message:42:true closing:2 close:1000:true:bye:3");
        // An origin has no trailing slash, so the last character of the server's URL is cut off.
        EXPECT_TRUE(Noted("request /echo protocol=chat, json origin=" + server->Url("/").substr(0, server->Url("/").size() - 1)));
        EXPECT_TRUE(Noted("frame 1 h\xC3\xA9llo"));
        EXPECT_TRUE(Noted(std::string("frame 2 \x01\x02\x03")));
        // Only the view's own range was sent: element 0x0403 as the bytes 3 and 4, low byte first,
        // and nothing of 0x0201 before it.
        EXPECT_TRUE(Noted(std::string("frame 2 \x03\x04", 10)));
        // The length is given because a C string would end at the first zero byte: 8 characters of
        // "frame 2 " and 2 bytes of payload make 10.
        EXPECT_TRUE(Noted(std::string("frame 2 \x00\x00", 10)));
        EXPECT_TRUE(Noted("frame 2 blob"));
        EXPECT_TRUE(Noted("frame 1 42"));
        EXPECT_TRUE(Noted("frame 8 1000 bye"));
        // Everything sent was written, so nothing is buffered any more.
        EXPECT_EQ(Run("s.bufferedAmount").AsNumber(), 0);
        EXPECT_EQ(loader.OpenSockets(), 0u);
    }

    // One socket receives both kinds, which shows that a change of binaryType applies to messages
    // arriving after it. The second send waits for the Blob's bytes to be read, so '5-6' is in the
    // list before the second message adds its own entries.
    TEST_F(WebSocketBindingTest, BinaryMessagesFollowBinaryType)
    {
        EXPECT_EQ(Settled("var s = new WebSocket(ws + 'echo'); var out = [];"
                          "s.onopen = function () { s.send(new Uint8Array([5, 6])); };"
                          "s.onmessage = function (e) {"
                          "  if (out.length === 0) {"
                          "    out.push(e.data instanceof Blob, e.data.size, JSON.stringify(e.data.type));"
                          "    e.data.arrayBuffer().then(function (b) { out.push(new Uint8Array(b).join('-'));"
                          "      s.binaryType = 'arraybuffer'; s.send(new Uint8Array([9]).buffer); });"
                          "  } else { out.push(e.data instanceof ArrayBuffer, new Uint8Array(e.data).join('-')); done = out.join(); s.close(); } };"),
                  "true,2,\"\",5-6,true,9");
    }

    // After a clean server close no error event comes. The failures give error and then close with
    // 1006 and wasClean false, and readyState is already 3 when error is heard. Only the refused
    // handshake lacks the open entry. The 'x' sent on open is what lets /drop go ahead.
    TEST_F(WebSocketBindingTest, ServerCloseRefusedHandshakeDropAndHostileFramesGiveTheirSequences)
    {
        struct Case
        {
            const char* path;
            const char* expected;
        };
        const Case cases[] = {
            {"server-close", "open:1::true message:bye:true close:4001:true:done here:3"},
            {"refuse", "error:3:Event close:1006:false::3"},
            {"drop", "open:1::true error:3:Event close:1006:false::3"},
            {"garbage", "open:1::true error:3:Event close:1006:false::3"},
            {"huge", "open:1::true error:3:Event close:1006:false::3"},
        };
        for (const Case& c : cases)
        {
            const std::string source = std::string(Recorder) + "var s = record(new WebSocket(ws + '" + c.path +
                                       "')); s.addEventListener('open', function () { s.send('x'); });";
            EXPECT_EQ(Settled(source.c_str()), c.expected) << c.path;
        }
        EXPECT_TRUE(Noted("answered 4001"));
        EXPECT_EQ(loader.OpenSockets(), 0u);
    }

    // Codes are clamped and rounded before the check: NaN and -1 become 0, and 2999.4 becomes
    // 2999. The reason's limit counts UTF-8 bytes, so 62 characters of two bytes each (124) are
    // refused just as 124 letters are. Refused calls leave the socket CONNECTING, as the later
    // "false 0" shows. In the last part a second close on a CLOSING socket is ignored, and its
    // 3000 never appears in the close event.
    TEST_F(WebSocketBindingTest, CloseChecksItsCodeAndReasonAndEndsAHandshake)
    {
        EXPECT_EQ(Text("var s = new WebSocket(ws + 'echo'); var r = [];"
                       "function attempt(c, why) { try { s.close(c, why); r.push('ok'); } catch (e) { r.push(e.name + ': ' + e.message); } }"
                       "attempt(999); attempt(NaN); attempt(2999.4); attempt(5000); attempt(-1);"
                       "attempt(1000, 'x'.repeat(124)); attempt(3000, '\\u00e9'.repeat(62)); r.join('\\n')"),
                  "InvalidAccessError: Failed to execute 'close' on 'WebSocket': The close code must be either 1000, or "
                  "between 3000 and 4999. 999 is neither.\n"
                  "InvalidAccessError: Failed to execute 'close' on 'WebSocket': The close code must be either 1000, or "
                  "between 3000 and 4999. 0 is neither.\n"
                  "InvalidAccessError: Failed to execute 'close' on 'WebSocket': The close code must be either 1000, or "
                  "between 3000 and 4999. 2999 is neither.\n"
                  "InvalidAccessError: Failed to execute 'close' on 'WebSocket': The close code must be either 1000, or "
                  "between 3000 and 4999. 5000 is neither.\n"
                  "InvalidAccessError: Failed to execute 'close' on 'WebSocket': The close code must be either 1000, or "
                  "between 3000 and 4999. 0 is neither.\n"
                  "SyntaxError: Failed to execute 'close' on 'WebSocket': The close reason must not be greater than 123 "
                  "UTF-8 bytes.\n"
                  "SyntaxError: Failed to execute 'close' on 'WebSocket': The close reason must not be greater than 123 "
                  "UTF-8 bytes.");
        // A bad code is refused before the reason is read.
        EXPECT_EQ(Text("var read = false; try { s.close(1, { toString: function () { read = true; return ''; } }); } catch (e) {}"
                       "String(read) + ' ' + s.readyState"),
                  "false 0");
        // Halves go to the even neighbour: 1000.5 is 1000 and 2999.5 is 3000, both accepted; 123 bytes are.
        EXPECT_EQ(Text("var t = new WebSocket(ws + 'echo'); t.close(2999.5, 'x'.repeat(123)); var u = new WebSocket(ws + 'echo');"
                       "u.close(1000.5); [t.readyState, u.readyState].join()"),
                  "2,2");
        // Closing while connecting: CLOSING at once, then error and close (1006) in later tasks.
        EXPECT_EQ(Settled((std::string(Recorder) + "var v = record(new WebSocket(ws + 'echo')); v.close(); log.push('now:' + v.readyState);"
                           "v.close(3000); log.push('again:' + v.readyState);")
                              .c_str()),
                  "now:2 again:2 error:3:Event close:1006:false::3");
    }

    TEST_F(WebSocketBindingTest, SendChecksStateAndCountsWhatItCouldNotSend)
    {
        EXPECT_EQ(Text("var s = new WebSocket(ws + 'echo'); var r = [];"
                       "try { s.send(''); } catch (e) { r.push(e.name + ': ' + e.message); }"
                       "try { s.send(); } catch (e) { r.push(e.name + ': ' + e.message); }"
                       "try { s.send(new Uint8Array(new " SHARED_ARRAY_BUFFER "(4))); } catch (e) { r.push(e.name + ': ' + e.message); }"
                       "r.join('\\n')"),
                  "InvalidStateError: Failed to execute 'send' on 'WebSocket': Still in CONNECTING state.\n"
                  "TypeError: Failed to execute 'send' on 'WebSocket': 1 argument required, but only 0 present.\n"
                  "TypeError: Failed to execute 'send' on 'WebSocket': The provided ArrayBufferView value must not be shared.");
        EXPECT_EQ(Settled((std::string(Recorder) + "record(s);"
                           "s.addEventListener('open', function () { s.close(); s.send('0123456789');"
                           "  log.push('closing:' + s.bufferedAmount); });"
                           "s.addEventListener('close', function () { s.send('\\u00e9'); done = log.join(' ') + ' closed:' + s.bufferedAmount; });")
                              .c_str()),
                  "open:1::true closing:10 close:1005:true::3 closed:12");
        // The server saw the close and nothing after it.
        EXPECT_TRUE(Noted("frame 8 none "));
        // This absence means something because the close was noted before it, and the server's
        // handler returns at a close frame.
        EXPECT_FALSE(Noted("frame 1 0123456789"));
    }

    // The server's 'too late' text goes out ahead of its close frame, so the lack of a message
    // entry shows that the page's side discarded it. The close is still clean and carries the
    // page's own code and reason.
    TEST_F(WebSocketBindingTest, AMessageArrivingWhileClosingIsDropped)
    {
        EXPECT_EQ(Settled((std::string(Recorder) + "var s = record(new WebSocket(ws + 'late'));"
                           "s.addEventListener('open', function () { s.close(3001, 'r'); });")
                              .c_str()),
                  "open:1::true close:3001:true:r:3");
        EXPECT_TRUE(Noted("frame 8 3001"));
    }

    TEST_F(WebSocketBindingTest, AnUnreferencedSocketStillFinishesAndAForgottenDocumentReleasesItsSockets)
    {
        // No script reference: the global's list keeps it until its close event.
        EXPECT_EQ(Settled("(function () { var s = new WebSocket(ws + 'server-close');"
                          "  s.onclose = function (e) { done = 'closed ' + e.code; }; })();"),
                  "closed 4001");
        // The handlers report to the console because the document's globals cannot be asked once
        // it has been replaced, while the engine's messages can still be read. The var is hoisted,
        // and its assignment to false runs before any open event.
        Run("var kept = new WebSocket(ws + 'echo'); kept.onclose = kept.onerror = function (e) { console.log('heard ' + e.type); };"
            "kept.onopen = function () { opened = true; }; var opened = false;");
        ASSERT_TRUE(Until([&]() { return Run("opened").AsBoolean(); }));
        // Makes sure there is an open connection to lose; otherwise the later wait for zero
        // sockets would prove nothing.
        ASSERT_EQ(loader.OpenSockets(), 1u);
        // Replaces the document that window belongs to. From here on the test avoids Run and
        // Settled, which use that pointer, and looks only at the server's notes, the loader and
        // the engine.
        page->LoadHTML("<p>next</p>");
        // The open socket sent a 1001 close, let its connection go, and no event reached script.
        ASSERT_TRUE(Until([&]() { return Noted("frame 8 1001 "); }));
        ASSERT_TRUE(Until([&]() { return loader.OpenSockets() == 0; }));
        // Asks for the page's current window instead of using the pointer from SetUp, and accepts
        // that there may be none.
        if (browser::scripting::ScriptEngine::Window* now = engine.FindWindowOfPage(page.Get()))
        {
            EXPECT_TRUE(now->webSockets.IsEmpty());
        }
        for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
            EXPECT_EQ(std::string(message.text.Data(), message.text.Length()).find("heard"), std::string::npos);
    }

    // A worker's two sockets to one address, the second waiting its turn, in the owner's engine and
    // on a thread of the pool, whose loader has the owner's open the socket, send and close, and
    // hands the socket's events back.
    TEST_F(WebSocketBindingTest, AWorkerHasWebSocketToo)
    {
        // The engine's own worker goes first, since the scheduler, once set, stays on the engine
        // for the rest of the test.
        for (const bool parallel : {false, true})
        {
            SCOPED_TRACE(parallel ? "a parallel worker" : "a worker of the engine");
            if (parallel)
            {
                scheduler = std::make_unique<javascript::AgentScheduler>(2, uint64_t(4) << 20);
                engine.agentScheduler = scheduler.get();
            }
            // The expected text is the worker's message: the socket's URL, then the two sorted
            // replies.
            EXPECT_EQ(Settled("var w = new Worker('worker.js'); w.onmessage = function (e) { done = e.data; };"),
                      server->WebSocketUrl("/echo") + " 1 7,8,9");
            // The worker posts its message right after calling close, so the closing handshake may
            // still be under way. Waiting here also keeps the first round's sockets out of the
            // second.
            EXPECT_TRUE(Until([&]() { return loader.OpenSockets() == 0; }));
        }
    }

    // The page stays on the plain server while the socket goes to a second one. That is why the
    // message entry ends in false: Recorder compares the event's origin with the plain server's
    // address in ws.
    TEST_F(WebSocketBindingTest, SecureSocketsSpeakOverTLS)
    {
        std::string why;
        // Trusting the test root can fail on the machine running the test, so the test is then
        // skipped with the reason rather than failed.
        if (!vyr::test::TrustTestRoot(&why))
            GTEST_SKIP() << "the test root could not be trusted: " << why;
        vyr::test::HttpTestServer secure(vyr::test::HttpTestServer::WebSocketEcho(), vyr::test::TlsMode::Any);
        // The https address is rewritten to wss and reaches the same server.
        const std::string source = std::string(Recorder) + "var s = record(new WebSocket('" + secure.Url("/") +
                                   "')); s.addEventListener('open', function () { s.send('over tls'); });"
                                   "s.addEventListener('message', function () { log.push(s.url); s.close(); });";
        EXPECT_EQ(Settled(source.c_str()),
                  "open:1::true message:over tls:false " + secure.WebSocketUrl("/") + " close:1005:true::3");
        // An ASSERT, because the next line indexes the first request. The Origin found there is
        // that of the page, not of the server the socket reached.
        ASSERT_EQ(secure.Requests().size(), 1u);
        EXPECT_EQ(secure.Requests()[0].Header("Origin"), server->Url("/").substr(0, server->Url("/").size() - 1));
    }

    // Runs the fixture with a page whose URL is https. The markup still comes from LoadHTML, so
    // nothing is fetched from that host, and ws still names the loopback server.
    class SecurePageWebSocketTest : public WebSocketBindingTest
    {
    protected:
        std::string PageURL() override { return "https://example.com/"; }
    };

    // The refusal is not an exception: the constructor returns a socket in state 0, and error and
    // close follow later, just as for a failed connection.
    TEST_F(SecurePageWebSocketTest, PlainSocketsToPublicHostsAreRefusedWithoutTraffic)
    {
        EXPECT_EQ(Settled((std::string(Recorder) + "var s = record(new WebSocket('ws://example.com/chat')); log.push('made:' + s.readyState);").c_str()),
                  "made:0 error:3:Event close:1006:false::3");
        // Tells a refusal before connecting from a connection that was tried and failed, since the
        // page's events look the same for both.
        EXPECT_TRUE(loader.OpenedHosts().empty());
        // A loopback address is potentially trustworthy, so a plain socket to it is allowed. The page
        // stands for one its own machine delivered: from a public address the loopback server is
        // refused by the address-space rule before the mixed-content one is asked.
        page->addressSpaceOverride = static_cast<uint8_t>(browser::AddressSpace::Loopback);
        EXPECT_EQ(Settled((std::string(Recorder) + "var t = record(new WebSocket(ws + 'server-close'));").c_str()),
                  "open:1::true message:bye:true close:4001:true:done here:3");
        // The handshake carries the origin of the https page although the connection itself is
        // plain and local.
        EXPECT_TRUE(Noted("request /server-close protocol= origin=https://example.com"));
    }
}
}
