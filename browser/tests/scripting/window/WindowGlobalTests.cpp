// The window global: its identity members, its prototype chain, which members are fixed and which
// replaceable, its index properties and the receivers its members accept.

#include "browser/dom/Document.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace window_global_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using WindowGlobalTest = BindingFixture;

    TEST_F(WindowGlobalTest, TheWindowIsItsOwnWindowSelfFramesAndGlobalThis)
    {
        EXPECT_EQ(Run("[window === this, self === this, frames === this, globalThis === this, "
                      "window.window === window, top === window, parent === window].join()"),
                  "true,true,true,true,true,true,true");
        EXPECT_EQ(Run("[length, closed, name, frameElement, crossOriginIsolated, typeof isSecureContext].join()"),
                  "0,false,,,false,boolean");
        EXPECT_EQ(Run("name = 'main'; name"), "main");
        EXPECT_EQ(Run("Object.getPrototypeOf(window) === Window.prototype && window instanceof EventTarget"), "true");
        const auto descriptor = "var d = Object.getOwnPropertyDescriptor(window, 'globalThis'); "
                                "[d.writable, d.enumerable, d.configurable].join()";
        EXPECT_EQ(Run(descriptor), "true,false,true");
    }

    TEST_F(WindowGlobalTest, DocumentIsTheWrapperOfThePagesDocument)
    {
        EXPECT_EQ(Run("[window.document === document, document.nodeType, document.body.textContent].join()"),
                  "true,9,page");
    }

    TEST_F(WindowGlobalTest, FixedMembersCannotBeDeleted)
    {
        EXPECT_EQ(Run("['window', 'document', 'top'].map(n => delete window[n]).join()"), "false,false,false");
        EXPECT_EQ(Run("window.window === window && document.nodeType === 9"), "true");
    }

    TEST_F(WindowGlobalTest, AssigningAReplaceableMemberDefinesADataProperty)
    {
        const char* names[] = {"self", "parent", "frames", "length", "external", "origin"};
        for (const char* name : names)
        {
            const std::string script = std::string("window.") + name + " = 5; var d = Object.getOwnPropertyDescriptor(window, '" +
                                       name + "'); [window." + name + ", 'value' in d, d.writable, d.enumerable, d.configurable].join()";
            EXPECT_EQ(Run(script.c_str()), "5,true,true,true,true") << name;
        }
    }

    TEST_F(WindowGlobalTest, IndexPropertiesAreTheChildFramesOnly)
    {
        EXPECT_EQ(Run("[Reflect.defineProperty(window, '0', {value: 1}), delete window[5], 0 in window, "
                      "Object.keys(window).includes('0')].join()"),
                  "false,true,false,false");
    }

    // An object whose prototype is the window finds what the window finds, its members made on
    // first read and those of its prototypes alike, by every road that walks a prototype chain; a
    // getter that wants a window refuses the object as receiver, and a chain led back through the
    // window ends in a RangeError, not the program.
    TEST_F(WindowGlobalTest, AnObjectWhosePrototypeIsTheWindowFindsItsMembers)
    {
        const struct
        {
            const char* source;
            const char* expected;
        } cases[] = {
            {"var o = Object.create(window); [typeof o.atob, o.atob === window.atob, typeof o.toString, "
             "o.toString === Object.prototype.toString, o.addEventListener === EventTarget.prototype.addEventListener].join()",
             "function,true,function,true,true"},
            {"var o = Object.create(window); ['atob' in o, 'toString' in o, 'addEventListener' in o, 'document' in o, "
             "'noSuchMember' in o].join()",
             "true,true,true,true,false"},
            {"var o = Object.create(window); var r = []; for (var i = 0; i < 3; i++) r.push(typeof o.setTimeout, "
             "typeof o.hasOwnProperty, typeof o.noSuchMember); r.join()",
             "function,function,undefined,function,function,undefined,function,function,undefined"},
            {"var o = Object.create(window); var receiver = {}; [Reflect.get(o, 'btoa', receiver) === btoa, "
             "Reflect.has(o, 'dispatchEvent'), typeof Reflect.get(o, 'valueOf', receiver)].join()",
             "true,true,function"},
            {"var o = Object.create(window); var d = Object.getOwnPropertyDescriptor(window, 'atob'); "
             "[Object.getOwnPropertyDescriptor(o, 'atob') === undefined, typeof d.value, d.value === o.atob].join()",
             "true,function,true"},
            // A member called through the with object gets it as receiver, which is no window.
            {"(function () { var seenInWith; with (Object.create(window)) { var called; try { called = typeof btoa('a') }"
             " catch (e) { called = e.message } seenInWith = [typeof atob, typeof toString, called].join(); }"
             " return seenInWith; })()",
             "function,function,Illegal invocation"},
            {"var o = Object.create(Object.create(window)); var called; try { called = o.atob('YQ==') }"
             " catch (e) { called = e.message } [typeof o.atob, called, typeof o.isPrototypeOf].join()",
             "function,Illegal invocation,function"},
            {"var o = Object.create(window); o.atob = 1; [o.atob, typeof window.atob, o.hasOwnProperty('atob')].join()",
             "1,function,true"},
            {"try { Object.create(window).document; 'no error' } catch (e) { e.constructor.name }", "TypeError"},
            {"var o = Object.create(window); var n = 0, hasAtob = false; for (var k in o) { n++; if (k === 'atob') hasAtob = true; } "
             "[o instanceof Window, o instanceof EventTarget, Window.prototype.isPrototypeOf(o), n > 10, hasAtob, "
             "({ __proto__: o, m() { return typeof super.atob; } }).m()].join()",
             "true,true,true,true,true,function"},
            {"var o = Object.create(window); var back = Object.create(o); var before = Object.getPrototypeOf(Window.prototype); "
             "var r; try { Object.setPrototypeOf(Window.prototype, back); r = String(o.noSuchMember); } "
             "catch (e) { r = e.constructor.name; } Object.setPrototypeOf(Window.prototype, before); [r, typeof o.atob].join()",
             "RangeError,function"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Run(c.source), c.expected) << c.source;
    }

    // The page's objects given a null prototype read a name they lack as undefined, at every run of
    // one place and with the page alive after it.
    TEST_F(WindowGlobalTest, PageObjectsWithoutAPrototypeReadAbsentNamesAsUndefined)
    {
        EXPECT_EQ(Run("var made = [function () { return document.body; }, function () { return navigator; },"
                      " function () { return history; }, function () { return document.createElement('div'); },"
                      " function () { return new Event('x'); }, function () { return new Headers(); },"
                      " function () { return document.createDocumentFragment(); }];"
                      "var seen = [];"
                      "made.forEach(function (make) {"
                      "  var o = Object.setPrototypeOf(make(), null);"
                      "  function read(p) { return '' + p.x + typeof p.y + p?.z + `${p.w}`; }"
                      "  for (var i = 0; i < 10; i++) seen.push(read(o));"
                      "  try { o.x(); } catch (e) { seen.push(e.constructor === TypeError ? 'TypeError' : 'other'); }"
                      "});"
                      "var distinct = seen.filter(function (v, i) { return seen.indexOf(v) === i; });"
                      "distinct.join() + ',' + seen.length"),
                  "undefinedundefinedundefinedundefined,TypeError,77");
        EXPECT_EQ(Run("typeof document.createElement('p').append"), "function");
    }

    TEST_F(WindowGlobalTest, MembersRefuseReceiversThatAreNoWindow)
    {
        EXPECT_EQ(Thrown("focus.call({})"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(window, 'name').get.call({})"), "TypeError: Illegal invocation");
        EXPECT_EQ(Run("String(focus.call(undefined)) + blur() + print() + captureEvents() + releaseEvents()"),
                  "undefinedundefinedundefinedundefinedundefined");
        EXPECT_EQ(Thrown("external.AddSearchProvider.call({})"), "TypeError: Illegal invocation");
        EXPECT_EQ(Run("String(external.AddSearchProvider()) + external.IsSearchProviderInstalled()"),
                  "undefinedundefined");
    }

    TEST_F(WindowGlobalTest, NamedElementsAreFoundThroughTheWindow)
    {
        Evaluate("function add(tag, id, name) { var e = document.createElement(tag); if (id) e.id = id;"
                 " if (name) e.setAttribute('name', name); return document.body.appendChild(e); }"
                 "var one = add('div', 'solo'); var x1 = add('p', 'twice'); var x2 = add('b', 'twice');"
                 "var picture = add('img', null, 'pic'); add('div', null, 'divname'); var both = add('img', 'z', 'z');");
        struct Case
        {
            const char* source;
            const char* result;
        };
        const Case cases[] = {
            {"solo === one", "true"},
            {"[twice instanceof HTMLCollection, twice.length, twice[0] === x1, twice[1] === x2].join()",
             "true,2,true,true"},
            {"[pic === picture, typeof divname, z === both].join()", "true,undefined,true"},
            {"['solo' in window, Object.keys(window).includes('solo'), "
             "Object.getOwnPropertyNames(window).includes('solo')].join()",
             "true,false,false"},
            {"var named = Object.getPrototypeOf(Window.prototype); ["
             "Object.getPrototypeOf(named) === EventTarget.prototype, delete named.solo, "
             "Reflect.defineProperty(named, 'other', {value: 1})].join()",
             "true,false,false"},
            {"var d = Object.getOwnPropertyDescriptor(named, 'solo'); [d.writable, d.enumerable, d.configurable].join()",
             "true,false,true"},
            // It carries its own tag, so it is no EventTarget prototype to toString.
            {"var t = Object.getOwnPropertyDescriptor(named, Symbol.toStringTag); [Object.prototype.toString.call(named), "
             "t.writable, t.enumerable, t.configurable, String(window)].join()",
             "[object WindowProperties],false,false,true,[object Window]"},
            {"one.remove(); typeof solo", "undefined"},
            {"add('i', 'late'); late.tagName", "I"},
            {"var twice = 5; twice", "5"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }
}

namespace
{
    // The window's named properties after each kind of change: an id or a name that comes, goes or
    // changes, elements joining and leaving the document (and shadow trees, which the window does
    // not see), several elements of one name in one live collection in tree order, and the real
    // properties of the window and its prototypes, which come before any element of their name.
    TEST_F(WindowGlobalTest, NamedPropertiesFollowEveryChangeOfIdsNamesAndTheTree)
    {
        Evaluate("function add(tag, id, name, parent) { var e = document.createElement(tag); if (id) e.id = id;"
                 " if (name) e.setAttribute('name', name); return (parent || document.body).appendChild(e); }"
                 "var target = add('div', 'other'); var form = add('form', null, 'myform');");
        struct Case
        {
            const char* source;
            const char* result;
        };
        const Case cases[] = {
            // Reads between insertions, with one element of the id and one of the name.
            {"var seen = 0; for (var i = 0; i < 200; i++) { other.appendChild(document.createElement('b'));"
             " if (window.other === target && other === target && myform === form) seen++; } seen",
             "200"},
            // The elements named by "name": embed, form, img and object only, and only in HTML.
            {"var byName = ['embed', 'img', 'object', 'div', 'input', 'a'].map(function (t) {"
             " add(t, null, 'n_' + t); return typeof window['n_' + t]; });"
             " document.body.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'img'))"
             ".setAttribute('name', 'n_svg'); byName.concat(typeof n_svg).join()",
             "object,object,object,undefined,undefined,undefined,undefined"},
            // One element of the id and the name is one element; two are a collection in tree order.
            {"var both = add('img', 'z', 'z'); var pair = add('img', 'pa', 'pb'); var b2 = add('span', 'pb');"
             " [z === both, pa === pair, pb instanceof HTMLCollection, pb.length, pb[0] === pair, pb[1] === b2].join()",
             "true,true,true,2,true,true"},
            // The collection is live and the same one at every read; one left is the element again.
            {"var x1 = add('p', 'twice'); var x2 = add('b', 'twice'); var c = twice;"
             " var x0 = document.body.insertBefore(document.createElement('i'), document.body.firstChild); x0.id = 'twice';"
             " var r = [c === twice, c.length, c[0] === x0, c[2] === x2];"
             " x0.remove(); x2.id = ''; r.concat(twice === x1, c.length).join()",
             "true,3,true,true,true,1"},
            {"var s1 = add('em', 'shared'); var s2 = add('em', 'shared'); s1.remove(); var a = shared === s2;"
             " document.body.insertBefore(s1, s2); [a, shared.length, shared[0] === s1].join()",
             "true,2,true"},
            // A changed id or name names the element by the new one only.
            {"target.id = 'renamed'; [typeof window.other, renamed === target].join()", "undefined,true"},
            {"form.setAttribute('name', 'second'); var r = [typeof myform, second === form];"
             " form.removeAttribute('name'); r.concat(typeof second).join()",
             "undefined,true,undefined"},
            {"both.id = 'q'; var r = [z === both, q === both]; both.removeAttribute('name');"
             " r.concat(typeof z, q === both).join()",
             "true,true,undefined,true"},
            {"var d = add('div', null, 'divname'); d.setAttribute('name', 'divname2'); [typeof divname, typeof divname2].join()",
             "undefined,undefined"},
            // Elements out of the document: never inserted, removed with an ancestor, in a shadow
            // tree, in another document.
            {"var made = document.createElement('img'); made.id = 'loose'; made.name = 'loosename';"
             " var box = add('div'); add('img', 'inner', 'innername', box); var r = [typeof loose, typeof loosename, inner.id];"
             " box.remove(); r.concat(typeof inner, typeof innername).join()",
             "undefined,undefined,inner,undefined,undefined"},
            {"var host = add('div'); var root = host.attachShadow({mode: 'open'}); add('img', 'hidden', 'hiddenname', root);"
             " var shadowed = add('form', 'moved', 'movedname'); var r = [typeof hidden, typeof hiddenname, moved.id];"
             " root.appendChild(shadowed); r.concat(typeof moved, typeof movedname).join()",
             "undefined,undefined,moved,undefined,undefined"},
            {"var foreign = document.implementation.createHTMLDocument('');"
             " var adopted = add('form', 'away', 'awayname'); foreign.body.appendChild(adopted);"
             " foreign.body.appendChild(foreign.createElement('img')).id = 'elsewhere';"
             " [typeof away, typeof awayname, typeof elsewhere].join()",
             "undefined,undefined,undefined"},
            {"document.body.insertAdjacentHTML('beforeend', '<form name=parsedform><img name=parsedimg id=pid></form>');"
             " [parsedform.localName, parsedimg.id, pid === parsedimg].join()",
             "form,pid,true"},
            // Real properties of the window and of every prototype but the named object come first.
            {"['addEventListener', 'toString', 'history', 'atob', 'hasOwnProperty'].map(function (n) {"
             " add('div', n); return typeof window[n]; }).join()",
             "function,function,object,function,function"},
            {"add('img', null, 'dispatchEvent'); var named = Object.getPrototypeOf(Window.prototype);"
             " [Object.getOwnPropertyDescriptor(named, 'dispatchEvent') === undefined, 'addEventListener' in named,"
             " dispatchEvent === EventTarget.prototype.dispatchEvent].join()",
             "true,true,true"},
            {"add('b', 'declared'); var declared; [typeof declared, declared === undefined].join()", "undefined,true"},
            // A child frame of the name comes before an element of it.
            {"var frameElement1 = document.createElement('iframe'); frameElement1.setAttribute('name', 'fr');"
             " var frameNamesake = add('div', 'fr'); document.body.appendChild(frameElement1);"
             " var r = [fr === frameElement1.contentWindow]; frameElement1.remove(); r.push(fr === frameNamesake);"
             " var holder = add('div'); holder.appendChild(frameElement1); r.push(fr === frameElement1.contentWindow);"
             " holder.remove(); r.concat(fr === frameNamesake).join()",
             "true,true,true,true"},
            // Of two frames of a name the first in tree order; a frame's own name names it too; a
            // frame in a shadow tree names nothing.
            {"var t1 = document.createElement('iframe'); t1.name = 'twin'; var t2 = document.createElement('iframe');"
             " t2.name = 'twin'; document.body.appendChild(t1); document.body.insertBefore(t2, t1);"
             " var r = [twin === t2.contentWindow]; t2.remove(); r.push(twin === t1.contentWindow);"
             " t1.contentWindow.name = 'chosen'; r.push(chosen === t1.contentWindow, typeof twin);"
             " var shadowHost = add('div'); var inShadow = document.createElement('iframe'); inShadow.name = 'shadowframe';"
             " shadowHost.attachShadow({mode: 'open'}).appendChild(inShadow); r.concat(typeof shadowframe).join()",
             "true,true,true,undefined,undefined"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Documents are told apart by a serial, not by address: the window's name map and live
    // collections read afresh for every new document, whatever address and mutation count it has.
    TEST_F(WindowGlobalTest, EveryDocumentHasItsOwnSerialAndCachesFollowIt)
    {
        const uint64_t first = page->document->serial;
        EXPECT_NE(first, 0u);
        Evaluate("document.body.innerHTML = '<img name=pic id=one>';");
        EXPECT_EQ(Run("[pic.id, document.images.length, document.images[0].id].join()"), "one,1,one");
        for (int round = 0; round < 3; ++round)
        {
            page->LoadHTML("<img name=pic id=two><img>");
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
            EXPECT_GT(page->document->serial, first);
            EXPECT_EQ(Run("[pic.id, document.images.length, document.images[0].id].join()"), "two,2,two");
        }
    }
}
}
