/*
 * Builds elements, changes their attributes and copies them, while keeping what is derived from
 * the attributes in step. The setters look up an attribute's identity with FindIdentity and hand
 * the result to SetOrAdd; the removers edit the list themselves. Both paths change the attribute
 * list first, then call the id or name hook, and report to the connected document's counters and
 * style tracker last, so those see the new state. The class token cache and the attribute index
 * are dropped or extended on the way and refilled at the next lookup. Class token lists come from
 * a process-wide table guarded by a spin lock.
 */
#include "browser/dom/Element.h"
#include "browser/dom/IdMap.h"

#include "browser/dom/Document.h"
#include "browser/dom/Names.h"
#include "browser/dom/ShadowRoot.h"
#include "core/SpinLock.h"

#include <algorithm>
#include <cmath>

namespace browser::dom
{
    namespace
    {
        // Indexed by namespace identifier minus one, so the order must follow the NamespaceId
        // values 1 to 6: SVG is 3 and sits at index 2.
        const char* const KnownNamespaceURIs[] = {
            "http://www.w3.org/1999/xhtml",    "http://www.w3.org/1998/Math/MathML", "http://www.w3.org/2000/svg",
            "http://www.w3.org/1999/xlink",    "http://www.w3.org/XML/1998/namespace",
            "http://www.w3.org/2000/xmlns/",
        };

        // The URI is compared only for OtherNamespace, because identifiers 0 to 6 already settle
        // the namespace and such attributes store no URI text.
        bool SameAttributeIdentity(const Attribute& attribute, core::StringView name, uint8_t namespaceId,
                                   core::StringView uri) noexcept
        {
            return attribute.namespaceId == namespaceId && attribute.name.View().Equals(name) &&
                   (namespaceId != OtherNamespace || attribute.namespaceURI.View().Equals(uri));
        }

        // Below this count FindIdentity scans the list; from 16 attributes on it uses the hash
        // index in the rare record.
        constexpr uint64_t IndexedAttributeCount = 16;

        // Vertical tab (0x0B) is not in the set, so it stays part of a token.
        bool IsAsciiWhitespaceByte(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        }

        // Flattens the triple that SameAttributeIdentity compares into one hash key: the name, the
        // byte 0x01, one digit for the namespace, then the URI for OtherNamespace only. For
        // example, "href" in XLink gives "href", 0x01, "4". Both functions must treat the same
        // attributes as equal, or indexed and scanned lookups would disagree.
        core::String AttributeIdentityKey(core::StringView name, uint8_t namespaceId, core::StringView uri)
        {
            core::String key(name);
            // Identifiers run from 0 to 7, so a single digit is enough.
            const char separator[2] = {'\x01', static_cast<char>('0' + namespaceId)};
            key.AppendView(core::StringView(separator, separator + 2));
            if (namespaceId == OtherNamespace)
                key.AppendView(uri);
            return key;
        }

        // Gives the URI as a view, either into the attribute's own text or into the static table;
        // a view of the first kind lasts no longer than the attribute.
        core::StringView AttributeNamespaceURI(const Attribute& attribute) noexcept
        {
            return attribute.namespaceId == OtherNamespace ? attribute.namespaceURI.View() : NamespaceURIOf(attribute.namespaceId);
        }

        // One step of the document's mutation count, for an attribute's change alone.
        void CountAttributeChange(Document* document, core::StringView name) noexcept
        {
            // A change of "class" raises all three counters by one, any other attribute only the
            // first two. The name alone decides, whatever the namespace.
            ++document->mutationCount;
            ++document->attributeMutationCount;
            if (name.Equals("class"))
                ++document->classMutationCount;
        }

        // For state held outside the attributes, such as a checkbox's checkedness. It raises only
        // the general count, leaving the attribute and class counts alone, and does nothing for an
        // element without a connected document.
        void ReportElementChange(Element* element)
        {
            if (Document* document = ConnectedDocument(element))
            {
                ++document->mutationCount;
                if (document->styleTracker != nullptr)
                    document->styleTracker->StateChanged(element);
            }
        }
    }

    core::StringView NamespaceURIOf(uint8_t id) noexcept
    {
        // The range check keeps the index within the table: 0 and 7 fall through to the empty
        // view.
        if (id >= HTMLNamespace && id <= XMLNSNamespace)
            return core::StringView(KnownNamespaceURIs[id - 1]);
        return core::StringView();
    }

