// The shadow-tree members together with custom elements and mutation observers: the members that
// change attributes or the tree run their custom-element reactions before they return, markup set
// on a shadow root makes one mutation record, a definition's disabledFeatures refuse shadow roots
// and internals; and the handler attribute of MediaQueryList, and "fullscreen" among the
// Document unscopables.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/Page.h"

#include <gtest/gtest.h>

namespace shadow_reaction_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // SetUp's script gives each case a logging element x-logged, a host div and the host's open
    // shadow root. The host is put into the document on purpose: elements placed under it or in
    // its root become connected as well, and without that connectedCallback would not run.
    class ShadowReactionTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            BindingFixture::SetUp();
            // An entry for an attribute reads name:old>new, so the first assignment of slot gives
            // "slot:null>s"; slot is the one observed attribute. The names are declared with var
            // so that scripts evaluated later in the test find them as globals.
            Evaluate("var log = [];"
                     "class Logged extends HTMLElement {"
                     "  static get observedAttributes() { return ['slot']; }"
                     "  connectedCallback() { log.push('connected'); }"
                     "  disconnectedCallback() { log.push('disconnected'); }"
                     "  attributeChangedCallback(n, o, v) { log.push(n + ':' + o + '>' + v); } }"
                     "customElements.define('x-logged', Logged);"
                     "var host = document.createElement('div'); document.body.appendChild(host);"
                     "var root = host.attachShadow({mode: 'open'});");
        }
    };

    // Outside a reaction scope the reactions would wait for a microtask: each case reads the log
    // in the same script that made the change.
    TEST_F(ShadowReactionTest, ChangingMembersRunTheirReactionsBeforeReturning)
    {
        struct Case
        {
            const char* source;
            const char* log;
        };
        // Order matters, since the rows share host and root. The third row removes the element
        // that the second put in, so the fourth starts from an empty root and logs "connected"
        // alone. The fifth fills the host's light children and leaves the root's element where it
        // is, hence one "disconnected" in the sixth. The first row does not insert its element, so
        // no "connected" appears.
        const Case cases[] = {
            {"var e = document.createElement('x-logged'); e.slot = 's'; log.join()", "slot:null>s"},
            {"root.innerHTML = '<x-logged></x-logged>'; log.join()", "connected"},
            {"root.innerHTML = ''; log.join()", "disconnected"},
            {"root.setHTMLUnsafe('<x-logged></x-logged>'); log.join()", "connected"},
            {"host.setHTMLUnsafe('<x-logged></x-logged>'); log.join()", "connected"},
            {"host.setHTMLUnsafe(''); log.join()", "disconnected"},
        };
        for (const Case& entry : cases)
        {
            // Replaces the array, so that each row's text holds its own reactions alone.
            Evaluate("log = [];");
            EXPECT_EQ(Run(entry.source), entry.log) << entry.source;
        }
        // assign checks every argument before it changes anything.
        EXPECT_EQ(Thrown("document.createElement('slot').assign(document)"),
                  "TypeError: Failed to execute 'assign' on 'HTMLSlotElement': The provided value is not of type "
                  "'(Element or Text)'.");
    }

    TEST_F(ShadowReactionTest, MarkupOnAShadowRootMakesOneRecord)
    {
        // The two children are in place before observe(), so the one record tells of 2 removed and
        // 3 added nodes; a second record would show after a space. The observer disconnects itself
        // because it would otherwise hear the next script's changes too and write to done.
        EXPECT_EQ(Settled("root.innerHTML = '<b></b><i></i>';"
                          "var first = new MutationObserver(function (records) {"
                          "  first.disconnect();"
                          "  done = records.map(function (r) { return r.type + ':' + r.removedNodes.length + '-' +"
                          "    r.addedNodes.length + ':' + (r.target === root); }).join(' ');"
                          "}); first.observe(root, {childList: true});"
                          "root.innerHTML = '<p></p><p></p><p></p>';"),
                  "childList:2-3:true");
        // Relies on the three p elements that the script above left in the root: they are the
        // first record's removed nodes, and a, b and i its added ones. Three replacements in one
        // script reach the observer in one callback with three records.
        EXPECT_EQ(Settled("new MutationObserver(function (records) {"
                          "  done = records.length + ':' + records[0].removedNodes[0].localName + ',' +"
                          "    records[0].removedNodes[2].localName + ':' + records[0].addedNodes.length;"
                          "}).observe(root, {childList: true});"
                          "root.innerHTML = '<a></a><b></b><i></i>'; root.setHTMLUnsafe('<u></u>');"
                          "root.setHTMLUnsafe('<s></s>');"),
                  "3:p,p:3");
    }

    TEST_F(ShadowReactionTest, TakingOverADeclarativeRootMakesOneRecord)
    {
        // setHTMLUnsafe, unlike innerHTML, turns the template into a declarative shadow root of
        // the inner div. attachShadow with the same mode then empties that root and keeps it
        // instead of throwing, so the observer registered on r beforehand gets one record with two
        // removed nodes, b first.
        EXPECT_EQ(Settled("var d = document.createElement('div'); document.body.appendChild(d);"
                          "d.setHTMLUnsafe('<div><template shadowrootmode=open><b></b><i></i></template></div>');"
                          "var inner = d.firstChild; var r = inner.shadowRoot;"
                          "new MutationObserver(function (records) {"
                          "  done = records.length + ':' + records[0].removedNodes.length + ':' +"
                          "    records[0].removedNodes[0].localName;"
                          "}).observe(r, {childList: true});"
                          "inner.attachShadow({mode: 'open'});"),
                  "1:2:b");
    }

    TEST_F(ShadowReactionTest, DisabledFeaturesRefuseShadowRootsAndInternals)
    {
        // Plain has a name because later scripts construct it with new; the other classes are
        // reached by their tags. x-broken throws after super(), so its upgrade fails with the
        // constructor already under way.
        Evaluate("customElements.define('x-noshadow', class extends HTMLElement {"
                 "  static get disabledFeatures() { return ['shadow']; } });"
                 "customElements.define('x-nointernals', class extends HTMLElement {"
                 "  static get disabledFeatures() { return ['internals']; } });"
                 "class Plain extends HTMLElement {}; customElements.define('x-plain', Plain);"
                 "customElements.define('x-broken', class extends HTMLElement {"
                 "  constructor() { super(); throw new Error('no'); } });");
        struct Case
        {
            const char* source;
            const char* thrown;
        };
        // The x-broken row keeps its holder outside the document, so the element stays as parsed
        // until customElements.upgrade runs the constructor. The constructor's error does not
        // leave upgrade(), so the one that Thrown sees comes from attachInternals.
        const Case cases[] = {
            {"document.createElement('x-noshadow').attachShadow({mode: 'open'})",
             "NotSupportedError: Failed to execute 'attachShadow' on 'Element': attachShadow() is disabled by "
             "disabledFeatures static field."},
            {"document.createElement('x-nointernals').attachInternals()",
             "NotSupportedError: Failed to execute 'attachInternals' on 'HTMLElement': ElementInternals is disabled "
             "by disabledFeature static field."},
            // A failed upgrade leaves no definition behind.
            {"var holder = document.createElement('div'); holder.innerHTML = '<x-broken></x-broken>';"
             "customElements.upgrade(holder); holder.firstChild.attachInternals()",
             "NotSupportedError: Failed to execute 'attachInternals' on 'HTMLElement': Unable to attach "
             "ElementInternals to non-custom elements."},
            // An element of an undefined valid custom name has no definition either.
            {"document.createElement('x-undefined').attachInternals()",
             "NotSupportedError: Failed to execute 'attachInternals' on 'HTMLElement': Unable to attach "
             "ElementInternals to non-custom elements."},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.thrown) << entry.source;
        // The refusal of internals leaves shadow roots allowed, and the other way round; a plain
        // definition allows both, internals once.
        EXPECT_EQ(Run("[document.createElement('x-nointernals').attachShadow({mode: 'closed'}).mode,"
                      " document.createElement('x-noshadow').attachInternals().constructor.name,"
                      " new Plain().attachInternals() instanceof ElementInternals].join()"),
                  "closed,ElementInternals,true");
        EXPECT_EQ(Thrown("var p = new Plain(); p.attachInternals(); p.attachInternals()"),
                  "NotSupportedError: Failed to execute 'attachInternals' on 'HTMLElement': ElementInternals for the "
                  "specified element was already attached.");
    }

    TEST_F(ShadowReactionTest, FullscreenIsAmongTheDocumentUnscopables)
    {
        EXPECT_EQ(Run("Object.keys(Document.prototype[Symbol.unscopables]).join(' ')"),
                  "prepend append replaceChildren fullscreen");
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(Document.prototype[Symbol.unscopables], 'fullscreen');"
                      "[d.value, d.writable, d.enumerable, d.configurable].join()"),
                  "true,true,true,true");
        // The with scope is asked for the name first; the unscopables entry makes the lookup skip
        // the document and reach the global var.
        EXPECT_EQ(Run("var fullscreen = 'outer'; with (document) { String(fullscreen); }"), "outer");
    }

    // A handler attribute's scopes are the element, its form owner and the document, each like a
    // with statement's object: their unscopables resolve past them.
    TEST_F(ShadowReactionTest, HandlerAttributesSkipUnscopables)
    {
        // Entry by entry: remove is unscopable on the element, so the global string is found,
        // while this.remove is still the method; fullscreen skips the document; id has no such
        // entry and gives the element's own string, which proves the element is in the scope
        // chain; append is skipped on element and document and has no global. dispatchEvent calls
        // the handler at once, so seen can be read in the same script.
        EXPECT_EQ(Run("var remove = 'global'; var fullscreen = 'global'; var seen;"
                      "var div = document.createElement('div');"
                      "div.setAttribute('onclick', 'seen = [typeof remove, typeof this.remove, fullscreen,"
                      " typeof id, typeof append].join()');"
                      "div.dispatchEvent(new Event('click')); seen"),
                  "string,function,global,string,undefined");
    }

    TEST_F(ShadowReactionTest, MediaQueryListHasItsChangeHandler)
    {
        // Without a handler onchange is null, which join() prints as empty text: hence the comma
        // at the end.
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(MediaQueryList.prototype, 'onchange');"
                      "var m = matchMedia('(min-width: 700px)');"
                      "[typeof d.get, typeof d.set, d.enumerable, d.configurable, m.onchange].join()"),
                  "function,function,true,true,");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(MediaQueryList.prototype, 'onchange').get.call({})"),
                  "TypeError: Illegal invocation");
        // document is an event target too, yet the setter demands a MediaQueryList as its
        // receiver.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(MediaQueryList.prototype, 'onchange').set.call(document, "
                         "null)"),
                  "TypeError: Illegal invocation");
        // The handler counts as a listener: a flip after a resize reaches it.
        Evaluate("var seen = []; var wide = matchMedia('(min-width: 700px)');"
                 "function f(e) { seen.push(e.type + ':' + e.matches); }"
                 "wide.onchange = f; seen.push(wide.onchange === f);");
        engine.RunDueTasks();
        // 600 is below the query's 700. The expected change:false also needs a starting width of
        // 700 or more, as a query that did not match before would not flip.
        page->SetViewportSize(600, 600);
        for (int turn = 0; turn < 5; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("seen.join()"), "true,change:false");
        // 5 is not an object, so the attribute becomes null, printed as empty text. The event
        // dispatched next finds no handler: dispatchEvent returns true and seen keeps its two
        // entries.
        EXPECT_EQ(Run("wide.onchange = 5; [wide.onchange, wide.dispatchEvent(new Event('change')), seen.length].join()"),
                  ",true,2");
    }
}
}
