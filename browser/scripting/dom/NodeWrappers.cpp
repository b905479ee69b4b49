#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Names.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/html/ImageElement.h" // ---- image element
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/LocationBindings.h" // ---- location
#include "core/Lock.h"
#include "core/MemoryAccount.h"
#include "core/Platform.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace browser::scripting
{
    namespace
    {
        // Names as views: every wrapper made looks its element's name up here; their lengths are
        // known when compiled.
        struct ElementInterfaceRow
        {
            core::StringView localName;
            uint32_t id;
        };

        // HTML elements by local name, sorted for binary search.
        constexpr ElementInterfaceRow ElementInterfaces[] = {
            {"a", 86},
            {"area", 87},
            {"audio", 89},
            {"base", 91},
            {"blockquote", 126},
            {"body", 92},
            {"br", 93},
            {"button", 42},
            {"canvas", 94},
            {"caption", 54},
            {"col", 131},
            {"colgroup", 131},
            {"data", 95},
            {"datalist", 96},
            {"del", 117},
            {"details", 97},
            {"dialog", 98},
            {"dir", 99},
            {"div", 100},
            {"dl", 101},
            {"embed", 102},
            {"fieldset", 103},
            {"font", 104},
            {"form", 21},
            {"frame", 105},
            {"frameset", 106},
            {"h1", 108},
            {"h2", 108},
            {"h3", 108},
            {"h4", 108},
            {"h5", 108},
            {"h6", 108},
            {"head", 107},
            {"hr", 109},
            {"html", 110},
            {"iframe", 11},
            {"img", 28},
            {"input", 41},
            {"ins", 117},
            {"label", 46},
            {"legend", 111},
            {"li", 112},
            {"link", 61},
            {"listing", 124},
            {"map", 113},
            {"marquee", 114},
            {"menu", 115},
            {"meta", 47},
            {"meter", 116},
            {"object", 27},
            {"ol", 118},
            {"optgroup", 119},
            {"option", 44},
            {"output", 120},
            {"p", 121},
            {"param", 122},
            {"picture", 123},
            {"pre", 124},
            {"progress", 125},
            {"q", 126},
            {"script", 127},
            {"select", 43},
            {"slot", 128},
            {"source", 129},
            {"span", 130},
            {"style", 60},
            {"table", 22},
            {"tbody", 23},
            {"td", 25},
            {"template", 62},
            {"textarea", 45},
            {"tfoot", 23},
            {"th", 25},
            {"thead", 23},
            {"time", 132},
            {"title", 133},
            {"tr", 24},
            {"track", 134},
            {"ul", 135},
            {"video", 90},
            {"xmp", 124},
        };

        // Names that always give HTMLElement.
        constexpr core::StringView PlainHTMLElementNames[] = {"abbr", "acronym", "address", "article", "aside", "b", "basefont", "bdi", "bdo", "big", "center", "cite", "code", "dd", "dfn", "dt", "em", "figcaption", "figure", "footer", "header", "hgroup", "i", "kbd", "main", "mark", "nav", "nobr", "noembed", "noframes", "noscript", "plaintext", "rb", "rp", "rt", "rtc", "ruby", "s", "samp", "search", "section", "small", "strike", "strong", "sub", "summary", "sup", "tt", "u", "var", "wbr"};

        // SVG names that give SVGGraphicsElement.
        constexpr core::StringView SVGGraphicsNames[] = {"a", "circle", "ellipse", "foreignObject", "g", "image", "line", "path", "polygon", "polyline", "rect", "switch", "symbol", "text", "textPath", "tspan", "use"};

        bool NameIn(core::StringView name, const core::StringView* names, uint64_t count) noexcept
        {
            for (uint64_t i = 0; i < count; ++i)
                if (name == names[i])
                    return true;
            return false;
        }

        uint32_t HTMLInterfaceOf(core::StringView name) noexcept
        {
            uint64_t low = 0;
            uint64_t high = sizeof ElementInterfaces / sizeof ElementInterfaces[0];
            while (low < high)
            {
                const uint64_t middle = (low + high) / 2;
                const core::StringView candidate = ElementInterfaces[middle].localName;
                const uint64_t common = name.Length() < candidate.Length() ? name.Length() : candidate.Length();
                // Byte by byte: the names are short, and memcmp is a call into the C run-time.
                int order = 0;
                for (uint64_t i = 0; i < common && order == 0; ++i)
                    order = int(static_cast<uint8_t>(name[i])) - int(static_cast<uint8_t>(candidate[i]));
                if (order == 0)
                    order = name.Length() < candidate.Length() ? -1 : name.Length() > candidate.Length() ? 1 : 0;
                if (order == 0)
                    return ElementInterfaces[middle].id;
                if (order < 0)
                    high = middle;
                else
                    low = middle + 1;
            }
            // The two name lists have no name in common, so only a name of neither is looked at further.
            if (NameIn(name, PlainHTMLElementNames, sizeof PlainHTMLElementNames / sizeof PlainHTMLElementNames[0]))
                return InterfaceId::HTMLElement;
            return dom::IsValidCustomElementName(name) ? InterfaceId::HTMLElement : InterfaceId::HTMLUnknownElement;
        }

        uint32_t InterfaceOfNode(const dom::Node* node) noexcept
        {
            switch (node->nodeType)
            {
            case dom::DocumentNodeType:
                return static_cast<const dom::Document*>(node)->isXMLDocument ? InterfaceId::XMLDocument
                                                                               : InterfaceId::Document;
            case dom::DocumentTypeNodeType:
                return InterfaceId::DocumentType;
            case dom::FragmentNodeType:
                return static_cast<const dom::DocumentFragment*>(node)->host != nullptr ? InterfaceId::ShadowRoot
                                                                                        : InterfaceId::DocumentFragment;
            case dom::ElementNodeType:
            {
                const dom::Element* element = static_cast<const dom::Element*>(node);
                const core::StringView name = element->localName.View();
                if (element->namespaceId == dom::SVGNamespace)
                {
                    if (name == core::StringView("svg"))
                        return InterfaceId::SVGSVGElement;
                    if (NameIn(name, SVGGraphicsNames, sizeof SVGGraphicsNames / sizeof SVGGraphicsNames[0]))
                        return InterfaceId::SVGGraphicsElement;
                    return InterfaceId::SVGElement;
                }
                if (element->namespaceId == dom::HTMLNamespace)
                    return HTMLInterfaceOf(name);
                return InterfaceId::Element;
            }
            case dom::TextNodeType:
                return static_cast<const dom::Text*>(node)->isCDATA ? InterfaceId::CDATASection : InterfaceId::Text;
            case dom::CommentNodeType:
                return InterfaceId::Comment;
            case dom::ProcessingInstructionNodeType:
                return InterfaceId::ProcessingInstruction;
            default:
                return InterfaceId::Node;
            }
        }

        // The nodes a walk has still to visit, newest last: the first few on the stack (most held
        // trees are a node or two), the rest in a list only when they overflow.
        class PendingNodes
        {
        public:
            bool IsEmpty() const noexcept { return m_localCount == 0 && m_spilled.IsEmpty(); }
            void Push(dom::Node* node)
            {
                if (m_spilled.IsEmpty() && m_localCount < LocalCapacity)
                    m_local[m_localCount++] = node;
                else
                    m_spilled.PushBack(node);
            }
            // The newest: the spilled ones are all newer than those on the stack.
            dom::Node* Pop() noexcept
            {
                if (m_spilled.IsEmpty())
                    return m_local[--m_localCount];
                dom::Node* node = m_spilled[m_spilled.Count() - 1];
                m_spilled.RemoveAt(m_spilled.Count() - 1);
                return node;
            }

        private:
            static constexpr uint32_t LocalCapacity = 32;
            dom::Node* m_local[LocalCapacity];
            uint32_t m_localCount = 0;
            core::Array<dom::Node*> m_spilled;
        };

        // Every node of the subtree in tree order, with each element's shadow root and template
        // contents (and a document's template contents owner) before its children; stops when the
        // visit answers true. Iterative, so any depth is safe.
        template <typename Visit>
        bool WalkWrappable(dom::Node* root, Visit&& visit)
        {
            PendingNodes pending;
            pending.Push(root);
            while (!pending.IsEmpty())
            {
                dom::Node* node = pending.Pop();
                if (visit(node))
                    return true;
                for (uint64_t i = node->children.Count(); i-- > 0;)
                    pending.Push(node->children[i].Get());
                if (node->nodeType == dom::ElementNodeType)
                {
                    dom::Element* element = static_cast<dom::Element*>(node);
                    if (element->templateContents)
                        pending.Push(element->templateContents.Get());
                    if (element->shadowRoot)
                        pending.Push(element->shadowRoot.Get());
                }
                else if (node->nodeType == dom::DocumentNodeType)
                {
                    dom::Document* document = static_cast<dom::Document*>(node);
                    if (document->inertTemplateDocument && document->inertTemplateDocument.Get() != document)
                        pending.Push(document->inertTemplateDocument.Get());
                }
            }
            return false;
        }
    }

    namespace
    {
        // The engines that hold wrapped nodes, by their number (slot 0 unused). A node's destructor
        // runs on its engine's thread while the engine lives: marks are cleared before a number
        // is given up.
        constexpr uint32_t WrapperOwnerSlots = 256;
        std::atomic<ScriptEngine*> WrapperOwners[WrapperOwnerSlots];
        // The engines other than a node's owner that keep its wrapper in their maps, for each node
        // marked MappedByOthers: a bit per engine number. Engines on several threads share it, so
        // it is locked; only marked nodes ask it, which makes it rare (a node moved to another
        // realm's document, or wrapped by a page engine and another). Made on first use and never
        // destroyed, so that a node destroyed at exit finds it.
        struct MappingEngines
        {
            uint64_t bits[WrapperOwnerSlots / 64] = {};
        };
        core::SRWLock MappedNodesLock;
        core::HashMap<const dom::Node*, MappingEngines>* MappedNodes = nullptr;

        void NoteMapped(dom::Node* node, uint8_t number)
        {
            core::SRWLockGuard guard(MappedNodesLock);
            if (MappedNodes == nullptr)
                MappedNodes = new core::HashMap<const dom::Node*, MappingEngines>();
            MappingEngines* engines = MappedNodes->Find(node);
            if (engines == nullptr)
                engines = &MappedNodes->Insert(static_cast<const dom::Node*>(node), MappingEngines())->value;
            engines->bits[number / 64] |= uint64_t(1) << (number % 64);
            node->pins |= dom::Node::MappedByOthers;
        }

        // The engine's entry for the node left its map: the node is unmarked with the last. A node
        // that may be gone (mapped while its engine had no number) is read only once found.
        void NoteUnmapped(dom::Node* node, uint8_t number, bool mayBeGone = false) noexcept
        {
            if (number == 0 || (!mayBeGone && (node->pins & dom::Node::MappedByOthers) == 0))
                return;
            core::SRWLockGuard guard(MappedNodesLock);
            MappingEngines* engines = MappedNodes != nullptr ? MappedNodes->Find(node) : nullptr;
            if (engines == nullptr)
                return;
            engines->bits[number / 64] &= ~(uint64_t(1) << (number % 64));
            for (const uint64_t word : engines->bits)
                if (word != 0)
                    return;
            MappedNodes->Remove(node);
            node->pins &= static_cast<uint16_t>(~dom::Node::MappedByOthers);
        }

        void TellWrapperOwner(dom::Node* node) noexcept
        {
            const uint8_t pinOwner = node->pinOwner;
            if (node->wrapperOwner != 0)
                if (ScriptEngine* engine = WrapperOwners[node->wrapperOwner].load(std::memory_order_acquire))
                    engine->WrappedNodeDestroyed(node);
            if (pinOwner != 0)
                if (ScriptEngine* engine = WrapperOwners[pinOwner].load(std::memory_order_acquire))
                    engine->PinnedNodeDestroyed(node);
            if ((node->pins & dom::Node::MappedByOthers) == 0)
                return;
            // Taken out first: an engine told below finds no entry of the node to unmark.
            MappingEngines engines;
            {
                core::SRWLockGuard guard(MappedNodesLock);
                if (MappingEngines* found = MappedNodes != nullptr ? MappedNodes->Find(node) : nullptr)
                {
                    engines = *found;
                    MappedNodes->Remove(node);
                }
            }
            node->pins &= static_cast<uint16_t>(~dom::Node::MappedByOthers);
            // An engine leaves its bits before it gives up its number, so each number set here is
            // the engine that mapped the node.
            for (uint32_t word = 0; word < WrapperOwnerSlots / 64; ++word)
                for (uint64_t bits = engines.bits[word]; bits != 0; bits &= bits - 1)
                {
                    const uint32_t number = word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
                    if (ScriptEngine* engine = WrapperOwners[number].load(std::memory_order_acquire))
                        engine->MappedNodeDestroyed(node);
                }
        }
    }

    uint8_t ScriptEngine::WrapperOwnerNumber() noexcept
    {
        if (m_wrapperOwnerNumber != 0)
            return m_wrapperOwnerNumber;
        dom::SetWrappedNodeDestroyedHook(&TellWrapperOwner);
        for (uint32_t i = 1; i < WrapperOwnerSlots; ++i)
        {
            ScriptEngine* expected = nullptr;
            if (WrapperOwners[i].compare_exchange_strong(expected, this, std::memory_order_acq_rel))
            {
                m_wrapperOwnerNumber = static_cast<uint8_t>(i);
                break;
            }
        }
        return m_wrapperOwnerNumber;
    }

    void ScriptEngine::ReleaseWrapperOwnerNumber() noexcept
    {
        if (m_wrapperOwnerNumber == 0)
            return;
        WrapperOwners[m_wrapperOwnerNumber].store(nullptr, std::memory_order_release);
        m_wrapperOwnerNumber = 0;
    }

    javascript::Cell* ScriptEngine::WrapperCellOf(const dom::Node* node) const noexcept
    {
        if (javascript::Cell* linked = LinkedWrapper(node))
            return linked;
        if (m_wrappers.IsEmpty())
            return nullptr;
        const javascript::CellRef* found = m_wrappers.Find(node);
        return found != nullptr ? found->Get() : nullptr;
    }

    void ScriptEngine::WrappedNodeDestroyed(dom::Node* node) noexcept
    {
        // The link's count, released once the node's leaving is told.
        const javascript::CellRef linked = javascript::CellRef::Adopt(LinkedWrapper(node));
        if (linked)
            --m_linkedWrappers;
        node->wrapperOwner = 0;
        node->wrapper = nullptr;
        NodeLeavesScript(node); // ---- mutation observers, custom elements, document writing
        if (linked)
        {
            linked.As<NodeWrapper>()->node = nullptr;
            ++m_wrapperCuts;
            return;
        }
        CutMappedWrapper(node);
    }

    void ScriptEngine::MappedNodeDestroyed(dom::Node* node) noexcept
    {
        if (m_wrappers.IsEmpty() || !m_wrappers.Contains(node))
            return;
        NodeLeavesScript(node); // ---- mutation observers, custom elements, document writing
        CutMappedWrapper(node);
    }

    void ScriptEngine::CutMappedWrapper(dom::Node* node) noexcept
    {
        javascript::CellRef* found = m_wrappers.IsEmpty() ? nullptr : m_wrappers.Find(node);
        if (found == nullptr)
            return;
        const javascript::CellRef wrapper(static_cast<javascript::CellRef&&>(*found));
        m_wrappers.Remove(node);
        NoteUnmapped(node, m_wrapperOwnerNumber);
        wrapper.As<NodeWrapper>()->node = nullptr;
        ++m_wrapperCuts;
    }

    javascript::Object* ScriptEngine::WrapperPrototypeFor(Window& window, const dom::Node* node) const
    {
        return InterfacePrototype(window, InterfaceOfNode(node));
    }

    ScriptEngine::Window* ScriptEngine::WrapperWindowOf(const dom::Node* node) const
    {
        // With one window and no worker, the window of the node's document can be no other: the
        // walk to the root, which made wrapping a deep tree quadratic, is left out. The answer is
        // the walk's: its document's window, else the current one, else the main page's.
        Window* current = CurrentWindow();
        if (m_pageWindows.Count() == 1 && m_workerWindows.IsEmpty())
        {
            Window* only = m_pageWindows[0].Get();
            if (current == only || (current == nullptr && only->page != nullptr && only->page == mainPage))
                return only;
        }
        Window* window = nullptr;
        const dom::Node* root = dom::ShadowIncludingRoot(const_cast<dom::Node*>(node));
        if (root->nodeType == dom::DocumentNodeType)
            window = WindowOfDocument(static_cast<const dom::Document*>(root));
        if (window == nullptr)
            window = current;
        if (window == nullptr)
            window = FindWindowOfPage(mainPage);
        return window;
    }

    javascript::Value ScriptEngine::GetWrapper(dom::Node* node)
    {
        // The node's own link first: set only by the engine whose number the node carries. The
        // rest is a call of its own, so that this path, the common one, saves no registers.
        if (node != nullptr && node->wrapperOwner != 0 && node->wrapperOwner == m_wrapperOwnerNumber)
            return javascript::Value::FromCell(static_cast<javascript::Cell*>(node->wrapper));
        return FindOrMakeWrapper(node);
    }

    __attribute__((noinline)) javascript::Value ScriptEngine::FindOrMakeWrapper(dom::Node* node,
                                                                                const dom::Document* madeFor)
    {
        if (node == nullptr)
            return javascript::Value();
        // A node without an owner is in this engine's map only when marked, while it has its number.
        if (node->wrapperOwner != 0 || m_wrapperOwnerNumber == 0 || (node->pins & dom::Node::MappedByOthers) != 0)
            if (const javascript::CellRef* found = m_wrappers.Find(node))
                return javascript::Value::FromCell(found->Get());
        if (!m_runtime)
            return javascript::Value();

        // A parentless node made for a document is of that document's realm: of its window, or of
        // the one a left document kept.
        const dom::Document* madeForHere = node->parent == nullptr ? madeFor : nullptr;
        Window* homeWindow = madeForHere != nullptr ? WindowOfDocument(madeForHere) : nullptr;
        Window* window = homeWindow != nullptr ? homeWindow : WrapperWindowOf(node);
        if (window == nullptr)
            return javascript::Value();

        // A node of a document its window left takes that window's prototypes, whoever asks.
        javascript::Object* prototype = nullptr;
        if (m_documentsLeft && homeWindow == nullptr)
            if (const dom::Document* home = madeForHere != nullptr ? madeForHere : dom::ConnectedDocument(node);
                WindowOfDocument(home) == nullptr)
                prototype = LeftDocumentPrototype(home, InterfaceOfNode(node));
        if (prototype == nullptr)
            prototype = WrapperPrototypeFor(*window, node);
        javascript::CellRef wrapper = MakeNodeWrapper(*this, m_runtime.Get(), *window, prototype, node);
        javascript::Value result = javascript::Value::FromCell(wrapper.Get());
        // Held before anything below can ask for the wrapper again: by the node's link, which
        // costs no map entry, unless another engine links the node already.
        const uint8_t number = WrapperOwnerNumber();
        if (number != 0 && node->wrapperOwner == 0)
        {
            node->wrapperOwner = number;
            node->wrapper = wrapper.Detach();
            ++m_linkedWrappers;
        }
        else
        {
            // Recorded before the entry, so that no entry of a numbered engine goes untold.
            if (number != 0)
                NoteMapped(node, number);
            try
            {
                m_wrappers.Insert(static_cast<const dom::Node*>(node), static_cast<javascript::CellRef&&>(wrapper));
            }
            catch (...)
            {
                NoteUnmapped(node, number);
                throw;
            }
        }
        if (node->nodeType == dom::DocumentNodeType) // ---- location
            DefineDocumentLocation(*window, static_cast<javascript::Object*>(result.AsCell()));
        // ---- input events and event handlers
        InstallHandlerAttributes(node, static_cast<javascript::Object*>(result.AsCell()));
        // ---- end of input events and event handlers
        ImageWrapperCreated(*this, node); // ---- image element: its first update
        return result;
    }

    javascript::Value ScriptEngine::WrapNewNode(dom::Node* node, dom::Document* document)
    {
        javascript::Value wrapper =
            WrapperCellOf(node) != nullptr ? GetWrapper(node) : FindOrMakeWrapper(node, document);
        AdoptWrapper(node, document);
        return wrapper;
    }

    void ScriptEngine::AdoptWrapper(dom::Node* node, dom::Document* document)
    {
        if (document == nullptr || node == nullptr || node->parent != nullptr)
            return;
        javascript::Cell* found = WrapperCellOf(node);
        if (found == nullptr)
            return;
        // Held across the change: the document's wrapper is made first.
        const javascript::CellRef wrapper(found);
        wrapper.As<NodeWrapper>()->detachedOwner = GetWrapper(document);
    }

    dom::Document* ScriptEngine::DocumentOfNode(dom::Node* node, Window* window)
    {
        if (node == nullptr)
            return nullptr;
        dom::Node* root = dom::ShadowIncludingRoot(node);
        if (root->nodeType == dom::DocumentNodeType)
            return static_cast<dom::Document*>(root);
        if (javascript::Cell* found = WrapperCellOf(root))
        {
            dom::Node* owner = NodeOfValue(static_cast<NodeWrapper*>(found)->detachedOwner);
            if (owner != nullptr && owner->nodeType == dom::DocumentNodeType)
                return static_cast<dom::Document*>(owner);
        }
        if (root->nodeType == dom::FragmentNodeType)
            if (dom::Element* templateElement = static_cast<dom::DocumentFragment*>(root)->templateOwner)
            {
                dom::Document* document = DocumentOfNode(templateElement, window);
                return document != nullptr ? document->TemplateContentsOwner() : nullptr;
            }
        if (window != nullptr && window->page != nullptr)
            return window->page->document.Get();
        return nullptr;
    }

    ScriptEngine::Window* ScriptEngine::ClientWindowOfNode(dom::Node* node, Window* fallback)
    {
        const dom::Document* document = DocumentOfNode(node, nullptr);
        return document != nullptr ? WindowOfDocument(document) : fallback;
    }

    bool ScriptEngine::IsWrappedAnywhere(const dom::Node* node) const
    {
        if (m_wrappers.IsEmpty() && m_linkedWrappers == 0 && m_pinnedLists == nullptr)
            return false;
        // A pinned node counts as wrapped: a static list may still hand out its wrapper.
        return WalkWrappable(const_cast<dom::Node*>(node),
                             [this](dom::Node* visited) {
                                 return (visited->wrapperOwner != 0 && visited->wrapperOwner == m_wrapperOwnerNumber) ||
                                        (visited->pinOwner != 0 && visited->pinOwner == m_wrapperOwnerNumber) ||
                                        m_wrappers.Contains(visited);
                             });
    }

    void ScriptEngine::ForgetWrappers(dom::Node* node)
    {
        if (node == nullptr || (m_wrappers.IsEmpty() && m_linkedWrappers == 0))
            return;
        WalkWrappable(node, [this](dom::Node* visited) {
            // Released after the link or entry is gone: freeing a wrapper never meets a stale one.
            javascript::CellRef wrapper = javascript::CellRef::Adopt(LinkedWrapper(visited));
            if (wrapper)
            {
                --m_linkedWrappers;
                visited->wrapperOwner = 0;
                visited->wrapper = nullptr;
            }
            else if (javascript::CellRef* found = m_wrappers.IsEmpty() ? nullptr : m_wrappers.Find(visited))
            {
                wrapper = static_cast<javascript::CellRef&&>(*found);
                m_wrappers.Remove(visited);
                NoteUnmapped(visited, m_wrapperOwnerNumber);
            }
            if (wrapper)
            {
                NodeLeavesScript(visited); // ---- mutation observers, custom elements, document writing
                wrapper.As<NodeWrapper>()->node = nullptr;
                ++m_wrapperCuts;
            }
            return false;
        });
    }

    namespace
    {
        // The interface prototypes of a window's realm, kept by the wrapper of a document that
        // window left (its cached slot), so that they live as long as the document's wrapper does
        // and reach nothing the heap's collection cannot see.
        class LeftWindowPrototypes final : public javascript::Object
        {
        public:
            explicit LeftWindowPrototypes(javascript::Runtime* runtime) : javascript::Object(runtime, nullptr)
            {
                SetKind(javascript::ObjectKind::Host);
            }

            core::StringView ClassName() override { return "Object"; }

            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                for (const javascript::Value& prototype : prototypes)
                    if (prototype.IsObject())
                        visitor.VisitCell(prototype.AsCell());
            }

            void Clear() noexcept override
            {
                javascript::Object::Clear();
                // One by one: each release may free cells.
                for (javascript::Value& prototype : prototypes)
                    prototype.Release();
            }

            javascript::Value prototypes[ScriptWindow::InterfaceSlotCount];
        };
    }

    void ScriptEngine::ReleaseLeftDocument(Window& window, dom::Document* document)
    {
        if (document == nullptr || (m_wrappers.IsEmpty() && m_linkedWrappers == 0))
            return;
        core::Array<javascript::Object*> listened;
        bool wrapped = false;
        WalkWrappable(document, [this, &listened, &wrapped](dom::Node* visited) {
            javascript::Cell* wrapper = WrapperCellOf(visited);
            if (wrapper == nullptr)
                return false;
            wrapped = true;
            NodeLeavesScript(visited); // ---- mutation observers, custom elements, document writing
            auto* target = static_cast<javascript::Object*>(wrapper);
            if (!m_listenersByTarget.IsEmpty() && m_listenersByTarget.Contains(target))
                listened.PushBack(target);
            return false;
        });
        if (!listened.IsEmpty())
            RemoveListenersOf(listened);
        if (!wrapped || !m_runtime || !window.realm || WindowOfDocument(document) != &window)
            return;
        // Made while the window is still the document's, so that the document's wrapper is of its realm.
        javascript::Cell* cell = WrapperCellOf(document);
        if (cell == nullptr)
            cell = GetWrapper(document).AsCell();
        if (cell == nullptr)
            return;
        javascript::Runtime* runtime = m_runtime.Get();
        auto* kept = runtime->GetHeap().NewCell<LeftWindowPrototypes>(runtime);
        const javascript::Value held = javascript::Value::FromCell(kept);
        for (uint32_t slot = 0; slot < ScriptWindow::InterfaceSlotCount; ++slot)
            if (window.interfaces[slot])
                kept->prototypes[slot] = javascript::Value::FromCell(window.interfaces[slot].Get());
        static_cast<NodeWrapper*>(cell)->SetCachedSlot(CachedSlotKind::LeftWindowPrototypes, held);
        m_documentsLeft = true;
    }

    javascript::Object* ScriptEngine::LeftDocumentPrototype(const dom::Node* document, uint32_t slot) const noexcept
    {
        if (document == nullptr || document->nodeType != dom::DocumentNodeType || slot >= ScriptWindow::InterfaceSlotCount)
            return nullptr;
        javascript::Cell* cell = WrapperCellOf(document);
        if (cell == nullptr)
            return nullptr;
        const javascript::Value& kept = static_cast<NodeWrapper*>(cell)->CachedSlot(CachedSlotKind::LeftWindowPrototypes);
        if (!kept.IsObject())
            return nullptr;
        const javascript::Value& prototype = static_cast<LeftWindowPrototypes*>(kept.AsCell())->prototypes[slot];
        return prototype.IsObject() ? static_cast<javascript::Object*>(prototype.AsCell()) : nullptr;
    }

    void ScriptEngine::HoldNode(core::Ptr<dom::Node> node)
    {
        if (!node)
            return;
        // Indexed first: a failure to grow either leaves nothing behind (the node then goes).
        const dom::Node* key = node.Get();
        m_heldIndex.Set(key, m_heldNodes.Count());
        try
        {
            m_heldNodes.PushBack(static_cast<core::Ptr<dom::Node>&&>(node));
        }
        catch (...)
        {
            m_heldIndex.Remove(key);
            throw;
        }
    }

    void ScriptEngine::HoldNodeIfNeeded(core::Ptr<dom::Node> node)
    {
        if (node && IsWrappedAnywhere(node.Get()))
            HoldNode(static_cast<core::Ptr<dom::Node>&&>(node));
    }

    core::Ptr<dom::Node> ScriptEngine::DetachNode(dom::Node* node)
    {
        if (node == nullptr)
            return core::Ptr<dom::Node>();
        if (node->parent != nullptr)
            return RemoveNode(node);
        const uint64_t* found = m_heldIndex.Find(node);
        if (found == nullptr)
            return core::Ptr<dom::Node>();
        const uint64_t index = *found;
        m_heldIndex.Remove(node);
        core::Ptr<dom::Node> taken(static_cast<core::Ptr<dom::Node>&&>(m_heldNodes[index]));
        const uint64_t last = m_heldNodes.Count() - 1;
        if (index != last)
        {
            m_heldNodes[index] = static_cast<core::Ptr<dom::Node>&&>(m_heldNodes[last]);
            m_heldIndex.Set(m_heldNodes[index].Get(), index);
        }
        m_heldNodes.RemoveAt(last);
        return taken;
    }

    bool ScriptEngine::IsDOMException(javascript::Object* object) const
    {
        for (javascript::Object* prototype = object != nullptr ? object->Prototype() : nullptr; prototype != nullptr;
             prototype = prototype->Prototype())
        {
            for (const core::Ptr<Window>& window : m_pageWindows)
                if (InterfacePrototype(*window, InterfaceId::DOMException) == prototype)
                    return true;
            for (const core::Ptr<Window>& window : m_workerWindows)
                if (InterfacePrototype(*window, InterfaceId::DOMException) == prototype)
                    return true;
        }
        return false;
    }

    uint64_t ScriptEngine::CollectUnreachableHeldNodes()
    {
        if (!m_trialCandidates.IsEmpty() || !m_leftDocuments.IsEmpty() || !m_leftWaiting.IsEmpty())
            CollectClosedWindows();
        const uint64_t collected = CollectUncountedHeldTrees();
        return collected + CollectHeldTreeCycles(false);
    }

    uint64_t ScriptEngine::CollectUncountedHeldTrees()
    {
        uint64_t collected = 0;
        uint64_t walked = 0;
        // Wrappers of the collected trees that their own collections still hold: once cut, each is
        // garbage in a cycle with its collections that only the heap's collection frees.
        uint64_t leftInCycles = 0;
        // The tree's wrappers that only the map and their own collections hold.
        core::Array<NodeWrapper*> selfHeld;
        for (uint64_t i = m_heldNodes.Count(); i-- > 0;)
        {
            if (i >= m_heldNodes.Count())
                continue;
            dom::Node* held = m_heldNodes[i].Get();
            selfHeld.Clear();
            // Reachable while any wrapper of the tree has a holder besides the map.
            const bool reachable = WalkWrappable(held, [this, &walked, &selfHeld](dom::Node* visited) {
                ++walked;
                // ---- static node lists: a pinned node is reachable through its list.
                if (visited->pinOwner != 0 && visited->pinOwner == m_wrapperOwnerNumber)
                    return true;
                javascript::Cell* found = WrapperCellOf(visited);
                if (found == nullptr)
                    return false;
                // ---- collections: a wrapper's own cached collections hold it without reaching it.
                const uint64_t count = static_cast<uint64_t>(found->Count());
                if (count > 1 + static_cast<NodeWrapper*>(found)->ReferencesFromOwnCollections())
                    return true;
                if (count > 1)
                    selfHeld.PushBack(static_cast<NodeWrapper*>(found));
                return false;
            });
            if (reachable)
                continue;
            // Their collections go now, while the map still holds each wrapper, so that the map's
            // release below frees the wrapper; what is still held past that is left in a cycle.
            uint64_t inCycles = 0;
            for (NodeWrapper* wrapper : selfHeld)
            {
                wrapper->DropOwnCollections();
                inCycles += wrapper->Count() > 1 ? 1 : 0;
            }
            ForgetWrappers(held);
            core::Ptr<dom::Node> doomed = DetachNode(held);
            ++collected;
            leftInCycles += inCycles;
        }
        m_heldNodesAfterCollection = m_heldNodes.Count();
        m_heldNodesWalked = walked;
        // Left to the heap's threshold, the cycles of a page that drops many such trees a task
        // pile up over several tasks on top of the trees each task makes. The wrappers cut since
        // the heap last collected are counted over the tests, and their cycles freed once they are
        // an eighth of the heap's cells: the collection's walk then costs at most eight cells for
        // each wrapper it frees (each with its list, two cells at least), and, freeing them, the
        // threshold starts again from the live cells.
        if (m_runtime && leftInCycles != 0)
        {
            javascript::Heap& heap = m_runtime->GetHeap();
            if (heap.CollectionCount() != m_cutInCyclesSince)
            {
                m_cutInCycles = 0;
                m_cutInCyclesSince = heap.CollectionCount();
            }
            m_cutInCycles += leftInCycles;
            if (m_cutInCycles * 8 >= heap.CellCount())
            {
                heap.CollectCycles();
                m_cutInCycles = 0;
                m_cutInCyclesSince = heap.CollectionCount();
            }
        }
        return collected;
    }

    uint64_t ScriptEngine::CollectHeldTreeCycles(bool inRegion)
    {
        if (!m_runtime || m_heldNodes.IsEmpty())
            return 0;
        core::Array<dom::Node*> trees;
        trees.Reserve(m_heldNodes.Count());
        for (const core::Ptr<dom::Node>& held : m_heldNodes)
            trees.PushBack(held.Get());
        // Over the region, the walk stops at what the open windows hold.
        core::Array<javascript::Cell*> stops;
        if (inRegion)
            AddOpenWindowStops(stops);
        const uint64_t collected = CollectTreesInCycles(trees, inRegion ? &stops : nullptr, nullptr);
        m_heldNodesAfterCollection = m_heldNodes.Count();
        m_heldNodesAfterCycleTrial = m_heldNodes.Count();
        return collected;
    }

    uint64_t ScriptEngine::CollectTreesInCycles(const core::Array<dom::Node*>& held,
                                                const core::Array<javascript::Cell*>* stops,
                                                core::Array<javascript::CellRef>* candidates)
    {
        javascript::Heap& heap = m_runtime->GetHeap();
        // Each held tree is a group holding one count on each of its wrappers (the map's or the
        // link's); a pinned tree is reached through its static list, so it is no candidate. The
        // listeners on its wrappers are the tree's too: each record's counts on its target and its
        // callback are the group's, and reaching a callback does not reach the tree.
        core::Array<javascript::Cell*> cells;
        core::Array<uint64_t> starts;
        core::Array<javascript::Cell*> listened;
        core::Array<uint64_t> listenedStarts;
        core::Array<dom::Node*> trees;
        uint64_t walked = 0;
        for (dom::Node* tree : held)
        {
            const uint64_t start = cells.Count();
            const uint64_t listenedStart = listened.Count();
            const bool pinned = WalkWrappable(tree, [this, &cells, &listened, &walked](dom::Node* visited) {
                ++walked;
                if (visited->pinOwner != 0 && visited->pinOwner == m_wrapperOwnerNumber)
                    return true;
                javascript::Cell* wrapper = WrapperCellOf(visited);
                if (wrapper == nullptr)
                    return false;
                cells.PushBack(wrapper);
                if (!m_listenersByTarget.IsEmpty())
                    if (const core::Array<core::Ptr<Listener>>* records =
                            m_listenersByTarget.Find(static_cast<NodeWrapper*>(wrapper)))
                        for (const core::Ptr<Listener>& record : *records)
                        {
                            listened.PushBack(wrapper);
                            if (record->callback.IsObject() && record->callback.AsCell() != nullptr)
                                listened.PushBack(record->callback.AsCell());
                        }
                return false;
            });
            if (pinned || cells.Count() == start)
            {
                cells.SetCount(start);
                listened.SetCount(listenedStart);
                continue;
            }
            starts.PushBack(start);
            listenedStarts.PushBack(listenedStart);
            trees.PushBack(tree);
        }
        core::Array<bool> live;
        core::Array<javascript::Cell*> garbage;
        if (stops != nullptr)
        {
            // The region: the trees' wrappers and the candidates, each candidate held here once.
            core::Array<javascript::Cell*> starting;
            if (candidates != nullptr)
                for (const javascript::CellRef& candidate : *candidates)
                    starting.PushBack(candidate.Get());
            heap.TryRegion(cells, starts, live, listened, listenedStarts, starting, *stops, garbage);
        }
        else
            heap.FindLiveGroups(cells, starts, live, listened, listenedStarts);
        // The dead trees' wrappers are cut and the trees taken out; the cycles those wrappers were
        // in are then freed while the nodes still exist (an object's teardown may read the nodes it
        // points at), and the trees go last.
        core::Array<core::Ptr<dom::Node>> doomed;
        doomed.Reserve(trees.Count()); // a failed growth would destroy a tree before its cycles go
        // The dead trees' listeners go before any tree is cut: nothing can reach those trees, so no
        // script sees it, and a failure to make room leaves every tree whole. Over a region, the
        // garbage found is held already.
        core::Array<javascript::CellRef> heard;
        core::Array<javascript::Object*> heardTargets;
        for (uint64_t i = 0; i < trees.Count(); ++i)
        {
            if (live[i] || listened.IsEmpty())
                continue;
            const uint64_t end = i + 1 < trees.Count() ? starts[i + 1] : cells.Count();
            for (uint64_t k = starts[i]; k < end; ++k)
            {
                NodeWrapper* wrapper = static_cast<NodeWrapper*>(cells[k]);
                if (!m_listenersByTarget.Contains(wrapper))
                    continue;
                if (stops == nullptr)
                    heard.PushBack(javascript::CellRef(wrapper));
                heardTargets.PushBack(wrapper);
            }
        }
        if (!heardTargets.IsEmpty())
            RemoveListenersOf(heardTargets);
        for (uint64_t i = 0; i < trees.Count(); ++i)
            if (!live[i])
            {
                ForgetWrappers(trees[i]);
                doomed.PushBack(DetachNode(trees[i]));
            }
        heard.Clear();
        if (stops == nullptr)
        {
            if (!doomed.IsEmpty())
                heap.CollectCycles();
        }
        else
        {
            if (candidates != nullptr)
                candidates->Clear();
            javascript::Heap::ReleaseGarbage(garbage);
        }
        const uint64_t collected = doomed.Count();
        doomed.Clear();
        m_heldNodesWalkedByCycleTrial = walked;
        return collected;
    }

    namespace
    {
        // The list less its first count elements.
        template <typename T>
        void DropFirst(core::Array<T>& list, uint64_t count)
        {
            core::Array<T> rest;
            rest.Reserve(list.Count() - count);
            for (uint64_t i = count; i < list.Count(); ++i)
                rest.PushBack(static_cast<T&&>(list[i]));
            list = static_cast<core::Array<T>&&>(rest);
        }
    }

    void ScriptEngine::AddOpenWindowStops(core::Array<javascript::Cell*>& stops) const
    {
        for (const core::Array<core::Ptr<Window>>* list : {&m_pageWindows, &m_workerWindows})
            for (const core::Ptr<Window>& window : *list)
            {
                if (window->realm)
                {
                    const javascript::Realm* realm = window->realm.As<javascript::Realm>();
                    stops.PushBack(window->realm.Get());
                    // The realm's built-ins: the objects of another realm hold them through their
                    // prototypes and constructors.
                    for (uint32_t slot = 0; slot < javascript::Realm::FixedSlotCount; ++slot)
                        if (javascript::Object* intrinsic = realm->Fixed(static_cast<javascript::FixedIntrinsic>(slot)))
                            stops.PushBack(intrinsic);
                    for (uint32_t slot = 0; slot < javascript::Realm::NumberedSlotCount; ++slot)
                        if (javascript::Object* intrinsic = realm->Intrinsic(slot))
                            stops.PushBack(intrinsic);
                }
                if (javascript::Object* global = window->GlobalObject())
                    stops.PushBack(global);
                for (const javascript::CellRef& prototype : window->interfaces)
                    if (prototype)
                        stops.PushBack(prototype.Get());
            }
    }

    void ScriptEngine::CollectClosedWindows()
    {
        if (!m_runtime)
            return;
        // What script reaches, it reaches from the windows still open: their realms, globals and
        // interface prototypes are where the region's walk stops, so that it covers what the closed
        // windows and the left documents held and not the rest of the heap.
        core::Array<javascript::Cell*> stops;
        AddOpenWindowStops(stops);
        // Frames removed by the hundred are tried a few pages at a time, one batch between two
        // tasks, so that no pause grows with the frames removed: a batch ends with the
        // PagesPerTrial-th page destroyed, and what the later batches hold, held here until their
        // turn, is where this one's walk stops too.
        uint64_t candidatesEnd = m_trialCandidates.Count();
        uint64_t documentsEnd = m_leftDocuments.Count();
        const bool last = m_trialPageEnds.Count() <= PagesPerTrial;
        if (!last)
        {
            candidatesEnd = m_trialPageEnds[PagesPerTrial - 1].candidates;
            documentsEnd = m_trialPageEnds[PagesPerTrial - 1].documents;
            for (uint64_t i = candidatesEnd; i < m_trialCandidates.Count(); ++i)
                stops.PushBack(m_trialCandidates[i].Get());
        }
        core::Array<javascript::CellRef> candidates;
        candidates.Reserve(candidatesEnd);
        for (uint64_t i = 0; i < candidatesEnd; ++i)
            candidates.PushBack(static_cast<javascript::CellRef&&>(m_trialCandidates[i]));
        core::Array<LeftDocument> tried;
        tried.Reserve(documentsEnd);
        for (uint64_t i = 0; i < documentsEnd; ++i)
            tried.PushBack(m_leftDocuments[i]);
        if (last)
        {
            m_trialCandidates.Clear();
            m_leftDocuments.Clear();
            m_trialPageEnds.Clear();
        }
        else
        {
            DropFirst(m_trialCandidates, candidatesEnd);
            DropFirst(m_leftDocuments, documentsEnd);
            DropFirst(m_trialPageEnds, PagesPerTrial);
            for (TrialPageEnd& end : m_trialPageEnds)
            {
                end.candidates -= candidatesEnd;
                end.documents -= documentsEnd;
            }
        }
        auto open = [this](const javascript::Cell* realm) {
            for (const core::Ptr<Window>& window : m_pageWindows)
                if (window->realm.Get() == realm)
                    return true;
            return false;
        };
        // The batch's left documents still held (a count test may have let some go), those a trial
        // found live while their window was open among them once it closed; with the last batch,
        // the other trees held since the last one (what script detached with the frames, whose
        // wrappers may hold the closed windows).
        core::Array<dom::Node*> left;
        core::HashSet<const dom::Node*> listed;
        auto list = [&](dom::Node* tree) {
            if (m_heldIndex.Find(tree) != nullptr && listed.TryInsert(tree) != listed.end())
                left.PushBack(tree);
        };
        for (const LeftDocument& entry : tried)
            list(entry.document);
        if (last)
        {
            const uint64_t from = m_heldNodesAtRegionTrial < m_heldNodes.Count() ? m_heldNodesAtRegionTrial : 0;
            for (uint64_t i = from; i < m_heldNodes.Count(); ++i)
                list(m_heldNodes[i].Get());
        }
        CollectTreesInCycles(left, &stops, &candidates);
        if (last)
            m_heldNodesAtRegionTrial = m_heldNodes.Count();
        // Those still held whose window is open are tried again once it closes; the rest are left
        // to the trials of all held trees.
        for (const LeftDocument& entry : tried)
            if (entry.realm != nullptr && open(entry.realm) && m_heldIndex.Find(entry.document) != nullptr)
                m_leftWaiting.PushBack(entry);
    }

    void ScriptEngine::CollectClosedWindowsIfDue()
    {
        if (!m_runtime)
            return;
        javascript::Heap& heap = m_runtime->GetHeap();
        const uint64_t cellsNow = heap.CellCount();
        // What the page made since the last turn: the trials keep pace with it.
        const uint64_t made = cellsNow > m_cellsAfterWindowTrials ? cellsNow - m_cellsAfterWindowTrials : 0;
        if (!m_trialCandidates.IsEmpty() || !m_leftDocuments.IsEmpty())
        {
            // One batch a turn keeps the pause after a removal short, however many frames went. A
            // page that goes on making frames while it removes others would outrun one batch a
            // turn, its removed frames piling up until it rests (and every collection of the whole
            // heap crossing them meanwhile): the turn's trials go on until they have freed as many
            // cells as the page made since the last turn, for at most as long as that took it (and
            // at least a few milliseconds), so a pause grows only with the page's own work.
            const uint64_t start = core::Clock::Now();
            const uint64_t since = start > m_windowTrialsEnd ? start - m_windowTrialsEnd : 0;
            const uint64_t limit = std::max(core::Clock::Frequency / 1000 * MinWindowTrialMilliseconds, since);
            do
                CollectClosedWindows();
            while ((!m_trialCandidates.IsEmpty() || !m_leftDocuments.IsEmpty()) &&
                   cellsNow - std::min(cellsNow, heap.CellCount()) < made && core::Clock::Now() - start < limit);
        }
        m_cellsAfterWindowTrials = heap.CellCount();
        m_windowTrialsEnd = core::Clock::Now();
    }

    void ScriptEngine::CollectHeldNodesIfDue()
    {
        CollectClosedWindowsIfDue();
        CollectHeldTreesIfDue();
    }

    void ScriptEngine::CollectHeldTreesIfDue()
    {
        // The collection's own lists are the engine's: the limit never refuses what gives memory back.
        const core::MemoryAccountScope engineMemory(nullptr);
        // Amortised: a collection walks the held trees, so it waits until they doubled and each
        // tree added since pays for at most 16 nodes of the last walk.
        // A page near its memory limit (within a 32nd of it) has them collected at once: its nodes
        // count to the limit, and one large tree it dropped would otherwise hold it there until
        // other trees doubled.
        constexpr uint64_t NearTheLimitShare = 32;
        const auto nearTheLimit = [this] {
            return m_runtime && !m_runtime->Memory().Fits(m_runtime->Memory().Limit() / NearTheLimitShare);
        };
        const uint64_t count = m_heldNodes.Count();
        if ((count >= 2 * m_heldNodesAfterCollection + 64 &&
             (count - m_heldNodesAfterCollection) * 16 >= m_heldNodesWalked) ||
            (count != 0 && nearTheLimit()))
            CollectUncountedHeldTrees();
        // The trial of the cycles walks the held trees and what their wrappers reach short of what
        // the open windows hold: only once the trees it left have doubled and those added since
        // pay for the nodes it last walked, as above, and not while closed windows wait for their
        // trials (what they hold keeps the trees they reach, and the walk would cross them all).
        const uint64_t left = m_heldNodes.Count();
        if (m_runtime && m_trialCandidates.IsEmpty() &&
            ((left >= 2 * m_heldNodesAfterCycleTrial + 64 &&
              (left - m_heldNodesAfterCycleTrial) * 16 >= m_heldNodesWalkedByCycleTrial) ||
             (left != 0 && nearTheLimit())))
            CollectHeldTreeCycles(true);
    }

    bool ScriptEngine::PinNodes(dom::Node* const* nodes, uint64_t count)
    {
        if (!m_runtime)
            return false;
        const uint8_t number = WrapperOwnerNumber();
        if (number == 0)
            return false;
        // One pass over nodes the query just read: the count sits in the node's first line.
        for (uint64_t i = 0; i < count; ++i)
        {
            dom::Node* node = nodes[i];
            if (node->pinOwner != number && node->pinOwner != 0)
            {
                UnpinNodes(nodes, i);
                return false;
            }
            // The count sits below the mark and stops short of it, so adding one leaves the mark.
            if ((node->pins & dom::Node::PinsCounted) != dom::Node::PinsCounted)
                ++node->pins;
            else
                try
                {
                    PinPastCount(node);
                }
                catch (...)
                {
                    UnpinNodes(nodes, i);
                    throw;
                }
            node->pinOwner = number;
        }
        return true;
    }

    void ScriptEngine::PinPastCount(dom::Node* node)
    {
        if (uint64_t* extra = m_pinOverflow.Find(node))
            ++*extra;
        else
            m_pinOverflow.Insert(static_cast<const dom::Node*>(node), uint64_t(1));
    }

    void ScriptEngine::UnpinNodes(dom::Node* const* nodes, uint64_t count) noexcept
    {
        for (uint64_t i = 0; i < count; ++i)
        {
            dom::Node* node = nodes[i];
            const uint16_t held = node->pins & dom::Node::PinsCounted;
            if (held == dom::Node::PinsCounted)
                if (uint64_t* extra = m_pinOverflow.Find(node))
                {
                    if (--*extra == 0)
                        m_pinOverflow.Remove(node);
                    continue;
                }
            if (held != 0)
                --node->pins;
            if (held <= 1)
                node->pinOwner = 0;
        }
    }

    void ScriptEngine::PinnedNodeDestroyed(dom::Node* node) noexcept
    {
        if ((node->pins & dom::Node::PinsCounted) == dom::Node::PinsCounted && !m_pinOverflow.IsEmpty())
            m_pinOverflow.Remove(node);
        node->pinOwner = 0;
        // The mark stays: the destructor tells the mapping engines after this.
        node->pins &= dom::Node::MappedByOthers;
        try
        {
            m_pinDeaths.PushBack(node);
        }
        catch (...)
        {
            // No room to note it: every list drops it now instead.
            for (PinnedNodeList* list = m_pinnedLists; list != nullptr; list = list->m_next)
                list->DropDestroyed();
            for (PinnedNodeList* list = m_pinnedLists; list != nullptr; list = list->m_next)
                for (uint64_t i = list->m_nodes.Count(); i-- > 0;)
                    if (list->m_nodes[i] == node)
                        list->m_nodes.RemoveAt(i);
            return;
        }
        // Bounded: past a few thousand, every list reads them and the notes go.
        if (m_pinDeaths.Count() >= 4096)
        {
            for (PinnedNodeList* list = m_pinnedLists; list != nullptr; list = list->m_next)
                list->DropDestroyed();
            m_pinDeathsBase += m_pinDeaths.Count();
            m_pinDeaths.Clear();
        }
    }

    void ScriptEngine::LinkPinnedList(PinnedNodeList* list) noexcept
    {
        list->m_previous = nullptr;
        list->m_next = m_pinnedLists;
        if (m_pinnedLists != nullptr)
            m_pinnedLists->m_previous = list;
        m_pinnedLists = list;
        list->m_linked = true;
    }

    void ScriptEngine::UnlinkPinnedList(PinnedNodeList* list) noexcept
    {
        if (!list->m_linked)
            return;
        if (list->m_previous != nullptr)
            list->m_previous->m_next = list->m_next;
        else
            m_pinnedLists = list->m_next;
        if (list->m_next != nullptr)
            list->m_next->m_previous = list->m_previous;
        list->m_previous = list->m_next = nullptr;
        list->m_linked = false;
        // With no list left, no note of a destroyed node is needed.
        if (m_pinnedLists == nullptr)
        {
            m_pinDeathsBase += m_pinDeaths.Count();
            m_pinDeaths.Clear();
        }
    }

    void ScriptEngine::ReleaseNodeWrappers() noexcept
    {
        // ---- static node lists: their holds go first, while every held node lives.
        while (m_pinnedLists != nullptr)
            m_pinnedLists->Release();
        // Wrappers first, cut from their nodes, while the runtime lives; then the nodes. The linked
        // ones are found among the heap's cells, all gathered before any is released.
        if (m_linkedWrappers != 0 && m_runtime)
        {
            core::Array<NodeWrapper*> linked;
            try
            {
                linked.Reserve(m_linkedWrappers);
            }
            catch (...)
            {
            }
            javascript::Heap& heap = m_runtime->GetHeap();
            for (javascript::Cell* cell = heap.FirstCell(); cell != nullptr; cell = javascript::Heap::NextCell(cell))
            {
                if (cell->GetCellKind() != javascript::CellKind::Object ||
                    !IsNodeWrapperObject(static_cast<javascript::Object*>(cell)))
                    continue;
                NodeWrapper* wrapper = static_cast<NodeWrapper*>(cell);
                dom::Node* node = wrapper->node;
                if (node == nullptr)
                    continue;
                // A map entry's node is read by its address alone: another engine links it (or
                // this one had no number when it mapped it, and is not told when it goes).
                if (!m_wrappers.IsEmpty())
                    if (const javascript::CellRef* entry = m_wrappers.Find(node); entry != nullptr && entry->Get() == cell)
                        continue;
                if (LinkedWrapper(node) != cell)
                    continue;
                node->wrapperOwner = 0;
                node->wrapper = nullptr;
                wrapper->node = nullptr;
                // A last count waits until the walk is over: freeing the cell would unlink it. Without
                // room for it (out of memory) it stays, and the heap's teardown clears the cell.
                if (cell->Count() > 1)
                    cell->Release();
                else if (linked.Count() < linked.Capacity())
                    linked.PushBack(wrapper);
            }
            for (NodeWrapper* wrapper : linked)
                wrapper->Release();
            m_linkedWrappers = 0;
        }
        // The map's nodes are those this engine did not link (another engine's, or wrapped while this
        // engine had no owner number): their links, if any, are not this engine's to clear. The
        // record of its entries goes before its number does.
        for (auto& entry : m_wrappers)
        {
            NodeWrapper* wrapper = entry.value.As<NodeWrapper>();
            // By the key: the address the record of mapped nodes holds, whatever the wrapper holds now.
            if (wrapper->node != nullptr)
                NoteUnmapped(const_cast<dom::Node*>(entry.key), m_wrapperOwnerNumber, true);
            wrapper->node = nullptr;
        }
        m_wrappers.Clear();
        ++m_wrapperCuts;
        ReleaseWrapperOwnerNumber();
        m_heldIndex.Clear();
        m_heldNodes.Clear();
        m_heldNodesAfterCollection = 0;
        m_heldNodesWalked = 0;
    }
}
