// navigator.storage and the origin-private file system from a page on a loopback server (a secure
// origin) and from its worker: handles and their refusals, writable streams, directory iteration,
// sync access handles, and what the page's file-system store holds afterwards.

#include "browser/storage/FileSystemShed.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace file_system_binding_tests
{
namespace
{
    using browser::test::HttpResponse;
    using browser::test::ServedRequest;

    // The class passes itself to its base as a template argument, so the base can hand page
    // requests to Answer. Tests talk to the page through two script globals: root, the directory
    // handle that SetUp obtains, and done, which Settled polls. Both outlive a single call, as do
    // the entries in the store, so later checks in a test build on what earlier ones left.
    class FileSystemBindingTest : public scripting_tests::LoopbackPageFixture<FileSystemBindingTest>
    {
    public:
        // The body is read from workerScript when the request comes in, so a test has to fill that
        // string before it starts its worker. Any target other than /worker.js gets a 404.
        std::string Answer(const ServedRequest& request, bool)
        {
            if (request.target == "/worker.js")
                return HttpResponse(200, "OK", {{"Content-Type", "text/javascript"}}, workerScript);
            return HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
        }

    protected:
        void SetUp() override
        {
            LoopbackPageFixture::SetUp();
            // The page keeps a pointer to this fixture's own store, and it must be set before the
            // script below asks for the directory. A new fixture object is made for each test, so
            // no entry carries over from one test to the next.
            page->fileSystemShed = &store;
            Run("var root; navigator.storage.getDirectory().then(function (r) { root = r; });");
            // getDirectory answers through a promise, so root is still undefined when the previous
            // script returns. The timer turns its arrival into a done value, which lets Settled
            // drive the page until the handle is there.
            Settled("var wait = setInterval(function () { if (root) { clearInterval(wait); done = 1; } }, 1);");
        }

        // Runs the source, then gives the page up to 400 turns until the global done is no longer
        // undefined, and returns done as text. The limit counts turns, not time. The source has to
        // set done itself, to something other than undefined.
        std::string Settled(const std::string& source)
        {
            // Without this reset, the value from an earlier call would end the loop on its first
            // turn and be returned as this call's answer.
            Run("var done = undefined;");
            Run(source.c_str());
            for (int turn = 0; turn < 400; ++turn)
            {
                // Script tasks and loads both need driving from here, since nothing else runs them
                // while the test waits. The check comes after both, so even a source that sets
                // done at once takes one turn.
                engine.RunDueTasks();
                loader.Pump();
                if (!Run("done === undefined").AsBoolean())
                {
                    // String() lets done hold any printable value, such as the 1 that SetUp uses.
                    // The text is copied with its length, so a null character inside it would not
                    // cut it short.
                    const core::String text = Run("String(done)").AsString()->ToUtf8();
                    return std::string(text.Data(), text.Length());
                }
            }
            // A distinct text rather than an empty one, so a promise that hangs shows up as such
            // in the failed comparison.
            return "never settled";
        }

        // "ok <value>" or "<error name>: <message>" of the promise the expression gives.
        std::string Outcome(const std::string& expression)
        {
            // The expression runs inside a then callback, so a synchronous throw and a rejected
            // promise end in the same text, and a returned promise is waited for. It is pasted
            // after "return" and so must be one expression. The rejection value must be an object:
            // reading e.name of undefined would throw in the handler and leave done unset.
            return Settled("Promise.resolve().then(function () { return " + expression +
                           "; }).then(function (v) { done = 'ok ' + v; },"
                           " function (e) { done = e.name + ': ' + e.message; });");
        }

        std::string workerScript;
        // Held by value, with only its address given to the page. Both the page and a worker
        // started from it reach this one store.
        browser::storage::FileSystemShed store;
    };

    TEST_F(FileSystemBindingTest, StorageManagerAnswersInTasks)
    {
        // The quota is pasted into the script as digits, and addition binds tighter than ===, so
        // the page compares e.quota with 536870912 plus the store's own figure. Usage is 0 because
        // SetUp only fetched the root and wrote no file.
        EXPECT_EQ(Outcome("navigator.storage.estimate().then(function (e) { return [Object.keys(e).join(), e.usage,"
                          " e.quota === 268435456 * 2 + " +
                          std::to_string(store.Quota(false)) + "].join('|'); })"),
                  "ok quota,usage|0|true");
        EXPECT_EQ(Outcome("navigator.storage.persisted()"), "ok false");
        EXPECT_EQ(Outcome("navigator.storage.persist()"), "ok false");
        // Outcome reports a throw and a rejection alike, so this pins down the error but not which
        // of the two ways it came.
        EXPECT_EQ(Outcome("StorageManager.prototype.estimate.call({})"), "TypeError: Illegal invocation");
        // Each call gives a new handle object for the same root, so identity is false.
        // JSON.stringify makes the root's empty name visible as a pair of quotes.
        EXPECT_EQ(Outcome("navigator.storage.getDirectory().then(function (again) { return [again === root,"
                          " again.kind, JSON.stringify(again.name), Object.prototype.toString.call(again)].join('|'); })"),
                  "ok false|directory|\"\"|[object FileSystemDirectoryHandle]");
        // The method is absent from the prototype in a window. The worker test below calls it
        // successfully.
        EXPECT_EQ(Outcome("typeof FileSystemFileHandle.prototype.createSyncAccessHandle"), "ok undefined");
    }

    // A handle in an IndexedDB record keeps its kind and path: what comes back names the same
    // entry of the page's file system.
    TEST_F(FileSystemBindingTest, HandlesInIndexedDBRecordsNameTheirEntries)
    {
        // The record is written under the explicit key 1, since the object store has no key path,
        // and read back in a second transaction once the first completes. Seven plain facts come
        // first in the result, then the six answers of Promise.all. The copies are new objects
        // (v.file === f is false), yet two references to one handle stay one object (v.same ===
        // v.file is true). Reading "inside" through the copy shows that it reaches the real file.
        // The error and abort handlers reject, so a database failure gives a message instead of a
        // hang.
        EXPECT_EQ(Outcome(
                      "root.getDirectoryHandle('d', {create: true}).then(function (d) {"
                      " return d.getFileHandle('f', {create: true}).then(function (f) {"
                      "  return f.createWritable().then(function (w) {"
                      "    return w.write('inside').then(function () { return w.close(); }); }).then(function () {"
                      "   return new Promise(function (resolve, reject) {"
                      "    var open = indexedDB.open('handles-in-records', 1);"
                      "    open.onupgradeneeded = function () { open.result.createObjectStore('s'); };"
                      "    open.onerror = function () { reject(open.error); };"
                      "    open.onsuccess = function () {"
                      "     var db = open.result; var tx = db.transaction('s', 'readwrite');"
                      "     tx.objectStore('s').put({dir: d, file: f, root: root, same: f}, 1);"
                      "     tx.onabort = function () { reject(tx.error); };"
                      "     tx.oncomplete = function () {"
                      "      var get = db.transaction('s').objectStore('s').get(1);"
                      "      get.onsuccess = function () { db.close(); resolve(get.result); }; }; }; });"
                      "  }).then(function (v) {"
                      "   return Promise.all([v.file.isSameEntry(f), v.dir.isSameEntry(d), v.root.isSameEntry(root),"
                      "     v.file.getFile().then(function (x) { return x.text(); }),"
                      "     v.dir.getFileHandle('f').then(function (g) { return g.isSameEntry(v.file); }),"
                      "     v.dir.isSameEntry(v.file)]).then(function (r) {"
                      "    return [v.file instanceof FileSystemFileHandle, v.dir instanceof FileSystemDirectoryHandle,"
                      "            v.dir.name, v.file.name, v.root.name === '', v.file === f, v.same === v.file].concat(r).join();"
                      "   }); }); }); })"),
                  "ok true,true,d,f,true,false,true,true,true,true,inside,true,false");
    }

    TEST_F(FileSystemBindingTest, HandlesRefuseWithTheirMessages)
    {
        // The child makes 'dir' non-empty, which is why removeEntry('dir') without a recursive
        // option is refused in the table below.
        Outcome("root.getDirectoryHandle('dir', {create: true}).then(function (d) {"
                " return d.getFileHandle('inner', {create: true}); })");
        // The upper-case extension is deliberate input for the row that expects text/plain: the
        // type lookup must ignore case.
        Outcome("root.getFileHandle('file.TXT', {create: true})");
        struct Case
        {
            const char* expression;
            const char* outcome;
        };
        // The rows also fix the order of checks. A missing argument is refused first, then ('..',
        // 5) fails on its name although its options are bad too, and only ('ok', 5) with an
        // allowed name reaches the options error. No row adds or removes an entry, so the rows do
        // not depend on one another.
        const Case cases[] = {
            {"root.getFileHandle('')",
             "TypeError: Failed to execute 'getFileHandle' on 'FileSystemDirectoryHandle': Name is not allowed."},
            {"root.getFileHandle('..', 5)",
             "TypeError: Failed to execute 'getFileHandle' on 'FileSystemDirectoryHandle': Name is not allowed."},
            {"root.getFileHandle('a/b')",
             "TypeError: Failed to execute 'getFileHandle' on 'FileSystemDirectoryHandle': Name is not allowed."},
            {"root.getFileHandle('ok', 5)",
             "TypeError: Failed to execute 'getFileHandle' on 'FileSystemDirectoryHandle': The provided value is not of "
             "type 'FileSystemGetFileOptions'."},
            {"root.getFileHandle()",
             "TypeError: Failed to execute 'getFileHandle' on 'FileSystemDirectoryHandle': 1 argument required, but only "
             "0 present."},
            {"root.getDirectoryHandle('file.TXT')",
             "TypeMismatchError: The path supplied exists, but was not an entry of requested type."},
            {"root.getFileHandle('none')",
             "NotFoundError: A requested file or directory could not be found at the time an operation was processed."},
            {"root.removeEntry('dir')", "InvalidModificationError: The object can not be modified in this way."},
            {"FileSystemFileHandle.prototype.getFile.call(root)", "TypeError: Illegal invocation"},
            {"root.move('x')", "InvalidModificationError: The object can not be modified in this way."},
            {"root.getFileHandle('file.TXT').then(function (f) { return f.getFile(); })"
             ".then(function (f) { return [f.name, JSON.stringify(f.type), f.size].join(); })",
             "ok file.TXT,\"text/plain\",0"},
            {"root.resolve(root).then(function (p) { return JSON.stringify(p); })", "ok []"},
            // A copy made by structured clone names the same entry.
            {"(function () { var copy = structuredClone(root); return root.isSameEntry(copy).then(function (same) {"
             " return [copy !== root, same, copy.kind].join(); }); })()",
             "ok true,true,directory"},
        };
        // The expression is printed with a failure because several rows share the same expected
        // message.
        for (const Case& c : cases)
            EXPECT_EQ(Outcome(c.expression), c.outcome) << c.expression;
    }

    // The first check moves 'a' to 'd/b', and the second starts from that entry, so their order
    // matters.
    TEST_F(FileSystemBindingTest, MovesKeepIdentitiesAndOldHandlesGoStale)
    {
        // The second getFileHandle('a') passes no create option and relies on the first request
        // having made the file. After the move, the handle that was moved follows its entry: same
        // id, name "b", path ["b"] within d. The other handle, equal before the move, still names
        // the old path and gets NotFoundError. The id differs from run to run, so only its shape
        // and its equality are compared.
        EXPECT_EQ(Outcome("Promise.all([root.getFileHandle('a', {create: true}), root.getFileHandle('a'),"
                          " root.getDirectoryHandle('d', {create: true})]).then(function (h) {"
                          "  var a = h[0], again = h[1], d = h[2], first;"
                          "  return a.getUniqueId().then(function (id) { first = id; return a.isSameEntry(again); })"
                          "  .then(function (same) { return a.move(d, 'b').then(function () { return Promise.all(["
                          "    a.getUniqueId(), again.getFile().catch(function (e) { return e.name; }), d.resolve(a),"
                          "    a.name, same]); }); })"
                          "  .then(function (r) { return [/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/.test(first),"
                          "    r[0] === first, r[1], JSON.stringify(r[2]), r[3], r[4]].join('|'); }); })"),
                  "ok true|true|NotFoundError|[\"b\"]|b|true");
        // A removed and made-again entry is another entry.
        EXPECT_EQ(Outcome("root.getDirectoryHandle('d').then(function (d) { return d.getFileHandle('b').then(function (b) {"
                          "  return b.getUniqueId().then(function (id) { return b.remove().then(function () {"
                          "    return d.getFileHandle('b', {create: true}); }).then(function (b2) { return b2.getUniqueId(); })"
                          "    .then(function (id2) { return id2 !== id; }); }); }); })"),
                  "ok true");
    }

    TEST_F(FileSystemBindingTest, WritableStreamsReplaceTheFileWhenTheyClose)
    {
        // A string and a Blob written in turn land one after the other, because each write
        // continues where the last one ended. The file is read only after close() has settled, as
        // that is when the stream's data becomes the file's content.
        EXPECT_EQ(Outcome("root.getFileHandle('w.txt', {create: true}).then(function (h) {"
                          "  return h.createWritable().then(function (w) { return w.write('hello').then(function () {"
                          "    return w.write(new Blob([' blob'])); }).then(function () { return w.close(); }); })"
                          "  .then(function () { return h.getFile(); }).then(function (f) { return f.text(); }); })"),
                  "ok hello blob");
        // Kept data, an aborted second writer, and a File taken before a commit.
        EXPECT_EQ(Outcome("root.getFileHandle('w.txt').then(function (h) { return h.getFile().then(function (before) {"
                          "  return h.createWritable({keepExistingData: true}).then(function (w) {"
                          "    return w.write({type: 'write', position: 0, data: 'J'}).then(function () { return w.close(); }); })"
                          "  .then(function () { return h.createWritable(); }).then(function (w) { return w.abort(); })"
                          "  .then(function () { return h.getFile(); }).then(function (f) { return f.text(); })"
                          "  .then(function (t) { return before.text().then(function () { return t + '|read'; },"
                          "    function (e) { return t + '|' + e.name; }); }); }); })"),
                  "ok Jello blob|NotReadableError");
        // An unknown mode is refused as a bad argument, with a TypeError, before any stream
        // exists.
        EXPECT_EQ(Outcome("root.getFileHandle('w.txt').then(function (h) { return h.createWritable({mode: 'other'}); })"),
                  "TypeError: Failed to execute 'createWritable' on 'FileSystemFileHandle': The provided value 'other' is "
                  "not a valid enum value of type FileSystemWritableFileStreamMode.");
    }

    TEST_F(FileSystemBindingTest, DirectoriesIterateInOrderAndSeeNewChildren)
    {
        // 'three' is made while the loop stands at 'one' and must still turn up, last. The order
        // is not alphabetical, which would put 'three' before 'two'. In the second half, next() is
        // called twice before either promise is awaited, and the answers must still come in order:
        // one, two, then three, then done.
        EXPECT_EQ(Outcome("root.getDirectoryHandle('it', {create: true}).then(function (d) {"
                          "  return Promise.all([d.getFileHandle('one', {create: true}), d.getDirectoryHandle('two', {create: true})])"
                          "  .then(async function () { var seen = [];"
                          "    for await (var [name, handle] of d) { seen.push(name + ':' + handle.kind);"
                          "      if (name === 'one') await d.getFileHandle('three', {create: true}); }"
                          "    var keys = d.keys(); var a = keys.next(), b = keys.next();"
                          "    var names = [(await a).value, (await b).value, (await keys.next()).value, (await keys.next()).done];"
                          "    return seen.join() + '|' + names.join(); }); })"),
                  "ok one:file,two:directory,three:file|one,two,three,true");
    }

    TEST_F(FileSystemBindingTest, AWorkerReadsAndWritesThroughASyncAccessHandle)
    {
        // The output in order: 4 bytes written at offset 10 make the size 14, the same 4 bytes
        // read back as "data", and a read at 99, past the end, gives 0. A negative offset and a
        // non-object option each throw. Truncating leaves 2. While the handle is open
        // createWritable is refused, so it must be closed before the file is opened again. A
        // second close() does nothing, but getSize() then throws, and a read-only handle refuses
        // to write. The final catch posts a message too, so a failure ends the wait with its
        // reason.
        workerScript =
            "navigator.storage.getDirectory().then(function (root) { return root.getFileHandle('s', {create: true}); })"
            ".then(function (f) { return f.createSyncAccessHandle().then(function (h) {"
            "  var out = [];"
            "  out.push(h.write(new TextEncoder().encode('data'), {at: 10}), h.getSize());"
            "  var buffer = new Uint8Array(4); out.push(h.read(buffer, {at: 10}), new TextDecoder().decode(buffer));"
            "  out.push(h.read(buffer, {at: 99}));"
            "  try { h.write(buffer, {at: -1}); } catch (e) { out.push(e.message); }"
            "  try { h.read(buffer, 5); } catch (e) { out.push(e.message); }"
            "  h.truncate(2); out.push(h.getSize());"
            "  return f.createWritable().catch(function (e) { out.push(e.name); }).then(function () {"
            "    h.close(); h.close();"
            "    try { h.getSize(); } catch (e) { out.push(e.name + ' ' + e.message); }"
            "    return f.createSyncAccessHandle({mode: 'read-only'}); }).then(function (r) {"
            "    try { r.write(buffer); } catch (e) { out.push(e.name); } r.close();"
            "    postMessage(out.join('|')); }); }); })"
            ".catch(function (e) { postMessage('failed ' + e); });";
        // A plain EventTarget stands for the worker on the page's side and receives its messages
        // as events. The listener is added before the worker starts, so no message can be missed,
        // and heard keeps them until they are polled.
        const javascript::Value worker = Run("var heard = []; var worker = new EventTarget();"
                                             "worker.addEventListener('message', function (e) { heard.push(e.data); }); worker");
        const std::string url = server->Url("/worker.js");
        // Fatal on failure, since without a worker the poll below could only run through all its
        // turns.
        ASSERT_NE(engine.StartWorker(window, worker, core::StringView(url.data(), url.data() + url.size()), "", false),
                  nullptr);
        // The timer moves the first message into done, whatever turn it arrives in. The page then
        // finds a size of 2, the length left by truncate, so the refused write through the
        // read-only handle changed nothing.
        EXPECT_EQ(Settled("var poll = setInterval(function () { if (heard.length) { clearInterval(poll); done = heard[0]; } }, 1);"),
                  "4|14|4|data|0|Failed to execute 'write' on 'FileSystemSyncAccessHandle': Failed to read the 'at' "
                  "property from 'FileSystemReadWriteOptions': Value is outside the 'unsigned long long' value range.|"
                  "Failed to execute 'read' on 'FileSystemSyncAccessHandle': The provided value is not of type "
                  "'FileSystemReadWriteOptions'.|2|NoModificationAllowedError|InvalidStateError The access handle was "
                  "already closed|NoModificationAllowedError");
        // The page's store holds what the worker left.
        EXPECT_EQ(Outcome("root.getFileHandle('s').then(function (f) { return f.getFile(); })"
                          ".then(function (f) { return f.size; })"),
                  "ok 2");
    }
}
}
