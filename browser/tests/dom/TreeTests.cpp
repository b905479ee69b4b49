/*
 * Checks the DOM tree by driving it through its own calls and comparing links, counters, reports
 * and error texts with expected values. Small helpers build parentless nodes, turn a thrown error
 * into text and record style tracker calls as lines, so a test can compare a whole sequence of
 * events at once. Nodes are held by one owning pointer at a time: insertion hands that ownership
 * to the parent, removal hands it back, and the raw pointers kept beside it only watch. For
 * connectedness, a plain walk up the tree serves as the reference answer. Other tests cover pooled
 * memory, very deep trees, attributes, cloning, shadow trees and name rules.
 */
#include "browser/dom/Document.h"
#include "browser/dom/Names.h"
#include "browser/dom/Serialization.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/PickedFile.h"
#include "browser/storage/ByteSource.h"
#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tree_tests
{
using namespace browser::dom;
using core::test::Std;

namespace
{
    // Records every report as one line.
    class RecordingTracker : public StyleTracker
    {
    public:
        // Holds finished strings rather than node pointers, so a report can still be compared
        // after the nodes it names have been destroyed.
        std::vector<std::string> reports;

        void AttributeChanged(Element* element, core::StringView name, bool hadOld, core::StringView old) override
        {
            // The old value is written only when there was one, so a first set gives "attr body
            // class" and a later change gives "attr body class old=a". The new value is not
            // recorded.
            reports.push_back("attr " + Std(element->localName) + " " + Std(name) + (hadOld ? " old=" + Std(old) : ""));
        }
        void ChildInserted(Node* parent, Node* child) override
        {
            reports.push_back("insert " + Std(parent->NodeName()) + " " + Std(child->NodeName()));
        }
        void ChildRemoved(Node* parent, Node* child) override
        {
            reports.push_back("remove " + Std(parent->NodeName()) + " " + Std(child->NodeName()));
        }
        void TextChanged(Text* text) override { reports.push_back("text " + Std(text->data)); }
        void DataChanged(Node*, uint64_t, uint64_t) override { reports.push_back("data"); }
        void StateChanged(Element* element) override { reports.push_back("node " + Std(element->localName)); }
        void FocusChanged(Element* o, Element* n) override
        {
            // Either side may be null, when focus comes from nowhere or goes nowhere, so each
            // pointer is tested before its name is read.
            reports.push_back(std::string("focus ") + (o ? Std(o->localName) : "null") + " " + (n ? Std(n->localName) : "null"));
        }
        void HoverChanged(Element* o, Element* n) override
        {
            reports.push_back(std::string("hover ") + (o ? Std(o->localName) : "null") + " " + (n ? Std(n->localName) : "null"));
        }
        void ShadowTreeChanged(Element* host) override { reports.push_back("shadow " + Std(host->localName)); }
        void RestyleAll() override { reports.push_back("global"); }
    };

    // The new node has no parent and belongs to the returned pointer. Passing the result straight
    // to AppendChild moves the ownership into the tree, and the raw pointer that call returns is
    // what the tests keep.
    core::Ptr<Node> E(const char* name, uint8_t ns = HTMLNamespace) { return core::Ptr<Node>(new Element(name, ns)); }
    core::Ptr<Node> T(const char* text) { return core::Ptr<Node>(new Text(text)); }
    // An unchecked cast: the node must really be an element, because its type is not tested here.
    Element* AsElement(Node* node) { return static_cast<Element*>(node); }

    // Runs the callable and gives the text of the core::Exception it throws, in the form "Kind:
    // message", so that one comparison checks both the kind of error and its wording.
    template <typename F>
    std::string ErrorOf(F&& f)
    {
        // Only core::Exception is caught. An exception of another type passes through to the test
        // runner instead of being mistaken for an expected error.
        try
        {
            f();
        }
        catch (const core::Exception& e)
        {
            return Std(e.Text());
        }
        return "";
    }
}

TEST(DocumentTree, InsertionLinksSiblingsAndCountsVersions)
{
    core::Ptr<Node> root = E("div");
    Node* a = root->AppendChild(E("a"));
    EXPECT_EQ(a->previousSibling, nullptr);
    EXPECT_EQ(a->nextSibling, nullptr);
    Node* b = root->AppendChild(E("b"));
    EXPECT_EQ(a->nextSibling, b);
    EXPECT_EQ(b->previousSibling, a);
    Node* first = root->InsertBefore(E("i"), a);
    EXPECT_EQ(root->FirstChild(), first);
    EXPECT_EQ(first->previousSibling, nullptr);
    EXPECT_EQ(first->nextSibling, a);
    EXPECT_EQ(a->previousSibling, first);
    // Three insertions into this child list make version 3. The version belongs to one parent's
    // list, not to the whole tree.
    EXPECT_EQ(root->childListVersion, 3u);

    // Removing the middle child relinks its neighbours; it keeps its own children.
    a->AppendChild(T("x"));
    core::Ptr<Node> removed = root->RemoveChild(a);
    EXPECT_EQ(first->nextSibling, b);
    EXPECT_EQ(b->previousSibling, first);
    EXPECT_EQ(removed->parent, nullptr);
    EXPECT_EQ(removed->nextSibling, nullptr);
    EXPECT_EQ(removed->previousSibling, nullptr);
    EXPECT_EQ(removed->children.Count(), 1u);
    // Appending the text to "a" changed the list of "a", not this one, so the removal alone takes
    // the version from 3 to 4.
    EXPECT_EQ(root->childListVersion, 4u);
}

TEST(DocumentTree, FailedInsertionsRaiseAndChangeNothing)
{
    core::Ptr<Node> root = E("div");
    Node* child = root->AppendChild(E("p"));
    Node* grandchild = child->AppendChild(E("span"));
    // Taken after the valid insertions, so that the comparison at the end covers every failed call
    // in between.
    const uint32_t version = root->childListVersion;

    EXPECT_EQ(ErrorOf([&] { root->InsertBefore(core::Ptr<Node>(), nullptr); }), "InvalidArgument: No node to insert");
    // Handing over a node that another tree owns: the error comes and the node stays in its tree.
    core::Ptr<Node> other = E("section");
    Node* owned = other->AppendChild(E("em"));
    // The temporary pointer claims a node that the section still owns. The failing call has to let
    // go of it without destroying it, or the section would be left with a dead child.
    EXPECT_EQ(ErrorOf([&] { root->InsertBefore(core::Ptr<Node>(owned), nullptr); }), "InvalidArgument: The node is in a tree already");
    EXPECT_EQ(owned->parent, other.Get());
    EXPECT_EQ(other->children.Count(), 1u);
    // An ancestor, and the node itself, cannot go inside.
    Node* rootNode = root.Get();
    // The move gives the root's only owner to a call that fails. The raw pointer taken before it
    // is then the one way back to the tree, which is why ownership is rebuilt from it afterwards.
    EXPECT_EQ(ErrorOf([&] { grandchild->InsertBefore(static_cast<core::Ptr<Node>&&>(root), nullptr); }),
              "InvalidArgument: A node cannot be put inside itself");
    root = core::Ptr<Node>(rootNode); // the failed call left the root alive and untouched
    EXPECT_EQ(root->children.Count(), 1u);
    // The grandchild has a parent, so the "in a tree already" test answers before the "inside
    // itself" test. The parentless node below gets past the first test and reaches the second.
    EXPECT_EQ(ErrorOf([&] { grandchild->InsertBefore(core::Ptr<Node>(grandchild), nullptr); }),
              "InvalidArgument: The node is in a tree already");
    core::Ptr<Node> loose = E("b");
    Node* loosePointer = loose.Get();
    EXPECT_EQ(ErrorOf([&] { loosePointer->InsertBefore(static_cast<core::Ptr<Node>&&>(loose), nullptr); }),
              "InvalidArgument: A node cannot be put inside itself");
    // The failed call let go of the node without destroying it and the moved pointer no longer
    // owns it, so it has to be deleted by hand, exactly once.
    delete loosePointer;
    // A reference that is not a child.
    EXPECT_EQ(ErrorOf([&] { root->InsertBefore(E("i"), grandchild); }), "ElementDoesNotExist: Not a child of this node");
    EXPECT_EQ(ErrorOf([&] { root->RemoveChild(grandchild); }), "ElementDoesNotExist: Not a child of this node");
    EXPECT_EQ(root->childListVersion, version);
    EXPECT_EQ(root->children.Count(), 1u);
}

TEST(DocumentTree, ConnectedMutationsAreCountedAndReported)
{
    Document document;
    RecordingTracker tracker;
    Node* html = document.AppendChild(E("html"));
    EXPECT_EQ(document.mutationCount, 1u); // before a tracker exists, only counted
    document.styleTracker = &tracker;
    Element* body = AsElement(html->AppendChild(E("body")));
    body->SetAttribute("class", "a");
    body->SetAttribute("class", "a"); // same value and prefix: nothing
    // The value is still "a" but the prefix is new, and that counts as a change. The report
    // therefore shows the old value equal to the current one.
    body->SetAttribute("class", "a", "p", NoNamespace);
    // The name is lowered on an HTML element, so "CLASS" finds "class".
    body->RemoveAttribute("CLASS");
    static_cast<Text*>(body->AppendChild(T("x")))->AppendData("y");
    RemoveAllChildren(body);
    RemoveAllChildren(body); // no children: no count, no version
    EXPECT_EQ(tracker.reports, (std::vector<std::string>{"insert html body", "attr body class", "attr body class old=a",
                                                         "attr body class old=a", "insert body #text", "text xy",
                                                         "remove body #text"}));
    // One for the html element before the tracker was set, then one for each of the seven reports:
    // 1 + 7 = 8. The repeated attribute and the second clearing add nothing.
    EXPECT_EQ(document.mutationCount, 8u);
    // The text going in and coming out are the two changes. Attribute changes and the appended
    // character data leave the child list version alone.
    EXPECT_EQ(body->childListVersion, 2u);

    // A detached subtree and a template's contents report nothing.
    tracker.reports.clear();
    core::Ptr<Node> loose = E("div");
    loose->AppendChild(E("p"));
    // The template's contents hang from a fragment of their own and not from its child list, so a
    // connected template gives one report for itself and none for what is put inside.
    Element* tmpl = AsElement(body->AppendChild(E("template")));
    tmpl->templateContents->AppendChild(E("p"));
    EXPECT_EQ(tracker.reports, (std::vector<std::string>{"insert body template"}));

    // Inside a shadow tree of a connected host: reported to the host's document.
    ShadowRoot* root = AttachShadowRoot(body, 0);
    root->AppendChild(E("slot"));
    // Only the last report is compared, so the check does not depend on what attaching the root
    // reports. A shadow root goes by the same node name as a plain fragment.
    EXPECT_EQ(tracker.reports.back(), "insert #document-fragment slot");
    EXPECT_EQ(ConnectedDocument(root->FirstChild()), &document);
}

namespace
{
    // The document a node is in, found by walking up its tree and from each shadow root to its host.
    Document* WalkedConnectedDocument(const Node* node)
    {
        // Each pass climbs one tree to its top. A shadow root then leads on to its host, which
        // starts another pass in the tree around it, so nested shadow trees are crossed one by
        // one.
        while (node != nullptr)
        {
            while (node->parent != nullptr)
                node = node->parent;
            if (node->nodeType == DocumentNodeType)
                return const_cast<Document*>(static_cast<const Document*>(node));
            // A top node that is neither a document nor a fragment means a detached subtree, which
            // is in no document.
            if (node->nodeType != FragmentNodeType)
                return nullptr;
            // A fragment without a host sets the node to null here, which ends the loop with the
            // answer "no document".
            node = static_cast<const DocumentFragment*>(node)->host;
        }
        return nullptr;
    }

    const Node* WalkedRoot(const Node* node)
    {
        while (node->parent != nullptr)
            node = node->parent;
        return node;
    }

    // Every node listed answers where it is as a walk up its tree finds it.
    void ExpectKnownPlaces(const std::vector<const Node*>& nodes, const char* after)
    {
        for (uint64_t i = 0; i < nodes.size(); ++i)
        {
            // The kept answer is compared with the walked one. The index in the message is the
            // node's place in the caller's list and the label names the mutation just made, which
            // together point to the failing step.
            EXPECT_EQ(ConnectedDocument(nodes[i]), WalkedConnectedDocument(nodes[i])) << "node " << i << " after " << after;
            EXPECT_EQ(RootOf(nodes[i]), WalkedRoot(nodes[i])) << "node " << i << " after " << after;
        }
    }
}

// Whether a node is connected, and to which document, is kept by every mutation rather than found
// by walking up: a subtree that joins or leaves a document, a shadow tree whose host moves between
// documents, and template contents, which stay in none.
TEST(DocumentTree, ConnectednessFollowsEveryMutation)
{
    Document first, second;
    Node* html = first.AppendChild(E("html"));
    Node* body = html->AppendChild(E("body"));
    core::Ptr<Node> loose = E("section");
    Node* looseChild = loose->AppendChild(E("p"));
    Node* looseLeaf = looseChild->AppendChild(T("x"));
    ShadowRoot* looseShadow = AttachShadowRoot(AsElement(looseChild), 0);
    Node* shadowChild = looseShadow->AppendChild(E("span"));
    Element* tmpl = AsElement(looseChild->AppendChild(E("template")));
    Node* inTemplate = tmpl->templateContents->AppendChild(E("b"));
    // These raw pointers stay valid through the whole test because each mutation hands over the
    // same node objects and copies none. In a failure message 7 is the shadow root, 8 its child
    // and 11 the node inside the template.
    const std::vector<const Node*> nodes = {&first, &second, html,        body,        loose.Get(), looseChild, looseLeaf,
                                            looseShadow,    shadowChild, tmpl,        tmpl->templateContents.Get(),
                                            inTemplate};
    ExpectKnownPlaces(nodes, "building apart");
    EXPECT_EQ(ConnectedDocument(shadowChild), nullptr);

    // The returned pointer is the node that "loose" owned until now, so the section is already
    // covered by the list above.
    Node* section = body->AppendChild(static_cast<core::Ptr<Node>&&>(loose));
    ExpectKnownPlaces(nodes, "insertion");
    EXPECT_EQ(ConnectedDocument(shadowChild), &first);
    // RootOf stops at the shadow root even when the host is connected, while ConnectedDocument
    // goes on through the host.
    EXPECT_EQ(RootOf(shadowChild), looseShadow);
    EXPECT_EQ(ConnectedDocument(inTemplate), nullptr);

    core::Ptr<Node> taken = body->RemoveChild(section);
    ExpectKnownPlaces(nodes, "removal");
    EXPECT_EQ(ConnectedDocument(shadowChild), nullptr);

    // Into another document, by each of the other mutations in turn.
    core::Array<core::Ptr<Node>> batch;
    batch.PushBack(static_cast<core::Ptr<Node>&&>(taken));
    // The second document gets its own root first, so that the batch goes into a connected parent
    // and has to change over to that document.
    Node* secondRoot = second.AppendChild(E("html"));
    InsertChildrenBefore(secondRoot, static_cast<core::Array<core::Ptr<Node>>&&>(batch), nullptr);
    ExpectKnownPlaces(nodes, "insertion of a batch");
    EXPECT_EQ(ConnectedDocument(shadowChild), &second);
    // Moves the section from one document straight into the other, with no detached state for the
    // test to see in between. A kept answer that was only set for parentless nodes would still
    // name the second document here.
    MoveAllChildren(secondRoot, body, nullptr);
    ExpectKnownPlaces(nodes, "moving all children");
    EXPECT_EQ(ConnectedDocument(shadowChild), &first);
    core::Array<core::Ptr<Node>> run = TakeChildRun(section, 1);
    ExpectKnownPlaces(nodes, "taking a run");
    // Puts the section back, because the next step can only take it out of a connected parent if
    // it is there.
    body->AppendChild(static_cast<core::Ptr<Node>&&>(run[0]));
    core::Array<Node*> chosen;
    chosen.PushBack(section);
    core::Array<core::Ptr<Node>> chosenTaken = TakeChildren(body, chosen);
    ExpectKnownPlaces(nodes, "taking chosen children");
    // The caller supplies the parent's document as the last argument, so it has to be the one that
    // the parent is really in.
    AppendFreshChild(body, static_cast<core::Ptr<Node>&&>(chosenTaken[0]), &first);
    ExpectKnownPlaces(nodes, "a parser's append");
    core::Array<core::Ptr<Node>> all = TakeAllChildren(body);
    ExpectKnownPlaces(nodes, "taking all children");
    body->AppendChild(static_cast<core::Ptr<Node>&&>(all[0]));

    // A shadow root attached to a connected host is connected at once, and so is what it gets.
    ShadowRoot* bodyShadow = AttachShadowRoot(AsElement(body), 0);
    Node* inBodyShadow = bodyShadow->AppendChild(E("i"));
    EXPECT_EQ(ConnectedDocument(inBodyShadow), &first);
    EXPECT_EQ(RootOf(inBodyShadow), bodyShadow);
    EXPECT_EQ(ShadowIncludingRoot(inBodyShadow), &first);
    // The returned pointer has to be kept: it owns the whole lifted tree, and the checks below
    // still read nodes in it.
    core::Ptr<Node> lifted = first.RemoveChild(html);
    EXPECT_EQ(ConnectedDocument(inBodyShadow), nullptr);
    EXPECT_EQ(ConnectedDocument(shadowChild), nullptr);
    // With the document gone, the way up through the shadow root and its host ends at the html
    // element, now the top of a detached tree.
    EXPECT_EQ(ShadowIncludingRoot(inBodyShadow), html);
    ExpectKnownPlaces(nodes, "lifting the whole tree out");
}

// Insertions outside a document skip the walk to their tree's root only while no shadow tree
// exists anywhere: the count of live shadow roots follows their lives.
TEST(ShadowTrees, LiveShadowRootsAreCounted)
{
    // The answer covers the whole process, so the test compares with the state it found instead of
    // expecting that no other shadow root is alive.
    const bool before = AnyShadowRootExists();
    {
        Element host("div", HTMLNamespace);
        AttachShadowRoot(&host, 0);
        EXPECT_TRUE(AnyShadowRootExists());
        // Replacing must add one and take one away. If the old root were not taken off the count,
        // the last check would still see a live root after the host is gone.
        AttachShadowRoot(&host, 0); // the first root is replaced and destroyed
        EXPECT_TRUE(AnyShadowRootExists());
    }
    EXPECT_EQ(AnyShadowRootExists(), before);
}

// A chain of nested elements, each appended to the last, joins and leaves its document in time
// linear in its length: no insertion walks up, and only a subtree that changes documents is walked.
TEST(DocumentTree, DeepChainsKnowTheirDocument)
{
    Document document;
    Node* last = document.AppendChild(E("html"));
    std::vector<Node*> chain;
    // If every append walked up to the root, 200000 of them would take about 20 billion steps (1 +
    // 2 + ... + 200000), so a slow insertion shows up as a test that hardly ends.
    for (int i = 0; i < 200000; ++i)
        chain.push_back(last = last->AppendChild(E("div")));
    EXPECT_EQ(ConnectedDocument(chain.back()), &document);
    EXPECT_EQ(RootOf(chain.back()), &document);
    // Cuts the chain in half: the nodes from 100000 to 199999 leave together, owned by the
    // returned pointer, and the removed node becomes the root of that half.
    core::Ptr<Node> lower = chain[99999]->RemoveChild(chain[100000]);
    EXPECT_EQ(ConnectedDocument(chain.back()), nullptr);
    EXPECT_EQ(RootOf(chain.back()), chain[100000]);
    EXPECT_EQ(ConnectedDocument(chain[99999]), &document);
    // Added while the lower half is detached, so the new node starts with no document. Joining
    // again later has to reach it below 100000 nested elements.
    chain.back()->AppendChild(E("p"));
    EXPECT_EQ(ConnectedDocument(chain.back()->FirstChild()), nullptr);
    // Rejoins at a different depth, beside the child that this node already has. The subtree must
    // take its document from the new parent, not from the place it left.
    chain[50000]->AppendChild(static_cast<core::Ptr<Node>&&>(lower));
    EXPECT_EQ(ConnectedDocument(chain.back()->FirstChild()), &document);
}

namespace
{
    // The children's names in order, after checking that every parent and sibling link agrees
    // with the child array.
    std::string ChildNamesChecked(const Node* parent)
    {
        // The children are cast to Element without a test, so this serves only parents whose
        // children are all elements.
        std::string names;
        for (uint64_t i = 0; i < parent->children.Count(); ++i)
        {
            const Node* child = parent->children[i].Get();
            EXPECT_EQ(child->parent, parent);
            // The first child must have no previous sibling and the last no next one. In between,
            // each link must name the neighbour in the array, so a splice that fixes the array but
            // misses a link at its edges is caught.
            EXPECT_EQ(child->previousSibling, i == 0 ? nullptr : parent->children[i - 1].Get());
            EXPECT_EQ(child->nextSibling, i + 1 < parent->children.Count() ? parent->children[i + 1].Get() : nullptr);
            names += (names.empty() ? "" : " ") + Std(static_cast<const Element*>(child)->localName);
        }
        return names;
    }

    // Builds a detached div with one new element for each name, in the order given. An empty list
    // gives a div without children.
    core::Ptr<Node> WithChildren(const std::vector<const char*>& names)
    {
        core::Ptr<Node> parent = E("div");
        for (const char* name : names)
            parent->AppendChild(E(name));
        return parent;
    }
}

TEST(DocumentTree, MovingAllChildrenKeepsOrderAndLinks)
{
    struct MoveCase
    {
        std::vector<const char*> from;
        std::vector<const char*> to;
        int reference; // index among to's children, -1 for the end
        const char* expected;
    };
    // The cases put the run at the end, at the front and in the middle of the target. In the
    // fourth, index 1 is "y", so "a b c" goes between "x" and "y" and gives "x a b c y z". The
    // last moves nothing, and both versions must stay as they were.
    const MoveCase cases[] = {
        {{"a", "b", "c"}, {}, -1, "a b c"},
        {{"a", "b", "c"}, {"x", "y"}, -1, "x y a b c"},
        {{"a", "b", "c"}, {"x", "y"}, 0, "a b c x y"},
        {{"a", "b", "c"}, {"x", "y", "z"}, 1, "x a b c y z"},
        {{"a"}, {"x", "y"}, 1, "x a y"},
        {{}, {"x", "y"}, 0, "x y"},
    };
    for (const MoveCase& test : cases)
    {
        SCOPED_TRACE(test.expected);
        core::Ptr<Node> from = WithChildren(test.from);
        core::Ptr<Node> to = WithChildren(test.to);
        // The index is turned into a node before the move, since the move shifts the places in the
        // target's child list but leaves the reference node itself where it belongs.
        Node* reference = test.reference < 0 ? nullptr : to->children[static_cast<uint64_t>(test.reference)].Get();
        const uint32_t fromVersion = from->childListVersion;
        const uint32_t toVersion = to->childListVersion;
        MoveAllChildren(from.Get(), to.Get(), reference);
        EXPECT_EQ(ChildNamesChecked(to.Get()), test.expected);
        // Compares whether the version changed, not by how much, so one splice of three nodes may
        // count as one change or as three.
        EXPECT_TRUE(from->children.IsEmpty());
        // A change of the child list is seen by every cache of it; an empty move changes nothing.
        EXPECT_EQ(from->childListVersion != fromVersion, !test.from.empty());
        EXPECT_EQ(to->childListVersion != toVersion, !test.from.empty());
    }

    // The same splice from a plain array of parentless nodes.
    core::Ptr<Node> to = WithChildren({"x", "y"});
    core::Array<core::Ptr<Node>> nodes;
    nodes.PushBack(E("a"));
    nodes.PushBack(E("b"));
    InsertChildrenBefore(to.Get(), static_cast<core::Array<core::Ptr<Node>>&&>(nodes), to->children[1].Get());
    EXPECT_EQ(ChildNamesChecked(to.Get()), "x a b y");
    core::Array<core::Ptr<Node>> taken = TakeAllChildren(to.Get());
    // Stops the test when the count is wrong, because the loop below would otherwise pass on an
    // empty array without checking anything.
    ASSERT_EQ(taken.Count(), 4u);
    EXPECT_TRUE(to->children.IsEmpty());
    for (const core::Ptr<Node>& node : taken)
    {
        // Taken nodes must look like new ones. The insertion calls refuse a node that is still in
        // a tree, so a parent link left behind would make these impossible to insert again.
        EXPECT_EQ(node->parent, nullptr);
        EXPECT_EQ(node->previousSibling, nullptr);
        EXPECT_EQ(node->nextSibling, nullptr);
    }
}

TEST(DocumentTree, MovingAllChildrenReportsEachAndFailsWithoutChange)
{
    Document document;
    RecordingTracker tracker;
    Node* html = document.AppendChild(E("html"));
    Node* from = html->AppendChild(E("section"));
    from->AppendChild(E("a"));
    from->AppendChild(E("b"));
    Node* to = html->AppendChild(E("main"));
    // Set only after the tree is built, so that the reports hold nothing but the move.
    document.styleTracker = &tracker;
    const uint64_t count = document.mutationCount;
    MoveAllChildren(from, to, nullptr);
    // Every removal is reported while the child is still in place, then every insertion.
    EXPECT_EQ(tracker.reports, (std::vector<std::string>{"remove section a", "remove section b", "insert main a",
                                                         "insert main b"}));
    EXPECT_GT(document.mutationCount, count);

    // Into itself or its own subtree, or before a node that is not a child: an error, no change.
    Node* inner = to->children[0].Get();
    tracker.reports.clear();
    EXPECT_EQ(ErrorOf([&] { MoveAllChildren(to, to, nullptr); }), "InvalidArgument: A node cannot be put inside itself");
    EXPECT_EQ(ErrorOf([&] { MoveAllChildren(to, inner, nullptr); }), "InvalidArgument: A node cannot be put inside itself");
    // The reference is a child of the node being emptied, not of the node being filled, so it
    // cannot mark a place in the target.
    EXPECT_EQ(ErrorOf([&] { MoveAllChildren(to, from, inner); }), "ElementDoesNotExist: Not a child of this node");
    EXPECT_EQ(ChildNamesChecked(to), "a b");
    // No report at all, not even of a removal, shows that the arguments are checked before the
    // first child is touched.
    EXPECT_TRUE(tracker.reports.empty());

    // A node still in a tree is refused and stays there; the fresh nodes beside it are destroyed.
    core::Array<core::Ptr<Node>> nodes;
    nodes.PushBack(E("i"));
    // Wraps a node that the main element still owns. The failed call must give it up without
    // destroying it, although it destroys the new node in the same array.
    nodes.PushBack(core::Ptr<Node>(inner));
    EXPECT_EQ(ErrorOf([&] { InsertChildrenBefore(from, static_cast<core::Array<core::Ptr<Node>>&&>(nodes), nullptr); }),
              "InvalidArgument: The node is in a tree already");
    EXPECT_EQ(ChildNamesChecked(to), "a b");
    EXPECT_TRUE(from->children.IsEmpty());
    document.styleTracker = nullptr;
}

TEST(DocumentTree, TextContentAndLookups)
{
    core::Ptr<Node> root = E("div");
    root->AppendChild(T("a"));
    root->AppendChild(core::Ptr<Node>(new Comment("c")));
    Node* inner = root->AppendChild(E("p"));
    inner->AppendChild(T("b"));
    // The comment's text is left out and the text inside the paragraph is included, so "a", "c"
    // and "b" give "ab".
    EXPECT_EQ(Std(root->TextContent()), "ab");

    Element* nested = AsElement(inner->AppendChild(E("span")));
    nested->SetAttribute("id", "x");
    Element* later = AsElement(root->AppendChild(E("span")));
    later->SetAttribute("id", "x");
    Element* namespaced = AsElement(root->AppendChild(E("i")));
    namespaced->SetAttribute("id", "y", "", XLinkNamespace);
    Element* empty = AsElement(root->AppendChild(E("b")));
    empty->SetAttribute("id", "");
    // Two elements carry the id "x". The one inside the paragraph is deeper, but it comes first in
    // tree order, and that decides.
    EXPECT_EQ(root->GetElementById("x"), nested);
    // The attribute named "id" is in the XLink namespace here, so it does not give the element an
    // id.
    EXPECT_EQ(root->GetElementById("y"), nullptr);
    EXPECT_EQ(root->GetElementById(""), empty);
    EXPECT_EQ(root->DescendantElementsNamed("span").Count(), 2u);
    EXPECT_EQ(FirstDescendantElementNamed(root.Get(), "span"), nested);
}

TEST(DocumentTree, DeepTreesCloneSerializeAndDieWithoutRecursion)
{
    // A million nested elements: destruction, cloning and both serialisers must walk iteratively.
    // Built from the leaf up, so that each insertion is cheap.
    core::Ptr<Node> root = T("deep");
    for (int i = 0; i < 1000000; ++i)
    {
        core::Ptr<Node> parent = E("div");
        // The move empties "root", and the next line then gives it the new outermost element. The
        // chain so far becomes the only child of that element, so the text stays at the bottom.
        parent->AppendChild(static_cast<core::Ptr<Node>&&>(root));
        root = static_cast<core::Ptr<Node>&&>(parent);
    }
    core::Ptr<Node> copy = root->Clone(true);
    EXPECT_EQ(Std(copy->TextContent()), "deep");
    core::String html;
    SerializeNodeAsHTML(copy.Get(), html, nullptr, false);
    // The opening and closing tags of a div take 5 + 6 = 11 characters, and the text "deep" adds
    // 4, so the output has 11000004.
    EXPECT_EQ(html.Length(), 1000000u * 11 + 4);
    core::String xml;
    EXPECT_TRUE(SerializeAsXML(copy.Get(), true, xml));
    // The 37 characters beyond the HTML length are added once for the whole output. If they were
    // written for every element, the length would be greater by 37 million.
    EXPECT_EQ(xml.Length(), 1000000u * 11 + 4 + 37);
    // Resetting here runs both destructions inside the test body. A destructor that called itself
    // once per level could use up the stack on a chain this deep.
    copy.Reset();
    root.Reset();
}

TEST(DocumentTree, NodesFreedInAnyOrderLeaveTheirNeighboursIntact)
{
    // Thousands of nodes of every size class, freed in an interleaved order and made again, so
    // that freed blocks and whole chunks are reused: every surviving node keeps its contents.
    std::vector<core::Ptr<Node>> nodes;
    auto make = [](uint64_t i) -> core::Ptr<Node> {
        // This string is gone when the function returns, while the node goes on living. The node
        // has to keep its own copy of the characters, or the later check would not read them back.
        const std::string text = "n" + std::to_string(i);
        switch (i % 4)
        {
        case 0:
            return core::Ptr<Node>(new Element(core::StringView(text.c_str()), HTMLNamespace));
        case 1:
            return core::Ptr<Node>(new Text(core::StringView(text.c_str())));
        case 2:
            return core::Ptr<Node>(new Comment(core::StringView(text.c_str())));
        default:
            return core::Ptr<Node>(new DocumentFragment());
        }
    };
    // The index alone tells the expected type and text, by the same rule that made the node, so a
    // remade node is checked just like one that was never freed.
    auto check = [&](uint64_t i) {
        const Node* node = nodes[i].Get();
        // Leaves only this lambda, not the test, and keeps the lines below from reading through a
        // null pointer.
        ASSERT_NE(node, nullptr);
        // Each block must start at a multiple of 16, a reused one as much as a new one.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % 16, 0u);
        const std::string text = "n" + std::to_string(i);
        if (i % 4 == 0)
            EXPECT_EQ(Std(static_cast<const Element*>(node)->localName), text);
        else if (i % 4 == 1)
            EXPECT_EQ(Std(static_cast<const Text*>(node)->data), text);
        else if (i % 4 == 2)
            EXPECT_EQ(Std(static_cast<const Comment*>(node)->data), text);
        else
            EXPECT_EQ(node->nodeType, FragmentNodeType);
    };
    const uint64_t count = 40000;
    for (uint64_t i = 0; i < count; ++i)
        nodes.push_back(make(i));
    for (int round = 0; round < 3; ++round)
    {
        // Round 0 frees 0, 3, 6, 9 and so on, round 1 starts at 1 and round 2 at 2, so after three
        // rounds every slot has been freed once. As 3 and 4 share no factor, each round hits all
        // four kinds of node.
        for (uint64_t i = round; i < count; i += 3)
            nodes[i].Reset();
        // Refills in index order, with the same kind and text as before in each slot, so the
        // checks need not know which nodes are new.
        for (uint64_t i = 0; i < count; ++i)
            if (!nodes[i])
                nodes[i] = make(i);
        // A sample keeps each round quick. Since 97 leaves 1 when divided by 4, the indices 0, 97,
        // 194 and 291 are one of each kind. The loop after the rounds checks every node.
        for (uint64_t i = 0; i < count; i += 97)
            check(i);
    }
    for (uint64_t i = 0; i < count; ++i)
        check(i);
}

TEST(Elements, ConstructionNamesAndNamespaces)
{
    // Names are lowered for HTML elements only; the SVG name below keeps its capital letter.
    Element html("DIV", HTMLNamespace);
    EXPECT_EQ(Std(html.localName), "div");
    Element svg("foreignObject", SVGNamespace);
    EXPECT_EQ(Std(svg.localName), "foreignObject");
    Element xlink("a", "http://www.w3.org/1999/xlink", "x");
    EXPECT_EQ(xlink.namespaceId, XLinkNamespace);
    // A known namespace is kept as its id alone, with no text. Only a namespace outside the known
    // set, as in the next case, keeps its URI beside the id.
    EXPECT_TRUE(xlink.namespaceURI.IsEmpty());
    Element other("a", "urn:other", "o");
    EXPECT_EQ(other.namespaceId, OtherNamespace);
    EXPECT_EQ(Std(other.namespaceURI), "urn:other");
    EXPECT_EQ(Std(other.QualifiedName()), "o:a");
    // The state depends on both name and namespace. "my-widget" starts at 0 as an HTML element but
    // at 2 as an SVG element, and a plain div also starts at 2.
    EXPECT_EQ(Element("my-widget", HTMLNamespace).customElementState, 0);
    EXPECT_EQ(Element("div", HTMLNamespace).customElementState, 2);
    EXPECT_EQ(Element("my-widget", SVGNamespace).customElementState, 2);
    EXPECT_TRUE(Element("template", HTMLNamespace).templateContents);
    EXPECT_FALSE(Element("template", SVGNamespace).templateContents);
}

TEST(Elements, AttributesByNameAndNamespace)
{
    Element element("div", HTMLNamespace);
    // A missing attribute is told by a view whose start is null, not by an error.
    EXPECT_EQ(element.GetAttribute("a").Begin(), nullptr);
    element.SetAttribute("a", "1", "", XLinkNamespace);
    element.SetAttribute("a", "2");
    // The third attribute named "a". Name and namespace together identify an attribute, so none of
    // these three sets overwrites another.
    element.SetAttributeNS("a", "3", "o", "urn:o");
    EXPECT_EQ(element.attributes.Count(), 3u);
    // A lookup by name alone ignores the namespace and takes the first in list order, here the
    // XLink one. The list goes from 1, 2, 3 to 1, 2 and then to 2 as the removals below run.
    EXPECT_EQ(Std(element.GetAttribute("a")), "1");
    element.RemoveAttributeNS("a", "urn:o");
    EXPECT_EQ(element.attributes.Count(), 2u);
    element.RemoveAttribute("A"); // lowered on an HTML element: removes the first "a"
    EXPECT_EQ(element.attributes.Count(), 1u);
    EXPECT_EQ(Std(element.GetAttribute("a")), "2");

    // Many attributes set one by one: the identity search stays linear, the first place is kept.
    Element wide("div", HTMLNamespace);
    // Searching the whole list on each set would take about 5 billion comparisons for 100000
    // attributes.
    for (int i = 0; i < 100000; ++i)
        wide.SetAttribute(core::StringView(("a" + std::to_string(i)).c_str()), "1");
    wide.SetAttribute("a5", "2");
    // The same local name in another namespace is a new entry at the end, which makes 100001.
    // Removing "a0" brings the count back to 100000.
    wide.SetAttributeNS("a5", "3", "", "urn:x");
    wide.RemoveAttribute("a0");
    // Set after the removal has moved every later attribute down by one place. A remembered
    // position that was not corrected would write to the wrong attribute.
    wide.SetAttribute("a7", "4");
    EXPECT_EQ(wide.attributes.Count(), 100000u);
    // "a5" was the sixth attribute, at index 5, and stands at index 4 now that "a0" is gone. In
    // the same way "a7" is at index 6.
    EXPECT_EQ(Std(wide.attributes[4].value), "2");
    EXPECT_EQ(Std(wide.attributes[6].value), "4");

    Element svg("g", SVGNamespace);
    svg.SetAttribute("viewBox", "1");
    // On an SVG element the name is compared as written, so this finds nothing and the attribute
    // stays. Removing what is not there is no error.
    svg.RemoveAttribute("viewbox");
    EXPECT_EQ(svg.attributes.Count(), 1u);

    // Removing "disabled" from an HTML link marks it explicitly enabled, unless another remains.
    Element link("link", HTMLNamespace);
    link.SetAttribute("disabled", "");
    link.SetAttribute("disabled", "x");
    EXPECT_EQ(link.ExplicitlyEnabled(), 0);
    link.SetAttribute("disabled", "", "", XLinkNamespace);
    // Takes away the first "disabled". The XLink one still answers to the name, so the link is not
    // yet marked as enabled; the second removal leaves none and marks it.
    link.RemoveAttribute("disabled");
    EXPECT_EQ(link.ExplicitlyEnabled(), 0);
    link.RemoveAttribute("disabled");
    EXPECT_EQ(link.ExplicitlyEnabled(), 1);
    Element svgLink("link", SVGNamespace);
    svgLink.SetAttribute("disabled", "");
    svgLink.RemoveAttribute("disabled");
    EXPECT_EQ(svgLink.ExplicitlyEnabled(), 0);
}

TEST(Elements, RareStateKeptApart)
{
    // A scroll offset, a slot record and a link's enabling live in the rare record: an element
    // without them has none, and each reads as zero until set.
    Element plain("div", HTMLNamespace);
    EXPECT_EQ(plain.ScrollX(), 0);
    EXPECT_EQ(plain.ScrollY(), 0);
    EXPECT_EQ(plain.SlotRecord(), nullptr);
    plain.SetScrollOffset(0, 0);
    EXPECT_FALSE(plain.rareData) << "scrolling to the start keeps no record";

    Element input("input", HTMLNamespace);
    // An offset other than zero creates the record, and the form value set next goes into the same
    // one.
    input.SetScrollOffset(3, 4);
    input.EnsureRareData().value = core::String("v");
    EXPECT_EQ(input.ScrollX(), 3);
    EXPECT_EQ(input.ScrollY(), 4);
    // Zero may be skipped only while there is no record. Here it has to be written, or the old 3
    // and 4 would still be read.
    input.SetScrollOffset(0, 0);
    EXPECT_EQ(input.ScrollX(), 0) << "back to the start once a record exists";
    EXPECT_EQ(input.ScrollY(), 0);
    EXPECT_EQ(Std(input.rareData->value), "v");

    // A clone takes the form state, never the scroll offset.
    input.SetScrollOffset(5, 6);
    const core::Ptr<Node> copy = input.Clone(false);
    const Element& cloned = static_cast<const Element&>(*copy);
    EXPECT_EQ(cloned.ScrollY(), 0);
    EXPECT_EQ(Std(cloned.rareData->value), "v");
}

// A node too large for the pool's classes.
class LargeNode final : public Node
{
public:
    // The member initializer fills the payload with zeros before this body runs, so the 7 in the
    // last byte stays. It marks the far end of the block and is read back later as payload[599],
    // where a block that was too short would show damage.
    LargeNode() : Node(CommentNodeType) { payload[sizeof payload - 1] = 7; }
    core::StringView NodeName() const override { return core::StringView("#large"); }
    core::Ptr<Node> Clone(bool) const override { return core::Ptr<Node>(new LargeNode()); }
    char payload[600] = {};
};

TEST(Nodes, PooledAndHeapBlocksFreedInAnyOrder)
{
    // Enough nodes of several sizes to fill many pool chunks, with documents and nodes too large
    // for the pool among them, freed from both ends and the middle, then made again: every block finds
    // its own chunk, and a reused block holds a whole node.
    for (int round = 0; round < 2; ++round)
    {
        std::vector<core::Ptr<Node>> nodes;
        for (int i = 0; i < 3000; ++i)
        {
            // The index decides the kind: even ones are elements and comments, odd ones are texts
            // and the rest. Of those with remainder 3, every hundred holds one document and one
            // large node, which makes 30 of each among the 3000.
            if (i % 4 == 0)
                nodes.push_back(core::Ptr<Node>(new Element("div", HTMLNamespace)));
            else if (i % 4 == 1)
                nodes.push_back(core::Ptr<Node>(new Text(core::StringView("text"))));
            else if (i % 4 == 2)
                nodes.push_back(core::Ptr<Node>(new Comment(core::StringView("c"))));
            else if (i % 100 == 3)
                nodes.push_back(core::Ptr<Node>(new Document()));
            else if (i % 100 == 7)
                nodes.push_back(core::Ptr<Node>(new LargeNode()));
            else
                nodes.push_back(core::Ptr<Node>(new DocumentFragment()));
        }
        for (size_t i = 0; i < nodes.size(); i += 3)
            nodes[i].Reset();
        // The step inside the condition lets the unsigned index run from the last down to 0. This
        // pass frees all elements and comments, which sit at even indices. Slots already emptied
        // by the pass before are simply reset again, and 1000 odd ones survive.
        for (size_t i = nodes.size(); i-- > 0;)
            if (i % 2 == 0)
                nodes[i].Reset();
        // The new elements can go into blocks that were just freed. Setting an attribute makes
        // each of them use its members, not only exist.
        for (int i = 0; i < 2000; ++i)
        {
            core::Ptr<Node> fresh(new Element("p", HTMLNamespace));
            static_cast<Element&>(*fresh).SetAttribute("id", "x");
            nodes.push_back(static_cast<core::Ptr<Node>&&>(fresh));
        }
        for (const core::Ptr<Node>& node : nodes)
        {
            if (node && node->nodeType == ElementNodeType)
            {
                EXPECT_TRUE(Std(node->NodeName()) == "div" || Std(static_cast<const Element&>(*node).Id()) == "x");
            }
            // The large node gives its type as a comment, so only its name tells it from a real
            // one, and only then is the cast right.
            if (node && Std(node->NodeName()) == "#large")
            {
                EXPECT_EQ(static_cast<const LargeNode&>(*node).payload[599], 7);
            }
        }
    }
}

TEST(Elements, Cloning)
{
    Element tmpl("template", HTMLNamespace);
    tmpl.templateContents->AppendChild(E("p"));
    // A shallow clone still gets a contents fragment, but an empty one. The contents count as
    // descendants, so only the deep clone copies them.
    core::Ptr<Node> shallow = tmpl.Clone(false);
    EXPECT_TRUE(AsElement(shallow.Get())->templateContents->children.IsEmpty());
    core::Ptr<Node> deep = tmpl.Clone(true);
    EXPECT_EQ(AsElement(deep.Get())->templateContents->children.Count(), 1u);

    Element input("input", HTMLNamespace);
    input.EnsureRareData().value = core::String("v");
    input.rareData->checkedness = 1;
    core::Ptr<Node> inputCopy = input.Clone(false);
    ASSERT_TRUE(AsElement(inputCopy.Get())->rareData);
    EXPECT_EQ(Std(AsElement(inputCopy.Get())->rareData->value), "v");
    EXPECT_EQ(AsElement(inputCopy.Get())->rareData->checkedness, 1);
    Element div("div", HTMLNamespace);
    div.EnsureRareData();
    // The record exists but a div has no form state to carry over, so the clone gets no record at
    // all.
    EXPECT_FALSE(AsElement(div.Clone(false).Get())->rareData);

    Element host("div", HTMLNamespace);
    AttachShadowRoot(&host, 0)->AppendChild(E("slot"));
    // Even a deep clone leaves the shadow tree out until the root is marked clonable.
    EXPECT_FALSE(AsElement(host.Clone(true).Get())->shadowRoot);
    host.shadowRoot->clonable = 1;
    host.AppendChild(T("t"));
    // A shallow clone of a host with a clonable root copies the shadow tree together with its
    // children, while the host's own child, the text, is left out.
    core::Ptr<Node> hostCopy = host.Clone(false);
    Element* copy = AsElement(hostCopy.Get());
    ASSERT_TRUE(copy->shadowRoot);
    EXPECT_EQ(copy->shadowRoot->children.Count(), 1u);
    EXPECT_TRUE(copy->children.IsEmpty());
    // A shadow root clones as a plain fragment.
    core::Ptr<Node> fragment = host.shadowRoot->Clone(true);
    EXPECT_EQ(static_cast<DocumentFragment*>(fragment.Get())->host, nullptr);
}

namespace
{
    // Bytes held in memory, standing in for a picked file.
    class MemoryByteSource final : public browser::ByteSource
    {
    public:
        explicit MemoryByteSource(std::string bytes) : m_bytes(std::move(bytes)) {}
        uint64_t Size() const noexcept override { return m_bytes.size(); }
        bool Read(uint64_t offset, uint8_t* destination, uint64_t length) override
        {
            // There is no range check, so the caller must keep offset + length within Size(). For
            // the 12 bytes of "hello, world", offset 7 and length 5 read the indices 7 to 11,
            // which is "world".
            for (uint64_t i = 0; i < length; ++i)
                destination[i] = static_cast<uint8_t>(m_bytes[offset + i]);
            return true;
        }

    private:
        std::string m_bytes;
    };

    std::string BytesOf(const browser::BlobData& parts)
    {
        core::Array<uint8_t> bytes;
        EXPECT_TRUE(parts.ReadAll(bytes));
        // Built from a pointer and a count, so a zero byte in the data would not cut the string
        // short.
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }
}

TEST(Elements, CloningAFileControlSharesItsFilesBytes)
{
    core::RCPtr<browser::ByteSource> source(new MemoryByteSource("hello, world"));
    core::Ptr<Node> copyHolder;
    {
        Element input("input", HTMLNamespace);
        input.SetAttribute("type", "file", "", NoNamespace);
        browser::forms::PickedFile whole;
        whole.name = core::String("a.txt");
        whole.contentType = core::String("text/plain");
        whole.parts = browser::BlobData::FromSource(core::RCPtr<browser::ByteSource>(source));
        browser::forms::PickedFile slice;
        slice.name = core::String("b.bin");
        // A part names a source, an offset and a length. The total size is a separate field, so it
        // has to be set to match when a part is pushed by hand.
        slice.parts.parts.PushBack(browser::BlobPart{source, 7, 5});
        slice.parts.size = 5;
        input.EnsureRareData().selectedFiles.PushBack(static_cast<browser::forms::PickedFile&&>(whole));
        input.rareData->selectedFiles.PushBack(static_cast<browser::forms::PickedFile&&>(slice));
        // One for the local pointer and one for each file. Both local files are still alive here,
        // so a count of 3 also shows that they were moved into the element and not copied.
        EXPECT_EQ(source->RefCount(), 3u);

        copyHolder = input.Clone(false);
        // The clone's two files hold the same source again, 3 + 2 = 5. Only references are added;
        // the bytes are not duplicated.
        EXPECT_EQ(source->RefCount(), 5u);

        // An option keeps only its flags; a div keeps no state at all.
        Element option("option", HTMLNamespace);
        option.EnsureRareData().selectedFiles.PushBack(browser::forms::PickedFile());
        option.rareData->selectedness = 1;
        core::Ptr<Node> optionCopy = option.Clone(false);
        EXPECT_TRUE(AsElement(optionCopy.Get())->rareData->selectedFiles.IsEmpty());
        EXPECT_EQ(AsElement(optionCopy.Get())->rareData->selectedness, 1);
    }
    // The source element is gone; the copy's files still read their bytes.
    EXPECT_EQ(source->RefCount(), 3u);
    // A reference into the clone's record, good only until the clone is reset below.
    const core::Array<browser::forms::PickedFile>& files = AsElement(copyHolder.Get())->rareData->selectedFiles;
    ASSERT_EQ(files.Count(), 2u);
    EXPECT_EQ(Std(files[0].name), "a.txt");
    EXPECT_EQ(Std(files[0].contentType), "text/plain");
    EXPECT_EQ(BytesOf(files[0].parts), "hello, world");
    EXPECT_EQ(Std(files[1].name), "b.bin");
    EXPECT_EQ(files[1].parts.size, 5u);
    EXPECT_EQ(BytesOf(files[1].parts), "world");
    copyHolder.Reset();
    EXPECT_EQ(source->RefCount(), 1u);
}

TEST(Documents, StateTitleAndLookups)
{
    Document document;
    EXPECT_EQ(Std(document.contentType), "text/html");
    EXPECT_EQ(document.mode, 0);
    EXPECT_EQ(document.focusVisible, 1);
    EXPECT_EQ(document.styleTracker, nullptr);
    Node* html = document.AppendChild(E("html"));
    Node* head = html->AppendChild(E("head"));
    Element* title = AsElement(head->AppendChild(E("title")));
    title->AppendChild(T("\ta  b\n"));
    // White space at both ends is dropped and the two inner spaces become one.
    EXPECT_EQ(Std(document.Title()), "a b");
    EXPECT_EQ(document.Head(), head);
    // A "head" of another namespace before it is not the document's head.
    html->InsertBefore(E("head", SVGNamespace), head);
    EXPECT_EQ(document.Head(), head);
    html->AppendChild(E("body"));
    EXPECT_NE(document.Body(), nullptr);

    Document svgDocument;
    Node* svg = svgDocument.AppendChild(E("svg", SVGNamespace));
    Node* body = svg->AppendChild(E("body"));
    svg->AppendChild(E("g", SVGNamespace))->AppendChild(E("title", SVGNamespace));
    // The root is an SVG element, so the document has no body in the strict sense, although
    // FirstBodyChild still finds the body element under that root.
    EXPECT_EQ(svgDocument.Body(), nullptr);
    EXPECT_EQ(svgDocument.FirstBodyChild(), body);
    EXPECT_EQ(svgDocument.TitleElement(), nullptr); // only a direct SVG child counts
    Document htmlWithSvgTitle;
    htmlWithSvgTitle.AppendChild(E("html"))->AppendChild(E("title", SVGNamespace));
    // An SVG title does not count when the root is an HTML element.
    EXPECT_EQ(htmlWithSvgTitle.TitleElement(), nullptr);

    document.isXMLDocument = 1;
    EXPECT_EQ(document.TemplateContentsOwner()->isXMLDocument, 1);
    // The owner is its own owner, so templates nested in templates do not lead to an endless row
    // of further documents.
    EXPECT_EQ(document.TemplateContentsOwner()->TemplateContentsOwner(), document.TemplateContentsOwner());
}

TEST(Documents, RemovalClearsReferencesIntoTheSubtree)
{
    Document document;
    RecordingTracker tracker;
    Node* html = document.AppendChild(E("html"));
    Element* focused = AsElement(html->AppendChild(E("input")));
    Element* other = AsElement(html->AppendChild(E("div")));
    Element* captured = AsElement(other->AppendChild(E("span")));
    document.SetFocusedElement(focused);
    document.pointerLockElement = captured;
    document.AddToTopLayer(other);
    document.AddToTopLayer(focused);
    // The order was other, focused. Adding an element that is already there moves it instead of
    // listing it twice, which gives focused, other.
    document.AddToTopLayer(other); // moves to the end
    EXPECT_EQ(document.topLayer[1], other);
    // The reference points into the document's list of records. After the removals the test reads
    // the record through the document again.
    PointerRecord& record = document.PointerRecordFor(1);
    record.capture = captured;
    record.target = captured;
    // Set after the focus was given, so that change is not among the reports.
    document.styleTracker = &tracker;

    // The reset destroys the removed div and the span in it, so both raw pointers are dead from
    // here on. The document must have dropped its own pointers to them by now.
    html->RemoveChild(other).Reset(); // unrelated to the focus
    EXPECT_EQ(tracker.reports, (std::vector<std::string>{"remove html div"}));
    EXPECT_EQ(document.pointerLockElement, nullptr);
    EXPECT_EQ(document.pointerRecords[0].capture, nullptr);
    EXPECT_EQ(document.pointerRecords[0].captureReleased, 1);
    // The capture is cleared and marked as released, but the target moves up to the parent that
    // stays in the tree.
    EXPECT_EQ(document.pointerRecords[0].target, html);
    EXPECT_EQ(document.topLayer.Count(), 1u);
    tracker.reports.clear();
    html->RemoveChild(focused).Reset();
    // The removal is reported first and the loss of focus after it.
    EXPECT_EQ(tracker.reports, (std::vector<std::string>{"remove html input", "focus input null"}));
    EXPECT_EQ(document.focusedElement, nullptr);
}

TEST(ShadowTrees, NamedAndManualAssignment)
{
    Element host("div", HTMLNamespace);
    Node* text = host.AppendChild(T("t"));
    Element* named = AsElement(host.AppendChild(E("b")));
    named->SetAttribute("slot", "s");
    host.AppendChild(core::Ptr<Node>(new Comment("c")));
    ShadowRoot* root = AttachShadowRoot(&host, 0);
    Element* defaultSlot = AsElement(root->AppendChild(E("slot")));
    Element* first = AsElement(root->AppendChild(E("slot")));
    first->SetAttribute("name", "s");
    Element* second = AsElement(root->AppendChild(E("slot")));
    second->SetAttribute("name", "s");
    second->AppendChild(E("i"));
    // The text has no slot name, so it goes to the slot without one. The element asks for "s" and
    // gets the first of the two slots with that name, in tree order.
    EXPECT_EQ(FindAssignedSlot(text, true), defaultSlot);
    EXPECT_EQ(FindAssignedSlot(named, true), first);
    EXPECT_EQ(FindSlottables(defaultSlot).Count(), 1u); // the text; the comment never
    EXPECT_TRUE(FindSlottables(second).IsEmpty());
    // The second slot named "s" is assigned nothing, so its flattened list falls back to its own
    // child.
    EXPECT_EQ(FindFlattenedSlottables(second).Count(), 1u); // its fallback
    // The answer tells whether the assignment changed: true the first time, false when the same
    // call finds it already done.
    EXPECT_TRUE(AssignSlottables(first));
    EXPECT_FALSE(AssignSlottables(first));
    root->mode = 1;
    // With true as the last argument, a root whose mode is 1 keeps its slots hidden. The later
    // call passes false and finds the slot in the same root.
    EXPECT_EQ(FindAssignedSlot(named, true), nullptr);

    // Manual: a node listed twice is assigned once; moving it reports the slot it left.
    root->slotAssignment = 1;
    core::Array<Element*> affected;
    core::Array<Node*> nodes;
    nodes.PushBack(named);
    nodes.PushBack(named);
    EXPECT_TRUE(SlotAssign(first, nodes, affected));
    EXPECT_EQ(first->SlotRecord()->manuallyAssignedNodes.Count(), 1u);
    // The element can be in one manual slot only, so the second slot takes it from the first. The
    // slot that lost it is put in the list, so the caller knows what else changed.
    EXPECT_TRUE(SlotAssign(second, nodes, affected));
    ASSERT_EQ(affected.Count(), 1u);
    EXPECT_EQ(affected[0], first);
    EXPECT_EQ(FindAssignedSlot(named, false), second);
    EXPECT_EQ(FindSlottables(second).Count(), 1u);

    // A new shadow root replaces the old tree.
    AttachShadowRoot(&host, 0);
    EXPECT_TRUE(host.shadowRoot->children.IsEmpty());
    // The old tree is destroyed with its slots. The element outlives them, so its link to the slot
    // must be cleared or it would point to a dead element.
    EXPECT_EQ(named->manualSlot, nullptr);
}

TEST(Names, ElementCustomAndXmlNames)
{
    struct NameCase
    {
        const char* name;
        bool local;
        bool custom;
        bool xml;
    };
    // The columns are independent. "a-B" is a valid local and XML name but not a custom one
    // because of the capital, and "font-face" is refused as custom despite its hyphen. The two
    // escaped bytes may follow the first letter of an XML name but not begin one. That literal is
    // written in two pieces because the "a" would otherwise be read as another hex digit.
    const NameCase cases[] = {
        {"a-", true, true, true},         {"a", true, false, true},          {"A-b", true, false, true},
        {"a-B", true, false, true},       {"font-face", true, false, true},  {"-a", false, false, false},
        {":a", true, false, true},        {"a b", false, false, false},      {"a>b", false, false, false},
        {"1a", false, false, false},      {"a1", true, false, true},         {"_a", true, false, true},
        {"a.b", true, false, true},       {":", true, false, true},          {"\xC2\xB7" "a", true, false, false},
        {"a\xC2\xB7", true, false, true}, {"", false, false, false},
    };
    for (const NameCase& c : cases)
    {
        EXPECT_EQ(IsValidElementLocalName(c.name), c.local) << c.name;
        EXPECT_EQ(IsValidCustomElementName(c.name), c.custom) << c.name;
        EXPECT_EQ(IsXmlName(c.name), c.xml) << c.name;
    }
    // The element is a temporary that lives to the end of the expression, long enough for the
    // call. A span and a custom name may host a shadow root, an image may not.
    EXPECT_TRUE(CanHostShadowRoot(AsElement(E("span").Get())));
    EXPECT_FALSE(CanHostShadowRoot(AsElement(E("img").Get())));
    EXPECT_TRUE(CanHostShadowRoot(AsElement(E("my-el").Get())));
}
}
