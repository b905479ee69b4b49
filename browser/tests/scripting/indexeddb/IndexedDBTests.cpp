// IndexedDB from script: opening and upgrading databases, writes and reads in transactions,
// cursors and indexes, aborts and their rollback, the order of events, version changes between
// two engines that share one database shed, and the committed state across a restart.

#include "browser/Page.h"
#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/indexeddb/IndexedDBBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/net/StoreFile.h"
#include "browser/storage/DatabaseShed.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include "core/tests/TestSupport.h"
#include "javascript/runtime/HostApi.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace indexed_db_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Promise forms of open and of a request, for the cases below.
    const char* const Helpers =
        "var log = [];"
        "function note(text) { log.push(text); }"
        "function openDb(name, version, upgrade) {"
        "  return new Promise(function (resolve, reject) {"
        "    var request = version === undefined ? indexedDB.open(name) : indexedDB.open(name, version);"
        "    request.onupgradeneeded = function (e) { if (upgrade) upgrade(request.result, request.transaction, e); };"
        "    request.onsuccess = function () { resolve(request.result); };"
        "    request.onerror = function () { reject(request.error); };"
        "    request.onblocked = function (e) { note('blocked ' + e.oldVersion + '>' + e.newVersion); };"
        "  });"
        "}"
        "function settle(promise) {"
        "  promise.then(function (v) { done = String(v); },"
        "               function (e) { done = 'failed ' + (e && e.name) + ': ' + (e && e.message); });"
        "}"
        "function req(request) {"
        "  return new Promise(function (resolve, reject) {"
        "    request.onsuccess = function () { resolve(request.result); };"
        "    request.onerror = function (e) { e.preventDefault(); reject(request.error); };"
        "  });"
        "}"
        "function finished(tx) {"
        "  return new Promise(function (resolve) {"
        "    tx.oncomplete = function () { resolve('complete'); };"
        "    tx.onabort = function () { resolve('abort ' + (tx.error && tx.error.name)); };"
        "  });"
        "}"
        "function caught(f) { try { f(); return 'no exception'; } catch (e) { return e.name + ': ' + e.message; } }"
        // A database "db" at version 1 with store "s" (out-of-line keys) holding 1..5 -> 'v1'..'v5',
        // store "auto" with a key generator and store "people" (key path id) with an index on name.
        "function fixture() {"
        "  return openDb('db', 1, function (db) {"
        "    var s = db.createObjectStore('s');"
        "    for (var i = 1; i <= 5; i++) s.put('v' + i, i);"
        "    db.createObjectStore('auto', {autoIncrement: true});"
        "    var people = db.createObjectStore('people', {keyPath: 'id'});"
        "    people.createIndex('name', 'name');"
        "    people.createIndex('tags', 'tags', {multiEntry: true});"
        "    people.put({id: 1, name: 'b', tags: ['x', 'y']});"
        "    people.put({id: 2, name: 'a', tags: ['y']});"
        "    people.put({id: 3, name: 'b', tags: []});"
        "  });"
        "}";

    // Runs scripts against one DatabaseShed that the fixture owns and its page points to. A case
    // hands Wait a script that ends by setting the global "done", mostly through settle(), and
    // compares the text that comes back. The global "log" gathers notes on the way, so a single
    // string can show both the order of events and the result. OpenOtherTab adds a second engine
    // and page on the same shed, for cases in which two connections have to wait for each other.
    class IndexedDBTest : public BindingFixture
    {
    protected:
        // The shed has to be attached and the URL set before a case opens a database: the one says
        // where databases are kept, the other gives the origin they belong to. The helpers are
        // defined once here, so "log" carries over from one Wait to the next within a case.
        void SetUp() override
        {
            // Has to come first, as the lines below write to the page it provides.
            BindingFixture::SetUp();
            page->databaseShed = &shed;
            page->SetURL("https://a.test/page.html");
            Evaluate(Helpers);
        }

        // The page holds a plain pointer to the shed, and members of this class are destroyed
        // before those of the base that holds page and engine. Left to the destructors, the shed
        // would go first and the page would be torn down with a dangling pointer, so page and
        // engine are let go here, while the shed still lives.
        void TearDown() override
        {
            page.Reset();
            engine.Reset();
        }

        // Runs the script, which sets "done", and turns the event loop until it has.
        std::string Wait(const char* source)
        {
            // Clears the answer of an earlier Wait in the same case. Without this, Turn would find
            // the old text on its first look and return it before the new script had settled.
            Evaluate("var done = undefined;");
            Evaluate(source);
            return Turn(engine, *window);
        }

        // Looks at "done" first and runs tasks after, so a script that sets it at once costs no
        // turn. The empty string stands for "not yet", which means a script whose result is an
        // empty text would use up the 2000 turns and come back as "never settled"; cases therefore
        // settle with a text of at least one character.
        std::string Turn(browser::scripting::ScriptEngine& which, browser::scripting::ScriptWindow& where)
        {
            for (int turn = 0; turn < 2000; ++turn)
            {
                javascript::Completion completion;
                // The typeof test keeps the look from throwing in a window where "done" was not
                // declared, and String() turns numbers and other results into the text the cases
                // compare.
                which.EvaluateInWindow(completion, where, "typeof done === 'undefined' ? '' : String(done)", "test");
                const core::String text = javascript::ToString(which.GetRuntime(), completion.value)->ToUtf8();
                if (text.Length() != 0)
                    return std::string(text.Data(), text.Length());
                which.RunDueTasks();
                // The engine that is not being waited for gets its tasks run too. An open in one
                // tab can depend on an event listener or a closing connection in the other, and
                // would stand still if just one engine moved.
                if (&which != &engine)
                    engine.RunDueTasks();
                else if (other)
                    other->RunDueTasks();
            }
            // A script that hangs gives a text that matches no expectation, so the case fails with
            // a readable message instead of blocking the whole run.
            return "never settled";
        }

        // A second tab: another engine whose page shares the shed.
        void OpenOtherTab()
        {
            // Builds the second tab by hand in the order it needs: the shed before the document,
            // the runner before the load so that the engine knows the page, and the window looked
            // up once the page is there. CloseOtherTab undoes it.
            other = core::MakePtr<browser::scripting::ScriptEngine>();
            other->turnBudgetOn = false;
            otherPage = core::MakePtr<browser::Page>();
            otherPage->databaseShed = &shed;
            otherPage->SetScriptRunner(other.Get());
            otherPage->LoadHTML("<p>other</p>");
            // The path differs from the first tab's but the scheme and host are the same. Both
            // pages therefore have one origin, and the name "db" means the same database in
            // either.
            otherPage->SetURL("https://a.test/other.html");
            otherWindow = other->FindWindowOfPage(otherPage.Get());
            // A failed ASSERT returns from the function it is in, which works in a function
            // returning void such as this one.
            ASSERT_NE(otherWindow, nullptr);
            // The second window has its own globals, so it gets its own copy of the helpers, with
            // a "log" and a "done" apart from the first tab's.
            OtherRun(Helpers);
        }

        // Runs the source in the second tab at once, without turning the event loop. An exception
        // is not lost: its description comes back with "threw " in front, so it can't pass for an
        // ordinary value.
        std::string OtherRun(const char* source)
        {
            javascript::Completion completion;
            other->EvaluateInWindow(completion, *otherWindow, source, "test");
            const core::String text = javascript::DescribeValue(other->GetRuntime(), completion.value);
            return (completion.threw ? "threw " : "") + std::string(text.Data(), text.Length());
        }

        // The counterpart of Wait for the second tab: it clears that window's "done", runs the
        // source there and lets Turn poll that window while the first engine's tasks run as well.
        std::string OtherWait(const char* source)
        {
            OtherRun("var done = undefined;");
            OtherRun(source);
            return Turn(*other, *otherWindow);
        }

        // Takes the page away before its engine is reset and released, the same order as in
        // TearDown. Database work the tab left unfinished ends here, which
        // ClosingATabRollsBackItsTransactions depends on. Without a second tab it does nothing.
        void CloseOtherTab()
        {
            if (!other)
                return;
            otherPage.Reset();
            other->Reset();
            other.Reset();
        }

        // Pages keep its address, so it has to outlive them. Being declared before the second
        // tab's members it is destroyed after them; for the base's page and engine TearDown sees
        // to the order.
        browser::storage::DatabaseShed shed;
        // Null until OpenOtherTab runs and again after CloseOtherTab; Turn uses that to tell
        // whether there is a second engine to drive.
        core::Ptr<browser::scripting::ScriptEngine> other;
        core::Ptr<browser::Page> otherPage;
        // Not owned: it is looked up from the second engine and is of use just between
        // OpenOtherTab and CloseOtherTab.
        browser::scripting::ScriptWindow* otherWindow = nullptr;
    };

    TEST_F(IndexedDBTest, OpenUpgradeWriteAndRead)
    {
        // A database that does not exist yet reports old version 0, hence "0>2". The note "open"
        // follows the upgrade because an open succeeds after its upgrade transaction has ended.
        // The reads use a new transaction made after "complete", so they see the record of the
        // upgrade and that of the readwrite transaction: count 2, keys 1 and 2, and undefined for
        // key 9, which is a success and not an error.
        EXPECT_EQ(Wait("settle(openDb('db', 2, function (db, tx, e) {"
                       "  note('upgrade ' + e.oldVersion + '>' + e.newVersion + ' ' + tx.mode);"
                       "  var store = db.createObjectStore('s', {keyPath: 'id'});"
                       "  store.put({id: 1, text: 'one'});"
                       "}).then(function (db) {"
                       "  note('open ' + db.name + ' ' + db.version + ' ' + Array.from(db.objectStoreNames).join());"
                       "  var tx = db.transaction('s', 'readwrite');"
                       "  tx.objectStore('s').put({id: 2, text: 'two'});"
                       "  return finished(tx).then(function (end) {"
                       "    note(end);"
                       "    var store = db.transaction('s').objectStore('s');"
                       "    return Promise.all([req(store.get(1)), req(store.get(2)), req(store.count()),"
                       "                        req(store.getAllKeys()), req(store.get(9))]);"
                       "  });"
                       "}).then(function (r) {"
                       "  return log.join(';') + '|' + r[0].text + ',' + r[1].text + ',' + r[2] + ',' + r[3] + ',' + r[4];"
                       "}))"),
                  "upgrade 0>2 versionchange;open db 2 s;complete|one,two,2,1,2,undefined");
        // Reopening without a version opens the stored one, with no upgrade.
        EXPECT_EQ(Wait("settle(openDb('db', undefined, function () { note('again'); }).then(function (db) {"
                       "  return db.version + ' ' + log.length; }))"),
                  "2 3");
        // The stored version is 2 by now, so asking for 1 fails the request with VersionError;
        // nothing is downgraded.
        EXPECT_EQ(Wait("settle(openDb('db', 1))"),
                  "failed VersionError: The requested version is less than the existing version.");
    }

    TEST_F(IndexedDBTest, EventsAndRequestStates)
    {
        // Naming a store twice in the scope counts once, so objectStoreNames has length 1.
        // objectStore('s') hands back the same object on each call within a transaction, which is
        // what the comparison with request.source relies on. The "complete" listener is added
        // before finished() sets oncomplete, so its note is in the log before the promise resolves
        // and the log is read.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var tx = db.transaction(['s', 's'], 'readonly');"
                       "  var request = tx.objectStore('s').get(3);"
                       "  note(request.readyState + ' ' + caught(function () { return request.result; }));"
                       "  note(String(request.source === tx.objectStore('s')) + ' ' + (request.transaction === tx));"
                       "  tx.addEventListener('complete', function () { note('complete ' + request.readyState + ' ' +"
                       "    request.result + ' ' + request.error); });"
                       "  request.onsuccess = function () { note('success'); };"
                       "  return finished(tx).then(function () { return Object.prototype.toString.call(request) + ' ' +"
                       "    Object.prototype.toString.call(db) + ' ' + tx.objectStoreNames.length; });"
                       "}).then(function (r) { return log.join(';') + '|' + r; }))"),
                  "pending InvalidStateError: Failed to read the 'result' property from 'IDBRequest': The request has not "
                  "finished.;true true;success;complete done v3 null|[object IDBRequest] [object IDBDatabase] 1");
    }

    TEST_F(IndexedDBTest, AbortRollsBackAndFailsPendingRequests)
    {
        // Requests of a transaction run in the order they were placed. When the put of key 7
        // reports success, the put of key 1 and the delete of key 2 have run too, so the delete's
        // error listener has nothing to note. "aborted" is logged before "abort", as the event
        // comes after abort() has returned. An abort asked for by script leaves tx.error null.
        // Afterwards key 1 reads v1, key 2 is back, key 7 is undefined (an empty place in the
        // joined text) and the count is 5.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var tx = db.transaction('s', 'readwrite');"
                       "  var store = tx.objectStore('s');"
                       "  store.put('changed', 1);"
                       "  var pending = store.delete(2);"
                       "  pending.onerror = function (e) { note('error ' + e.target.error.name + ' ' + e.bubbles); };"
                       "  store.put('new', 7).onsuccess = function () { tx.abort(); note('aborted'); };"
                       "  return finished(tx).then(function (end) {"
                       "    note(end + ' ' + tx.error);"
                       "    var read = db.transaction('s').objectStore('s');"
                       "    return Promise.all([req(read.get(1)), req(read.get(2)), req(read.get(7)), req(read.count())]);"
                       "  });"
                       "}).then(function (r) { return log.join(';') + '|' + r.join(); }))"),
                  "aborted;abort null null|v1,v2,,5");
    }

    // A commit whose changes the disk does not take fails as an abort does, with the error the
    // system's refusal names, and its changes are rolled back: never "complete" for what a restart
    // would not find. An upgrade the disk refuses fails its open, the database as it was.
    TEST_F(IndexedDBTest, ACommitTheDiskRefusesAbortsAndRollsBack)
    {
        const core::test::TemporaryFolder folder("idw");
        // Gives the shed a change log on disk. Cases that open none commit in memory, and there a
        // refused write would have nothing to act on.
        ASSERT_TRUE(shed.OpenJournal(folder.Path().Join(core::PathName("IndexedDB.dat"))));
        // Makes store writes fail with the given system error for as long as the object lives. The
        // destructor sets the code back to 0 however the scope is left, so the refusal doesn't
        // leak into later steps or cases.
        struct Refused
        {
            explicit Refused(uint32_t code) { browser::FailStoreWritesForTesting(code); }
            ~Refused() { browser::FailStoreWritesForTesting(0); }
        };
        // Assigning "held" without var makes it a global, which keeps the connection open for the
        // scripts of the following Waits. The fixture is committed before writes are refused, so
        // there is a state on disk to fall back to.
        ASSERT_EQ(Wait("settle(fixture().then(function (db) { held = db; return 'ready'; }))"), "ready");
        // Each outcome is the end of the transaction followed by what key 1 reads afterwards. The
        // case with code 0 has to be last: it does commit, and from then on key 1 reads "changed",
        // so the two refused cases would no longer find v1.
        const struct
        {
            uint32_t code;
            const char* outcome;
        } cases[] = {
            {ERROR_DISK_FULL, "abort QuotaExceededError v1"},
            {ERROR_ACCESS_DENIED, "abort UnknownError v1"},
            {0, "complete changed"},
        };
        for (const auto& c : cases)
        {
            // Names the case in a failure message, as the three share one expectation.
            SCOPED_TRACE(c.outcome);
            // Lives until the end of the loop's pass and so covers the commit, which happens while
            // Wait turns the loop.
            const Refused refused(c.code);
            // The value is read back while writes are still refused. That works because a readonly
            // transaction has no changes to put on disk, and it shows that the rollback took place
            // in memory as well.
            EXPECT_EQ(Wait("settle((function () {"
                           "  var tx = held.transaction('s', 'readwrite');"
                           "  tx.objectStore('s').put('changed', 1);"
                           "  return finished(tx).then(function (end) {"
                           "    return req(held.transaction('s').objectStore('s').get(1)).then(function (v) {"
                           "      return end + ' ' + v; });"
                           "  });"
                           "})())"),
                      c.outcome);
        }
        // Nothing listens for versionchange on this connection. Were it still open, the upgrade
        // below would be held up by it and would not settle.
        Evaluate("held.close();");
        {
            const Refused refused(ERROR_DISK_FULL);
            // Unlike a refused readwrite transaction, whose own error names the cause, a refused
            // upgrade reaches the caller of open() as a plain AbortError.
            EXPECT_EQ(Wait("settle(openDb('db', 2, function (db) { db.createObjectStore('t'); }))"),
                      "failed AbortError: The upgrade transaction was aborted.");
        }
        // Opens without a version to see what is stored: still version 1, and no store "t". The
        // names come back sorted, not in the order of creation, which was s, auto, people. The
        // connection is closed again so that it doesn't hold up the deletion below.
        EXPECT_EQ(Wait("settle(openDb('db').then(function (db) {"
                       "  var names = Array.from(db.objectStoreNames).join(); db.close();"
                       "  return db.version + ' ' + names; }))"),
                  "1 auto,people,s");
        // A deletion the disk refuses fails as a commit does, and the database stays.
        const char* deleteDatabase = "settle(new Promise(function (resolve, reject) {"
                                     "  var r = indexedDB.deleteDatabase('db');"
                                     "  r.onsuccess = function () { resolve('deleted'); };"
                                     "  r.onerror = function () { reject(r.error); };"
                                     "}))";
        {
            // Covers just the first attempt to delete. The same script is run again after the
            // block, when writes go through.
            const Refused refused(ERROR_DISK_FULL);
            EXPECT_EQ(Wait(deleteDatabase), "failed QuotaExceededError: The database could not be deleted, as the "
                                            "change could not be written to the disk.");
        }
        // The refused deletion left the database in the list, not just its records in place.
        EXPECT_EQ(Wait("settle(indexedDB.databases().then(function (l) { return l.map(function (d) { return d.name; }).join(); }))"),
                  "db");
        // With the refusal lifted the same request succeeds, so the failed attempt left nothing
        // behind that stands in the way of a second one.
        EXPECT_EQ(Wait(deleteDatabase), "deleted");
        // The log's file lies in the temporary folder, a local that goes out of scope at the end
        // of this case, while the shed lives on until after TearDown. The log is therefore closed
        // by hand first.
        shed.journal.Close();
    }

    // While the change log is off (a save on the full disk moved it aside and no new one could be
    // made), a commit fails as one the log refused, never "complete" for what only memory holds;
    // the first commit once there is room opens the log again and is on disk when "complete" fires.
    TEST_F(IndexedDBTest, ACommitWhileTheLogIsOffFailsAndTheLogComesBackWithRoom)
    {
        const core::test::TemporaryFolder folder("idl");
        // Save, the log and the second shed further down work from this one path.
        const core::PathName file = folder.Path().Join(core::PathName("IndexedDB.dat"));
        ASSERT_TRUE(shed.OpenJournal(file));
        ASSERT_EQ(Wait("settle(fixture().then(function (db) { held = db; return 'ready'; }))"), "ready");
        // Reads the global "word" when it runs, so the same script can write a different value
        // each time. It settles with the end of the transaction and the value of key 1 afterwards.
        const char* put = "settle((function () {"
                          "  var tx = held.transaction('s', 'readwrite');"
                          "  tx.objectStore('s').put(word, 1);"
                          "  return finished(tx).then(function (end) {"
                          "    return req(held.transaction('s').objectStore('s').get(1)).then(function (v) {"
                          "      return end + ' ' + v; });"
                          "  });"
                          "})())";
        {
            // A disk so full that it makes no new log.
            browser::FailStoreWritesForTesting(ERROR_DISK_FULL);
            // Failing writes are not enough here: the creation of new store files has to fail too,
            // so that Save can't put a fresh log in place of the one it moved aside.
            browser::RefuseNewStoreFilesForTesting(true);
            // The failed save is what brings about the state under examination: it reports false
            // and leaves the journal closed, as the next line checks.
            EXPECT_FALSE(shed.Save(file));
            EXPECT_FALSE(shed.journal.IsOpen());
            Evaluate("var word = 'whilefull';");
            // The commit fails though no log is open to refuse it, with the same error name as on
            // a full disk, and key 1 is back at v1 in memory.
            EXPECT_EQ(Wait(put), "abort QuotaExceededError v1");
            // Both switches are set by hand in this case, so both have to be turned back here;
            // they would otherwise also reach the commit below, which needs room.
            browser::FailStoreWritesForTesting(0);
            browser::RefuseNewStoreFilesForTesting(false);
        }
        Evaluate("var word = 'withroom';");
        EXPECT_EQ(Wait(put), "complete withroom");
        // Nothing between the failed save and this line calls OpenJournal on the shed, so it was
        // the commit itself that opened the log again.
        EXPECT_TRUE(shed.journal.IsOpen());
        // Killed now (the process's handles go with it): the file and the logs hold the commit
        // acknowledged after the room came back.
        Evaluate("held.close();");
        // Lets go of the log so that a second shed can open the same path, as a new process would
        // after the first one ended.
        shed.journal.Close();
        // Starts empty and learns of the databases through the disk alone; what it holds
        // afterwards is what a restart would find.
        browser::storage::DatabaseShed reader;
        // The order is that of a start from disk: first the saved file, then the logs that go with
        // it, since a commit may so far be in a log and not yet in the file.
        ASSERT_TRUE(reader.Load(file));
        reader.OpenJournal(file);
        core::Array<uint8_t> bytes;
        // Serializing puts the whole recovered state into one run of bytes, in which the stored
        // words can be searched for without starting an engine.
        reader.Serialize(bytes);
        const std::string text(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
        // The stored value's characters, in one byte or two each.
        const auto holds = [&text](const std::string& word) {
            // Puts a zero byte after each character, which for plain ASCII is little-endian
            // UTF-16: "v5" becomes the four bytes 'v', 0, '5', 0. The search then finds a value
            // whichever way the string was stored.
            std::string wide;
            for (const char c : word)
                wide += std::string{c, '\0'};
            return text.find(word) != std::string::npos || text.find(wide) != std::string::npos;
        };
        EXPECT_TRUE(holds("withroom"));
        // The script was told that this commit had aborted, so it must not come back after a
        // restart, neither from the file nor from a log.
        EXPECT_FALSE(holds("whilefull"));
        // And what came before the disk filled.
        EXPECT_TRUE(holds("v5"));
    }

    // The first transaction lets the error of add() go unanswered: it aborts, its error is the
    // very object the request carries, and the put of key 8 is undone with it. The second prevents
    // the default action in onerror, so the failed add() costs nothing but itself, the transaction
    // completes, and key 8 reads "eight".
    TEST_F(IndexedDBTest, FailedRequestAbortsUnlessPrevented)
    {
        // add of an existing key fails; not preventing the event aborts with the request's error.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var tx = db.transaction('s', 'readwrite');"
                       "  var store = tx.objectStore('s');"
                       "  store.put('kept?', 8);"
                       "  var add = store.add('again', 1);"
                       "  return finished(tx).then(function (end) {"
                       "    note(end + ' ' + (tx.error === add.error) + ' ' + add.error.message);"
                       "    var tx2 = db.transaction('s', 'readwrite');"
                       "    var s2 = tx2.objectStore('s');"
                       "    s2.add('again', 1).onerror = function (e) { e.preventDefault(); };"
                       "    s2.put('eight', 8);"
                       "    return finished(tx2);"
                       "  }).then(function (end) {"
                       "    note(end);"
                       "    return req(db.transaction('s').objectStore('s').get(8));"
                       "  });"
                       "}).then(function (r) { return log.join(';') + '|' + r; }))"),
                  "abort ConstraintError true A record of the key is in the object store already.;complete|eight");
    }

    TEST_F(IndexedDBTest, ThrowingSuccessListenerAbortsTransaction)
    {
        // An exception that leaves a success listener aborts the transaction, with AbortError as
        // its error instead of the one thrown. It happens on the first request's success, while
        // the second is still waiting, so the second fails with AbortError. That error event comes
        // before the transaction's own abort event, which the order in the result shows.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var tx = db.transaction('s', 'readwrite');"
                       "  var store = tx.objectStore('s');"
                       "  store.put('x', 1).onsuccess = function () { throw new Error('listener'); };"
                       "  store.put('y', 2).onerror = function (e) { note('second ' + e.target.error.name); };"
                       "  return finished(tx);"
                       "}).then(function (end) { return log.join(';') + '|' + end; }))"),
                  "second AbortError|abort AbortError");
    }

    TEST_F(IndexedDBTest, EmptyTransactionCommitsAndInactiveTransactionsRefuseRequests)
    {
        // The first four notes are misuses that throw at the call and leave tx alone. The others
        // show how long tx takes requests: a promise callback still belongs to the task that made
        // it, so put() is accepted there ("no exception"), whereas after a timer another task is
        // running and put() throws TransactionInactiveError. That late call does no harm to the
        // transaction, which ends with "complete".
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var tx = db.transaction('s', 'readwrite');"
                       "  var store = tx.objectStore('s');"
                       "  note(caught(function () { db.transaction('s', 'versionchange'); }));"
                       "  note(caught(function () { db.transaction([]); }));"
                       "  note(caught(function () { db.transaction('missing'); }));"
                       "  note(caught(function () { db.transaction('s').objectStore('s').put(1, 1); }));"
                       "  var end = finished(tx);"
                       "  return Promise.resolve().then(function () {"
                       "    note(caught(function () { store.put(1, 1); }));"
                       "    return new Promise(function (resolve) { setTimeout(resolve, 0); });"
                       "  }).then(function () { note(caught(function () { store.put(1, 1); })); return end; });"
                       "}).then(function (end) { return log.join(';') + '|' + end; }))"),
                  "TypeError: Failed to execute 'transaction' on 'IDBDatabase': The mode provided ('versionchange') is not "
                  "one of 'readonly' or 'readwrite'.;"
                  "InvalidAccessError: Failed to execute 'transaction' on 'IDBDatabase': The transaction's scope is empty.;"
                  "NotFoundError: Failed to execute 'transaction' on 'IDBDatabase': One of the specified object stores was "
                  "not found.;"
                  "ReadOnlyError: Failed to execute 'put' on 'IDBObjectStore': The transaction is read-only.;"
                  "no exception;"
                  "TransactionInactiveError: Failed to execute 'put' on 'IDBObjectStore': The transaction is not active.|"
                  "complete");
    }

    TEST_F(IndexedDBTest, KeyGeneratorsAndInlineKeys)
    {
        // The refused put() calls throw before a request is made, and the one with an invalid key
        // uses up no number, as the first generated key is still 1. An explicit numeric key moves
        // the generator past itself: after 1 and 2, the key 10.5 makes the next one 11. A text key
        // doesn't move it, so "text" is followed by 12.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var tx = db.transaction(['auto', 'people'], 'readwrite');"
                       "  var auto = tx.objectStore('auto');"
                       "  var people = tx.objectStore('people');"
                       "  note(caught(function () { people.put({id: 9}, 9); }));"
                       "  note(caught(function () { people.put({name: 'no id'}); }));"
                       "  note(caught(function () { auto.put('v', {}); }));"
                       "  return Promise.all([req(auto.put('a')), req(auto.put('b')), req(auto.put('c', 10.5)),"
                       "                      req(auto.put('d')), req(auto.put('e', 'text')), req(auto.put('f'))]);"
                       "}).then(function (keys) { return log.join(';') + '|' + keys.join(); }))"),
                  "DataError: Failed to execute 'put' on 'IDBObjectStore': The object store uses in-line keys and the key "
                  "parameter was provided.;"
                  "DataError: Failed to execute 'put' on 'IDBObjectStore': Evaluating the object store's key path did not "
                  "yield a value.;"
                  "DataError: Failed to execute 'put' on 'IDBObjectStore': The parameter is not a valid key.|"
                  "1,2,10.5,11,text,12");
    }

    // The range (2, 4] walked backwards gives 4, 3. From key 1, advance(3) lands on 4 and the next
    // advance runs off the end. Records with equal index keys follow by primary key, so the names
    // give a:2 b:1 b:3. The unique directions show the lowest primary key of each name, even
    // backwards: b:1 and not b:3. A multiEntry index has an entry for each tag, so record 1
    // appears under x and y, record 3 with no tags not at all, and count() is 3.
    TEST_F(IndexedDBTest, CursorsWalkStoresAndIndexes)
    {
        // Each walk collects "key:primaryKey" per step; continue(key) and advance(n) skip ahead.
        EXPECT_EQ(Wait("function walk(source, range, direction, step) {"
                       "  return new Promise(function (resolve) {"
                       "    var seen = [];"
                       "    var request = source.openCursor(range, direction);"
                       "    request.onsuccess = function () {"
                       "      var cursor = request.result;"
                       "      if (!cursor) { resolve(seen.join(' ')); return; }"
                       "      seen.push(cursor.key + ':' + cursor.primaryKey);"
                       "      step(cursor);"
                       "    };"
                       "  });"
                       "}"
                       "function next(c) { c.continue(); }"
                       "settle(fixture().then(function (db) {"
                       "  var tx = db.transaction(['s', 'people']);"
                       "  var s = tx.objectStore('s');"
                       "  var byName = tx.objectStore('people').index('name');"
                       "  var byTag = tx.objectStore('people').index('tags');"
                       "  return Promise.all(["
                       "    walk(s, null, 'next', next),"
                       "    walk(s, IDBKeyRange.bound(2, 4, true, false), 'prev', next),"
                       "    walk(s, null, 'next', function (c) { c.advance(3); }),"
                       "    walk(s, null, 'next', function (c) { if (c.key < 3) c.continue(4); else c.continue(); }),"
                       "    walk(byName, null, 'next', next),"
                       "    walk(byName, null, 'prevunique', next),"
                       "    walk(byName, null, 'nextunique', next),"
                       "    walk(byTag, null, 'prev', next),"
                       "    req(byName.getAllKeys()), req(byName.count('b')), req(byTag.count()), req(byName.getKey('b'))"
                       "  ]);"
                       "}).then(function (r) { return r.join('|'); }))"),
                  "1:1 2:2 3:3 4:4 5:5|4:4 3:3|1:1 4:4|1:1 4:4 5:5|a:2 b:1 b:3|b:1 a:2|a:2 b:1|y:2 y:1 x:1|2,1,3|2|3|1");
    }

    TEST_F(IndexedDBTest, CursorUpdateAndDelete)
    {
        // Odd keys are updated and even ones deleted while the cursor walks, which leaves v1!, v3!
        // and v5!. At key 1, continue(1) is refused because the target must lie beyond the current
        // position; the refusal leaves the cursor usable, so the plain continue() succeeds. A
        // second continue() before the next success event throws, since a step is already under
        // way. cursor.key still reads 1 there, as the position changes when that step arrives.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var tx = db.transaction('s', 'readwrite');"
                       "  var request = tx.objectStore('s').openCursor();"
                       "  request.onsuccess = function () {"
                       "    var cursor = request.result;"
                       "    if (!cursor) return;"
                       "    if (cursor.key % 2) cursor.update(cursor.value + '!'); else cursor.delete();"
                       "    if (cursor.key === 1) note(caught(function () { cursor.continue(1); }));"
                       "    cursor.continue();"
                       "    if (cursor.key === 1) note(caught(function () { cursor.continue(); }));"
                       "  };"
                       "  return finished(tx).then(function () { return req(db.transaction('s').objectStore('s').getAll()); });"
                       "}).then(function (r) { return log.join(';') + '|' + r.join(); }))"),
                  "DataError: Failed to execute 'continue' on 'IDBCursor': The parameter is less than or equal to this "
                  "cursor's position.;"
                  "InvalidStateError: Failed to execute 'continue' on 'IDBCursor': The cursor is being iterated or has "
                  "iterated past its end.|v1!,v3!,v5!");
    }

    // Records 1 and 3 both have the name 'b', so the unique index can't be built and the upgrade
    // to 2 is undone. The open at version 3 then finds the two indexes of the fixture, name and
    // tags, hence "from 2", counted before "id" is added. The put of id 3 replaces the record that
    // already has this id; the entry of the record being replaced doesn't count as a duplicate, so
    // the unique index accepts it.
    TEST_F(IndexedDBTest, UniqueIndexAndIndexBuild)
    {
        // An index made over records that clash aborts the upgrade; a put that clashes fails alone.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  db.close();"
                       "  return openDb('db', 2, function (db2, tx) {"
                       "    tx.objectStore('people').createIndex('uniqueName', 'name', {unique: true});"
                       "  }).catch(function (e) { note(e.name + ': ' + e.message); return openDb('db', 3, function (db3, tx) {"
                       "    note('version ' + db3.version + ' from ' + tx.objectStore('people').indexNames.length);"
                       "    tx.objectStore('people').createIndex('id', 'id', {unique: true});"
                       "  }); });"
                       "}).then(function (db) {"
                       "  var tx = db.transaction('people', 'readwrite');"
                       "  var people = tx.objectStore('people');"
                       "  var clash = people.put({id: 3, name: 'c'});"
                       "  return req(clash).then(function (k) { return 'put ' + k + ' ' + db.version; });"
                       "}).then(function (r) { return log.join(';') + '|' + r; }))"),
                  "AbortError: The upgrade transaction was aborted.;version 3 from 2|put 3 3");
    }

    TEST_F(IndexedDBTest, AbortedUpgradeRestoresTheDatabase)
    {
        // The first note shows the changes in force inside the upgrade: 's' renamed, 'extra'
        // added, 'auto' gone. The second is taken right after abort(), before any event, so the
        // connection's version and store names and the name on the store object are put back by
        // the call itself. The open then fails, and opening without a version finds version 1, the
        // three stores and v1, although key 1 had been overwritten under the store's new name.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  db.close();"
                       "  var storeHandle;"
                       "  return openDb('db', 5, function (db2, tx) {"
                       "    storeHandle = tx.objectStore('s');"
                       "    storeHandle.name = 'renamed';"
                       "    db2.createObjectStore('extra');"
                       "    db2.deleteObjectStore('auto');"
                       "    tx.objectStore('renamed').put('upgrade', 1);"
                       "    note(Array.from(db2.objectStoreNames).join());"
                       "    tx.abort();"
                       "    note(db2.version + ' ' + Array.from(db2.objectStoreNames).join() + ' ' + storeHandle.name);"
                       "  }).catch(function (e) { note(e.name + ': ' + e.message); return openDb('db'); });"
                       "}).then(function (db) {"
                       "  return req(db.transaction('s').objectStore('s').get(1)).then(function (v) {"
                       "    return db.version + ' ' + Array.from(db.objectStoreNames).join() + ' ' + v; });"
                       "}).then(function (r) { return log.join(';') + '|' + r; }))"),
                  "extra,people,renamed;1 auto,people,s s;AbortError: The upgrade transaction was aborted.|1 auto,people,s v1");
    }

    TEST_F(IndexedDBTest, FactoryChecksDeleteDatabasesAndCmp)
    {
        // Bad arguments throw at the call and make no request, so Run is enough and the event loop
        // is not needed. 2 ** 53 is refused because the largest version allowed is one less, the
        // greatest integer a script number holds exactly. Keys of different types have an order
        // too: a number sorts before a text, so cmp(1, 'a') is -1.
        EXPECT_EQ(Run("[caught(function () { indexedDB.open(); }), caught(function () { indexedDB.open('x', 0); }),"
                      " caught(function () { indexedDB.open('x', NaN); }), caught(function () { indexedDB.open('x', 2 ** 53); }),"
                      " caught(function () { IDBFactory.prototype.open.call({}, 'x'); }),"
                      " caught(function () { new IDBRequest(); }),"
                      " indexedDB === indexedDB, indexedDB.cmp(1, 'a'), indexedDB.cmp('a', 'ab'), indexedDB.cmp([1], [1]),"
                      " caught(function () { indexedDB.cmp({}, 1); })].join(';')"),
                  "TypeError: Failed to execute 'open' on 'IDBFactory': 1 argument required, but only 0 present.;"
                  "TypeError: Failed to execute 'open' on 'IDBFactory': The version provided must not be 0.;"
                  "TypeError: The version is not a finite number.;"
                  "TypeError: The version is outside the range of an unsigned long long.;"
                  "TypeError: Illegal invocation;TypeError: Illegal constructor;true;-1;-1;0;"
                  "DataError: Failed to execute 'cmp' on 'IDBFactory': The parameter is not a valid key.");
        // The listener closes the connection on versionchange, so the deletion isn't blocked. The
        // new version of a deletion is null, both in that event and in the success event, where
        // the old version is 1 and the result undefined. The list asked for before the deletion
        // still shows db@1, the one taken after it is empty. Deleting a name that doesn't exist
        // succeeds.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var firstList = indexedDB.databases();"
                       "  db.onversionchange = function (e) { note('versionchange ' + e.oldVersion + '>' + e.newVersion); db.close(); };"
                       "  var del = indexedDB.deleteDatabase('db');"
                       "  note(Object.prototype.toString.call(del) + ' ' + del.source);"
                       "  return Promise.all([firstList, new Promise(function (resolve) {"
                       "    del.onsuccess = function (e) { resolve(e.oldVersion + ' ' + e.newVersion + ' ' + del.result); }; }),"
                       "    req(indexedDB.deleteDatabase('missing'))]);"
                       "}).then(function (r) { return indexedDB.databases().then(function (after) {"
                       "  return log.join(';') + '|' + r[0].map(function (d) { return d.name + '@' + d.version; }) + '|' + r[1] +"
                       "    '|' + r[2] + '|' + after.length; }); }))"),
                  "[object IDBOpenDBRequest] null;versionchange 1>null|db@1|1 null undefined|undefined|0");
    }

    TEST_F(IndexedDBTest, OpaqueOriginsAreRefused)
    {
        // A data: URL has an opaque origin, to which no stored database can belong. open() throws
        // at the call instead of returning a request that fails later, so Run sees the error.
        page->SetURL("data:text/html,x");
        EXPECT_EQ(Run("caught(function () { indexedDB.open('x'); })"),
                  "SecurityError: Failed to execute 'open' on 'IDBFactory': Access to the Indexed Database API is denied "
                  "in this context.");
    }

    TEST_F(IndexedDBTest, VersionChangeAcrossTabs)
    {
        OpenOtherTab();
        // Keeps the connection as a property of the second window, so it stays open after the
        // script has settled and can be closed from a later call.
        ASSERT_EQ(OtherWait("settle(openDb('db', 1, function (db) { db.createObjectStore('s'); }).then(function (db) {"
                            "  window.held = db; return db.version; }))"),
                  "1");
        // The other tab keeps its connection open: this tab's upgrade is blocked once, then
        // proceeds when the connection closes.
        OtherRun("held.onversionchange = function (e) { note('told ' + e.oldVersion + '>' + e.newVersion); };");
        // Run without Wait, because this open can't settle until the other tab closes its
        // connection: Wait would spend its turns and give "never settled". The steps below turn
        // the loop themselves and look at the state in between.
        Evaluate("var done = undefined; settle(openDb('db', 2, function (db, tx, e) { note('upgrade ' + e.oldVersion); })"
                 ".then(function (db) { db.close(); return log.join(';') + '|' + db.version; }))");
        // Runs both engines until the other tab has logged one entry, for at most 200 turns. The
        // bound ends the loop if the event doesn't come, and the comparison after it then fails.
        for (int turn = 0; turn < 200 && OtherRun("log.length") != "1"; ++turn)
        {
            engine.RunDueTasks();
            other->RunDueTasks();
        }
        EXPECT_EQ(OtherRun("log.join()"), "told 1>2");
        // Fifty turns more leave time for "blocked" to arrive in this tab, and for a second
        // "blocked" or an early upgrade to show up if there were one.
        for (int turn = 0; turn < 50; ++turn)
        {
            engine.RunDueTasks();
            other->RunDueTasks();
        }
        // The upgrade is still held back: one "blocked" in the log, and "done" not set.
        EXPECT_EQ(Run("log.join(';') + ' ' + typeof done"), "blocked 1>2 undefined");
        OtherRun("held.close()");
        // Turn is called directly, since the script is already running and Wait would clear "done"
        // and start another. The open goes on by itself once the connection is closed.
        EXPECT_EQ(Turn(engine, *window), "blocked 1>2;upgrade 1|2");
        // A tab whose listener closes the connection lets the next upgrade through without "blocked".
        EXPECT_EQ(OtherWait("settle(openDb('db').then(function (db) { db.onversionchange = function () { db.close(); };"
                            "  return db.version; }))"),
                  "2");
        // Drops the notes of the first upgrade, so an empty part before the "|" in the next result
        // proves that no "blocked" was fired.
        Evaluate("log = [];");
        EXPECT_EQ(Wait("settle(openDb('db', 3).then(function (db) { return log.join(';') + '|' + db.version; }))"), "|3");
        CloseOtherTab();
    }

    TEST_F(IndexedDBTest, TransactionsOfTwoTabsRunInOrder)
    {
        OpenOtherTab();
        // Both tabs keep a connection open at the same version, which needs no version change, so
        // neither stands in the other's way.
        ASSERT_EQ(Wait("settle(fixture().then(function (db) { window.held = db; return db.version; }))"), "1");
        ASSERT_EQ(OtherWait("settle(openDb('db').then(function (db) { window.held = db; return db.version; }))"), "1");
        // A readwrite transaction of this tab holds the store; the other tab's readonly one waits
        // for it and reads what it wrote.
        Evaluate("var tx = held.transaction('s', 'readwrite'); var store = tx.objectStore('s');"
                 "function loop(n) { if (n) req(store.put('w' + n, 1)).then(function () { loop(n - 1); }); } loop(5);"
                 "finished(tx).then(function () { note('writer done'); });");
        // The writer places each put from the success of the one before, from w5 down to w1, so
        // its transaction stays alive over several turns. The reader's transaction is made
        // meanwhile and has to wait for the whole of it: v1 or w5 here would mean that it had been
        // let in early, and w1 is the last value written.
        EXPECT_EQ(OtherWait("settle(req(held.transaction('s').objectStore('s').get(1)))"), "w1");
        // The writer's completion was also reported in its own tab by the time the reader had its
        // value.
        EXPECT_EQ(Run("log.join()"), "writer done");
        CloseOtherTab();
    }

    TEST_F(IndexedDBTest, ClosingATabRollsBackItsTransactions)
    {
        OpenOtherTab();
        // Fills the database and closes this tab's connection, so that the second tab is the one
        // with work open.
        ASSERT_EQ(Wait("settle(fixture().then(function (db) { db.close(); return 'ok'; }))"), "ok");
        // Settles as soon as the two puts are placed, without waiting for the transaction to end,
        // so that the tab is closed while it is still running.
        ASSERT_EQ(OtherWait("settle(openDb('db').then(function (db) {"
                            "  var tx = db.transaction('s', 'readwrite'); var store = tx.objectStore('s');"
                            "  store.put('never', 1); store.put('never', 2); return 'started'; }))"),
                  "started");
        CloseOtherTab();
        // The five values of the fixture are all there, and the read isn't kept waiting by a lock
        // on the store that the closed tab might have left.
        EXPECT_EQ(Wait("settle(openDb('db').then(function (db) { return req(db.transaction('s').objectStore('s').getAll()); }))"),
                  "v1,v2,v3,v4,v5");
    }

    TEST_F(IndexedDBTest, CommittedDataSurvivesARestart)
    {
        // The record holds a Date and a byte array, to see that such values come through the file
        // with their type and not as plain text. Waiting for "complete" puts it among the
        // committed data.
        ASSERT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var tx = db.transaction('people', 'readwrite');"
                       "  tx.objectStore('people').put({id: 4, name: 'd', when: new Date(5), bytes: new Uint8Array([1, 2])});"
                       "  return finished(tx);"
                       "}))"),
                  "complete");
        // A transaction still running when the file is written is not part of it.
        Evaluate("held = null; openDb('db').then(function (db) { held = db; var tx = db.transaction('s', 'readwrite');"
                 " var store = tx.objectStore('s'); store.put('uncommitted', 1);"
                 " (function spin() { store.get(1).onsuccess = function (e) { note(e.target.result); spin(); }; })(); });");
        // Lets the open succeed and the put run before the bytes are taken, so the uncommitted
        // value is in play at that moment. The chain of get() calls started above places a new
        // request from each success, which keeps the transaction from committing by itself.
        for (int turn = 0; turn < 20; ++turn)
            engine.RunDueTasks();
        core::Array<uint8_t> bytes;
        {
            // The lock is held while the shed is written out. The block gives it back before page
            // and engine are reset: a slim reader/writer lock can't be taken a second time by the
            // thread that holds it, so closing the connection with the guard alive could wait for
            // ever.
            core::SRWLockGuard guard(shed.lock);
            shed.Serialize(bytes);
        }
        // Ends the first run. The bytes were taken before this, so what closing does to the
        // unfinished transaction can't influence what the second run loads.
        page.Reset();
        engine.Reset();
        browser::storage::DatabaseShed restarted;
        ASSERT_TRUE(restarted.LoadBytes(bytes.Data(), bytes.Count()));
        // Sets up the second run on the engine that was just reset, in the order of the fixture:
        // shed, runner, document, URL. The URL has to be of the same origin as before, or the
        // loaded database would not be found under it.
        page = core::MakePtr<browser::Page>();
        page->databaseShed = &restarted;
        page->SetScriptRunner(&engine);
        page->LoadHTML("<p>again</p>");
        page->SetURL("https://a.test/page.html");
        // The former window went with its page, so the pointer Wait and Evaluate use has to be
        // renewed, and the helpers defined again in the new window.
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Evaluate(Helpers);
        // Key 1 reads v1, not "uncommitted". The index came back too, with the added record in its
        // place: name a for 2, b for 1 and 3, d for 4.
        EXPECT_EQ(Wait("settle(openDb('db').then(function (db) {"
                       "  var tx = db.transaction(['s', 'people']);"
                       "  return Promise.all([req(tx.objectStore('s').get(1)), req(tx.objectStore('people').get(4)),"
                       "                      req(tx.objectStore('people').index('name').getAllKeys())]);"
                       "}).then(function (r) { return [r[0], r[1].when.getTime(), r[1].bytes.join('+'), r[2]].join(' '); }))"),
                  "v1 5 1+2 2,1,3,4");
        // The page points to "restarted", a local that is destroyed when this function returns,
        // before TearDown runs. Page and engine therefore have to go here.
        page.Reset();
        engine.Reset();
    }

    // Records as deep as the clone format goes are stored and read back, through a key path too;
    // one level more is refused by put itself.
    TEST_F(IndexedDBTest, DeepValuesAreStoredAndReadBack)
    {
        // "deep" is an empty array wrapped 9999 times, that is 10000 arrays. [deep] makes 10001
        // and is stored, [[deep]] makes 10002 and is refused; the person object around "deep" also
        // comes to 10001. depth() counts the steps down to the innermost array, one less than the
        // number of arrays, hence 10000 and 9999. The refused put() throws at the call and leaves
        // the transaction alive, so it completes with nothing under key 8. The reference to itself
        // comes back as one.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  var deep = []; for (var i = 0; i < 9999; ++i) deep = [deep];"
                       "  var tx = db.transaction(['s', 'people'], 'readwrite');"
                       "  note(caught(function () { tx.objectStore('s').put([[deep]], 8); }));"
                       "  tx.objectStore('s').put([deep], 7);"
                       "  var person = {id: 9, deep: deep}; person.self = person;"
                       "  tx.objectStore('people').put(person);"
                       "  return finished(tx).then(function (end) {"
                       "    note(end); var again = db.transaction(['s', 'people']);"
                       "    return Promise.all([req(again.objectStore('s').get(7)), req(again.objectStore('people').get(9)),"
                       "                        req(again.objectStore('s').get(8))]);"
                       "  });"
                       "}).then(function (r) {"
                       "  function depth(a) { var d = 0; for (; a.length; a = a[0]) d++; return d; }"
                       "  return log.join(';') + '|' + depth(r[0]) + ' ' + depth(r[1].deep) + ' ' + (r[1].self === r[1]) +"
                       "    ' ' + r[2];"
                       "}))"),
                  "DataCloneError: The value is nested too deeply to be cloned.;complete|10000 9999 true undefined");
    }

    // Records nest as deep as structuredClone() and postMessage() take them, whatever the innermost
    // level holds (a number, an empty array, a reference back to the top), and one object more is
    // refused by all three with the same DataCloneError.
    TEST_F(IndexedDBTest, RecordsNestAsDeepAsTheOtherClonesTakeThem)
    {
        // Each of the three values is 10001 arrays deep: 10001 around the number 7, 10000 around
        // an empty array, and a chain of 10001 whose last one holds the first. shape() gives the
        // number of arrays and what the innermost holds, and stops when it is back at the top. The
        // two values in "over" have 10002 arrays. Their postMessage() throws, so no message is
        // sent for them and exactly three are waited for.
        EXPECT_EQ(Wait("settle(fixture().then(function (db) {"
                       "  function build(levels, inner) { var v = inner; for (var i = 0; i < levels; ++i) v = [v]; return v; }"
                       "  function shape(v) { var d = 0, at = v; while (Array.isArray(at) && (d == 0 || at !== v)) {"
                       "    d++; at = at[0]; } return d + ':' + (at === v ? 'top' : String(at)); }"
                       "  var reference = [], at = reference;"
                       "  for (var i = 1; i < 10001; ++i) { var next = []; at.push(next); at = next; }"
                       "  at.push(reference);"
                       "  var values = [build(10001, 7), build(10000, []), reference], heard = [];"
                       "  var messages = new Promise(function (resolve) { onmessage = function (e) {"
                       "    heard.push(shape(e.data)); if (heard.length == values.length) resolve(); }; });"
                       "  values.forEach(function (v) { postMessage(v, '*'); });"
                       "  var tx = db.transaction('s', 'readwrite');"
                       "  values.forEach(function (v, i) { tx.objectStore('s').put(v, 100 + i); });"
                       "  var over = [build(10001, []), build(10002, 7)];"
                       "  over.forEach(function (v) { note([caught(function () { structuredClone(v); }),"
                       "    caught(function () { postMessage(v, '*'); }),"
                       "    caught(function () { tx.objectStore('s').put(v, 200); })].join(' / ')); });"
                       "  return finished(tx).then(function (end) {"
                       "    note(end); var again = db.transaction('s');"
                       "    return Promise.all(values.map(function (v, i) { return req(again.objectStore('s').get(100 + i)); }));"
                       "  }).then(function (stored) { return messages.then(function () {"
                       "    return values.map(function (v, i) {"
                       "      return [shape(structuredClone(v)), shape(stored[i]), heard[i]].join(' '); }).join('|') +"
                       "      '|' + log.join('|'); }); });"
                       "}))"),
                  "10001:7 10001:7 10001:7|10001:undefined 10001:undefined 10001:undefined|10001:top 10001:top 10001:top|"
                  "DataCloneError: The value is nested too deeply to be cloned. / DataCloneError: The value is nested too "
                  "deeply to be cloned. / DataCloneError: The value is nested too deeply to be cloned.|"
                  "DataCloneError: The value is nested too deeply to be cloned. / DataCloneError: The value is nested too "
                  "deeply to be cloned. / DataCloneError: The value is nested too deeply to be cloned.|complete");
    }

    // Blobs and Files keep their bytes in the record: every read gives them back whole, a reload
    // of the saved store still has them, and deleting the record frees them.
    TEST_F(IndexedDBTest, BlobsAndFilesLiveInTheirRecords)
    {
        // Text and bytes join to "hello world", 11 bytes, and slice(6) of it is "world". The type
        // is lowercased to text/plain. The File that stands twice in one record comes back as a
        // single object, so v.again === v.file holds. The records are read by get, getAll and a
        // cursor, as each has to give back the bytes. Record 4 is 1 << 20 = 1048576 bytes, large
        // enough to stand out in the usage figures below.
        ASSERT_EQ(Wait("settle(openDb('blobs', 1, function (db) { db.createObjectStore('s'); }).then(function (db) {"
                       "  var blob = new Blob(['hello ', new Uint8Array([119, 111, 114, 108, 100])], {type: 'Text/Plain'});"
                       "  var file = new File(['abc'], 'n.txt', {type: 'text/x', lastModified: 42});"
                       "  var tx = db.transaction('s', 'readwrite'); var s = tx.objectStore('s');"
                       "  s.put(blob, 1); s.put({file: file, again: file, empty: new Blob([])}, 2); s.put(blob.slice(6), 3);"
                       "  s.put(new Blob([new Uint8Array(1 << 20)]), 4);"
                       "  return finished(tx).then(function () {"
                       "    var s = db.transaction('s').objectStore('s');"
                       "    var walked = new Promise(function (resolve) { var seen = [];"
                       "      s.openCursor().onsuccess = function (e) { var c = e.target.result;"
                       "        if (!c) { resolve(seen); return; } seen.push(c.value); c.continue(); }; });"
                       "    return Promise.all([req(s.get(1)), req(s.get(2)), req(s.getAll()), walked]);"
                       "  }).then(function (r) {"
                       "    var v = r[1];"
                       "    return Promise.all([r[0].text(), v.file.text(), r[2][2].text(), r[3][0].text()]).then(function (t) {"
                       "      return [r[0] instanceof Blob, r[0] instanceof File, r[0].type, r[0].size, v.file instanceof File,"
                       "              v.file.name, v.file.lastModified, v.file.type, v.again === v.file, v.empty.size,"
                       "              r[2].length, r[3][3].size].join() + '|' + t.join();"
                       "    });"
                       "  });"
                       "}))"),
                  "true,false,text/plain,11,true,n.txt,42,text/x,true,0,4,1048576|hello world,abc,world,hello world");
        // Both parts are the page's origin, under which its databases are counted.
        const browser::storage::StorageKey key{core::String("https://a.test"), core::String("https://a.test")};
        const uint64_t withLarge = shed.EstimateUsage(key);
        // More than the large blob's size alone, so the estimate takes the bytes of blobs into
        // account and not just the records that refer to them.
        EXPECT_GT(withLarge, uint64_t(1) << 20);

        core::Array<uint8_t> bytes;
        {
            core::SRWLockGuard guard(shed.lock);
            shed.Serialize(bytes);
        }
        page.Reset();
        engine.Reset();
        browser::storage::DatabaseShed restarted;
        ASSERT_TRUE(restarted.LoadBytes(bytes.Data(), bytes.Count()));
        page = core::MakePtr<browser::Page>();
        page->databaseShed = &restarted;
        page->SetScriptRunner(&engine);
        page->LoadHTML("<p>again</p>");
        page->SetURL("https://a.test/page.html");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Evaluate(Helpers);
        // The bytes of the File are read through the second run's engine from the loaded shed; the
        // first page and engine are gone by then. The same script then deletes record 4 and waits
        // for the commit, so that the usage below is taken after it.
        EXPECT_EQ(Wait("settle(openDb('blobs').then(function (db) {"
                       "  return req(db.transaction('s').objectStore('s').get(2)).then(function (v) {"
                       "    return v.file.text().then(function (t) { return [v.file.name, v.file.lastModified, t].join(); });"
                       "  }).then(function (text) {"
                       "    var tx = db.transaction('s', 'readwrite'); tx.objectStore('s').delete(4);"
                       "    return finished(tx).then(function () { return text; });"
                       "  });"
                       "}))"),
                  "n.txt,42,abc");
        // The figure has to fall by more than the blob's 1048576 bytes. It is compared with the
        // estimate of the first shed, so the reload may not add to the usage in a way that hides
        // the drop.
        EXPECT_LT(restarted.EstimateUsage(key), withLarge - (uint64_t(1) << 20));
        page.Reset();
        engine.Reset();
    }

    TEST_F(IndexedDBTest, AFileThatCanNoLongerBeReadIsRefused)
    {
        // A picked file whose size changed since it was picked: its bytes are gone.
        const core::String path("Z:\\no\\such\\picked-file.txt");
        browser::BlobData data = browser::BlobData::FromSource(browser::MakeFileSource(core::PathName(path.View()), 10, 1));
        // Made through the host because a script can't make a File from a path on disk. Reading
        // its source will fail, as there is nothing at the path.
        const javascript::Value file = browser::scripting::MakeFileFromData(
            engine.GetRuntime(), engine, static_cast<browser::BlobData&&>(data), "text/plain", "gone.txt", 1);
        const javascript::Value holder = Evaluate("var holder = {}; holder");
        // Puts the File one level down in an ordinary object, so the clone meets it while walking
        // a value and not as the value itself. The cast relies on the script above having returned
        // that object.
        static_cast<javascript::Object*>(holder.AsCell())->DefineDataProperty("file", file, javascript::PropertyAttribute::Default);
        // The error is thrown by put() itself: the bytes are needed when the value is cloned, so a
        // File that can't be read is noticed at the call and not later in a request.
        EXPECT_EQ(Wait("settle(openDb('gone', 1, function (db) { db.createObjectStore('s'); }).then(function (db) {"
                       "  var s = db.transaction('s', 'readwrite').objectStore('s');"
                       "  return caught(function () { s.put(holder, 1); });"
                       "}))"),
                  "DataCloneError: A File whose bytes can no longer be read could not be cloned.");
    }

    TEST_F(IndexedDBTest, InterfacesOnWindow)
    {
        EXPECT_EQ(Run("['IDBFactory', 'IDBRequest', 'IDBOpenDBRequest', 'IDBDatabase', 'IDBTransaction', 'IDBObjectStore',"
                      " 'IDBIndex', 'IDBCursor', 'IDBCursorWithValue', 'IDBRecord'].map(function (n) {"
                      "   return typeof self[n]; }).join()"),
                  "function,function,function,function,function,function,function,function,function,function");
        // The attribute "name" is a getter on the prototype without a setter, and the missing
        // setter shows as an empty place in the joined text. createIndex has length 2 because its
        // options argument is optional.
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(IDBDatabase.prototype, 'name');"
                      "[d.get.name, d.set, d.enumerable, IDBObjectStore.prototype.createIndex.length,"
                      " Object.getPrototypeOf(IDBOpenDBRequest.prototype) === IDBRequest.prototype,"
                      " Object.getPrototypeOf(IDBCursorWithValue.prototype) === IDBCursor.prototype].join()"),
                  "get name,,true,2,true,true");
        // A handler attribute takes objects and turns other values into null: 5 reads back as
        // null, an empty place in the text, whereas a plain object is kept although it can't be
        // called. onblocked, never assigned here, is null as well.
        EXPECT_EQ(Run("var r = indexedDB.open('h'); r.onsuccess = 5; var a = r.onsuccess; var o = {}; r.onsuccess = o;"
                      "[a, r.onsuccess === o, r.onblocked].join()"),
                  ",true,");
    }

    // A frame's database objects once the frame is removed: the frame's connection closes, so its
    // transaction rolls back without events; a request it still had reads as aborted instead of
    // pending for ever, members of the rolled-back transaction refuse with the errors of a finished
    // one, what the cursor already read stays readable, and the page's own open is not blocked.
    TEST_F(IndexedDBTest, ARemovedFramesCursorAndTransactionEndAborted)
    {
        // The frame is removed inside the success listener, right after continue(), so one step of
        // the cursor is pending at that moment. The timer belongs to the page's window and
        // therefore still fires. The log holds just "at 1": the pending step ended without an
        // event, though its request reads as done with AbortError. db.close() on the closed
        // connection is allowed and does nothing.
        EXPECT_EQ(Wait("var f = document.body.appendChild(document.createElement('iframe')); var w = f.contentWindow;"
                       "var db, tx, c, cursor; var rq = w.indexedDB.open('framed', 1);"
                       "rq.onupgradeneeded = function () {"
                       "  var s = rq.result.createObjectStore('s'); for (var i = 1; i <= 3; i++) s.put('v' + i, i); };"
                       "rq.onsuccess = function () {"
                       "  db = rq.result; tx = db.transaction('s', 'readwrite'); c = tx.objectStore('s').openCursor();"
                       "  c.onsuccess = function () {"
                       "    cursor = c.result; note('at ' + (cursor && cursor.key));"
                       "    if (log.length > 1) return;"
                       "    cursor.continue(); f.remove();"
                       "    setTimeout(function () { done = ["
                       "      c.readyState, c.error && c.error.name, String(c.result), tx.error && tx.error.name,"
                       "      caught(function () { cursor.continue(); }), caught(function () { cursor.advance(1); }),"
                       "      caught(function () { tx.objectStore('s'); }), caught(function () { tx.abort(); }),"
                       "      caught(function () { db.transaction('s'); }), caught(function () { db.close(); }),"
                       "      cursor.key, cursor.primaryKey, cursor.value, cursor.direction, log.join()].join(' | '); }, 0);"
                       "  };"
                       "};"),
                  "done | AbortError | undefined | AbortError | "
                  "TransactionInactiveError: Failed to execute 'continue' on 'IDBCursor': The transaction is not active. | "
                  "TransactionInactiveError: Failed to execute 'advance' on 'IDBCursor': The transaction is not active. | "
                  "InvalidStateError: Failed to execute 'objectStore' on 'IDBTransaction': The transaction has finished. | "
                  "InvalidStateError: Failed to execute 'abort' on 'IDBTransaction': The transaction has already been "
                  "committed or aborted. | "
                  "InvalidStateError: Failed to execute 'transaction' on 'IDBDatabase': The database connection is closing. | "
                  "no exception | 1 | 1 | v1 | next | at 1");
        // Nothing of the frame's was written or keeps the database: the page upgrades it at once.
        EXPECT_EQ(Wait("settle(openDb('framed', 2, function (db, tx) { note('upgrade'); }).then(function (db) {"
                       "  return req(db.transaction('s').objectStore('s').getAll()).then(function (all) {"
                       "    return db.version + ' ' + all.join() + ' ' + log.join(); }); }))"),
                  "2 v1,v2,v3 at 1,upgrade");
    }

    // Members taken from a frame, called on the page's database objects after the frame went:
    // what they make belongs to the page's window, where the objects they were called on live.
    TEST_F(IndexedDBTest, MembersOfARemovedFrameMakeObjectsInTheReceiversWindow)
    {
        // The functions are fetched from the frame's prototypes before it is removed and then
        // called on objects of the page. own() compares with the page's interfaces; the frame has
        // prototypes of its own, so an object made in the frame's window would give false. The
        // index cursor starts at name a, primary key 2, and the key cursor at 1; the latter is a
        // plain IDBCursor, as it carries no value.
        EXPECT_EQ(Wait("var f = document.body.appendChild(document.createElement('iframe')); var w = f.contentWindow;"
                       "var transaction = w.IDBDatabase.prototype.transaction;"
                       "var objectStore = w.IDBTransaction.prototype.objectStore;"
                       "var index = w.IDBObjectStore.prototype.index, openCursor = w.IDBIndex.prototype.openCursor;"
                       "var openKeyCursor = w.IDBObjectStore.prototype.openKeyCursor;"
                       "f.remove();"
                       "function own(object, Interface) { return Object.getPrototypeOf(object) === Interface.prototype; }"
                       "settle(fixture().then(function (db) {"
                       "  var tx = transaction.call(db, 'people');"
                       "  var store = objectStore.call(tx, 'people');"
                       "  var byName = index.call(store, 'name');"
                       "  return Promise.all([req(openCursor.call(byName)), req(openKeyCursor.call(store))]).then(function (c) {"
                       "    return [own(tx, IDBTransaction), own(store, IDBObjectStore), own(byName, IDBIndex),"
                       "            own(c[0], IDBCursorWithValue), own(c[1], IDBCursor), c[0].key, c[0].primaryKey,"
                       "            c[1].key].join();"
                       "  });"
                       "}))"),
                  "true,true,true,true,true,a,2,1");
    }
}
}
