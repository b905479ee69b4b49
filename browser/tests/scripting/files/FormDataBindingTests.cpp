// FormData from script and from forms: the entry operations in their order, Blob and File
// entries, iteration that stays open, the constructor's checks, the "formdata" event whose changes
// reach the list, FormDataEvent, and FormData bodies of fetch requests and responses.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace form_data_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using FormDataBindingTest = BindingFixture;

    TEST_F(FormDataBindingTest, EntriesKeepTheirOrder)
    {
        // The numbers are stored as the strings '1' and '2'. f is a global of the page, so every
        // Run below goes on with the same object and depends on the changes made before it.
        Evaluate("var f = new FormData(); f.append('a', 1); f.append('b', 'x'); f.append('a', 2);");
        // join() writes null as an empty text, so the trailing comma is f.get('c') answering null
        // for a name that has no entry.
        EXPECT_EQ(Run("[f.get('a'), f.getAll('a').join('+'), f.has('b'), f.has('c'), f.get('c')].join()"),
                  "1,1+2,true,false,");
        // For a missing name getAll gives an empty array where get gives null, so a caller can
        // loop over the result without a check.
        EXPECT_EQ(Run("f.getAll('c').length"), "0");
        // set replaces the first of its name in place and drops the others.
        EXPECT_EQ(Run("f.set('a', 3); Array.from(f).map(function (e) { return e.join('='); }).join('&')"),
                  "a=3&b=x");
        // After the set above the list is a=3, b=x, so removing a leaves a single key.
        EXPECT_EQ(Run("f.delete('a'); Array.from(f.keys()).join()"), "b");
        // Stored as converted: no line-break rewriting.
        EXPECT_EQ(Run("f.append('n', 'a\\nb\\r'); JSON.stringify(f.get('n'))"), "\"a\\nb\\r\"");
        // Both names hold the same function object, which is why Array.from(f) above yields [name,
        // value] pairs that e.join('=') can print.
        EXPECT_EQ(Run("FormData.prototype[Symbol.iterator] === FormData.prototype.entries"), "true");
    }

    TEST_F(FormDataBindingTest, BlobAndFileEntries)
    {
        // The time is taken before the first append because a bare Blob becomes a File at that
        // moment and gets its lastModified then. For 'u' the third argument is an explicit
        // undefined, which counts as no filename when the value is a Blob.
        Evaluate("var f = new FormData(); var before = Date.now(); f.append('b', new Blob(['abc'], {type: 'text/x'}));"
                 "var file = new File(['zz'], 'z.txt', {lastModified: 7}); f.append('f', file);"
                 "f.append('g', file, 'other.txt'); f.append('u', new Blob([]), undefined);");
        // The File made from the Blob is named "blob" and keeps the Blob's type and its 3 bytes.
        EXPECT_EQ(Run("var b = f.get('b'); [b instanceof File, b.name, b.type, b.size, b.lastModified >= before]"
                      ".join()"),
                  "true,blob,text/x,3,true");
        // A File appended without a filename is stored as the same object, while a filename makes
        // a new File that keeps lastModified 7. Reading 'b' twice gives one object, so the
        // wrapping is done once on append and not on each get.
        EXPECT_EQ(Run("[f.get('f') === file, f.get('g') === file, f.get('g').name, f.get('g').lastModified, "
                      "f.get('u').name, f.get('b') === f.get('b')].join()"),
                  "true,false,other.txt,7,blob,true");
        struct Case
        {
            const char* call;
            // The error's name and its message, compared in full.
            const char* thrown;
        };
        // With three arguments the second must be a Blob, even when the third is undefined: the
        // number of arguments picks the form of the call, not their values. In the same way null
        // is a given argument for the constructor and is refused, while leaving it out is allowed.
        const Case cases[] = {
            {"f.append('s', 'v', 'name')",
             "TypeError: Failed to execute 'append' on 'FormData': parameter 2 is not of type 'Blob'."},
            {"f.set('s', 'v', undefined)",
             "TypeError: Failed to execute 'set' on 'FormData': parameter 2 is not of type 'Blob'."},
            {"f.append('s')",
             "TypeError: Failed to execute 'append' on 'FormData': 2 arguments required, but only 1 present."},
            {"f.get()", "TypeError: Failed to execute 'get' on 'FormData': 1 argument required, but only 0 present."},
            {"FormData.prototype.get.call({}, 'a')", "TypeError: Illegal invocation"},
            {"f.forEach(5)", "TypeError: Failed to execute 'forEach' on 'FormData': parameter 1 is not of type "
                             "'Function'."},
            {"FormData()", "TypeError: Failed to construct 'FormData': Please use the 'new' operator."},
            {"new FormData(null)",
             "TypeError: Failed to construct 'FormData': parameter 1 is not of type 'HTMLFormElement'."},
            {"f.append(Symbol(), 'v')", "TypeError: Cannot convert a Symbol value to a string"},
        };
        // All rows share one EXPECT, so the call is added to the failure text to tell which row
        // broke.
        for (const Case& c : cases)
            EXPECT_EQ(Thrown(c.call), c.thrown) << c.call;
    }

    TEST_F(FormDataBindingTest, IterationAndForEachSeeLaterEntries)
    {
        Evaluate("var f = new FormData(); f.append('a', '1'); var it = f.values();");
        // The second next() finds the position at 1 in a list of 1 entry and reports done.
        EXPECT_EQ(Run("[it.next().value, it.next().done].join()"), "1,true");
        // The iterator holds a position, not a copy of the list: after the append there is an
        // entry at position 1, so it yields '2' although it had reported done. An array's iterator
        // would stay finished.
        EXPECT_EQ(Run("f.append('b', '2'); it.next().value"), "2");
        // The entry appended during the first call is still visited, as the end is looked up again
        // on each turn. The length check limits this to one append; without it every call would
        // add an entry and the loop would not end.
        EXPECT_EQ(Run("var seen = []; f.forEach(function (value, name, self) { seen.push(name + value + (self === f));"
                      "if (seen.length == 1) f.append('c', '3'); }); seen.join()"),
                  "a1true,b2true,c3true");
        EXPECT_EQ(Run("Object.prototype.toString.call(f.entries())"), "[object FormData Iterator]");
    }

    TEST_F(FormDataBindingTest, FromAForm)
    {
        // The markup has no white space between the controls, so form.firstChild is the text
        // input. The button in the second form has no type and is therefore a submit button too.
        Evaluate("document.body.innerHTML = '<form id=f><input name=t value=one><input type=checkbox name=c checked>"
                 "<input type=file name=up><button name=go value=yes>Go</button></form>"
                 "<form id=g><button id=other>x</button></form>';"
                 "var form = document.getElementById('f'), button = form.querySelector('button');");
        // The button is absent because no submitter was passed. A checked box without a value
        // sends "on", and a file input with nothing chosen still adds a File with an empty name,
        // hence the two colons in a row.
        EXPECT_EQ(Run("Array.from(new FormData(form)).map(function (e) { return e[0] + '=' + (typeof e[1] == 'string' ?"
                      "e[1] : 'file:' + e[1].name + ':' + e[1].type); }).join('&')"),
                  "t=one&c=on&up=file::application/octet-stream");
        // Passing the button as submitter adds its own name and value to the list.
        EXPECT_EQ(Run("new FormData(form, button).get('go')"), "yes");
        EXPECT_EQ(Thrown("new FormData(form, form.firstChild)"),
                  "TypeError: Failed to construct 'FormData': The specified element is not a submit button.");
        // This button passes the submit button check and fails only on its owner, form g, so the
        // error has a different name from the one above.
        EXPECT_EQ(Thrown("new FormData(form, document.getElementById('other'))"),
                  "NotFoundError: Failed to construct 'FormData': The specified element is not owned by this form "
                  "element.");
        // The "formdata" listeners see the list and change it; a nested construction is refused.
        EXPECT_EQ(Run("var nested = ''; form.addEventListener('formdata', function (e) {"
                      "e.formData.append('extra', '1'); e.formData.delete('c');"
                      "try { new FormData(form); } catch (x) { nested = x.name; } });"
                      "var made = new FormData(form); [made.get('extra'), made.has('c'), nested].join()"),
                  "1,false,InvalidStateError");
    }

    TEST_F(FormDataBindingTest, FormDataEventTakesOnlyFormData)
    {
        // bubbles comes from the general event options, so the event's own dictionary has to
        // accept those as well as formData.
        EXPECT_EQ(Run("var fd = new FormData(); var e = new FormDataEvent('formdata', {formData: fd, bubbles: true});"
                      "[e.formData === fd, e.bubbles, e.type].join()"),
                  "true,true,formdata");
        EXPECT_EQ(Thrown("new FormDataEvent('formdata', {formData: {}})"),
                  "TypeError: Failed to construct 'FormDataEvent': Failed to read the 'formData' property from "
                  "'FormDataEventInit': The provided value is not of type 'FormData'.");
        // Only the first 9 characters, the length of "TypeError", are compared, which leaves the
        // message open. The options cannot be left out because formData is a required member.
        EXPECT_EQ(Thrown("new FormDataEvent('formdata')").substr(0, 9), "TypeError");
    }

    TEST_F(FormDataBindingTest, FetchBodiesAreMultipart)
    {
        // The boundary is not known beforehand, so it is cut out of the Content-Type header and
        // then looked for at the very start of the body. The accented letter must survive being
        // encoded into the body and decoded again by text(). The result goes into done from the
        // promise's callback.
        EXPECT_EQ(Settled("var fd = new FormData(); fd.append('name', 'va\\u00e9'); fd.append('f', new Blob(['BYTES'], "
                          "{type: 'text/plain'}), 'a.txt');"
                          "var r = new Request('http://a.test/', {method: 'POST', body: fd});"
                          "var type = r.headers.get('Content-Type');"
                          "r.text().then(function (text) { var boundary = type.split('boundary=')[1];"
                          "done = [type.indexOf('multipart/form-data; boundary=') == 0, text.indexOf('--' + boundary)"
                          " == 0, text.indexOf('name=\"name\"\\r\\n\\r\\nva\\u00e9\\r\\n') > 0,"
                          "text.indexOf('filename=\"a.txt\"') > 0, text.indexOf('BYTES') > 0].join(); })"),
                  "true,true,true,true,true");
        // A multipart body reads back as entries; so does a URL-encoded one.
        EXPECT_EQ(Settled("var fd = new FormData(); fd.append('k', 'v1'); fd.append('f', new File(['xy'], 'n.bin'));"
                          "new Response(fd).formData().then(function (back) {"
                          "done = [back.get('k'), back.get('f').name, back.get('f').size].join(); })"),
                  "v1,n.bin,2");
        // The header is given explicitly because a string body would otherwise be typed as plain
        // text. In this encoding a plus sign is a space, so b reads "x y" and the joined result is
        // "1x y".
        EXPECT_EQ(Settled("new Response('a=1&b=x+y', {headers: {'Content-Type': 'application/x-www-form-urlencoded'}})"
                          ".formData().then(function (back) { done = back.get('a') + back.get('b'); })"),
                  "1x y");
        // A string body is typed text/plain, which is neither of the two form encodings, so the
        // promise rejects and done is written by the catch handler.
        EXPECT_EQ(Settled("new Response('plain').formData().catch(function (e) { done = e.name; })"), "TypeError");
        // An empty FormData is an empty body, still typed as multipart.
        EXPECT_EQ(Settled("var empty = new Response(new FormData()); empty.text().then(function (t) {"
                          "done = t.length + ',' + empty.headers.get('Content-Type').split(';')[0]; })"),
                  "0,multipart/form-data");
    }
}
}