    // Inverse of NamespaceURIOf for identifiers 0 to 6. The comparison is exact, so a known URI in
    // other letter case comes out as OtherNamespace.
    uint8_t NamespaceIdOf(core::StringView uri) noexcept
    {
        if (uri.IsEmpty())
            return NoNamespace;
        for (uint8_t id = HTMLNamespace; id <= XMLNSNamespace; ++id)
            if (uri.Equals(core::StringView(KnownNamespaceURIs[id - 1])))
                return id;
        return OtherNamespace;
    }

    // Changes only the bytes A to Z, by adding 0x20 ('Q', 0x51, becomes 'q', 0x71). Bytes above
    // 0x7F pass unchanged, so UTF-8 text keeps its length and stays valid.
    core::String AsciiLowercased(core::StringView text)
    {
        core::String result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        return result;
    }

    // Expects the name as stored, already lowered for HTML, since the comparison is exact. Outside
    // the HTML namespace only SourceName survives: "img" gives both flags in HTML but only
    // SourceName in SVG, and "script" gives 0 in SVG.
    uint8_t ElementNameFlagsOf(core::StringView localName, uint8_t namespaceId) noexcept
    {
        using namespace ElementNameFlags;
        struct Entry
        {
            core::StringView name;
            uint8_t flags;
        };
        static constexpr Entry Names[] = {
            {"script", InsertionSteps},          {"img", InsertionSteps | SourceName},
            {"source", InsertionSteps | SourceName}, {"video", InsertionSteps | SourceName},
            {"audio", InsertionSteps},           {"track", InsertionSteps},
            {"iframe", InsertionSteps | SourceName}, {"style", SourceName},
            {"link", SourceName},                {"object", SourceName},
            {"embed", SourceName},               {"canvas", SourceName},
            {"input", SourceName},               {"base", SourceName},
            {"form", SourceName},
        };
        // Every name above has three to six letters: most elements are told apart by length.
        if (localName.Length() < 3 || localName.Length() > 6)
            return 0;
        // The first byte before the rest, which would be a call into the C run-time.
        for (const Entry& entry : Names)
            if (localName[0] == entry.name[0] && localName.Equals(entry.name))
                return namespaceId == HTMLNamespace ? entry.flags : static_cast<uint8_t>(entry.flags & SourceName);
        return 0;
    }

    Element::Element(core::StringView name, uint8_t id) : Node(ElementNodeType), namespaceId(id)
    {
        // The name is lowered before the flags are computed from it, so "IMG" in HTML is stored as
        // "img" and gets that name's flags. Names in other namespaces keep their case.
        localName = id == HTMLNamespace ? AsciiLowercased(name) : core::String(name);
        nameFlags = ElementNameFlagsOf(localName.View(), namespaceId);
        FinishConstruction();
    }

    // Unlike the other constructor this one keeps the name's case even for HTML, so a caller
    // wanting a lower-case HTML name must pass it that way. The URI text is stored only when no
    // identifier stands for it.
    Element::Element(core::StringView name, core::StringView uri, core::StringView givenPrefix)
        : Node(ElementNodeType), localName(name), namespaceId(NamespaceIdOf(uri)), prefix(givenPrefix)
    {
        if (namespaceId == OtherNamespace)
            namespaceURI = core::String(uri);
        nameFlags = ElementNameFlagsOf(localName.View(), namespaceId);
        FinishConstruction();
    }

    // Shared last step of both constructors. It reads localName and namespaceId, so both must be
    // set before the call.
    void Element::FinishConstruction()
    {
        if (namespaceId != HTMLNamespace)
            return;
        if (localName.View().Equals("template"))
        {
            templateContents = core::Ptr<DocumentFragment>(new DocumentFragment());
            // A back pointer from the contents to this element; the element owns the fragment
            // through templateContents.
            templateContents->templateOwner = this;
        }
        // Only HTML elements whose name could belong to a custom element get state 0; the rest
        // keep the initial 2.
        if (IsValidCustomElementName(localName))
            customElementState = 0;
    }

    // Every element of a page is this big: deep or long trees map this much memory a node, so
    // what few elements need belongs in the rare record.
    static_assert(sizeof(Element) <= 240, "Element grew past its node pool block");

