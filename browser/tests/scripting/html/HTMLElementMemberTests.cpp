// The HTML element members seen from page script: innerText and outerText from the tree alone,
// the inherited and keyword members of HTMLElement, script, title and anchor members, the
// hyperlink parts of anchors, and the table-driven reflected attributes with their conversions.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

#include <string>

namespace html_element_member_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // One script with the text its last expression must give. Variables declared with var outlive
    // their case, so later cases, later tables and the single checks after them build on what a
    // table leaves behind.
    struct MemberCase
    {
        const char* script;
        const char* expected;
    };

    class HTMLElementMembers : public BindingFixture
    {
    protected:
        void Check(const MemberCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Run(cases[i].script), cases[i].expected) << cases[i].script;
        }
        // For scripts that must fail; each is still run for its effects, so one that throws
        // halfway keeps what it did before the throw.
        void CheckThrown(const MemberCase* cases, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Thrown(cases[i].script), cases[i].expected) << cases[i].script;
        }
    };

    // innerText is JSON-quoted so that tabs, line breaks and edge spaces show.
    TEST_F(HTMLElementMembers, InnerTextFollowsTheTreeAlone)
    {
        // The div is in the document only while innerText is read and is removed before returning,
        // so no case sees another's markup. JSON quoting is also why the expected strings hold
        // doubled backslashes.
        Evaluate("function inner(markup) { var d = document.createElement('div'); d.innerHTML = markup;"
                 " document.body.appendChild(d); var t = d.innerText; d.remove(); return JSON.stringify(t); }");
        // Blocks owe line breaks that merge instead of adding up: a paragraph owes two, so x and y
        // stand two apart and not four, and two nested divs closing together owe just one. Cells
        // are joined by a tab with none after the last. Hidden, script, style, template and SVG
        // content adds nothing, so a and b touch. pre and textarea keep their spaces, while
        // elsewhere runs of white space shrink to one space and vanish at the edges.
        const MemberCase cases[] = {
            {"inner('  a  <b>b</b>\\n c ')", "\"a b c\""},
            {"inner('<p>x</p><p>y</p>')", "\"x\\n\\ny\""},
            {"inner('<table><tr><td>a</td><td>b</td></tr></table>')", "\"a\\tb\""},
            {"inner('a<span hidden>h</span><script>s</script><style>t</style><template>u</template>"
             "<svg><text>v</text></svg>b')",
             "\"ab\""},
            {"inner('<pre>  a\\n b</pre>')", "\"  a\\n b\""},
            {"inner('<textarea>  x  y</textarea>')", "\"  x  y\""},
            // No leading line feed, no trailing space, owed breaks at the end dropped; a final br
            // keeps its line feed.
            {"inner('<div>a </div><div></div>')", "\"a\""},
            {"inner('a<br>')", "\"a\\n\""},
            {"inner('<div><div>a</div></div>b')", "\"a\\nb\""},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // Only descendants are filtered: a script or style element reads its own text.
        EXPECT_EQ(Run("var s = document.createElement('script'); s.type = 'text/x'; s.textContent = 'q  r';"
                      " s.innerText"),
                  "q r");
    }

    // A walk that called itself once per level would need 100000 nested stack frames here, so both
    // attaching the tree and reading its text have to get by without such recursion.
    TEST_F(HTMLElementMembers, InnerTextOfADeepTreeDoesNotOverflow)
    {
        Load("<div id=main></div>");
        // Built bottom-up while detached, so that each append is cheap.
        core::Ptr<browser::dom::Node> chain(new browser::dom::Text("deep"));
        // Each round wraps the chain built so far in a new span, so the text ends up under 100000
        // elements, with the last span made on top.
        for (int i = 0; i < 100000; ++i)
        {
            core::Ptr<browser::dom::Node> parent(new browser::dom::Element("span", browser::dom::HTMLNamespace));
            // The cast is std::move written out. The child has to go in before chain is
            // overwritten on the next line, and chain isn't read in between.
            parent->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(chain));
            chain = static_cast<core::Ptr<browser::dom::Node>&&>(parent);
        }
        // Holds because the loop ran at least once: the top node is then a span. With no rounds it
        // would still be the Text node, and the cast would be wrong.
        browser::dom::Element* root = static_cast<browser::dom::Element*>(chain.Get());
        // The id has to be set here, through the raw pointer, because chain is given up in the
        // append that follows; the script finds the element by it.
        root->SetAttribute("id", "deep");
        page->document->GetElementById("main")->AppendChild(static_cast<core::Ptr<browser::dom::Node>&&>(chain));
        EXPECT_EQ(Run("document.getElementById('deep').innerText"), "deep");
    }

    TEST_F(HTMLElementMembers, InnerTextAndOuterTextSettersReplaceNodes)
    {
        // kids() prints each child as its node name, plus its data where it has some. An empty
        // text node thus shows as "#text:" and can't be mistaken for no node at all.
        Evaluate("var d = document.createElement('div'); document.body.appendChild(d);"
                 " function kids(n) { return Array.from(n.childNodes, c => c.nodeName + (c.data !== undefined ?"
                 " ':' + c.data : '')).join(','); }");
        // \r\n counts as one break and a lone \r as one too, each becoming a BR. A lone break
        // gives just a BR with no empty text beside it, and innerText set to '' or null leaves no
        // children, whereas outerText set to '' leaves an empty text node. The BR from the fourth
        // case stays in the later lists. The table ends with five children in d, which the
        // mutation check below counts as removed (1:5:3), so adding a case can change that number.
        const MemberCase cases[] = {
            {"d.innerText = 'a\\r\\nb\\rc'; kids(d)", "#text:a,BR,#text:b,BR,#text:c"},
            {"d.innerText = ''; d.childNodes.length", "0"},
            {"d.innerText = null; d.childNodes.length", "0"},
            {"d.innerText = '\\n'; kids(d)", "BR"},
            {"var inner = document.createElement('b'); d.appendChild(inner); inner.outerText = '';"
             " kids(d)",
             "BR,#text:"},
            {"var e = document.createElement('i'); d.appendChild(e); e.outerText = 'x\\ny'; kids(d)",
             "BR,#text:,#text:x,BR,#text:y"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // Without a parent outerText throws before it converts its value.
        EXPECT_EQ(Thrown("var seen = 0; document.createElement('p').outerText = {toString() { seen++; return 'x'; }}"),
                  "NoModificationAllowedError: Failed to set the 'outerText' property on 'HTMLElement': The element "
                  "has no parent.");
        // The counter was declared by the script that threw and is still readable; a converted
        // value would have made it 1.
        EXPECT_EQ(Run("seen"), "0");
        // One childList record for the whole replacement.
        EXPECT_EQ(Settled("var records = []; var o = new MutationObserver(r => { done = r.length + ':' +"
                          " r[0].removedNodes.length + ':' + r[0].addedNodes.length; });"
                          " o.observe(d, {childList: true}); d.innerText = 'p\\nq';"),
                  "1:5:3");
    }

    // The setters differ in what they store. contentEditable lower-cases its keyword, so 'TRUE' is
    // stored as true, and 'inherit' removes the attribute. popover stores the text as given, so
    // 'HINT' stays in capitals and only the getter lower-cases it; null and undefined both remove
    // it. translate turns its boolean into a word, here no.
    TEST_F(HTMLElementMembers, InheritedAndKeywordMembers)
    {
        // outer carries a value for translate and contenteditable that is no keyword, and a valid
        // spellcheck=false, so inner shows which of them pass down. The section and the last div
        // are the counterparts with valid values.
        Load("<div id=outer translate=maybe spellcheck=false contenteditable=bogus>"
             "<p id=inner></p><img id=img><a id=link href=x></a><a id=plain></a></div>"
             "<section translate=no><span id=untranslated></span></section>"
             "<div contenteditable><em id=editable></em></div>");
        // An unknown keyword counts as not set: translate=maybe leaves inner at the default true,
        // while the section's no reaches its span. spellcheck=false reaches inner but not body,
        // which lies above it. Without an attribute an image is draggable, and an anchor only if
        // it has an href. An empty contenteditable means true, so the em is editable. For popover,
        // a missing attribute reads null, an empty one auto and an unknown one manual.
        const MemberCase cases[] = {
            {"inner.translate + ',' + untranslated.translate", "true,false"},
            {"inner.spellcheck + ',' + document.body.spellcheck", "false,true"},
            {"img.draggable + ',' + link.draggable + ',' + plain.draggable + ',' + inner.draggable", "true,true,false,false"},
            {"plain.draggable = true; plain.getAttribute('draggable') + plain.draggable", "truetrue"},
            {"inner.translate = false; inner.getAttribute('translate')", "no"},
            {"outer.contentEditable + ',' + inner.contentEditable + ',' + inner.isContentEditable + ',' +"
             " editable.isContentEditable",
             "inherit,inherit,false,true"},
            {"inner.contentEditable = 'TRUE'; inner.getAttribute('contenteditable') + ',' + inner.isContentEditable",
             "true,true"},
            {"inner.contentEditable = 'inherit'; inner.hasAttribute('contenteditable')", "false"},
            {"inner.popover", "null"},
            {"inner.setAttribute('popover', 'bogus'); inner.popover", "manual"},
            {"inner.setAttribute('popover', ''); inner.popover", "auto"},
            {"inner.popover = 'HINT'; inner.getAttribute('popover') + ',' + inner.popover", "HINT,hint"},
            {"inner.popover = null; inner.hasAttribute('popover')", "false"},
            {"inner.popover = 'auto'; inner.popover = undefined; inner.hasAttribute('popover')", "false"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // The message quotes 'maybe' for 'Maybe', so the value is lower-cased before it is
        // compared. The SVG element is an element but no HTMLElement, which shows that the getter
        // checks the receiver's type and not just that it is some element.
        const MemberCase thrown[] = {
            {"inner.contentEditable = 'Maybe'",
             "SyntaxError: Failed to set the 'contentEditable' property on 'HTMLElement': The value provided "
             "('maybe') is not one of 'true', 'false', 'plaintext-only', or 'inherit'."},
            {"Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'innerText').get.call({})",
             "TypeError: Illegal invocation"},
            {"Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'translate').get.call("
             "document.createElementNS('http://www.w3.org/2000/svg', 'g'))",
             "TypeError: Illegal invocation"},
            {"HTMLScriptElement.supports()",
             "TypeError: Failed to execute 'supports' on 'HTMLScriptElement': 1 argument required, but only 0 "
             "present."},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
        // The table above removed the attribute with 'inherit', so null here means that the
        // refused value wasn't written.
        EXPECT_EQ(Run("inner.getAttribute('contenteditable')"), "null");
    }

    // A script made by createElement reads async as true without having the attribute. The first
    // write ends that state: false then reads false with still no attribute, and true adds an
    // empty one. The three cases on s depend on this order.
    TEST_F(HTMLElementMembers, ScriptTitleAnchorAndDialogMembers)
    {
        Load("<title>T</title><a id=a href=/p>one <b>two</b></a><dialog id=d></dialog>");
        // The title's text skips the b child, while the anchor's text takes in its descendants
        // ("one two"), and setting it leaves a single text node. relList is the same object on
        // each read, and assigning to it writes the rel attribute, so 'next prev' gives two
        // tokens. Script kinds match by case, so 'Module' is refused. returnValue starts empty and
        // turns 5 into a string.
        const MemberCase cases[] = {
            // Only the Text children count.
            {"var ti = document.querySelector('title'); ti.appendChild(document.createElement('b')).textContent = 'x';"
             " ti.text",
             "T"},
            {"a.text", "one two"},
            {"a.text = 'new'; a.childNodes.length + a.textContent", "1new"},
            {"['classic', 'module', 'importmap', 'Module', 'json'].map(t => HTMLScriptElement.supports(t)).join()",
             "true,true,true,false,false"},
            {"a.relList === a.relList", "true"},
            {"a.relList = 'next prev'; a.getAttribute('rel') + ',' + a.relList.length", "next prev,2"},
            {"document.createElement('link').blocking.value = 'render'; 'ok'", "ok"},
            {"JSON.stringify(d.returnValue)", "\"\""},
            {"d.returnValue = 5; typeof d.returnValue + d.returnValue", "string5"},
            {"var s = document.createElement('script'); s.async", "true"},
            {"s.async = false; s.async + ',' + s.hasAttribute('async')", "false,false"},
            {"s.async = true; s.getAttribute('async')", ""},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // Text given to a connected script element through text runs it at once.
        EXPECT_EQ(Run("var r = document.createElement('script'); document.body.appendChild(r);"
                      " r.text = 'window.ran = 7'; window.ran"),
                  "7");
    }

    // Writing a part parses the href, changes that part and stores the whole absolute result in
    // the attribute. After the pathname case the relative sub/x is gone for good, and the port
    // case works on the rewritten value.
    TEST_F(HTMLElementMembers, HyperlinkPartsReadAndRewriteHref)
    {
        // The base has its own port and directory, so a resolved value can be told from the
        // written one. The bad link never closes its IPv6 bracket and so doesn't parse, and the
        // bare one ends in an empty query and an empty fragment.
        Load("<base href='http://example.test:8080/dir/page.html'>"
             "<a id=rel href='sub/x?q=1#frag'></a><a id=none></a><a id=bad href='http://[::1'></a>"
             "<a id=bare href='http://h.test/p?#'></a>");
        // With no URL to take apart, protocol reads ':' and the other parts are empty; href reads
        // empty without the attribute, and as written when it doesn't parse, in which case writing
        // a part changes nothing. An empty query or fragment reads as '' although href keeps its
        // ?#. Port 8080 shows in host and origin because it isn't the default for http, and
        // setting port to '' drops it. A mailto address has no host; its pathname is all that
        // follows the colon.
        const MemberCase cases[] = {
            {"rel.href", "http://example.test:8080/dir/sub/x?q=1#frag"},
            {"String(rel)", "http://example.test:8080/dir/sub/x?q=1#frag"},
            {"[rel.origin, rel.protocol, rel.host, rel.hostname, rel.port, rel.pathname, rel.search, rel.hash].join('|')",
             "http://example.test:8080|http:|example.test:8080|example.test|8080|/dir/sub/x|?q=1|#frag"},
            {"JSON.stringify([none.href, none.protocol, none.origin, String(none)])", "[\"\",\":\",\"\",\"\"]"},
            {"bad.href + '|' + bad.host", "http://[::1|"},
            {"bad.hash = 'x'; bad.getAttribute('href')", "http://[::1"},
            {"JSON.stringify([bare.search, bare.hash, bare.href])", "[\"\",\"\",\"http://h.test/p?#\"]"},
            {"rel.pathname = '/other'; rel.getAttribute('href')", "http://example.test:8080/other?q=1#frag"},
            {"rel.port = ''; rel.host", "example.test"},
            {"rel.href = 'mailto:a@b'; rel.protocol + rel.pathname", "mailto:a@b"},
            // URL-valued reflected attributes read back resolved.
            {"var s = document.createElement('script'); s.src = 'lib.js'; s.src", "http://example.test:8080/dir/lib.js"},
            // Every URL-valued attribute reads the same way, the frame's src too.
            {"var fr = document.createElement('iframe'); fr.setAttribute('src', ' foo '); fr.src",
             "http://example.test:8080/dir/foo"},
            // One that does not parse reads as the page resolves the stripped value.
            {"s.setAttribute('src', ' http://[::1 '); s.src", "http://[::1"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
    }

    // Enumerated attributes can have one default for a missing value and another for an unknown
    // one: crossOrigin gives null and anonymous, track kind gives subtitles and metadata,
    // fetchPriority gives auto for both. Setters store the text as given, so CAPTIONS stays in
    // capitals and reads back as captions. null becomes '' for body text but the word null for
    // accessKey. A boolean goes by truthiness, so inert = 'no' turns it on and 0 removes it.
    TEST_F(HTMLElementMembers, ReflectedAttributesConvertByKind)
    {
        // max() writes the content attribute and reads the property, so it tests how the getter
        // parses text and goes round the setter's own checks.
        Evaluate("var i = document.createElement('input'); var td = document.createElement('td');"
                 " function max(v) { i.setAttribute('maxlength', v); return i.maxLength; }");
        // maxLength falls back to -1 for '-5' and for 3000000000, which is above 2147483647, while
        // '12abc' gives 12 as parsing stops at the first non-digit. size likewise swaps a number
        // past that limit for 20 when written. colSpan wraps first: 4294967298 less 2^32 is 2. The
        // span limits apply on reading only, so 5000 is stored but reads 1000, rowspan 70000 reads
        // 65534, and 0 is kept for rowspan but raised to 1 for colspan. li.value cuts 2.9 to 2,
        // and "2" + 2 gives 22.
        const MemberCase cases[] = {
            // Long-like kinds parse HTML integers and fall back to the default outside their range.
            {"[i.maxLength, max('-5'), max('3000000000'), max('x'), max('12abc'), max('  +7')].join()",
             "-1,-1,-1,-1,12,7"},
            {"i.size = 4294967295; i.getAttribute('size')", "20"},
            // -1 is 4294967295 as an unsigned long, past the range: the default again.
            {"i.size = 7; i.size = -1; i.getAttribute('size')", "20"},
            {"td.colSpan = 4294967298; td.getAttribute('colspan')", "2"},
            {"td.setAttribute('rowspan', '0'); td.rowSpan", "0"},
            {"td.setAttribute('rowspan', '70000'); td.rowSpan", "65534"},
            {"td.setAttribute('colspan', '0'); td.colSpan", "1"},
            {"td.colSpan = 5000; td.getAttribute('colspan') + ',' + td.colSpan", "5000,1000"},
            {"var li = document.createElement('li'); li.value = 2.9; li.getAttribute('value') + li.value", "22"},
            // CORS settings and enumerations.
            {"var img = document.createElement('img'); String(img.crossOrigin)", "null"},
            {"img.crossOrigin = ''; img.crossOrigin", "anonymous"},
            {"img.setAttribute('crossorigin', 'USE-CREDENTIALS'); img.crossOrigin", "use-credentials"},
            {"img.setAttribute('crossorigin', 'other'); img.crossOrigin", "anonymous"},
            {"img.crossOrigin = null; img.hasAttribute('crossorigin')", "false"},
            {"img.crossOrigin = ''; img.crossOrigin = undefined; img.hasAttribute('crossorigin')", "false"},
            {"img.setAttribute('referrerpolicy', 'ORIGIN'); img.referrerPolicy", "origin"},
            {"img.setAttribute('referrerpolicy', 'nope'); JSON.stringify(img.referrerPolicy)", "\"\""},
            {"img.fetchPriority + ',' + (img.setAttribute('fetchpriority', 'x'), img.fetchPriority)", "auto,auto"},
            {"var t = document.createElement('track'); t.kind + ',' + (t.setAttribute('kind', 'x'), t.kind)",
             "subtitles,metadata"},
            {"t.kind = 'CAPTIONS'; t.getAttribute('kind') + ',' + t.kind", "CAPTIONS,captions"},
            // Null-as-empty against plain strings; booleans; renamed content attributes.
            {"var b = document.createElement('body'); b.text = null; JSON.stringify(b.getAttribute('text'))", "\"\""},
            {"b.accessKey = null; b.getAttribute('accesskey')", "null"},
            {"b.inert = 'no'; JSON.stringify(b.getAttribute('inert')) + b.inert", "\"\"true"},
            {"b.inert = 0; b.hasAttribute('inert')", "false"},
            {"var sc = document.createElement('script'); sc.htmlFor = 'x'; sc.getAttribute('for')", "x"},
            {"var v = document.createElement('video'); v.defaultMuted = true; v.hasAttribute('muted')", "true"},
            {"var col = document.createElement('col'); col.ch = 'c'; col.getAttribute('char')", "c"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // maxLength is signed, so -1 is refused outright, although the getter returns that same -1
        // when there is no limit; a script can't restore the default by writing back what it read.
        // size is unsigned, so only a value that comes to 0 is refused. The Symbol fails earlier,
        // on conversion to a number.
        const MemberCase thrown[] = {
            {"i.maxLength = -1", "IndexSizeError: The value provided (-1.000000) is negative."},
            {"i.size = 0", "IndexSizeError: The value provided is 0, which is not a legal value."},
            // An unsigned long wraps modulo 2^32 before the zero test.
            {"i.size = 4294967296", "IndexSizeError: The value provided is 0, which is not a legal value."},
            {"Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'maxLength').set.call("
             "document.createElementNS('http://www.w3.org/2000/svg', 'g'), 1)",
             "TypeError: Illegal invocation"},
            {"i.maxLength = Symbol()", "TypeError: Cannot convert a Symbol value to a number"},
        };
        // The check after this expects '  +7' from the table's last max() call and 20 from its
        // last write to size, so new cases on i in the first table would change it.
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
        // The refused writes left the attributes as they were.
        EXPECT_EQ(Run("i.getAttribute('maxlength') + ',' + i.getAttribute('size')"), "  +7,20");
        // Accessors are enumerable and configurable, named "get {0}" and "set {0}".
        EXPECT_EQ(Run("var dsc = Object.getOwnPropertyDescriptor(HTMLTableCellElement.prototype, 'colSpan');"
                      " [dsc.enumerable, dsc.configurable, dsc.get.name, dsc.set.name].join()"),
                  "true,true,get colSpan,set colSpan");
    }

    TEST_F(HTMLElementMembers, PopoversAndDialogsOpenFromScript)
    {
        Load("<div id=pop popover>p</div><div id=plain></div><dialog id=d>x</dialog>");
        // togglePopover returns the state it ends in: false when it hides, and with a force
        // argument the forced state, even if nothing had to change. That case leaves the popover
        // shown for the hidePopover case. show() opens a dialog without making it modal, and
        // calling it on an open one is harmless, after which close('done') both closes it and sets
        // returnValue. d has to be closed before showModal() and again after it. loose is never
        // attached, yet show() and close() work on it.
        const MemberCase cases[] = {
            {"pop.showPopover(); pop.matches(':popover-open')", "true"},
            // Showing a shown popover does nothing and throws nothing.
            {"pop.showPopover(); pop.matches(':popover-open')", "true"},
            {"pop.togglePopover() + ',' + pop.matches(':popover-open')", "false,false"},
            {"pop.togglePopover(false) + ',' + pop.togglePopover({force: true}) + ',' + pop.togglePopover(true)",
             "false,true,true"},
            {"pop.hidePopover(); pop.matches(':popover-open')", "false"},
            {"d.show(); d.open + ',' + d.matches(':modal')", "true,false"},
            {"d.show(); d.close('done'); d.open + ',' + d.returnValue", "false,done"},
            {"d.showModal(); d.matches(':modal')", "true"},
            {"d.close(); var loose = document.createElement('dialog'); loose.show(); loose.open", "true"},
            {"loose.close('r'); loose.open + ',' + loose.returnValue", "false,r"},
        };
        Check(cases, sizeof(cases) / sizeof(cases[0]));
        // These start from what the table left: pop hidden and d closed. d.show() therefore opens
        // d first, and showModal() then finds it already open; the throw comes after show(), so d
        // stays open. An unattached dialog may be shown but not shown modally, and an unattached
        // popover can't be shown at all, even with a valid popover value. The source option must
        // be an HTML element, so a plain object fails on conversion.
        const MemberCase thrown[] = {
            {"plain.showPopover()",
             "NotSupportedError: Failed to execute 'showPopover' on 'HTMLElement': Not supported on elements that do "
             "not have a valid value for the 'popover' attribute."},
            {"var gone = document.createElement('div'); gone.popover = 'auto'; gone.showPopover()",
             "InvalidStateError: Failed to execute 'showPopover' on 'HTMLElement': Invalid on popover elements that "
             "aren't connected or are modal dialogs."},
            {"pop.showPopover({source: {}})",
             "TypeError: Failed to read the 'source' property from 'ShowPopoverOptions': Failed to convert value to "
             "'HTMLElement'."},
            {"d.show(); d.showModal()",
             "InvalidStateError: Failed to execute 'showModal' on 'HTMLDialogElement': The element already has an "
             "'open' attribute, and therefore cannot be opened modally."},
            {"document.createElement('dialog').showModal()",
             "InvalidStateError: Failed to execute 'showModal' on 'HTMLDialogElement': The element is not in a "
             "Document."},
        };
        CheckThrown(thrown, sizeof(thrown) / sizeof(thrown[0]));
    }
}
}
