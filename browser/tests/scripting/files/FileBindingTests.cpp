// Blob, File, FileList, FileReader and blob URLs as scripts see them: construction and its
// conversions, slicing without copying, the read members, the reader's event sequence, the makers
// other bindings call, and the URLs createObjectURL mints.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/files/FileBindings.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

#include <string>

namespace file_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class FileBindingTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            // createObjectURL puts the page's origin into the URLs it mints, so the page gets a
            // known one. The base set-up comes first, since this line already uses the page.
            page->SetURL("https://a.test/dir/page.html");
        }
    };

    TEST_F(FileBindingTest, BlobConstructionConvertsPartsAndOptions)
    {
        // With native endings a line break in a string becomes two bytes: three letters and three
        // breaks (LF, CR, CRLF) give 3 + 3 * 2 = 9. Byte parts are left alone, hence size 1 for
        // the lone 10. A type holding a control or non-ASCII character becomes empty as a whole,
        // and a buffer detached by its transfer adds no bytes.
        const struct
        {
            // lastModified converts to a 64-bit integer: NaN gives 0, -1.5 truncates to -1, and 2
            // ** 64 + 4096 wraps to 4096. Doubles just above 2 ** 64 are 4096 apart, so that sum
            // is exact. When omitted, the current time is used, checked to within a minute.
            const char* script;
            // A lone surrogate in a name turns into U+FFFD, which escape spells out in ASCII for
            // the comparison. Slicing a File gives a plain Blob.
            const char* expected;
        } cases[] = {
            {"new Blob().size + '|' + new Blob(undefined).type", "0|"},
            {"new Blob(['a', new Uint8Array([98]), 'c']).size", "3"},
            {"new Blob(['a\\nb\\rc\\r\\n'], {endings: 'native'}).size", "9"},
            {"new Blob([new Uint8Array([10])], {endings: 'native'}).size", "1"},
            {"new Blob([], {type: 'Text/Plain'}).type", "text/plain"},
            {"new Blob([], {type: 'a\\u00e9'}).type", ""},
            {"new Blob([], {type: 'a\\u0001'}).type", ""},
            {"var b = new ArrayBuffer(4); structuredClone(b, {transfer: [b]}); new Blob([b]).size", "0"},
            {"new Blob([new Blob(['xy']), 'z', new Blob(['w'])]).size", "4"},
            {"Object.prototype.toString.call(new File([], 'n'))", "[object File]"},
            {"new File(['ab'], 'n').slice(1) instanceof File", "false"},
            {"new File([], 'a', {lastModified: NaN}).lastModified", "0"},
            {"new File([], 'a', {lastModified: -1.5}).lastModified", "-1"},
            {"new File([], 'a', {lastModified: 2 ** 64 + 4096}).lastModified", "4096"},
            {"var f = new File([], 'a'); Number.isInteger(f.lastModified) && Math.abs(f.lastModified - Date.now()) < 60000",
             "true"},
            {"escape(new File([], 'x\\ud800y').name)", "x%uFFFDy"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
    }

    TEST_F(FileBindingTest, WrongConstructionThrowsTheInterfacesMessages)
    {
        // The parts may be undefined, as the test above shows, but null and 5 are refused because
        // neither is a sequence. Enum values are case-sensitive, so "Native" fails where "native"
        // passes. The size getter fails on Blob.prototype since the prototype is itself no Blob,
        // and File's name getter refuses a Blob that is no File.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"new Blob(null)", "TypeError: Failed to construct 'Blob': The provided value cannot be converted to a sequence."},
            {"new Blob(5)", "TypeError: Failed to construct 'Blob': The provided value cannot be converted to a sequence."},
            {"new Blob([], {endings: 'Native'})",
             "TypeError: Failed to construct 'Blob': Failed to read the 'endings' property from 'BlobPropertyBag': The "
             "provided value 'Native' is not a valid enum value of type EndingType."},
            {"new Blob([], 5)", "TypeError: Failed to construct 'Blob': The provided value is not of type 'BlobPropertyBag'."},
            {"new Blob([new Uint8Array(new " SHARED_ARRAY_BUFFER "(1))])",
             "TypeError: Failed to construct 'Blob': The provided ArrayBufferView value must not be shared."},
            {"new File([])", "TypeError: Failed to execute 'File' on 'File': 2 arguments required, but only 1 present."},
            {"File()", "TypeError: Failed to construct 'File': Please use the 'new' operator."},
            {"Blob.prototype.size", "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(File.prototype, 'name').get.call(new Blob())", "TypeError: Illegal invocation"},
            {"new FileList()", "TypeError: Illegal constructor"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Thrown(c.script), c.expected) << c.script;
    }

    TEST_F(FileBindingTest, SliceClampsAndRounds)
    {
        // On six bytes, -3 counts from the end and starts at 3; an end before the start gives an
        // empty blob. Fractions round to the nearest integer, ties to the even one: 0.5 becomes 0
        // and 1.5 becomes 2.
        const struct
        {
            // The slice from 1 to 5 crosses the parts "ab", "cd" and "ef", taking b, cd and e. The
            // bar appended to the type keeps the result from being an empty string when the type
            // is dropped.
            const char* script;
            const char* expected;
        } cases[] = {
            {"new Blob(['abcdef']).slice(-3).text().then(t => done = t)", "def"},
            {"new Blob(['abcdef']).slice(5, 2).text().then(t => done = t.length)", "0"},
            {"new Blob(['abcdef']).slice(0.5).text().then(t => done = t)", "abcdef"},
            {"new Blob(['abcdef']).slice(1.5).text().then(t => done = t)", "cdef"},
            {"new Blob(['ab', 'cd', new Blob(['ef'])]).slice(1, 5).text().then(t => done = t)", "bcde"},
            {"done = new Blob(['a'], {type: 'x/y'}).slice(0, 1, 'A\\u00ff').type + '|'", "|"},
            {"done = new Blob(['a']).slice(0, 1, 'Image/PNG').type", "image/png"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Settled(c.script), c.expected) << c.script;
    }

    TEST_F(FileBindingTest, ReadMembersDecodeAndReject)
    {
        // text() strips a UTF-8 byte order mark but does not act on a UTF-16 one: FF and FE each
        // decode to a replacement character, then "a" and NUL follow, making 4. Decoding as UTF-16
        // would give length 1. A wrong receiver rejects the promise instead of throwing, so the
        // handler passed to then sees the error.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"new Blob([new Uint8Array([0xEF, 0xBB, 0xBF, 0x61])]).text().then(t => done = t)", "a"},
            {"new Blob([new Uint8Array([0xFF, 0xFE, 0x61, 0])]).text().then(t => done = t.length)", "4"},
            {"new Blob(['abc']).arrayBuffer().then(b => done = b.byteLength + '|' + (b instanceof ArrayBuffer))", "3|true"},
            {"new Blob(['abc']).bytes().then(b => done = b.join(','))", "97,98,99"},
            {"Blob.prototype.text.call({}).then(null, e => done = e.name + ': ' + e.message)", "TypeError: Illegal invocation"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Settled(c.script), c.expected) << c.script;
    }

    TEST_F(FileBindingTest, FileReaderFiresItsEventsInOrder)
    {
        // Evaluated again before each read below for a fresh log and reader. An entry reads
        // type:loaded/total:readyState. These listeners are added before an on-handler is set, so
        // the handler's log.join already includes its own event.
        const char* logger = "var log = []; var r = new FileReader();"
                             "['loadstart','progress','load','abort','error','loadend'].forEach(function (t) {"
                             "  r.addEventListener(t, function (e) { log.push(t + ':' + e.loaded + '/' + e.total + ':' + r.readyState); }); });";
        Evaluate(logger);
        // readyState turns 1 within the call, but loadstart waits for a later task, so "state:1"
        // is logged first. By the time load fires it is already 2.
        EXPECT_EQ(Settled("r.onloadend = function () { done = log.join(' ') + '|' + r.result; };"
                          "r.readAsText(new Blob(['hey'])); log.push('state:' + r.readyState);"),
                  "state:1 loadstart:0/3:1 progress:3/3:1 load:3/3:2 loadend:3/3:2|hey");
        Evaluate(logger);
        // An empty blob skips progress yet still loads, with an ArrayBuffer of zero bytes as its
        // result.
        EXPECT_EQ(Settled("r.onloadend = function () { done = log.join(' ') + '|' + r.result.byteLength; };"
                          "r.readAsArrayBuffer(new Blob([]));"),
                  "loadstart:0/0:1 load:0/0:2 loadend:0/0:2|0");
        // abort() in loadstart: abort and loadend at once, nothing after.
        Evaluate(logger);
        // The timer puts off taking the log, so that a load or second loadend from the aborted
        // read would have a chance to show up in it.
        EXPECT_EQ(Settled("r.onloadstart = function () { r.abort(); setTimeout(function () { done = log.join(' ') + '|' + r.result; }, 0); };"
                          "r.readAsText(new Blob(['x']));"),
                  "loadstart:0/1:1 abort:0/1:2 loadend:0/1:2|null");
        // A read started from onload takes over: the first read's loadend never fires.
        Evaluate(logger);
        // The new read is allowed because readyState is 2 when load fires. A loadend of the first
        // read would stand between its load and the second loadstart. The second read's own
        // loadend is absent because done is set in onload, before it.
        EXPECT_EQ(Settled("var n = 0; r.onload = function () { if (n++ == 0) r.readAsText(new Blob(['b'])); else done = log.join(' ') + '|' + r.result; };"
                          "r.readAsText(new Blob(['a']));"),
                  "loadstart:0/1:1 progress:1/1:1 load:1/1:2 loadstart:0/1:1 progress:1/1:1 load:1/1:2|b");
    }

    TEST_F(FileBindingTest, FileReaderFormatsAndErrors)
    {
        // The bytes 61 00 make one character as UTF-16LE but two as UTF-8: the label argument
        // selects the encoding in the first case, the charset in the blob's type in the second. A
        // data URL falls back to application/octet-stream for a blob without a type. Binary
        // strings hold one character per byte, so 255 comes back as code 255.
        const struct
        {
            // Handler attributes turn a primitive such as 5 into null but keep an object, even one
            // that cannot be called. A reader is busy as soon as its read call returns, so the
            // second readAsText throws at once.
            const char* script;
            const char* expected;
        } cases[] = {
            {"var r = new FileReader(); r.onload = () => done = r.result; r.readAsText(new Blob([new Uint8Array([0x61, 0])]), 'utf-16le')", "a"},
            {"var r = new FileReader(); r.onload = () => done = r.result.length; r.readAsText(new Blob([new Uint8Array([0x61, 0])], {type: 'text/plain;charset=utf-16le'}))", "1"},
            {"var r = new FileReader(); r.onload = () => done = r.result; r.readAsDataURL(new Blob(['ab']))", "data:application/octet-stream;base64,YWI="},
            {"var r = new FileReader(); r.onload = () => done = r.result; r.readAsDataURL(new Blob(['ab'], {type: 'text/plain'}))", "data:text/plain;base64,YWI="},
            {"var r = new FileReader(); r.onload = () => done = r.result.charCodeAt(0) + ',' + r.result.charCodeAt(1); r.readAsBinaryString(new Blob([new Uint8Array([0, 255])]))", "0,255"},
            {"var r = new FileReader(); r.readAsText(new Blob(['a'])); try { r.readAsText(new Blob(['b'])); } catch (e) { done = e.name + ': ' + e.message; }",
             "InvalidStateError: Failed to execute 'readAsText' on 'FileReader': The object is already busy reading Blobs."},
            {"try { new FileReader().readAsText('x'); } catch (e) { done = e.message; }",
             "Failed to execute 'readAsText' on 'FileReader': parameter 1 is not of type 'Blob'."},
            {"var r = new FileReader(); r.onload = 5; var o = {}; r.onerror = o; done = (r.onload === null) + ',' + (r.onerror === o)", "true,true"},
            {"done = [FileReader.EMPTY, FileReader.prototype.LOADING, FileReader.DONE].join()", "0,1,2"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Settled(c.script), c.expected) << c.script;
    }

    TEST_F(FileBindingTest, ObjectURLsAreRegisteredAndRevokedByOrigin)
    {
        // The prefix takes 20 characters, and the 36 after it hold a UUID in 8-4-4-4-12 form.
        const std::string url = Run("var b = new Blob(['hello'], {type: 'text/plain'}); var u = URL.createObjectURL(b); u");
        ASSERT_EQ(url.size(), std::string("blob:https://a.test/").size() + 36) << url;
        EXPECT_EQ(url.substr(0, 20), "blob:https://a.test/");
        // Index 14 of the UUID, after 8 + 1 + 4 + 1 characters, is the version digit, 4 for random
        // UUIDs. Index 19 holds the variant, one of 8, 9, a or b.
        EXPECT_EQ(url[20 + 14], '4');
        EXPECT_NE(std::string("89ab").find(url[20 + 19]), std::string::npos);
        EXPECT_EQ(Run("URL.createObjectURL(b) != u"), "true");
        core::Array<uint8_t> bytes;
        core::String type;
        ASSERT_TRUE(engine.ReadBlobURL(page.Get(), core::StringView(url.c_str()), bytes, type));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()), "hello");
        EXPECT_EQ(std::string(type.Data(), type.Length()), "text/plain");
        // A fragment-bearing revocation, a foreign origin, junk: all ignored.
        EXPECT_EQ(Run("URL.revokeObjectURL(u + '#x'); URL.revokeObjectURL('blob:https://b.test/' + u.slice(20));"
                      "URL.revokeObjectURL('nonsense'); URL.revokeObjectURL('https://a.test/'); 'ok'"),
                  "ok");
        // u survived the ignored calls. Reading accepts a fragment where revokeObjectURL does not,
        // so a script has to revoke the exact text it was given; engine.RevokeBlobURL, by
        // contrast, drops the fragment.
        EXPECT_TRUE(engine.ReadBlobURL(page.Get(), core::StringView(url.c_str()), bytes, type));
        EXPECT_TRUE(engine.ReadBlobURL(page.Get(), core::StringView((url + "#frag").c_str()), bytes, type));
        Evaluate("URL.revokeObjectURL(u)");
        EXPECT_FALSE(engine.ReadBlobURL(page.Get(), core::StringView(url.c_str()), bytes, type));
        EXPECT_EQ(Thrown("URL.createObjectURL('x')"),
                  "TypeError: Failed to execute 'createObjectURL' on 'URL': Overload resolution failed.");
        EXPECT_EQ(Thrown("URL.createObjectURL()"),
                  "TypeError: Failed to execute 'createObjectURL' on 'URL': 1 argument required, but only 0 present.");
        // The script keeps no reference to this blob; the URL alone leads fetch to its bytes.
        EXPECT_EQ(Settled("fetch(URL.createObjectURL(new Blob(['via fetch']))).then(r => r.text()).then(t => done = t)"),
                  "via fetch");
    }

    TEST_F(FileBindingTest, MakersNormaliseAndListsStayFixed)
    {
        // Makers run inside a global's task: its realm is current.
        javascript::RealmScope realmScope(Runtime(), window->realm.As<javascript::Realm>());
        core::Array<uint8_t> bytes;
        // The cast passes the array as an rvalue, as std::move would, so it is not to be reused
        // afterwards. An empty array still makes a real blob, of size 0 and with no parts, and the
        // type is lowered as in script.
        javascript::Value blob = browser::scripting::MakeBlobFromBytes(Runtime(), engine, static_cast<core::Array<uint8_t>&&>(bytes),
                                                                       "Image/PNG");
        const browser::scripting::BlobView view = browser::scripting::ViewBlob(blob);
        ASSERT_NE(view.data, nullptr);
        EXPECT_EQ(view.data->size, 0u);
        EXPECT_TRUE(view.data->parts.IsEmpty());
        EXPECT_EQ(std::string(view.type.Begin(), view.type.Length()), "image/png");

        core::Array<uint8_t> text;
        text.PushBack('h');
        text.PushBack('i');
        core::Array<javascript::Value> items;
        items.PushBack(browser::scripting::MakeFileFromBytes(Runtime(), engine, static_cast<core::Array<uint8_t>&&>(text),
                                                             "Text/Plain", "a.txt", 1234));
        const javascript::Value list = browser::scripting::MakeFileList(Runtime(), engine, static_cast<core::Array<javascript::Value>&&>(items));
        javascript::Object* global = window->GlobalObject();
        global->DefineDataProperty("list", list, javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
        // A missing index reads as undefined through list[1] but as null through item(1), and -1
        // is out of range too. Writing to an index is ignored without an error, and a refused
        // delete returns false: index 0 exists and stays, while index 5 does not exist, so
        // deleting it succeeds.
        const struct
        {
            const char* script;
            const char* expected;
        } cases[] = {
            {"list[0] === list.item(0) && list[0] instanceof File", "true"},
            {"list[0].name + '|' + list[0].type + '|' + list[0].lastModified + '|' + list[0].size", "a.txt|text/plain|1234|2"},
            {"String(list[1]) + '|' + list.item(1) + '|' + list.item(-1)", "undefined|null|null"},
            {"Object.keys(list).join()", "0"},
            {"list[0] = 1; list[0] instanceof File", "true"},
            {"delete list[0]", "false"},
            {"delete list[5]", "true"},
            {"[...list].length + '|' + list.length", "1|1"},
            {"Object.prototype.toString.call(list)", "[object FileList]"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
        EXPECT_EQ(Thrown("list.item()"), "TypeError: Failed to execute 'item' on 'FileList': 1 argument required, but only 0 present.");

        javascript::Value copy;
        // Cloning takes a FileList and leaves the copy in the last argument. The result tells
        // whether the value was one it can clone, so a plain object gives false.
        ASSERT_TRUE(browser::scripting::CloneFileObject(Runtime(), engine, list, copy));
        EXPECT_TRUE(browser::scripting::IsFileListValue(copy));
        EXPECT_FALSE(browser::scripting::CloneFileObject(Runtime(), engine, Evaluate("({})"), copy));
    }

    TEST_F(FileBindingTest, InputFilesFollowTheSelection)
    {
        // The pick is built by hand in place of a file chooser. Its time is filled in together
        // with hasLastModified, and its mixed-case type shows up lowered in script.
        browser::forms::PickedFile pick;
        pick.name = core::String("p.txt");
        pick.contentType = core::String("Text/Plain");
        pick.lastModified = 77;
        pick.hasLastModified = true;
        core::Array<uint8_t> bytes;
        bytes.PushBack('o');
        bytes.PushBack('k');
        pick.parts = browser::BlobData::FromBytes(static_cast<core::Array<uint8_t>&&>(bytes));
        pick.relativePath = core::String("picked/sub/p.txt");
        Evaluate("var input = document.createElement('input'); input.setAttribute('type', 'file'); document.body.appendChild(input);"
                 "var text = document.createElement('input');");
        // Walks to html, then body, then body's second child, where appendChild put the input;
        // this relies on the body holding one child beforehand. The cast checks nothing, so the
        // assertion after it confirms the element.
        browser::dom::Element* input = static_cast<browser::dom::Element*>(page->document->children[0]->children[1]->children[1].Get());
        ASSERT_TRUE(input->IsHTML("input"));
        core::Array<browser::forms::PickedFile> picks;
        picks.PushBack(static_cast<browser::forms::PickedFile&&>(pick));
        browser::forms::SetSelectedFiles(input, static_cast<core::Array<browser::forms::PickedFile>&&>(picks));
        EXPECT_EQ(Run("var first = input.files; first === input.files && first.length"), "1");
        EXPECT_EQ(Run("first[0].name + '|' + first[0].type + '|' + first[0].lastModified + '|' + first[0].size"),
                  "p.txt|text/plain|77|2");
        // A folder pick's files keep their path below the folder.
        EXPECT_EQ(Run("first[0].webkitRelativePath"), "picked/sub/p.txt");
        EXPECT_EQ(Run("String(text.files)"), "null");
        EXPECT_EQ(Run("input.files = null; input.files === first"), "true");
        // The setter's type is nullable, so undefined is null too and keeps the list.
        EXPECT_EQ(Run("input.files = undefined; input.files === first"), "true");
        // null and undefined leave the list alone, but another value that is no FileList throws.
        EXPECT_EQ(Thrown("input.files = 5"),
                  "TypeError: Failed to set the 'files' property on 'HTMLInputElement': Failed to convert value to 'FileList'.");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'files').get.call(document.body)"),
                  "TypeError: Illegal invocation");
        // Assigning another input's list: the getter hands back that very object, and the selection follows it.
        EXPECT_EQ(Run("var second = document.createElement('input'); second.setAttribute('type', 'file'); second.files = first;"
                      "second.files === first && second.files[0].name"),
                  "p.txt");
        // Assigning a valid list to an input that takes no files is ignored without an error, and
        // files stays null.
        EXPECT_EQ(Run("text.files = first; String(text.files)"), "null");
    }

    TEST_F(FileBindingTest, StructuredCloneCopiesFilesWithTheirBytes)
    {
        EXPECT_EQ(Settled("var f = new File(['abc'], 'n.txt', {type: 'a/b', lastModified: 42}); var c = structuredClone(f);"
                          "c.text().then(t => done = (c !== f) + '|' + (c instanceof File) + '|' + c.name + '|' + c.type + '|' +"
                          "  c.lastModified + '|' + t)"),
                  "true|true|n.txt|a/b|42|abc");
        // Within one clone call, two references to the same blob stay one object, and a Blob does
        // not turn into a File.
        EXPECT_EQ(Run("var b = new Blob(['x']); var pair = structuredClone([b, b]); pair[0] === pair[1] && !(pair[0] instanceof File)"),
                  "true");
    }

    TEST_F(FileBindingTest, ResponseBlobAndBlobBodies)
    {
        EXPECT_EQ(Settled("new Response('abc', {headers: {'Content-Type': 'Text/HTML'}}).blob().then(b => b.text().then(t => done = b.type + '|' + b.size + '|' + t))"),
                  "text/html|3|abc");
        // The other direction: with no header given, the blob's type supplies content-type.
        EXPECT_EQ(Settled("var r = new Response(new Blob(['xyz'], {type: 'a/b'})); r.text().then(t => done = t + '|' + r.headers.get('content-type'))"),
                  "xyz|a/b");
    }
}
}