    // Cuts the pointers that others hold to this element before its memory goes, then drops the
    // extension while the child nodes still exist, and destroys the owned nodes last.
    Element::~Element()
    {
        // The document keeps a plain pointer to its target element, which would dangle after this
        // destructor.
        if (rareData && rareData->targetOf != nullptr)
            rareData->targetOf->targetElement = nullptr;
        if (SlotData* slotData = SlotRecord())
        {
            // A node may have been given to another slot since it was listed here, so only links
            // that still point to this element are cleared.
            for (Node* node : slotData->manuallyAssignedNodes)
                if (node->manualSlot == this)
                    node->manualSlot = nullptr;
            slotData->manuallyAssignedNodes.Clear();
        }
        extension.Reset();
        DestroyOwnedNodes(this);
    }

    core::StringView Element::NamespaceURI() const noexcept
    {
        return namespaceId == OtherNamespace ? namespaceURI.View() : NamespaceURIOf(namespaceId);
    }

    // Matches name and namespace identifier together. Identifier 7 covers every URI outside the
    // table, so for OtherNamespace this returns the first such attribute of the name, whatever its
    // URI; FindIdentity tells them apart.
    const Attribute* Element::FindAttribute(core::StringView name, uint8_t id) const noexcept
    {
        for (const Attribute& attribute : attributes)
            if (attribute.namespaceId == id && attribute.name.View().Equals(name))
                return &attribute;
        return nullptr;
    }

    // Ignores the namespace: with several attributes of one name, the one inserted first wins.
    core::StringView Element::GetAttribute(core::StringView name) const noexcept
    {
        for (const Attribute& attribute : attributes)
            if (attribute.name.View().Equals(name))
                return attribute.value.View();
        return core::StringView();
    }

    // Only an "id" in no namespace counts, the same test as IsIdAttribute, so this agrees with
    // what is passed to IdAttributeChanged.
    core::StringView Element::Id() const noexcept
    {
        const Attribute* attribute = FindAttribute("id", NoNamespace);
        return attribute != nullptr ? attribute->value.View() : core::StringView();
    }

    // One shared empty array, so that ClassNames can return a reference even when there is no
    // list. The extern declaration in the header gives this const object external linkage.
    const core::Array<core::StringView> NoClassNames;

    // The pieces are views into the given text, which must outlive them. Repeats are kept: " a b
    // a " appends "a", "b" and "a".
    void SplitAtAsciiWhitespace(core::StringView text, core::Array<core::StringView>& out)
    {
        const char* cursor = text.Begin();
        const char* end = text.End();
        while (cursor != end)
        {
            while (cursor != end && IsAsciiWhitespaceByte(*cursor))
                ++cursor;
            const char* start = cursor;
            while (cursor != end && !IsAsciiWhitespaceByte(*cursor))
                ++cursor;
            // Trailing whitespace leaves an empty run at the end, which is not a token.
            if (cursor != start)
                out.PushBack(core::StringView(start, cursor));
        }
    }

    namespace
    {
        // Recently split class values by a hash of their text, so that elements with the same
        // classes share one list. Entries are replaced, never searched further: a miss only costs
        // a new list.
        constexpr uint64_t SharedClassListSlots = 256;
        // Each slot holds a counted reference, so a list lives on here after its last element is
        // gone, until another text lands in the same slot.
        core::RCPtr<const ClassNameList> sharedClassLists[SharedClassListSlots];
        // Guards reading and replacing the slots. The lists themselves are not changed once they
        // are in the table, so reading them needs no lock.
        core::SpinLock sharedClassListsLock;

