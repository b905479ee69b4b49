// Custom elements from script: the registry's checks, upgrades and their order, synchronous
// construction by createElement, reactions run when a reaction-scoped member returns (also when it
// throws), no script from a scope being unwound, and the unscopables of the node prototypes.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Element.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace custom_element_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Puts two page globals in place before each test: log, a list the callbacks push to, and
    // Logged, an element class that records its callbacks there. Logged is not registered here,
    // because a constructor can be registered under one name only; a test that needs it defines it
    // under a name of its own. The callbacks look log up when they run, so a test that assigns log
    // = [] drops the entries of its preparation and sees just what follows.
    class CustomElementTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            // The base set-up comes first, since the script below needs a page to run in.
            BindingFixture::SetUp();
            // An attribute entry reads name:old>new:namespace. Setting obs to 1 where it was
            // missing gives "obs:null>1:null", the last null being the namespace. Only obs is
            // observed, so a change to another attribute leaves no entry.
            Evaluate("var log = [];"
                     "class Logged extends HTMLElement {"
                     "  constructor() { super(); log.push('constructed'); }"
                     "  static get observedAttributes() { return ['obs']; }"
                     "  connectedCallback() { log.push('connected'); }"
                     "  disconnectedCallback() { log.push('disconnected'); }"
                     "  attributeChangedCallback(n, o, v, ns) { log.push(n + ':' + o + '>' + v + ':' + ns); } }");
        }
    };

    // Compares the whole text of the error, its name included, for refused calls of define and of
    // the HTMLElement constructor, then makes a define run inside another one.
    TEST_F(CustomElementTest, DefineChecksItsArguments)
    {
        struct Case
        {
            const char* source;
            const char* thrown;
        };
        // The rows share one page and run from top to bottom. 'x-a' can serve three rows because
        // none of them registers it. The 'x-d' row registers Logged and then fails on the second
        // use of the name; the 'x-e' row fails because Logged is taken by then, and
        // getName(Logged) at the end of the test gives 'x-d' for the same reason. Moving or
        // removing the 'x-d' row changes those results.
        const Case cases[] = {
            {"customElements.define('x-a')",
             "TypeError: Failed to execute 'define' on 'CustomElementRegistry': 2 arguments required, but only 1 present."},
            {"customElements.define('x-a', {})",
             "TypeError: Failed to execute 'define' on 'CustomElementRegistry': parameter 2 is not of type "
             "'CustomElementConstructor'."},
            {"customElements.define('x-a', () => {})",
             "TypeError: Failed to execute 'define' on 'CustomElementRegistry': The provided value is not a constructor."},
            {"customElements.define('X-a', class extends HTMLElement {})",
             "SyntaxError: Failed to execute 'define' on 'CustomElementRegistry': \"X-a\" is not a valid custom "
             "element name"},
            {"customElements.define('font-face', class extends HTMLElement {})",
             "SyntaxError: Failed to execute 'define' on 'CustomElementRegistry': \"font-face\" is not a valid custom "
             "element name"},
            {"customElements.define('x-b', class extends HTMLElement {}, {extends: 'y-z'})",
             "NotSupportedError: Failed to execute 'define' on 'CustomElementRegistry': \"y-z\" is a valid custom "
             "element name"},
            {"class C extends HTMLElement {}; C.prototype.connectedCallback = null; customElements.define('x-c', C)",
             "TypeError: Failed to execute 'define' on 'CustomElementRegistry': The 'connectedCallback' property of "
             "the prototype is not a function."},
            {"customElements.define('x-d', Logged); customElements.define('x-d', class extends HTMLElement {})",
             "NotSupportedError: Failed to execute 'define' on 'CustomElementRegistry': the name \"x-d\" has already "
             "been used with this registry"},
            {"customElements.define('x-e', Logged)",
             "NotSupportedError: Failed to execute 'define' on 'CustomElementRegistry': this constructor has already "
             "been used with this registry"},
            {"new HTMLElement()", "TypeError: Illegal constructor"},
            {"new (class extends HTMLElement {})()", "TypeError: Illegal constructor"},
        };
        // The source is added to the failure message because several rows expect nearly the same
        // text. Further down, a Proxy takes the place of the class: define reads its prototype
        // while it works, and that read runs script which calls define again.
        for (const Case& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.thrown) << entry.source;
        // A define from inside the class's prototype getter is refused; the outer one completes.
        EXPECT_EQ(Run("var inner = ''; var F = new Proxy(class extends HTMLElement {}, {get(target, key) {"
                      " if (key === 'prototype') { try { customElements.define('x-g', class extends HTMLElement {}); }"
                      " catch (e) { inner = e.name + ': ' + e.message; } } return target[key]; }});"
                      "customElements.define('x-f', F); [inner, customElements.get('x-f') === F,"
                      " customElements.getName(F), customElements.getName(Logged)].join('|')"),
                  "NotSupportedError: Failed to execute 'define' on 'CustomElementRegistry': a definition is being "
                  "made|true|x-f|x-d");
    }

    // Follows elements that were in the document before their name was defined, then changes and
    // removes one of them. The variable first is a page global, so the later scripts go on with
    // the same upgraded element.
    TEST_F(CustomElementTest, DefineUpgradesExistingElementsInOrder)
    {
        // Both elements are parsed while the name is unknown, so nothing is logged until define.
        // The upgrades go in tree order, and one element finishes before the next starts: the
        // first gives constructed, its obs attribute reported as a change from null to 1, then
        // connected; the second has no obs and gives constructed, connected.
        EXPECT_EQ(Run("document.body.innerHTML = '<x-up obs=\"1\"></x-up><x-up></x-up>'; var first = document.body.firstChild;"
                      "customElements.define('x-up', Logged); [first instanceof Logged, log.join()].join('|')"),
                  "true|constructed,obs:null>1:null,connected,constructed,connected");
        // Observed attributes reach the callback before the setter returns; others do not.
        EXPECT_EQ(Run("log = []; first.setAttribute('obs', '2'); first.setAttribute('other', '1');"
                      "first.removeAttribute('obs'); log.join()"),
                  "obs:1>2:null,obs:2>null:null");
        // Taking the connected element out logs disconnected. The new element is constructed at
        // once by createElement, but it has no parent, so its remove() changes nothing and adds no
        // second disconnected.
        EXPECT_EQ(Run("log = []; first.remove(); document.createElement('x-up').remove(); log.join()"),
                  "disconnected,constructed");
    }

    // Contrasts the two ways a constructor gets called: by createElement, which makes the element
    // on the spot, and by an upgrade of an element that exists already. Neither failure throws
    // into the calling script, so the test looks at the elements left behind and at the reported
    // errors.
    TEST_F(CustomElementTest, CreateElementConstructsOrFails)
    {
        // A constructor called by createElement must hand back an element without children. x-bad
        // breaks that by appending an <i>, and the failed element that replaces its result has 0
        // children.
        Evaluate("customElements.define('x-made', Logged);"
                 "customElements.define('x-bad', class extends HTMLElement { constructor() { super();"
                 " this.appendChild(document.createElement('i')); } });"
                 "customElements.define('x-other', class extends HTMLElement { constructor() { return {}; } });");
        // The element is in no document and has no attributes, so the constructor's entry stands
        // alone, and it is there before createElement returns.
        EXPECT_EQ(Run("log = []; var made = document.createElement('x-made');"
                      "[made instanceof Logged, made.localName, log.join()].join()"),
                  "true,x-made,constructed");
        // A constructor that breaks the rules leaves a failed element of the same name; the failure is reported.
        EXPECT_EQ(Run("var bad = document.createElement('x-bad');"
                      "[bad.localName, bad.childNodes.length, bad instanceof HTMLElement].join()"),
                  "x-bad,0,true");
        // An upgrade whose constructor returns another object fails, and its queued callbacks never run.
        EXPECT_EQ(Run("log = []; var later = document.createElement('x-other2'); later.setAttribute('obs', '1');"
                      "customElements.define('x-other2', class extends Logged { constructor() { super(); return {}; } });"
                      "document.body.appendChild(later); log.join()"),
                  "constructed");
        // createElement and appendChild both returned normally, so the messages can only be looked
        // for among the page's reported errors. They are joined into one text because the checks
        // ask whether a message occurs, not where or in what order.
        std::string errors;
        for (const std::string& error : Errors())
            errors += error + "\n";
        // This one comes from x-bad, whose constructor added the <i>.
        EXPECT_NE(errors.find("The result must not have children"), std::string::npos) << errors;
        // This one comes from x-other2. Its super() call gave back the element being upgraded and
        // logged constructed, but the constructor then returned a different object. The obs
        // attribute set earlier would have logged an entry had the upgrade succeeded.
        EXPECT_NE(errors.find("The result of constructing a custom element must be the element it upgrades"),
                  std::string::npos)
            << errors;
    }

    // Covers the promise for a name that is defined later, and the explicit upgrade of an element
    // outside the document.
    TEST_F(CustomElementTest, WhenDefinedAndUpgrade)
    {
        // Two calls made before the definition give the same promise. The callback runs as a
        // microtask after the whole script, which is why it can name Later, a class declared below
        // it, and why it finds orphan upgraded. The call of upgrade is needed because define
        // upgrades elements in the document, and orphan is not in it.
        EXPECT_EQ(Settled("var p = customElements.whenDefined('x-later'); var same = p === customElements.whenDefined('x-later');"
                          "var orphan = document.createElement('x-later');"
                          "p.then(function (c) { done = [same, c === Later, orphan instanceof Later].join(); });"
                          "class Later extends HTMLElement {}; customElements.define('x-later', Later);"
                          "customElements.upgrade(orphan);"),
                  "true,true,true");
        // A bad name rejects the promise. If whenDefined threw instead, the catch handler would
        // not be reached and done would stay unset.
        EXPECT_EQ(Settled("customElements.whenDefined('nohyphen').catch(function (e) { done = e.name + ': ' + e.message; })"),
                  "SyntaxError: \"nohyphen\" is not a valid custom element name");
    }

    // The place of the inner entry proves the nesting. With a single queue emptied by the
    // outermost call, "obs:null>1:null" would come after "A end"; here it stands between "A start"
    // and "A end". The callback's inner is looked up when the callback runs, so it may be created
    // after x-outer is defined.
    TEST_F(CustomElementTest, NestedScopesRunTheirOwnQueues)
    {
        // A's callback sets B's observed attribute: B's callback runs before that inner setAttribute
        // returns, inside A's callback, and A's outer queue is left to A's own scope.
        EXPECT_EQ(Run("customElements.define('x-outer', class extends HTMLElement {"
                      "  static get observedAttributes() { return ['obs']; }"
                      "  attributeChangedCallback() { log.push('A start'); inner.setAttribute('obs', '1');"
                      "    log.push('A end'); } });"
                      "customElements.define('x-nested', Logged); var inner = document.createElement('x-nested');"
                      "var outer = document.createElement('x-outer'); log = [];"
                      "outer.setAttribute('obs', 'go'); log.push('returned'); log.join()"),
                  "A start,obs:null>1:null,A end,returned");
    }

    // The order of the two entries is the whole check: the catch block pushes the error's name, so
    // a callback run any later than the throw would put disconnected second.
    TEST_F(CustomElementTest, AThrowingMemberRunsItsReactionsBeforeTheExceptionArrives)
    {
        // append takes the connected element out of the body, then refuses the document: the
        // disconnection's callback has run by the time the caller sees the error.
        EXPECT_EQ(Run("customElements.define('x-thrown', Logged); var c = document.body.appendChild("
                      "document.createElement('x-thrown')); log = [];"
                      "try { document.body.append(c, document); } catch (e) { log.push(e.name); } log.join()"),
                  "disconnected,HierarchyRequestError");
    }

    TEST_F(CustomElementTest, AttributeListAndRangeMembersRunReactionsBeforeReturning)
    {
        // Each member changes an observed attribute or connects or disconnects the element; its
        // callback has run by the time the member returns (without a scope it would wait for a
        // microtask, after "returned").
        Evaluate("class Watch extends HTMLElement {"
                 "  static get observedAttributes() { return ['class', 'part', 'data-k', 'obs']; }"
                 "  attributeChangedCallback(n, o, v) { log.push(n + ':' + o + '>' + v); }"
                 "  connectedCallback() { log.push('connected'); } disconnectedCallback() { log.push('disconnected'); } }"
                 "customElements.define('x-watch', Watch);"
                 "var w = document.body.appendChild(document.createElement('x-watch')); var r;");
        // One step of the sequence: setUp runs before the log is cleared and so leaves no entries,
        // member is the call under test, and log is what its callback must have pushed by the time
        // it returns.
        struct Case
        {
            const char* setUp;
            const char* member;
            const char* log;
        };
        // Rows build on the state left by earlier ones, so their order matters. The dataset row
        // sets data-k to 1 and the next deletes it; the Attr in a moves on and off the element
        // over several rows. In the range rows the element goes out, in, out and in again:
        // deleteContents needs it connected, insertNode needs it detached, and so on. A row put in
        // between must leave the element as it found it.
        const Case cases[] = {
            {"", "w.classList.add('a')", "class:null>a"},
            {"w.className = 'a b'", "w.classList.remove('a')", "class:a b>b"},
            {"w.className = 'a'", "w.classList.toggle('c')", "class:a>a c"},
            {"w.className = 'a'", "w.classList.replace('a', 'z')", "class:a>z"},
            {"w.className = 'a'", "w.classList.value = 'v'", "class:a>v"},
            {"w.className = 'a'", "w.classList = 'q'", "class:a>q"},
            {"", "w.part = 'p'", "part:null>p"},
            {"", "w.dataset.k = '1'", "data-k:null>1"},
            {"", "delete w.dataset.k", "data-k:1>null"},
            {"w.setAttribute('obs', '1')", "w.getAttributeNode('obs').value = '2'", "obs:1>2"},
            // Detached Attrs come from another element.
            {"w.removeAttribute('obs'); var other = document.createElement('i'); other.setAttribute('obs', 'n');"
             " var a = other.removeAttributeNode(other.getAttributeNode('obs'))",
             "w.attributes.setNamedItem(a)", "obs:null>n"},
            {"", "w.attributes.removeNamedItem('obs')", "obs:n>null"},
            {"other.setAttribute('obs', 'm'); a = other.removeAttributeNode(other.getAttributeNode('obs'))",
             "w.setAttributeNode(a)", "obs:null>m"},
            {"", "w.removeAttributeNode(a)", "obs:m>null"},
            {"r = document.createRange(); r.selectNode(w)", "r.deleteContents()", "disconnected"},
            {"r = document.createRange(); r.selectNodeContents(document.body); r.collapse()", "r.insertNode(w)",
             "connected"},
            {"r = document.createRange(); r.selectNode(w)", "r.extractContents()", "disconnected"},
            {"var t = document.body.appendChild(document.createTextNode('t')); r = document.createRange(); r.selectNode(t)",
             "r.surroundContents(w)", "connected"},
        };
        for (const Case& entry : cases)
        {
            // An empty setUp gives a script that begins with ";", which is a valid empty
            // statement. The first row becomes "; log = []; w.classList.add('a');
            // log.push('returned'); log.join()" and must yield "class:null>a,returned". A callback
            // left to a microtask would run after the join, and the result would be just
            // "returned".
            const std::string source = std::string(entry.setUp) + "; log = []; " + entry.member +
                                       "; log.push('returned'); log.join()";
            EXPECT_EQ(Run(source.c_str()), std::string(entry.log) + ",returned") << entry.member;
        }
    }

    // Unlike a script exception, which lets the reactions run on its way out, a C++ exception
    // passing through the scope must not start script while the stack is being unwound.
    TEST_F(CustomElementTest, AScopeUnwoundByAnEngineFailureRunsNoScript)
    {
        Evaluate("customElements.define('x-quiet', Logged); var q = document.createElement('x-quiet'); log = [];");
        // The wrapper's node is fetched so that the attribute can be set from C++, with no
        // script-facing member, and so no scope of its own, around it. A null result stays null
        // through the cast and is caught by the assertion below.
        browser::dom::Element* element =
            static_cast<browser::dom::Element*>(browser::scripting::NodeOfValue(Evaluate("q")));
        ASSERT_NE(element, nullptr);
        // The scope gets a call context with nothing but the runtime filled in.
        javascript::CallContext context{};
        context.runtime = Runtime();
        try
        {
            // The scope must be open before the attribute is set, so that the reaction lands in
            // its queue. The throw then destroys it with that reaction still waiting.
            browser::scripting::CEReactionsScope scope(context);
            browser::scripting::SetAttributeForScript(engine, element, "obs", "1");
            throw core::Exception("engine failure");
        }
        catch (const core::Exception&)
        {
        }
        // Nothing ran while unwinding; the reaction waits for the backup microtask.
        EXPECT_EQ(Run("log.join()"), "");
        // The same expression gives a different answer now: the microtask ran after the first Run
        // had worked out its result, so the entry shows up in the second.
        EXPECT_EQ(Run("log.join()"), "obs:null>1:null");
    }

    // Queues form callbacks straight from C++, without a form, and checks which of them reach
    // script.
    TEST_F(CustomElementTest, FormCallbacksReachFormAssociatedElementsOnly)
    {
        // Both classes have a formResetCallback, but only Field declares formAssociated. Field has
        // no formAssociatedCallback, which matters for the third reaction below. The log is
        // cleared after both elements are made.
        Evaluate("class Field extends HTMLElement { static get formAssociated() { return true; }"
                 "  formResetCallback() { log.push('reset'); } formDisabledCallback(d) { log.push('disabled ' + d); } }"
                 "customElements.define('x-field', Field); customElements.define('x-plain', class extends HTMLElement {"
                 "  formResetCallback() { log.push('plain'); } });"
                 "var field = new Field(); var plain = document.createElement('x-plain'); log = [];");
        browser::scripting::CustomElementReactions* reactions = engine.CustomElements();
        // Finds the node behind a page global by the variable's name.
        auto element = [this](const char* name) {
            return static_cast<browser::dom::Element*>(browser::scripting::NodeOfValue(Evaluate(name)));
        };
        using Reactions = browser::scripting::CustomElementReactions;
        reactions->EnqueueFormCallbackReaction(element("field"), Reactions::FormReset, core::Array<javascript::Value>());
        // The arguments of the callback: the single value true arrives as d and gives "disabled
        // true". The cast to an rvalue hands the array over, so it is not used again afterwards.
        core::Array<javascript::Value> disabled;
        disabled.PushBack(javascript::Value::Boolean(true));
        reactions->EnqueueFormCallbackReaction(element("field"), Reactions::FormDisabled,
                                               static_cast<core::Array<javascript::Value>&&>(disabled));
        // Field has no callback for this one, so it must pass without an entry and without an
        // error.
        reactions->EnqueueFormCallbackReaction(element("field"), Reactions::FormAssociated,
                                               core::Array<javascript::Value>());
        reactions->EnqueueFormCallbackReaction(element("plain"), Reactions::FormReset, core::Array<javascript::Value>());
        // Outside any reaction scope they run in a microtask.
        Evaluate("0");
        // Two entries from four reactions, in the order they were queued: the one without a
        // callback and the one for the plain element leave nothing.
        EXPECT_EQ(Run("log.join()"), "reset,disabled true");
    }

    // Guards against the reaction bookkeeping keeping elements alive, or growing, once script has
    // let go of them.
    TEST_F(CustomElementTest, DiscardedCustomElementsAreFreed)
    {
        browser::scripting::CustomElementReactions* reactions = engine.CustomElements();
        ASSERT_NE(reactions, nullptr);
        // Each of the 3000 rounds makes two elements, one by each way of construction, and keeps
        // neither: 6000 in all. The parentheses around customElements.get('x-many') are needed,
        // since without them new would apply to get itself.
        Evaluate("customElements.define('x-many', class extends HTMLElement {});"
                 "for (var i = 0; i < 3000; i++) { new (customElements.get('x-many'))(); document.createElement('x-many'); }");
        engine.RunDueTasks();
        engine.CollectUnreachableHeldNodes();
        // The bound allows two records to remain, against the 6000 elements made, so a leak in
        // either way of construction exceeds it by far.
        EXPECT_LE(reactions->RecordedElementCount(), 2u);
        EXPECT_EQ(reactions->PendingElementCount(), 0u);
    }

    // Checks the lists that hide node methods from a with statement, first as objects and then by
    // their effect.
    TEST_F(CustomElementTest, NodePrototypesHaveUnscopables)
    {
        // The joined parts are, in order, the names for Element, the list's prototype, the three
        // property flags, whether two prototypes have separate lists, and the names for Document.
        // String() is there because join would write a null prototype as nothing.
        EXPECT_EQ(Run("var u = Element.prototype[Symbol.unscopables]; var d = Object.getOwnPropertyDescriptor("
                      "Element.prototype, Symbol.unscopables);"
                      "[Object.keys(u).join(' '), String(Object.getPrototypeOf(u)), d.writable, d.enumerable, d.configurable,"
                      " CharacterData.prototype[Symbol.unscopables] !== DocumentType.prototype[Symbol.unscopables],"
                      " Object.keys(Document.prototype[Symbol.unscopables]).join(' ')].join('|')"),
                  "slot prepend append replaceChildren before after replaceWith remove|null|false|false|true|true|"
                  "prepend append replaceChildren fullscreen");
        // The body has a remove method, yet inside the with block the name finds the outer
        // variable, because the list names remove. Without the list, found would be that method.
        EXPECT_EQ(Run("var remove = 'outer'; var found; with (document.body) { found = remove; } found"), "outer");
    }
}
}
