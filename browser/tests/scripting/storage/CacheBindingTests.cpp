// The Cache API from a page on a loopback server (a secure origin) and from its worker: what the
// cache store holds after put, add and addAll, what match, matchAll, keys and delete give back,
// the refusals and their messages, quotas, and caches that come back from the store's file.

#include "browser/storage/CacheStorage.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/StoreFile.h"
#include "browser/tests/scripting/support/LoopbackPageFixture.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace cache_binding_tests
{
namespace
{
    using browser::test::HttpResponse;
    using browser::test::ServedRequest;

    // Runs Cache API scripts in a page served over loopback and checks both what script sees and
    // what the C++ store holds. A test hands JavaScript to Outcome or Settled, which turn the
    // engine and the loader until the script sets the global done, and EntryCount then asks the
    // fixture's store directly. Answer supplies the bodies and headers that add, addAll, fetch and
    // the worker script load. Script works on whichever store page->cacheStore points at: SetUp
    // makes it the fixture's own, and a test that swaps in another must keep that one alive while
    // the page's scripts can reach it.
    class CacheBindingTest : public scripting_tests::LoopbackPageFixture<CacheBindingTest>
    {
    public:
        std::string Answer(const ServedRequest& request, bool)
        {
            const std::string& target = request.target;
            // The body repeats the target, so a test can tell which URL was stored: a match for
            // '/a' reads back "body /a".
            if (target == "/a" || target == "/b")
                return HttpResponse(200, "OK", {{"Content-Type", "text/plain"}}, "body " + target);
            // The star comes second in the list, so refusing this answer takes reading Vary item
            // by item; comparing the whole value with "*" would let "Accept, *" through.
            if (target == "/star")
                return HttpResponse(200, "OK", {{"Vary", "Accept, *"}}, "varies");
            // The worker puts and matches by itself, then posts either the body it read back or
            // "failed " and the error, so a refusal reaches the test as readable text and not as a
            // message that never comes.
            if (target == "/worker.js")
                return HttpResponse(200, "OK", {{"Content-Type", "text/javascript"}},
                                    "caches.open('w').then(function (c) {"
                                    "  return c.put('/from-worker', new Response('worker body')).then(function () {"
                                    "    return caches.match('/from-worker'); }); })"
                                    ".then(function (r) { return r.text(); })"
                                    ".then(function (t) { postMessage(t); }, function (e) { postMessage('failed ' + e); });");
            // A target that no branch above names ends here, which is how '/missing' gets its 404.
            return HttpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "missing");
        }

    protected:
        void SetUp() override
        {
            // The base's SetUp has to come first, because the next line writes through page, which
            // this class does not create.
            LoopbackPageFixture::SetUp();
            page->cacheStore = &store;
        }

        // Runs the script, which sets the global "done" when it has finished; its text.
        std::string Settled(const std::string& source)
        {
            // Clears what an earlier call in the same test left behind, which would otherwise end
            // the wait on the first turn with the old text. For the same reason a script must not
            // finish with undefined itself: that reads as not finished yet.
            Run("var done = undefined;");
            Run(source.c_str());
            // The turns are bounded so that a promise that never settles gives a text that fails
            // the comparison and does not hang the run. Each turn runs the engine's due tasks and
            // then pumps the loader, since a script may be waiting on either one.
            for (int turn = 0; turn < 400; ++turn)
            {
                engine.RunDueTasks();
                loader.Pump();
                if (!Run("done === undefined").AsBoolean())
                {
                    // String(done) converts in script first, so done may be a number or a boolean
                    // and AsString still gets a string. The bytes are copied out by length.
                    const core::String text = Run("String(done)").AsString()->ToUtf8();
                    return std::string(text.Data(), text.Length());
                }
            }
            return "never settled";
        }

        // The promise's outcome as done: "ok <value>" or "<error name>: <message>".
        std::string Outcome(const std::string& expression)
        {
            // The expression is evaluated inside a then callback, so a plain throw and a rejected
            // promise both end in the error handler and read alike. The value is joined as text: a
            // promise of nothing gives "ok undefined", and an empty string gives "ok " with the
            // trailing space.
            return Settled("Promise.resolve().then(function () { return " + expression +
                           "; }).then(function (v) { done = 'ok ' + v; },"
                           " function (e) { done = e.name + ': ' + e.message; });");
        }

        // Counts past the bindings: with a null request, Match is not narrowed to one URL and
        // collects the cache's entries. A count of 0 therefore shows that a refused batch left
        // nothing in the store, not merely that script cannot see it. It reads the fixture's
        // store, whatever page->cacheStore points at.
        uint64_t EntryCount(const char* name)
        {
            core::Array<browser::CachedEntry> entries;
            const uint64_t id = store.Open(Key(), core::Utf8ToUtf16(name));
            store.Match(id, nullptr, browser::CacheQueryOptions(), false, entries);
            return entries.Count();
        }

        // Has to equal the key under which the page's caches are filed, or EntryCount would look
        // in another site's caches and find nothing.
        browser::storage::StorageKey Key()
        {
            const std::string root = server->Url("/");
            // The root URL ends in a slash and an origin does not, so the last character is
            // dropped, leaving scheme, host and port.
            const std::string origin = root.substr(0, root.size() - 1);
            return {browser::SiteOfURLString(core::StringView(root.data(), root.data() + root.size())),
                    core::String(origin.data(), origin.size())};
        }

        // Each test gets a new fixture object and so an empty store, which lets tests reuse cache
        // names. No test opens a change log on this one.
        browser::CacheStorage store;
        // A store whose change log is open, in a folder that outlives it.
        core::test::TemporaryFolder journalFolder{"cbw"};
        // Members are destroyed in reverse order of declaration, so this has to stay below
        // journalFolder; with the two swapped, the folder would go first while the log is still
        // open.
        browser::CacheStorage logged;
    };

    // The entry is put under 'page?q=1#f' and found as 'page?q=1', so the fragment plays no part
    // in the match. The script's kept is a global, which lets the later call in this test try to
    // store the same response again; its bodyUsed is true because put has read the body.
    TEST_F(CacheBindingTest, PutThenMatchGivesANewResponseWithImmutableHeaders)
    {
        EXPECT_EQ(Settled("var kept = new Response('hello', {status: 201, statusText: 'Made', headers: {'Content-Type': 'x/y'}});"
                          "caches.open('v1').then(function (c) { return c.put(here + 'page?q=1#f', kept).then(function () {"
                          "  return c.match(here + 'page?q=1'); }); }).then(function (r) {"
                          "  var immutable; try { r.headers.set('a', 'b'); } catch (e) { immutable = e.message; }"
                          "  return r.text().then(function (t) { done = [t, r.status, r.statusText, r.type,"
                          "    [...r.headers.keys()].join(), immutable, kept.bodyUsed].join('|'); }); })"),
                  "hello|201|Made|default|content-type|Headers are immutable.|true");
        EXPECT_EQ(EntryCount("v1"), 1u);
        // The stored response keeps its own guard; the used body cannot be stored again.
        EXPECT_EQ(Outcome("caches.open('v1').then(function (c) { kept.headers.set('x', '1'); return c.put('/again', kept); })"),
                  "TypeError: Failed to execute 'put' on 'Cache': Response body is already used");
        // The stored URL has a query and this one has none, so only ignoreSearch makes them equal.
        // The same lookup without the option, below, finds nothing, and that is a resolved
        // undefined, not a rejection.
        EXPECT_EQ(Outcome("caches.open('v1').then(function (c) { return c.match(here + 'page', {ignoreSearch: true}); })"
                          ".then(function (r) { return r.status; })"),
                  "ok 201");
        EXPECT_EQ(Outcome("caches.open('v1').then(function (c) { return c.match(here + 'page'); })"), "ok undefined");
    }

    // Both puts start under one Promise.all, and the keys are expected in the order the puts were
    // issued. Deleting '/one' with a POST request matches nothing and gives false; the plain
    // delete then gives true and leaves one of the two entries. The 204 response has no body,
    // hence the "null" in the result.
    TEST_F(CacheBindingTest, MatchAllKeysAndDeleteWalkEntriesInOrder)
    {
        EXPECT_EQ(Settled("caches.open('list').then(function (c) {"
                          "  return Promise.all([c.put('/one', new Response('1')), c.put('/two', new Response(null, {status: 204}))])"
                          "  .then(function () { return Promise.all([c.matchAll(), c.keys(), c.keys('/two')]); })"
                          "  .then(function (all) {"
                          "    var responses = all[0], keys = all[1];"
                          "    return c.delete(new Request('/one', {method: 'POST'})).then(function (kept) {"
                          "      return c.delete('/one').then(function (gone) {"
                          "        return c.keys().then(function (left) { done = [responses.length, Object.isFrozen(responses),"
                          "          String(responses[1].body), keys.map(function (k) { return k.url.split('/').pop() + ':' + k.method; }).join(),"
                          "          Object.isFrozen(keys), all[2].length, keys[0].headers.has('x'), keys[0].signal.aborted,"
                          "          kept, gone, left.length].join('|'); }); }); }); }); })"),
                  "2|true|null|one:GET,two:GET|true|1|false|false|false|true|1");
    }

    // Failures found in the answer name 'addAll' even when script called add, while refusals of
    // the request itself, in the table of the next test, name 'add'. The expected texts have to
    // keep that difference.
    TEST_F(CacheBindingTest, AddFetchesAndStoresOnlyGoodAnswers)
    {
        EXPECT_EQ(Outcome("caches.open('net').then(function (c) { return c.add('/a').then(function () { return c.match('/a'); }); })"
                          ".then(function (r) { return r.text(); })"),
                  "ok body /a");
        // Shows that the server was really asked for '/a', so the body matched above came from a
        // fetch.
        ASSERT_NE(Last("/a"), nullptr);
        // A 404 is refused by add but stored by put.
        EXPECT_EQ(Outcome("caches.open('net').then(function (c) { return c.add('/missing'); })"),
                  "TypeError: Failed to execute 'addAll' on 'Cache': Request failed");
        EXPECT_EQ(Outcome("caches.open('net').then(function (c) { return fetch('/missing').then(function (r) {"
                          "  return c.put('/missing', r).then(function () { return c.match('/missing'); }); }); })"
                          ".then(function (r) { return r.status; })"),
                  "ok 404");
        // Two requests for one URL: the batch is refused whole.
        EXPECT_EQ(Outcome("caches.open('dup').then(function (c) { return c.addAll(['/b', here + 'b']); })"),
                  "InvalidStateError: Failed to execute on 'Cache': duplicate requests.");
        // Opening the cache succeeded and only the batch was refused, so the cache is there with
        // no entries.
        EXPECT_EQ(EntryCount("dup"), 0u);
        // An empty batch has no request that could fail, so it resolves.
        EXPECT_EQ(Outcome("caches.open('dup').then(function (c) { return c.addAll([]); })"), "ok undefined");
        // '/a' is answered with a 200 here, yet one bad answer refuses the batch; the count after
        // it shows that the good one was not stored either.
        EXPECT_EQ(Outcome("caches.open('dup').then(function (c) { return c.addAll(['/a', '/missing']); })"),
                  "TypeError: Failed to execute 'addAll' on 'Cache': Request failed");
        EXPECT_EQ(EntryCount("dup"), 0u);
        EXPECT_EQ(Outcome("caches.open('dup').then(function (c) { return c.add('/star'); })"),
                  "TypeError: Failed to execute 'addAll' on 'Cache': Vary header contains *");
    }

    // The rows share one cache, 'errors', and none may store anything, which the single count
    // after the loop checks for all of them. The last row is no refusal: matching a POST request
    // resolves with undefined.
    TEST_F(CacheBindingTest, RefusalsRejectWithTheirMessages)
    {
        struct Case
        {
            // Pasted after "return" in a callback whose argument c is the opened cache, so it has
            // to be a single expression.
            const char* call;
            // The exact text Outcome gives, so a row that resolves starts with "ok ".
            const char* outcome;
        };
        const Case cases[] = {
            {"c.put('/x', 'text')", "TypeError: Failed to execute 'put' on 'Cache': parameter 2 is not of type 'Response'."},
            {"c.put('data:,x', new Response('x'))", "TypeError: Failed to execute 'put' on 'Cache': Request scheme is unsupported"},
            {"c.put(new Request('/x', {method: 'POST'}), new Response('x'))",
             "TypeError: Failed to execute 'put' on 'Cache': Request method is unsupported"},
            {"c.put('/x', new Response('x', {status: 206}))",
             "TypeError: Failed to execute 'put' on 'Cache': Partial response (status code 206) is unsupported"},
            {"c.put('/x', new Response('x', {headers: {Vary: '*'}}))",
             "TypeError: Failed to execute 'put' on 'Cache': Vary header contains *"},
            {"c.put('/x')", "TypeError: Failed to execute 'put' on 'Cache': 2 arguments required, but only 1 present."},
            {"c.match()", "TypeError: Failed to execute 'match' on 'Cache': 1 argument required, but only 0 present."},
            {"c.match('/x', 5)", "TypeError: The provided value is not of type 'CacheQueryOptions'."},
            {"c.match('http://[bad')", "TypeError: Failed to construct 'Request': Failed to parse URL from http://[bad"},
            {"c.addAll(5)",
             "TypeError: Failed to execute 'addAll' on 'Cache': The provided value cannot be converted to a sequence."},
            {"c.add(new Request('/x', {method: 'POST'}))",
             "TypeError: Failed to execute 'add' on 'Cache': Request scheme is unsupported, or its method is not GET"},
            {"c.add('data:,x')", "TypeError: Failed to execute 'add' on 'Cache': Request scheme is unsupported"},
            {"c.match.call({}, '/x')", "TypeError: Illegal invocation"},
            {"caches.has.call(c, 'x')", "TypeError: Illegal invocation"},
            {"c.match(new Request('/x', {method: 'POST'}))", "ok undefined"},
        };
        for (const Case& test : cases)
            EXPECT_EQ(Outcome(std::string("caches.open('errors').then(function (c) { return ") + test.call + "; })"),
                      test.outcome)
                << test.call;
        EXPECT_EQ(EntryCount("errors"), 0u);
        // The try block in the script catches only what is thrown at once, so this proves that the
        // getter throws for a wrong receiver and does not return a rejected promise. The message
        // comes back as a value, hence the "ok " before it.
        EXPECT_EQ(Outcome("(function () { try { return Object.getOwnPropertyDescriptor(self, 'caches').get.call(5); }"
                          " catch (e) { return e.message; } })()"),
                  "ok Illegal invocation");
    }

    // Opening 'one' twice gives two different objects over the same cache. A match across caches
    // answers from 'one', which was opened first, unless cacheName picks another; an unknown
    // cacheName gives undefined. After the delete, second still reads its entry, while a newly
    // opened 'one' is empty. In that last batch keys() is called before open('one'), so the list
    // is expected to hold only 'two'.
    TEST_F(CacheBindingTest, CacheStorageNamesOpenDeleteAndMatchAcrossCaches)
    {
        EXPECT_EQ(Settled("var first, second;"
                          "Promise.all([caches.open('one'), caches.open('one')]).then(function (pair) {"
                          "  first = pair[0]; second = pair[1];"
                          "  return Promise.all([first.put('/x', new Response('from one')), caches.open('two')]); })"
                          ".then(function (r) { return r[1].put('/x', new Response('from two')); })"
                          ".then(function () { return Promise.all([caches.keys(), caches.has('one'), caches.has('nope'),"
                          "  caches.match('/x'), caches.match('/x', {cacheName: 'two'}), caches.match('/x', {cacheName: 'nope'})]); })"
                          ".then(function (r) {"
                          "  return Promise.all([r[3].text(), r[4].text()]).then(function (texts) {"
                          "    return caches.delete('one').then(function (deleted) {"
                          "      return Promise.all([caches.keys(), second.match('/x'), caches.open('one')]).then(function (after) {"
                          "        return after[2].match('/x').then(function (fresh) {"
                          "          done = [first !== second, r[0].join(), Object.isFrozen(r[0]), r[1], r[2], texts.join(),"
                          "            String(r[5]), deleted, after[0].join(), !!after[1], String(fresh), caches === self.caches].join('|');"
                          "        }); }); }); }); })"),
                  "true|one,two|false|true|false|from one,from two|undefined|true|two|true|undefined|true");
    }

    // With a quota of 400, the first 300-byte body fits. Putting it again changes the total by 0
    // and fits too, though adding it blindly would make 600. The body for '/other' really would
    // bring the total to 600 and is refused.
    TEST_F(CacheBindingTest, ABatchPastTheQuotaIsRefusedAndReplacementsCountTheDifference)
    {
        browser::CacheStorage small(400);
        page->cacheStore = &small;
        const std::string big(300, 'x');
        EXPECT_EQ(Outcome("caches.open('q').then(function (c) { return c.put('/big', new Response('" + big + "')); })"),
                  "ok undefined");
        // Replacing the entry with one of the same size fits; a second entry does not.
        EXPECT_EQ(Outcome("caches.open('q').then(function (c) { return c.put('/big', new Response('" + big + "')); })"),
                  "ok undefined");
        EXPECT_EQ(Outcome("caches.open('q').then(function (c) { return c.put('/other', new Response('" + big + "')); })"),
                  "QuotaExceededError: Failed to execute on 'Cache': the quota has been exceeded.");
        // The refused put neither added its own entry nor pushed out the one already there.
        EXPECT_EQ(Outcome("caches.open('q').then(function (c) { return c.keys(); }).then(function (k) { return k.length; })"),
                  "ok 1");
        // small is a local and ends with this test, so the page is pointed back at the fixture's
        // store first.
        page->cacheStore = &store;
    }

    // A put whose entries the disk does not take is refused, with the error the system's refusal
    // names, and the cache is as it was: never resolved for what a restart would not find.
    TEST_F(CacheBindingTest, APutTheDiskRefusesRejectsAndStoresNothing)
    {
        // The page's caches outlive its objects that name them.
        ASSERT_TRUE(journalFolder.Made());
        // The log has to be open before script touches the caches, since this test is about
        // changes that must reach the disk.
        ASSERT_TRUE(logged.OpenJournal(journalFolder.At("Caches.dat")));
        page->cacheStore = &logged;
        // Opens the cache while writes still work, so that the refusals below come from put and
        // addAll and not from creating the cache.
        ASSERT_EQ(Outcome("caches.open('w').then(function () { return 'open'; })"), "ok open");
        const struct
        {
            // The system error that the store's writes fail with. A full disk is reported to
            // script as QuotaExceededError, write protection as UnknownError.
            uint32_t code;
            const char* outcome;
        } cases[] = {
            {ERROR_DISK_FULL,
             "QuotaExceededError: Failed to execute on 'Cache': the entries could not be written to the disk."},
            {ERROR_WRITE_PROTECT, "UnknownError: Failed to execute on 'Cache': the entries could not be written to the disk."},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.code);
            // The failure stays in force until the call with 0, so both batches run under it.
            // Their outcomes are kept as strings and checked once writes work again.
            browser::FailStoreWritesForTesting(c.code);
            const std::string put = Outcome("caches.open('w').then(function (c) { return c.put('/p', new Response('x')); })");
            // The server answers both targets with a 200, so nothing but the write can refuse this
            // batch.
            const std::string addAll =
                Outcome("caches.open('w').then(function (c) { return c.addAll(['/a', '/b']); })");
            browser::FailStoreWritesForTesting(0);
            EXPECT_EQ(c.outcome, put);
            EXPECT_EQ(c.outcome, addAll);
            EXPECT_EQ(Outcome("caches.open('w').then(function (c) { return c.keys(); }).then(function (k) { return k.length; })"),
                      "ok 0");
        }
        // The same store takes the same put after the failures, so a refused write does not leave
        // it stuck.
        EXPECT_EQ(Outcome("caches.open('w').then(function (c) { return c.put('/p', new Response('x')); })"),
                  "ok undefined");
    }

    // A deletion the disk does not take (cache.delete, caches.delete) is refused as a put is, and
    // what it would have deleted stays (a kill's restart finds it too: StoreWrite's way back from a
    // full disk); with room again it is done.
    TEST_F(CacheBindingTest, ADeletionTheDiskRefusesRejectsAndKeepsWhatItWouldDelete)
    {
        ASSERT_TRUE(journalFolder.Made());
        ASSERT_TRUE(logged.OpenJournal(journalFolder.At("Caches.dat")));
        page->cacheStore = &logged;
        // The entry has to be written before failures are switched on, or there would be nothing
        // whose survival could be checked.
        ASSERT_EQ(Outcome("caches.open('d').then(function (c) { return c.put('/p', new Response('x')); })"),
                  "ok undefined");
        // The scripts are held as strings because the same calls run twice: refused inside the
        // loop, then accepted after it.
        const char* deleteEntry = "caches.open('d').then(function (c) { return c.delete('/p'); })";
        const char* deleteCache = "caches.delete('d')";
        const char* entries =
            "caches.open('d').then(function (c) { return c.keys(); }).then(function (k) { return k.length; })";
        const char* names = "caches.keys().then(function (k) { return k.join(); })";
        const struct
        {
            uint32_t code;
            // The two messages differ in the interface they name: deleting an entry fails on
            // Cache, deleting a whole cache on CacheStorage.
            const char* entry;
            const char* cache;
        } cases[] = {
            {ERROR_DISK_FULL,
             "QuotaExceededError: Failed to execute 'delete' on 'Cache': the change could not be written to the disk.",
             "QuotaExceededError: Failed to execute 'delete' on 'CacheStorage': the change could not be written to the "
             "disk."},
            {ERROR_ACCESS_DENIED,
             "UnknownError: Failed to execute 'delete' on 'Cache': the change could not be written to the disk.",
             "UnknownError: Failed to execute 'delete' on 'CacheStorage': the change could not be written to the disk."},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.code);
            browser::FailStoreWritesForTesting(c.code);
            const std::string entry = Outcome(deleteEntry);
            const std::string cache = Outcome(deleteCache);
            browser::FailStoreWritesForTesting(0);
            EXPECT_EQ(c.entry, entry);
            EXPECT_EQ(c.cache, cache);
            // The entry and the cache's name are checked separately, because each of the two
            // refused calls would have removed a different one of them.
            EXPECT_EQ(Outcome(entries), "ok 1");
            EXPECT_EQ(Outcome(names), "ok d");
        }
        // Order matters here: the entry goes first, while its cache still exists, and then the
        // cache itself. No names are left, so joining them gives an empty string and the last
        // outcome is "ok " alone.
        EXPECT_EQ(Outcome(deleteEntry), "ok true");
        EXPECT_EQ(Outcome(deleteCache), "ok true");
        EXPECT_EQ(Outcome(names), "ok ");
    }

    // The data is written by one store object and read by another, so what the page finds after
    // the swap can only have come from the file.
    TEST_F(CacheBindingTest, CachesComeBackFromTheStoreFile)
    {
        ASSERT_EQ(Outcome("caches.open('kept').then(function (c) { return c.put('/saved', new Response('across runs',"
                          " {headers: {'X-Mark': 'm'}})); })"),
                  "ok undefined");
        // Declared before loaded, so the folder outlasts the store that was read from it.
        const core::test::TemporaryFolder folder("cbt");
        ASSERT_TRUE(folder.Made());
        const core::PathName file = folder.At("Caches.dat");
        ASSERT_TRUE(store.Save(file));
        browser::CacheStorage loaded;
        ASSERT_TRUE(loaded.Load(file));
        page->cacheStore = &loaded;
        // The header was stored as 'X-Mark' and is asked for as 'x-mark', so the lookup has to
        // ignore case after a reload as well.
        EXPECT_EQ(Settled("caches.keys().then(function (names) { return caches.match('/saved').then(function (r) {"
                          "  return r.text().then(function (t) { done = [names.join(), t, r.headers.get('x-mark')].join('|'); }); }); })"),
                  "kept|across runs|m");
        // loaded is destroyed when this test returns, so the page must stop pointing at it.
        page->cacheStore = &store;
    }

    TEST_F(CacheBindingTest, AWorkerUsesTheCachesOfItsPage)
    {
        // A plain EventTarget serves as the page's side of the worker. Its listener is added
        // before StartWorker, so no message can arrive unheard, and the trailing "worker" makes
        // the object the value that Run returns.
        const javascript::Value worker = Run("var heard = []; var worker = new EventTarget();"
                                             "worker.addEventListener('message', function (e) { heard.push(e.data); }); worker");
        const std::string url = server->Url("/worker.js");
        ASSERT_NE(engine.StartWorker(window, worker, core::StringView(url.data(), url.data() + url.size()), "", false),
                  nullptr);
        // The message arrives outside any promise the test holds, so a timer polls heard and sets
        // done from its first item. That item is the worker's "failed ..." text if its cache calls
        // were refused, and the comparison then shows the reason.
        EXPECT_EQ(Settled("var poll = setInterval(function () { if (heard.length) { clearInterval(poll); done = heard[0]; } }, 1);"),
                  "worker body");
        // Looks up 'w' under the page's key, which shows that the worker's put landed in the
        // page's own store and not in a separate one.
        EXPECT_EQ(EntryCount("w"), 1u);
    }

    // Stands apart from the fixture because a loopback page counts as secure. The page gets a
    // plain http URL and its markup directly, so no server is involved.
    TEST(CacheBindingInsecureTest, AnInsecurePageHasNoCaches)
    {
        browser::scripting::ScriptEngine engine;
        engine.turnBudgetOn = false;
        core::Ptr<browser::Page> page = core::MakePtr<browser::Page>();
        page->SetURL("http://example.com/");
        page->SetScriptRunner(&engine);
        page->LoadHTML("<p>page</p>");
        browser::scripting::ScriptEngine::Window* window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        javascript::Completion completion;
        // typeof gives "undefined" for a name that does not exist, where a bare mention would
        // throw, so one script can check that the caches property and both interfaces are absent.
        engine.EvaluateInWindow(completion, *window, "['caches' in self, typeof CacheStorage, typeof Cache].join()", "test");
        // Checked before the value is read, since a script that threw leaves no result string to
        // compare.
        ASSERT_FALSE(completion.threw);
        EXPECT_EQ(completion.value.AsString()->ToUtf8(), core::StringView("false,undefined,undefined"));
    }
}
}