        // Returns the list for exactly this text, from the table or newly made. Two threads
        // missing on the same text may each make a list; both lists are valid and the later one
        // keeps the slot.
        core::RCPtr<const ClassNameList> SharedClassList(core::StringView text)
        {
            uint64_t hash = 1469598103934665603ull;
            for (const char c : text)
                hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
            // Folding the upper half into the lower lets all of the hash influence the slot, since
            // the remainder by 256 alone would use just the low eight bits.
            core::RCPtr<const ClassNameList>& slot = sharedClassLists[(hash ^ (hash >> 32)) % SharedClassListSlots];
            sharedClassListsLock.Lock();
            // The full text is compared because different texts can share a slot. The reference is
            // taken under the lock: otherwise another thread could replace the entry and free the
            // list between the test and the copy.
            core::RCPtr<const ClassNameList> found = slot && slot->text.View().Equals(text) ? slot : nullptr;
            sharedClassListsLock.Unlock();
            if (found)
                return found;
            // Allocation and splitting happen outside the lock, so other threads do not spin
            // meanwhile.
            ClassNameList* made = new ClassNameList();
            core::RCPtr<const ClassNameList> list(made);
            made->text = core::String(text);
            // Splits the list's own copy, not the argument, so the tokens stay valid when the
            // attribute's value goes away. The text must therefore be set first and not touched
            // again.
            SplitAtAsciiWhitespace(made->text.View(), made->names);
            // Declared outside the locked stretch so that the old entry, if this was its last
            // reference, is freed only after the lock is released.
            core::RCPtr<const ClassNameList> replaced;
            sharedClassListsLock.Lock();
            replaced = static_cast<core::RCPtr<const ClassNameList>&&>(slot);
            slot = list;
            sharedClassListsLock.Unlock();
            return list;
        }
    }

    // The slow path of ClassNames. It can be const because it writes only the mutable cache
    // members.
    const core::Array<core::StringView>& Element::SplitClassNames() const
    {
        m_classNames.Reset();
        for (const Attribute& attribute : attributes)
        {
            if (!attribute.name.View().Equals("class"))
                continue;
            m_classNames = SharedClassList(attribute.value.View());
            break;
        }
        // Set even when no class attribute was found: the null list then means "no classes", and
        // later calls do not search again.
        m_classNamesValid = 1;
        return m_classNames ? m_classNames->names : NoClassNames;
    }

    namespace
    {
        // The attribute getElementById and the trees' id maps read.
        bool IsIdAttribute(core::StringView name, uint8_t namespaceId) noexcept
        {
            return namespaceId == NoNamespace && name.Equals("id");
        }

        // The attribute the document's name map reads.
        bool IsNameAttribute(core::StringView name, uint8_t namespaceId) noexcept
        {
            return namespaceId == NoNamespace && name.Equals("name");
        }
    }

    // Common end of both setters: found is FindIdentity's answer for the same name, namespace and
    // URI, or null to append. The append branch trusts that null, so passing it for an attribute
    // that exists would create a duplicate identity.
    void Element::SetOrAdd(Attribute* found, core::StringView name, core::StringView value, core::StringView newPrefix,
                           uint8_t id, core::StringView uri)
    {
        // Any change may move or rewrite the class value the cached tokens point into.
        m_classNamesValid = 0;
        if (found != nullptr)
        {
            // Writing the same value and prefix again changes no counter and reaches neither the
            // maps nor the style tracker.
            if (found->value.View().Equals(value) && found->prefix.View().Equals(newPrefix))
                return;
            // The old value is moved out before it is overwritten, because the calls below still
            // need to view it.
            core::String old = static_cast<core::String&&>(found->value);
            found->value = core::String(value);
            found->prefix = core::String(newPrefix);
            if (IsIdAttribute(name, id))
                IdAttributeChanged(this, old.View(), true, value, true);
            else if (IsNameAttribute(name, id))
                NameAttributeChanged(this, old.View(), true, value, true);
            NotifyAttributeChanged(this, name, true, old.View());
            return;
        }
        // The URI is stored only for OtherNamespace; for other identifiers NamespaceURIOf supplies
        // it.
        Attribute added{core::String(name), core::String(value), core::String(newPrefix), id,
                        id == OtherNamespace ? core::String(uri) : core::String()};
        attributes.PushBack(static_cast<Attribute&&>(added));
        if (IsIdAttribute(name, id))
            IdAttributeChanged(this, core::StringView(), false, value, true);
        else if (IsNameAttribute(name, id))
            NameAttributeChanged(this, core::StringView(), false, value, true);
        // The index is extended only if it matched the list before the append. With 20 entries and
        // now 21 attributes, the new one is recorded at index 20; with any other count it is left
        // for FindIdentity to rebuild.
        if (rareData && rareData->attributeIndex && rareData->attributeIndex->Count() + 1 == attributes.Count())
            rareData->attributeIndex->TryInsert(AttributeIdentityKey(name, id, uri), attributes.Count() - 1);
        if (Document* document = ConnectedDocument(this))
        {
            CountAttributeChange(document, name);
            if (document->styleTracker != nullptr)
                document->styleTracker->AttributeChanged(this, name, false, core::StringView());
        }
    }

