// Messages between the globals of one engine: MessageChannel's ports and their queues, message events,
// BroadcastChannel, window.postMessage to the window itself, and the members' refusals.

#include "browser/tests/scripting/support/BindingFixture.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

namespace messaging_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using MessagingTest = BindingFixture;

    // A script and the exact text it must give. The window test compares the text with what the
    // script throws, the message event test with what it evaluates to, so one row type serves
    // both.
    struct Case
    {
        const char* source;
        const char* result;
    };

    // A buffer transferred by structuredClone takes its bytes to the new object: the heap's count of
    // bytes outside it follows them there and drops back once the new object goes.
    TEST_F(MessagingTest, TransferredBuffersStayCountedByTheHeap)
    {
        // The heap is asked directly for its count, as a script has no view of it. The script
        // results and the count together show that detaching the source moved the bytes instead of
        // copying or dropping them.
        javascript::Heap& heap = Runtime()->GetHeap();
        // Garbage from the fixture's setup has to go before the base is taken. If it were freed by
        // the later collection instead, the final count could fall below the base and the last
        // comparison would fail.
        heap.CollectCycles();
        const uint64_t base = heap.OutsideBytes();
        // Both buffers stay reachable through globals, so neither can be collected before the
        // count is read. The detached source reports 0 bytes and the new buffer 1 << 20 = 1048576.
        EXPECT_EQ(Run("var source = new ArrayBuffer(1 << 20), moved = structuredClone(source, {transfer: [source]});"
                      "source.byteLength + ',' + moved.byteLength"),
                  "0,1048576");
        // Exactly one buffer's worth: bytes counted for both objects would give 2 << 20 here, and
        // bytes forgotten at the detach would give 0.
        EXPECT_EQ(heap.OutsideBytes() - base, uint64_t(1) << 20);
        // Both globals have to be cleared, since a buffer that is still reachable survives the
        // collection below and keeps its bytes counted.
        Run("source = moved = null; 0");
        heap.CollectCycles();
        EXPECT_EQ(heap.OutsideBytes(), base);
    }

    // Adding a listener with addEventListener does not start a port, so the first message has to
    // stay queued through a whole run of tasks and arrive later, ahead of the second.
    TEST_F(MessagingTest, PortMessagesWaitUntilThePortStarts)
    {
        // The log entry joins its fields with spaces, and join writes null as empty text. The null
        // source therefore shows as the two spaces in a row in "1 true  0".
        Run("var log = []; var ch = new MessageChannel();"
            "ch.port2.addEventListener('message', function (e) {"
            "  log.push([e.data.n, e.origin === '', e.source, e.ports.length, Object.isFrozen(e.ports), e.isTrusted,"
            "            e.bubbles, e.cancelable, e.type].join(' ')); });"
            "ch.port1.postMessage({n: 1}); 0");
        // This run comes before start(), so it must deliver nothing. Without it the test could not
        // tell a waiting message from one whose task had simply not run yet.
        engine.RunDueTasks();
        EXPECT_EQ(Run("log.length"), "0");
        // The second start() must change nothing: if it delivered the queue again, message 1 would
        // be logged twice. Message 2 is posted after the start and must still come behind message
        // 1.
        Run("ch.port2.start(); ch.port2.start(); ch.port1.postMessage({n: 2}); 0");
        engine.RunDueTasks();
        EXPECT_EQ(Run("log.join('|')"), "1 true  0 true true false false message|2 true  0 true true false false message");
        // Setting onmessage, even to null, starts a port.
        Run("var other = new MessageChannel(); var got = 0; other.port2.addEventListener('message', function () { got++; });"
            "other.port1.postMessage(1); other.port2.onmessage = null; 0");
        engine.RunDueTasks();
        // The listener ran once although onmessage is null, and join writes that null as empty
        // text after the comma.
        EXPECT_EQ(Run("[got, other.port2.onmessage].join()"), "1,");
    }

    TEST_F(MessagingTest, ALongQueueIsDeliveredInOrderAndHandedOverWhole)
    {
        // All 3000 messages are queued before the handler starts the port. On the 1000th the
        // handler transfers its own port away, so the 2000 left must follow to the new port, which
        // starts when it is given the same handler.
        Run("var got = []; var q = new MessageChannel(); for (var i = 0; i < 3000; ++i) q.port1.postMessage(i);"
            "q.port2.onmessage = function (e) { got.push(e.data);"
            "  if (got.length === 1000) { var moved = structuredClone(q.port2, {transfer: [q.port2]});"
            "    moved.onmessage = q.port2.onmessage; } }; 0");
        // Several turns are run because the test does not fix how many messages one turn delivers,
        // nor when the moved port takes over.
        for (int turn = 0; turn < 8; ++turn)
            engine.RunDueTasks();
        // The two results cover different faults: a lost or repeated message changes the length,
        // and a message out of order breaks the match between value and index.
        EXPECT_EQ(Run("var inOrder = got.every(function (v, i) { return v === i; }); [got.length, inOrder].join()"),
                  "3000,true");
    }

    TEST_F(MessagingTest, ClosedAndTransferredPortsDropOrPassMessagesOn)
    {
        // Channel a closes its receiving port before the post, so 'a1' must not be logged. Channel
        // b has one message waiting when its port is transferred and another posted afterwards to
        // the old partner, and both must reach the moved port in that order.
        Run("var log = []; var a = new MessageChannel(); a.port2.onmessage = function (e) { log.push('a' + e.data); };"
            "a.port2.close(); a.port1.postMessage(1);"
            "var b = new MessageChannel(); b.port1.postMessage('queued');"
            "var moved = structuredClone(b.port2, {transfer: [b.port2]});"
            "moved.onmessage = function (e) { log.push('b' + e.data); }; b.port1.postMessage('after'); 0");
        engine.RunDueTasks();
        EXPECT_EQ(Run("log.join()"), "bqueued,bafter");
        EXPECT_EQ(Thrown("var p = new MessageChannel().port1; p.postMessage(1, [p])"),
                  "DataCloneError: Failed to execute 'postMessage' on 'MessagePort': Port at index 0 contains the source "
                  "port.");
        EXPECT_EQ(Thrown("new MessageChannel().port1.postMessage(1, 5)"),
                  "TypeError: Failed to execute 'postMessage' on 'MessagePort': The provided value is not of type "
                  "'(sequence<object> or StructuredSerializeOptions)'.");
        EXPECT_EQ(Thrown("new MessageChannel().port1.postMessage()"),
                  "TypeError: Failed to execute 'postMessage' on 'MessagePort': 1 argument required, but only 0 present.");
        EXPECT_EQ(Thrown("MessageChannel()"), "TypeError: Failed to construct 'MessageChannel': Please use the 'new' operator.");
        // A plain object is no port, so the method must check its receiver before it touches any
        // port state.
        EXPECT_EQ(Thrown("MessagePort.prototype.start.call({})"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("new MessageChannel().port1.postMessage(Symbol())"), "DataCloneError: A symbol could not be cloned.");
    }

    TEST_F(MessagingTest, BroadcastChannelsOfOneNameHearEachOtherInCreationOrder)
    {
        // First posts once. Other has a different name, first is the sender itself, and third
        // closes after the post but before the tasks run, so second alone logs anything.
        Run("var log = []; var first = new BroadcastChannel('n'); var second = new BroadcastChannel('n');"
            "var third = new BroadcastChannel('n'); var other = new BroadcastChannel('m');"
            "second.onmessage = function (e) { log.push('2:' + e.data.v + ':' + (e.origin === self.origin)); };"
            "third.addEventListener('message', function (e) { log.push('3:' + e.data.v); });"
            "other.onmessage = function () { log.push('other'); };"
            "first.onmessage = function () { log.push('self'); };"
            "first.postMessage({v: 1}); third.close(); 0");
        engine.RunDueTasks();
        EXPECT_EQ(Run("log.join()"), "2:1:true");
        EXPECT_EQ(Run("[first.name, BroadcastChannel.length].join()"), "n,0");
        // The closed channel heard nothing silently, but posting from it throws.
        EXPECT_EQ(Thrown("third.postMessage(1)"),
                  "InvalidStateError: Failed to execute 'postMessage' on 'BroadcastChannel': Channel is closed");
        EXPECT_EQ(Thrown("first.postMessage(function () {})"), "DataCloneError: A function could not be cloned.");
        EXPECT_EQ(Thrown("BroadcastChannel('x')"),
                  "TypeError: Failed to construct 'BroadcastChannel': Please use the 'new' operator, this DOM object "
                  "constructor cannot be called as a function.");
        EXPECT_EQ(Thrown("new BroadcastChannel()"),
                  "TypeError: Failed to construct 'BroadcastChannel': 1 argument required, but only 0 present.");
    }

    TEST_F(MessagingTest, WindowPostMessageReachesTheWindowWithItsOriginAndSource)
    {
        // No target and '*' both reach the window itself, while the message for another origin is
        // dropped without an exception. Message c transfers a buffer and a port, but the event's
        // ports list counts just the port.
        Run("var log = []; addEventListener('message', function (e) {"
            "  log.push([e.data.k, e.origin === self.origin, e.source === window, e.ports.length].join(' ')); });"
            "var buffer = new ArrayBuffer(3); var ch = new MessageChannel();"
            "postMessage({k: 'a'}); postMessage({k: 'b'}, '*'); postMessage({k: 'c'}, {targetOrigin: '*', transfer: [buffer, ch.port1]});"
            "postMessage({k: 'lost'}, 'https://elsewhere.test/path?q'); 0");
        engine.RunDueTasks();
        // The 0 at the very end is the byte length of the transferred buffer, which the post has
        // detached.
        EXPECT_EQ(Run("log.join('|') + ' ' + buffer.byteLength"), "a true true 0|b true true 0|c true true 1 0");
        // With three arguments the second is taken as the target origin, so undefined becomes the
        // word 'undefined' and is refused as an origin instead of meaning that none was given.
        const Case thrown[] = {
            {"postMessage(1, 'word')",
             "SyntaxError: Failed to execute 'postMessage' on 'Window': Invalid target origin 'word' in a call to "
             "'postMessage'."},
            {"postMessage(1, undefined, [])",
             "SyntaxError: Failed to execute 'postMessage' on 'Window': Invalid target origin 'undefined' in a call to "
             "'postMessage'."},
            {"postMessage(1, '*', null)",
             "TypeError: Failed to execute 'postMessage' on 'Window': The provided value cannot be converted to a "
             "sequence."},
            {"postMessage()", "TypeError: Failed to execute 'postMessage' on 'Window': 1 argument required, but only 0 present."},
            {"postMessage(window, '*')", "DataCloneError: A Window could not be cloned."},
        };
        for (const Case& c : thrown)
            EXPECT_EQ(Thrown(c.source), c.result) << c.source;
    }

    TEST_F(MessagingTest, MessageEventsAreMadeFromTheirInit)
    {
        // The results are joined, so null data and a null source show as empty text: the first
        // row's result starts with a comma and has two commas in a row. Comparing f.ports with
        // itself checks that two reads give the same array object.
        const Case cases[] = {
            {"var e = new MessageEvent('message'); [e.data, e.origin === '', e.lastEventId === '', e.source,"
             " e.ports.length, Object.isFrozen(e.ports), e.isTrusted, e instanceof Event].join()",
             ",true,true,,0,true,false,true"},
            {"var p = new MessageChannel().port1; var f = new MessageEvent('x', {data: {a: 1}, origin: 'o', lastEventId: 7,"
             " source: p, ports: [p], bubbles: true}); [f.type, f.data.a, f.origin, f.lastEventId, f.source === p,"
             " f.ports[0] === p, f.ports === f.ports, f.bubbles].join()",
             "x,1,o,7,true,true,true,true"},
            {"new MessageEvent('m', {source: window}).source === window", "true"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.source), c.result) << c.source;
        // The source is checked against a set of types, so a plain object is refused where the
        // rows above pass with a port and with the window.
        EXPECT_EQ(Thrown("new MessageEvent('m', {source: {}})"),
                  "TypeError: Failed to construct 'MessageEvent': The provided value is not of type '(WindowProxy or "
                  "MessagePort or ServiceWorker)'.");
        EXPECT_EQ(Thrown("new MessageEvent('m', {ports: [{}]})"),
                  "TypeError: Failed to construct 'MessageEvent': Failed to read the 'ports' property from "
                  "'MessageEventInit': Failed to convert value to 'MessagePort'.");
        EXPECT_EQ(Thrown("MessageEvent('m')"), "TypeError: Failed to construct 'MessageEvent': Please use the 'new' operator.");
    }
}
}
