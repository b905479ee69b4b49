// document.getElementById and lone id queries answer from the ids the tree's mutations keep, and
// childNodes reads its parent's child list straight: both must give exactly what a walk of the
// tree gives after every kind of change.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/engine/ScriptEngine.h"

#include <gtest/gtest.h>

namespace id_index_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class IdIndexTest : public BindingFixture
    {
    };

    struct Case
    {
        const char* source;
        const char* result;
    };

    TEST_F(IdIndexTest, RepeatedLookupsFollowEveryChange)
    {
        Load("<div id=a class=first></div><div id=b></div><div id=a class=second></div>");
        // Each case looks up several times, so the later lookups go through the index.
        Evaluate("function look(id) { var last; for (var i = 0; i < 3; ++i) last = document.getElementById(id);"
                 "  return last ? (last.className || last.tagName) : 'none'; }");
        const Case cases[] = {
            {"[look('a'), look('b'), look('c'), look('')].join()", "first,DIV,none,none"},
            {"document.querySelector('.first').id = 'c'; [look('a'), look('c')].join()", "second,first"},
            {"var early = document.createElement('p'); early.id = 'b'; early.className = 'early';"
             "document.body.prepend(early); look('b')",
             "early"},
            {"early.remove(); look('b')", "DIV"},
            {"document.querySelector('.second').removeAttribute('id'); look('a')", "none"},
            {"var loose = document.createElement('i'); loose.id = 'loose'; look('loose')", "none"},
            {"document.body.append(loose); look('loose')", "I"},
            {"document.body.innerHTML = '<b id=a>x</b>'; look('a')", "B"},
            // An empty id gives its element no ID: neither the document nor a fragment finds it.
            {"document.body.innerHTML = '<b id=\\'\\'>x</b>'; var f = document.createDocumentFragment();"
             "f.append(document.createElement('i')); f.firstChild.id = ''; [look(''), f.getElementById('')].join()",
             "none,"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // A lone id selector on a no-quirks document goes through the index once it is built, and
    // must answer as the walk does: every carrier of a shared id, in tree order, after any change.
    TEST_F(IdIndexTest, LoneIdQueriesFollowEveryChange)
    {
        Load("<!DOCTYPE html><div id=a class=first></div><div id=b></div><p id=a class=second></p>");
        Evaluate("function all(s) { var last; for (var i = 0; i < 3; ++i) last = document.querySelectorAll(s);"
                 "  return Array.from(last, function (n) { return n.className || n.tagName; }).join(' ') || 'none'; }"
                 "function one(s) { var last; for (var i = 0; i < 3; ++i) last = document.querySelector(s);"
                 "  return last ? (last.className || last.tagName) : 'none'; }");
        const Case cases[] = {
            {"[all('#a'), one('#a'), all('#b'), all('#c'), one('#c')].join()", "first second,first,DIV,none,none"},
            {"document.querySelector('.first').id = 'c'; [all('#a'), all('#c'), one('#c')].join()", "second,first,first"},
            {"var late = document.createElement('b'); late.id = 'b'; document.body.append(late); all('#b')", "DIV B"},
            {"late.remove(); all('#b')", "DIV"},
            // Ids compare exactly in a no-quirks document, and other selectors still walk.
            {"[all('#A'), all('div#b'), all('#b, #c')].join()", "none,DIV,first DIV"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Only a document's own tree is in its index: a query from an element, a detached subtree or a
    // shadow root answers with its own descendants, shared ids included, however often the
    // document's index was asked before.
    TEST_F(IdIndexTest, LoneIdQueriesOutsideTheDocumentTree)
    {
        Load("<!DOCTYPE html><div id=outer><p id=a class=inner></p><b id=u class=unique></b></div><p id=a class=top></p>"
             "<i id=t class=toponly></i><div id=host></div>");
        Evaluate("function names(list) { return Array.from(list, function (n) { return n.className || n.tagName; })"
                 "  .join(' ') || 'none'; }"
                 "for (var i = 0; i < 3; ++i) document.querySelectorAll('#a');"
                 "var outer = document.getElementById('outer');"
                 "var loose = document.createElement('div');"
                 "loose.innerHTML = '<i id=a class=l1></i><b><i id=a class=l2></i></b><i id=c></i>';"
                 "var shadow = document.getElementById('host').attachShadow({mode: 'open'});"
                 "shadow.innerHTML = '<em id=a class=s1><b id=u class=shadowed></b></em><em id=a class=s2></em>';"
                 "function indexed(id) { for (var i = 0; i < 3; ++i) document.querySelector(id); }");
        const Case cases[] = {
            {"[names(document.querySelectorAll('#a')), names(outer.querySelectorAll('#a')),"
             " outer.querySelector('#a').className].join()",
             "inner top,inner,inner"},
            {"[names(loose.querySelectorAll('#a')), loose.querySelector('#a').className, names(loose.querySelectorAll('#c'))]"
             ".join()",
             "l1 l2,l1,I"},
            {"[names(shadow.querySelectorAll('#a')), shadow.querySelector('#a').className,"
             " names(document.querySelectorAll('#a'))].join()",
             "s1 s2,s1,inner top"},
            // With the document's index built, an element of its tree answers from it, descendants only.
            {"indexed('#u'); [names(outer.querySelectorAll('#u')), names(outer.querySelectorAll('#t')),"
             " names(outer.querySelectorAll('#outer')), outer.querySelector('#u').className,"
             " names(document.getElementById('u').querySelectorAll('#u'))].join()",
             "unique,none,none,unique,none"},
            {"indexed('#u'); [names(shadow.firstChild.querySelectorAll('#u')), names(shadow.querySelectorAll('#u')),"
             " names(document.querySelectorAll('#u'))].join()",
             "shadowed,shadowed,unique"},
            // A fragment and a removed subtree answer alike.
            {"var fragment = document.createDocumentFragment(); fragment.appendChild(loose.firstChild);"
             "outer.remove(); [names(fragment.querySelectorAll('#a')), names(outer.querySelectorAll('#a')),"
             " names(document.querySelectorAll('#a'))].join()",
             "l1,inner,top"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // The ids follow elements as they move within and between trees, as their id changes by every
    // route, and stay apart in shadow trees, template contents and other documents.
    TEST_F(IdIndexTest, IdsFollowMovesRenamesAndTrees)
    {
        Load("<!DOCTYPE html><div id=box><p id=a class=first></p><p id=a class=second></p></div>"
             "<template id=tpl><b id=t class=templated></b></template><div id=host></div>");
        Evaluate("function look(id, from) { var found = (from || document).getElementById(id);"
                 "  return found ? (found.className || found.tagName) : 'none'; }"
                 "function query(id, from) { var found = (from || document).querySelector('#' + id);"
                 "  return found ? (found.className || found.tagName) : 'none'; }"
                 "var box = document.getElementById('box');"
                 "var shadow = document.getElementById('host').attachShadow({mode: 'open'});"
                 "shadow.innerHTML = '<i id=s class=shadowed></i><i id=a class=inshadow></i>';");
        const Case cases[] = {
            {"[look('a'), query('a'), look('t'), look('s'), look('s', shadow), query('s', shadow), look('a', shadow)].join()",
             "first,first,none,none,shadowed,shadowed,inshadow"},
            // The later of two carriers moved before the earlier becomes the first; one removed leaves the other.
            {"box.prepend(box.lastChild); [look('a'), query('a')].join()", "second,second"},
            {"box.firstChild.remove(); [look('a'), query('a')].join()", "first,first"},
            // Renames by the property, the attribute methods and the Attr node.
            {"var p = box.firstChild; p.id = 'b'; [look('a'), look('b')].join()", "none,first"},
            {"p.setAttribute('id', 'c'); p.attributes.id.value = 'd'; [look('b'), look('c'), look('d'), query('d')].join()",
             "none,none,first,first"},
            {"p.toggleAttribute('id'); var was = look('d'); p.toggleAttribute('id'); p.id = 'e';"
             "[was, look('d'), look('e')].join()",
             "none,none,first"},
            {"p.removeAttributeNode(p.getAttributeNode('id')); var gone = look('e');"
             "var donor = document.createElement('x'); donor.id = 'f'; var attr = donor.getAttributeNode('id');"
             "donor.removeAttributeNode(attr); p.setAttributeNode(attr); [gone, look('f')].join()",
             "none,first"},
            // An attribute named id in a namespace is no ID.
            {"var n = document.createElement('span'); n.setAttributeNS('urn:x', 'id', 'ns'); box.append(n); look('ns')", "none"},
            // Changed while out of the document, then put back; a removed subtree takes its ids along.
            {"var q = document.createElement('q'); q.id = 'g'; var r = document.createElement('u'); q.append(r);"
             "r.id = 'h'; box.append(q); [look('g'), look('h')].join()",
             "Q,U"},
            {"q.remove(); r.id = 'k'; var out = [look('g'), look('h'), look('k')].join(); document.body.append(q);"
             "out + ',' + [look('g'), look('k')].join()",
             "none,none,none,Q,U"},
            // Template contents are in no document until cloned in.
            {"document.body.append(document.getElementById('tpl').content.cloneNode(true)); look('t')", "templated"},
            // A shadow tree keeps its own ids, also after its host leaves and comes back.
            {"var host = document.getElementById('host'); host.remove();"
             "var away = [look('s', shadow), query('s', shadow)].join(); shadow.firstChild.id = 'z'; document.body.append(host);"
             "away + ',' + [look('s', shadow), look('z', shadow), query('z', shadow), look('z')].join()",
             "shadowed,shadowed,none,shadowed,shadowed,none"},
            // Adopted by another document.
            {"var other = document.implementation.createHTMLDocument(''); other.body.append(q);"
             "[look('g'), look('g', other), look('k', other)].join()",
             "none,Q,U"},
            // Replacing content drops every id below.
            {"box.textContent = ''; var cleared = look('f'); box.innerHTML = '<em id=f></em>'; [cleared, look('f'), query('f')].join()",
             "none,EM,EM"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    TEST_F(IdIndexTest, ChildNodesFollowsItsParent)
    {
        Load("<ul id=list><li>1</li></ul>");
        Evaluate("var list = document.getElementById('list'); var kids = list.childNodes;");
        const Case cases[] = {
            {"[kids.length, kids[0].textContent, kids[1], kids.item(1), 1 in kids].join()", "1,1,,,false"},
            {"for (var i = 2; i <= 4; ++i) { var li = document.createElement('li'); li.textContent = i;"
             "  list.appendChild(li); }"
             "[kids.length, kids[3].textContent, Object.keys(kids).join(' '), delete kids[0], delete kids[9]].join()",
             "4,4,0 1 2 3,false,true"},
            {"list.insertBefore(document.createTextNode('t'), kids[0]); kids[2].remove();"
             "Array.from(kids, function (n) { return n.textContent; }).join('')",
             "t134"},
            {"var loose = document.createElement('div'); var inside = loose.childNodes; loose.append('x', 'y');"
             "[inside.length, inside[1].data].join()",
             "2,y"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }
}
}