    // Returns a pointer into the attribute list, so it must be used before the list grows or
    // shrinks.
    Attribute* Element::FindIdentity(core::StringView name, uint8_t id, core::StringView uri)
    {
        if (attributes.Count() < IndexedAttributeCount)
        {
            for (Attribute& attribute : attributes)
                if (SameAttributeIdentity(attribute, name, id, uri))
                    return &attribute;
            return nullptr;
        }
        core::Ptr<core::HashMap<core::String, uint64_t>>& attributeIndex = EnsureRareDataUnreported().attributeIndex;
        // The entry count is the only staleness test. It suffices because an append either extends
        // the index or leaves the counts different, and a removal through this class drops the
        // index altogether.
        if (!attributeIndex || attributeIndex->Count() != attributes.Count())
        {
            // Attributes appended directly to the list, as Clone does for a copy, are picked up
            // here by the full rebuild.
            attributeIndex = core::Ptr<core::HashMap<core::String, uint64_t>>(new core::HashMap<core::String, uint64_t>());
            for (uint64_t i = 0; i < attributes.Count(); ++i)
            {
                const Attribute& attribute = attributes[i];
                attributeIndex->TryInsert(AttributeIdentityKey(attribute.name, attribute.namespaceId, attribute.namespaceURI), i);
            }
        }
        const uint64_t* index = attributeIndex->Find(AttributeIdentityKey(name, id, uri));
        return index != nullptr ? &attributes[*index] : nullptr;
    }

    void Element::SetAttribute(core::StringView name, core::StringView value, core::StringView newPrefix, uint8_t id)
    {
        SetOrAdd(FindIdentity(name, id, core::StringView()), name, value, newPrefix, id, core::StringView());
    }

    void Element::SetAttributeNS(core::StringView name, core::StringView value, core::StringView newPrefix, core::StringView uri)
    {
        const uint8_t id = NamespaceIdOf(uri);
        // URIs with an identifier take the same path as SetAttribute, so an attribute set by URI
        // and one set by identifier are the same attribute.
        if (id != OtherNamespace)
        {
            SetAttribute(name, value, newPrefix, id);
            return;
        }
        SetOrAdd(FindIdentity(name, id, uri), name, value, newPrefix, id, uri);
    }

    // Removes at most one attribute, the first of that name in any namespace. On an HTML element
    // the given name is lowered first, so "ID" removes "id".
    void Element::RemoveAttribute(core::StringView givenName)
    {
        const core::String name = namespaceId == HTMLNamespace ? AsciiLowercased(givenName) : core::String(givenName);
        for (uint64_t i = 0; i < attributes.Count(); ++i)
        {
            if (attributes[i].name.View().Equals(name))
            {
                // Moved into a local before the list closes up, since the hooks and the report
                // below still read its name and value.
                Attribute removed = static_cast<Attribute&&>(attributes[i]);
                attributes.RemoveAt(i);
                if (IsIdAttribute(removed.name.View(), removed.namespaceId))
                    IdAttributeChanged(this, removed.value.View(), true, core::StringView(), false);
                else if (IsNameAttribute(removed.name.View(), removed.namespaceId))
                    NameAttributeChanged(this, removed.value.View(), true, core::StringView(), false);
                // Removal shifts the later attributes down by one, so every stored index after
                // this one would be wrong. The count test alone would miss this once another
                // attribute was added.
                if (rareData)
                    rareData->attributeIndex.Reset();
                m_classNamesValid = 0;
                NotifyAttributeChanged(this, removed.name, true, removed.value);
                return;
            }
        }
    }

    // Compares URIs instead of identifiers, so two attributes of one name in different unlisted
    // namespaces stay distinct. An empty URI selects the attribute in no namespace, and the name
    // is not lowered here.
    void Element::RemoveAttributeNS(core::StringView name, core::StringView uri)
    {
        for (uint64_t i = 0; i < attributes.Count(); ++i)
        {
            if (attributes[i].name.View().Equals(name) && AttributeNamespaceURI(attributes[i]).Equals(uri))
            {
                Attribute removed = static_cast<Attribute&&>(attributes[i]);
                attributes.RemoveAt(i);
                if (IsIdAttribute(removed.name.View(), removed.namespaceId))
                    IdAttributeChanged(this, removed.value.View(), true, core::StringView(), false);
                else if (IsNameAttribute(removed.name.View(), removed.namespaceId))
                    NameAttributeChanged(this, removed.value.View(), true, core::StringView(), false);
                if (rareData)
                    rareData->attributeIndex.Reset();
                m_classNamesValid = 0;
                NotifyAttributeChanged(this, removed.name, true, removed.value);
                return;
            }
        }
    }

    // With prefix "svg" and local name "rect" the result is "svg:rect"; without a prefix it is the
    // local name alone.
    core::String Element::QualifiedName() const
    {
        if (prefix.IsEmpty())
            return localName;
        core::String result(prefix);
        result.AppendView(":");
        result.AppendView(localName);
        return result;
    }

    // " +12px" gives 12; "-3" gives the fallback, since a minus sign is no digit, and so does "0".
    int32_t Element::PositiveIntegerAttribute(core::StringView name, int32_t fallback) const noexcept
    {
        const Attribute* found = nullptr;
        for (const Attribute& attribute : attributes)
            if (attribute.name.View().Equals(name))
            {
                found = &attribute;
                break;
            }
        if (found == nullptr)
            return fallback;
        const core::StringView text = found->value.View();
        uint64_t i = 0;
        while (i < text.Length() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r' || text[i] == ' '))
            ++i;
        if (i < text.Length() && text[i] == '+')
            ++i;
        int64_t value = 0;
        bool digits = false;
        for (; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            digits = true;
            value = value * 10 + (text[i] - '0');
            // Clamping at each digit keeps the running value at or below 1000009 before the test,
            // so no number of digits can overflow. Once clamped, it stays at 100000 through all
            // further digits.
            if (value > 100000)
                value = 100000;
        }
        return digits && value != 0 ? static_cast<int32_t>(value) : fallback;
    }

    uint32_t Element::IntegerAttribute(core::StringView name, uint32_t fallback) const noexcept
    {
        const core::StringView text = GetAttribute(name);
        // Absent attributes leave here. A present but empty value ends with the fallback as well,
        // because it has no digits.
        if (text.Begin() == nullptr)
            return fallback;
        uint64_t i = 0;
        while (i < text.Length() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r' || text[i] == ' '))
            ++i;
        if (i < text.Length() && text[i] == '+')
            ++i;
        uint32_t value = 0;
        bool digits = false;
        for (; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            digits = true;
            // The largest value before the clamp is 100000000 * 10 + 9 = 1000000009, which still
            // fits in 32 unsigned bits.
            value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[i] - '0'), 100000000);
        }
        return digits ? value : fallback;
    }

    // The report goes out on every call, even when the record exists already, and before the
    // caller has written anything through the returned reference.
    Element::RareData& Element::EnsureRareData()
    {
        ReportElementChange(this);
        return EnsureRareDataUnreported();
    }

    Element::RareData& Element::EnsureRareDataUnreported()
    {
        if (!rareData)
            rareData = core::Ptr<RareData>(new RareData());
        return *rareData;
    }

    void Element::SetScrollOffset(float x, float y)
    {
        // An element never scrolled keeps no record for it.
        if (!rareData && x == 0 && y == 0 && !std::signbit(x) && !std::signbit(y))
            return;
        RareData& rare = EnsureRareDataUnreported();
        rare.scrollX = x;
        rare.scrollY = y;
    }

    // Must be called after the attribute list has changed, since it reads the current state.
    // oldValue is a view that the caller keeps alive for the call.
    void NotifyAttributeChanged(Element* element, core::StringView name, bool hadOldValue, core::StringView oldValue)
    {
        // Having had a value and now having none means that "disabled" was removed. This is
        // recorded whether or not the element is connected, and stays set if the attribute is
        // added again.
        if (hadOldValue && element->IsHTML("link") && name.Equals("disabled") && element->GetAttribute("disabled").Begin() == nullptr)
            element->EnsureRareDataUnreported().explicitlyEnabled = 1;
        if (Document* document = ConnectedDocument(element))
        {
            CountAttributeChange(document, name);
            if (document->styleTracker != nullptr)
                document->styleTracker->AttributeChanged(element, name, hadOldValue, oldValue);
        }
    }

    void MarkParserMadeSheetOwner(Element* element)
    {
        // Every element of a parse comes here: the names' flag passes the others by.
        if ((element->nameFlags & ElementNameFlags::SourceName) == 0)
            return;
        // A style element counts in HTML or SVG, a link only in HTML. The flag test above ignores
        // the namespace, so it has to be checked here.
        const bool style = element->localName.View().Equals("style") &&
                           (element->namespaceId == HTMLNamespace || element->namespaceId == SVGNamespace);
        if (style || element->IsHTML("link"))
            element->EnsureRareDataUnreported().createdByParser = 1;
    }

    // Without deep, the copy still gets the attributes, the form state and a clonable shadow root
    // with its content; only template contents and children depend on deep.
    core::Ptr<Node> Element::Clone(bool deep) const
    {
        // The constructor works out the namespace identifier and name flags afresh and gives an
        // HTML template its own empty contents fragment.
        core::Ptr<Element> copy(new Element(localName, NamespaceURI(), prefix));
        // The source's attribute identities are unique already: copy without the per-attribute search.
        copy->attributes = attributes;
        copy->alreadyStarted = alreadyStarted;
        if (rareData && namespaceId == HTMLNamespace)
        {
            const bool control = localName.View().Equals("input") || localName.View().Equals("textarea") ||
                                 localName.View().Equals("output");
            const bool option = localName.View().Equals("option");
            if (control || option)
            {
                // The copy gets a fresh record with chosen members, not a copy of the whole. The
                // source's targetOf, for instance, must not carry over: destroying the copy would
                // then clear the document's pointer to the source.
                copy->rareData = core::Ptr<RareData>(new RareData());
                RareData& to = *copy->rareData;
                if (control)
                {
                    to.value = rareData->value;
                    to.valueDirty = rareData->valueDirty;
                    to.indeterminate = rareData->indeterminate;
                    to.selectedFiles.Reserve(rareData->selectedFiles.Count());
                    for (const forms::PickedFile& file : rareData->selectedFiles)
                    {
                        forms::PickedFile& copied = to.selectedFiles.PushBack(file);
                        copied.parts = BlobData(file.parts);
                    }
                }
                // Shared by controls and options; the value, the files and the indeterminate state
                // above are copied for controls only.
                to.hasExplicitCheckedness = rareData->hasExplicitCheckedness;
                to.checkedness = rareData->checkedness;
                to.checkednessDirty = rareData->checkednessDirty;
                to.hasExplicitSelectedness = rareData->hasExplicitSelectedness;
                to.selectedness = rareData->selectedness;
                to.selectednessDirty = rareData->selectednessDirty;
            }
        }
        if (shadowRoot && shadowRoot->clonable)
        {
            ShadowRoot* root = AttachShadowRoot(copy.Get(), shadowRoot->mode);
            root->declarative = shadowRoot->declarative;
            root->delegatesFocus = shadowRoot->delegatesFocus;
            root->slotAssignment = shadowRoot->slotAssignment;
            root->serializable = shadowRoot->serializable;
            // Set so that a clone of the copy brings its shadow root along too.
            root->clonable = 1;
            CloneChildrenInto(shadowRoot.Get(), root);
        }
        if (deep)
        {
            if (templateContents && copy->templateContents)
                CloneChildrenInto(templateContents.Get(), copy->templateContents.Get());
            CloneChildrenInto(this, copy.Get());
        }
        // Slots are assigned last, once both the shadow tree and the copy's children are in place;
        // done earlier, the children would not be there to assign.
        if (copy->shadowRoot)
        {
            const Node* root = copy->shadowRoot.Get();
            for (Node* node = copy->shadowRoot->NextInTree(root); node != nullptr; node = node->NextInTree(root))
                if (node->nodeType == ElementNodeType && static_cast<Element*>(node)->IsHTML("slot"))
                    AssignSlottables(static_cast<Element*>(node));
        }
        // Ownership passes from the Element pointer to the returned Node pointer, so the copy is
        // not destroyed when the local goes out of scope.
        return core::Ptr<Node>(copy.Detach());
    }
}
