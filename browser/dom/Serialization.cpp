/*
 * Turns a DOM tree into text, as HTML markup or as XML, by appending pieces to one output string.
 * Both writers walk the tree with their own stack of steps instead of recursion, so deep nesting
 * grows a heap array and not the call stack. The last step pushed runs first, which is why end
 * tags are pushed before children and children in reverse. The HTML walk cannot fail; the XML walk
 * also tracks which namespace prefixes are in scope and, when asked for well-formed output, stops
 * at the first node XML cannot express.
 */
#include "browser/dom/Serialization.h"

#include "browser/dom/Names.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/net/CharacterReferences.h"
#include "core/HashMap.h"

namespace browser::dom
{
    namespace
    {
        // Names whose elements get a start tag and nothing more. The name alone does not decide
        // it: both callers first check that the element is in the HTML namespace, so an SVG
        // element that shares one of these names still gets its end tag.
        bool IsVoidName(core::StringView name) noexcept
        {
            static const char* const names[] = {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                                                "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
            for (const char* candidate : names)
                if (name.Equals(core::StringView(candidate)))
                    return true;
            return false;
        }

        // Text under these parents is read back by an HTML parser without decoding character
        // references, so escaping it would change it: a script holding "a && b" would come back as
        // "a &amp;&amp; b". A null parent, as for a detached text node, means the text is escaped.
        bool IsRawTextParent(const Node* parent, bool scripting) noexcept
        {
            if (parent == nullptr || parent->nodeType != ElementNodeType)
                return false;
            const Element* element = static_cast<const Element*>(parent);
            if (!element->IsInHTMLNamespace())
                return false;
            static const char* const names[] = {"script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext"};
            for (const char* candidate : names)
                if (element->localName.View().Equals(core::StringView(candidate)))
                    return true;
            // An HTML parser takes noscript content as plain text only while scripting is on. With
            // it off the content is ordinary markup and its text has to be escaped.
            return scripting && element->localName.View().Equals("noscript");
        }

        void AppendEscapedHTML(core::String& output, core::StringView text, bool attributeMode)
        {
            AppendGrowing(output, EscapeHTML(text, attributeMode).View());
        }

        // A shadow root is written only on request: either it is marked serializable and the
        // options ask for such roots, or the options list that very root by identity. Null
        // options, as InnerHTMLOf passes, leave every shadow root out. The walk asks this for
        // nested hosts too, so listing an outer root does not bring in the roots inside it.
        bool ShouldSerializeShadowRoot(const Element* element, const HTMLSerializationOptions* options) noexcept
        {
            if (!element->shadowRoot || options == nullptr)
                return false;
            const ShadowRoot* root = element->shadowRoot.Get();
            if (options->serializableShadowRoots && root->serializable)
                return true;
            for (const ShadowRoot* listed : options->shadowRoots)
                if (listed == root)
                    return true;
            return false;
        }

        // One step of the HTML walk: a node to write, an element's end tag, or a shadow root written
        // as a template (opening or closing).
        struct HtmlStep
        {
            // WriteNode starts a node of any type. The other three are the parts of an element
            // that have to wait for, or come before, its children, so they travel as steps of
            // their own.
            enum Kind : uint8_t
            {
                WriteNode,
                EndTag,
                ShadowOpen,
                ShadowClose,
            };
            // Borrowed, not held: the tree must stay unchanged while the walk runs. For ShadowOpen
            // and ShadowClose it is the shadow root, not its host.
            const Node* node;
            uint8_t kind;
            // Carried by each step and not kept once for the walk, so that a template's contents
            // can switch it off for their subtree while the template's later siblings keep the
            // caller's value.
            bool scripting;
        };

        // For children a, b, c this pushes c, b, a, so a is popped and written first, with its
        // whole subtree, before b is reached. The test runs before the decrement, so the unsigned
        // index stops correctly at zero and an empty list pushes nothing.
        void PushChildrenReversed(core::Array<HtmlStep>& steps, const Node* parent, bool scripting)
        {
            for (uint64_t i = parent->children.Count(); i-- > 0;)
                steps.PushBack(HtmlStep{parent->children[i].Get(), HtmlStep::WriteNode, scripting});
        }

        // HTML, MathML and SVG elements are written by local name alone, dropping any prefix,
        // because an HTML parser finds these namespaces from the surrounding markup and not from
        // prefixes. The start and end tags both come through here, so they match.
        core::String HtmlTagName(const Element* element)
        {
            if (element->namespaceId == HTMLNamespace || element->namespaceId == MathMLNamespace || element->namespaceId == SVGNamespace)
                return element->localName;
            return element->QualifiedName();
        }

        void WriteHtmlStartTag(const Element* element, core::String& output)
        {
            AppendGrowing(output, "<");
            AppendGrowing(output, HtmlTagName(element).View());
            for (const Attribute& attribute : element->attributes)
            {
                AppendGrowing(output, " ");
                // An attribute's name is kept without its prefix, so the prefix is put back here.
                // For the XLink, XML and XMLNS namespaces it is the fixed one, whatever prefix the
                // attribute was made with.
                switch (attribute.namespaceId)
                {
                case XLinkNamespace:
                    AppendGrowing(output, "xlink:");
                    break;
                case XMLNamespace:
                    AppendGrowing(output, "xml:");
                    break;
                case XMLNSNamespace:
                    // The default declaration is itself called "xmlns" and must not become
                    // "xmlns:xmlns"; a declaration called "svg" does become "xmlns:svg".
                    if (!attribute.name.View().Equals("xmlns"))
                        AppendGrowing(output, "xmlns:");
                    break;
                case NoNamespace:
                case HTMLNamespace:
                case MathMLNamespace:
                case SVGNamespace:
                case OtherNamespace:
                default:
                    // A prefix counts only together with a namespace. An attribute in no namespace
                    // is written by its bare name.
                    if (!attribute.prefix.IsEmpty() && attribute.namespaceId != NoNamespace)
                    {
                        AppendGrowing(output, attribute.prefix.View());
                        AppendGrowing(output, ":");
                    }
                    break;
                }
                AppendGrowing(output, attribute.name.View());
                AppendGrowing(output, "=\"");
                AppendEscapedHTML(output, attribute.value, true);
                AppendGrowing(output, "\"");
            }
            AppendGrowing(output, ">");
        }

        // Runs until the stack is empty, so the caller decides what is written by what it pushes
        // first. Each step may push more steps, and these finish before anything already waiting
        // below them.
        void RunHtmlSteps(core::Array<HtmlStep>& steps, core::String& output, const HTMLSerializationOptions* options)
        {
            while (!steps.IsEmpty())
            {
                // Copied out before it is removed, since the pushes further down may move the
                // array's storage and a reference into it would dangle.
                const HtmlStep step = steps[steps.Count() - 1];
                steps.RemoveAt(steps.Count() - 1);
                const Node* node = step.node;
                if (step.kind == HtmlStep::EndTag)
                {
                    AppendGrowing(output, "</");
                    AppendGrowing(output, HtmlTagName(static_cast<const Element*>(node)).View());
                    AppendGrowing(output, ">");
                    continue;
                }
                if (step.kind == HtmlStep::ShadowClose)
                {
                    AppendGrowing(output, "</template>");
                    continue;
                }
                if (step.kind == HtmlStep::ShadowOpen)
                {
                    const ShadowRoot* root = static_cast<const ShadowRoot*>(node);
                    AppendGrowing(output, "<template shadowrootmode=\"");
                    AppendGrowing(output, root->mode == 1 ? "closed" : "open");
                    AppendGrowing(output, "\"");
                    if (root->delegatesFocus)
                        AppendGrowing(output, " shadowrootdelegatesfocus=\"\"");
                    if (root->serializable)
                        AppendGrowing(output, " shadowrootserializable=\"\"");
                    if (root->slotAssignment == 1)
                        AppendGrowing(output, " shadowrootslotassignment=\"manual\"");
                    if (root->clonable)
                        AppendGrowing(output, " shadowrootclonable=\"\"");
                    AppendGrowing(output, ">");
                    // The closing step goes below the root's children, so "</template>" comes
                    // after all of them. The host's own children lie lower still and follow the
                    // template.
                    steps.PushBack(HtmlStep{node, HtmlStep::ShadowClose, step.scripting});
                    PushChildrenReversed(steps, node, step.scripting);
                    continue;
                }
                switch (node->nodeType)
                {
                case DocumentNodeType:
                case FragmentNodeType:
                    PushChildrenReversed(steps, node, step.scripting);
                    break;
                case DocumentTypeNodeType:
                    AppendGrowing(output, "<!DOCTYPE ");
                    AppendGrowing(output, static_cast<const DocumentType*>(node)->name.View());
                    AppendGrowing(output, ">");
                    break;
                case TextNodeType:
                {
                    const core::StringView data = static_cast<const Text*>(node)->data.View();
                    // The decision rests on the text's real parent in the tree, not on the step
                    // that led here, so serializing only the text node inside a script element
                    // also gives it unescaped.
                    if (IsRawTextParent(node->parent, step.scripting))
                        AppendGrowing(output, data);
                    else
                        AppendEscapedHTML(output, data, false);
                    break;
                }
                case CommentNodeType:
                    AppendGrowing(output, "<!--");
                    AppendGrowing(output, static_cast<const Comment*>(node)->data.View());
                    AppendGrowing(output, "-->");
                    break;
                case ProcessingInstructionNodeType:
                {
                    const ProcessingInstruction* pi = static_cast<const ProcessingInstruction*>(node);
                    AppendGrowing(output, "<?");
                    AppendGrowing(output, pi->target.View());
                    AppendGrowing(output, " ");
                    AppendGrowing(output, pi->data.View());
                    AppendGrowing(output, "?>");
                    break;
                }
                case ElementNodeType:
                {
                    const Element* element = static_cast<const Element*>(node);
                    WriteHtmlStartTag(element, output);
                    // Leaving here skips the children as well as the end tag. Script can put
                    // children into a br, but they have no place in HTML markup and are not
                    // written.
                    if (element->IsInHTMLNamespace() && IsVoidName(element->localName))
                        break;
                    // The pushes run in the reverse of the output order: end tag first, then the
                    // children, then the shadow root. A host with child x therefore comes out as
                    // its start tag, the shadow template, x, and its end tag.
                    steps.PushBack(HtmlStep{node, HtmlStep::EndTag, step.scripting});
                    // A template's markup lives in its separate contents, which replace its own
                    // child list here. They are written with scripting off, so text in a noscript
                    // inside a template is escaped even when the page runs scripts.
                    if (element->templateContents)
                        PushChildrenReversed(steps, element->templateContents.Get(), false);
                    else
                        PushChildrenReversed(steps, element, step.scripting);
                    if (ShouldSerializeShadowRoot(element, options))
                        steps.PushBack(HtmlStep{element->shadowRoot.Get(), HtmlStep::ShadowOpen, step.scripting});
                    break;
                }
                default:
                    break;
                }
            }
        }
    }

    // Takes a node of any type; the type test has to come first because the casts hold only for
    // elements.
    bool IsHTMLVoidElement(const Node* node) noexcept
    {
        return node->nodeType == ElementNodeType && static_cast<const Element*>(node)->IsInHTMLNamespace() &&
               IsVoidName(static_cast<const Element*>(node)->localName);
    }

    void SerializeNodeAsHTML(const Node* node, core::String& output, const HTMLSerializationOptions* options, bool scripting)
    {
        core::Array<HtmlStep> steps;
        steps.PushBack(HtmlStep{node, HtmlStep::WriteNode, scripting});
        RunHtmlSteps(steps, output, options);
    }

    // Leaves out the node's own tags and also its own shadow root: the options reach only hosts
    // found below it. GetHTMLOf adds the root of the node itself.
    void SerializeChildrenAsHTML(const Node* node, core::String& output, const HTMLSerializationOptions* options, bool scripting)
    {
        core::Array<HtmlStep> steps;
        PushChildrenReversed(steps, node, scripting);
        RunHtmlSteps(steps, output, options);
    }

    // A void element gives the empty string even if children were added to it, which agrees with
    // what the walk writes for the same element deeper in a tree.
    core::String InnerHTMLOf(const Node* node, bool scripting)
    {
        core::String output;
        if (IsHTMLVoidElement(node))
            return output;
        SerializeChildrenAsHTML(node, output, nullptr, scripting);
        return output;
    }

    // Like InnerHTMLOf, but with shadow roots. It builds the stack itself because the node's own
    // shadow root has to be written although the node's tags are not.
    core::String GetHTMLOf(const Node* node, const HTMLSerializationOptions& options, bool scripting)
    {
        core::String output;
        if (IsHTMLVoidElement(node))
            return output;
        core::Array<HtmlStep> steps;
        PushChildrenReversed(steps, node, scripting);
        // Pushed after the children so that it is popped before them, the same order as for a host
        // met during the walk.
        if (node->nodeType == ElementNodeType && ShouldSerializeShadowRoot(static_cast<const Element*>(node), &options))
            steps.PushBack(HtmlStep{static_cast<const Element*>(node)->shadowRoot.Get(), HtmlStep::ShadowOpen, scripting});
        RunHtmlSteps(steps, output, &options);
        return output;
    }

    // Copies unchanged stretches whole and breaks only at a character that needs replacing. For
    // "a<b" it appends "a" at the "<", then "&lt;", moves run past it, and the last append adds
    // "b". Going byte by byte is right for UTF-8, because no byte of a multi-byte character equals
    // one of these ASCII characters.
    void EscapeXML(core::StringView text, bool attributeMode, core::String& output)
    {
        const char* run = text.Begin();
        for (const char* p = text.Begin(); p < text.End(); ++p)
        {
            const char* replacement = nullptr;
            switch (*p)
            {
            case '&':
                replacement = "&amp;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '"':
                replacement = attributeMode ? "&quot;" : nullptr;
                break;
            // An XML parser turns a literal tab, line feed or carriage return in an attribute
            // value into a space. Only as character references do they survive being read back; in
            // text they stay as they are.
            case '\t':
                replacement = attributeMode ? "&#9;" : nullptr;
                break;
            case '\n':
                replacement = attributeMode ? "&#xA;" : nullptr;
                break;
            case '\r':
                replacement = attributeMode ? "&#xD;" : nullptr;
                break;
            default:
                break;
            }
            if (replacement == nullptr)
                continue;
            AppendGrowing(output, core::StringView(run, p));
            AppendGrowing(output, core::StringView(replacement));
            run = p + 1;
        }
        // Adds what follows the last replacement, which is the whole text if nothing needed one.
        AppendGrowing(output, core::StringView(run, text.End()));
    }

    // ---- XML

    namespace
    {
        constexpr const char* XmlNamespaceURI = "http://www.w3.org/XML/1998/namespace";
        constexpr const char* XmlnsNamespaceURI = "http://www.w3.org/2000/xmlns/";

        // One binding of a prefix to a namespace. The same namespace may appear several times with
        // different prefixes, so a list of these is searched and not keyed.
        struct PrefixEntry
        {
            core::String namespaceURI;
            core::String prefix;
        };

        // A namespace that may be null (the empty string stands for null, as in the element records).
        struct NamespaceValue
        {
            bool isNull = true;
            core::String uri;
        };

        // The characters XML 1.0 allows at all, even as references: tab, line feed and carriage
        // return but no other control below 0x20, no surrogates, and neither U+FFFE nor U+FFFF.
        bool IsXmlCharacter(uint32_t c) noexcept
        {
            return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                   (c >= 0x10000 && c <= 0x10FFFF);
        }

        // NextBounded moves the cursor past one character at a time, so the test sees code points
        // and not bytes. Empty text passes.
        bool HoldsOnlyXmlCharacters(core::StringView text) noexcept
        {
            const char* cursor = text.Begin();
            while (cursor < text.End())
                if (!IsXmlCharacter(core::Utf8::NextBounded(cursor, text.End())))
                    return false;
            return true;
        }

        // Tries every position in turn. That stays cheap because the parts looked for here are one
        // or two characters long. An empty part is found in any text.
        bool Contains(core::StringView text, core::StringView part) noexcept
        {
            if (part.Length() > text.Length())
                return false;
            for (uint64_t i = 0; i + part.Length() <= text.Length(); ++i)
                if (core::StringView(text.Begin() + i, text.Begin() + i + part.Length()).Equals(part))
                    return true;
            return false;
        }

        // The characters XML permits in a doctype's public identifier. The double quote is not
        // among them, so an identifier that passes cannot end the quoted literal it is written in.
        bool IsPubidChar(char c) noexcept
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                return true;
            static const char others[] = " \r\n-'()+,./:=?;!*#@$_%";
            for (const char* o = others; *o != 0; ++o)
                if (c == *o)
                    return true;
            return false;
        }

        // One serializer serves one call of Run: the prefix map, the prefix counter and the step
        // stack all belong to a single walk. In strict mode each method that can fail returns
        // false, and its callers must pass that up at once.
        class XmlSerializer
        {
        public:
            XmlSerializer(bool wellFormed, core::String& out) : m_wellFormed(wellFormed), m_out(out)
            {
                // The xml prefix is bound in every XML document without a declaration. This entry
                // is never cut off, since each element shortens the map only to the length it
                // found on entry, so lookups for that namespace always have an answer.
                m_map.PushBack(PrefixEntry{core::String(XmlNamespaceURI), core::String("xml")});
            }

            // The walk starts with a null namespace as context, so a root element in a namespace
            // must declare it or have it declared by its own attributes, even if its ancestors in
            // the tree already did.
            bool Run(const Node* root)
            {
                m_steps.PushBack(Step{root, false, 0, core::String(), NamespaceValue()});
                while (!m_steps.IsEmpty())
                {
                    // Moved into a local before the removal, because WriteNode pushes steps and
                    // also takes this step's context by reference; neither may depend on storage
                    // inside the array.
                    Step step = static_cast<Step&&>(m_steps[m_steps.Count() - 1]);
                    m_steps.RemoveAt(m_steps.Count() - 1);
                    if (step.close)
                    {
                        if (!step.qualifiedName.IsEmpty())
                        {
                            AppendGrowing(m_out, "</");
                            AppendGrowing(m_out, step.qualifiedName.View());
                            AppendGrowing(m_out, ">");
                        }
                        // Drops the bindings made by the element just closed, so that its later
                        // siblings do not use prefixes declared only inside it.
                        m_map.Resize(step.mapLength);
                        continue;
                    }
                    if (!WriteNode(step.node, step.context))
                        return false;
                }
                return true;
            }

        private:
            // A close step uses mapLength and qualifiedName, an open step uses context; the fields
            // of the other kind are filled with empty values.
            struct Step
            {
                const Node* node;
                bool close;
                uint64_t mapLength;
                core::String qualifiedName; // of the end tag, for a close step
                // The default namespace in force where the node is written, as its parent left it.
                NamespaceValue context;
            };

            void PushChildren(const Node* parent, const NamespaceValue& context)
            {
                for (uint64_t i = parent->children.Count(); i-- > 0;)
                    m_steps.PushBack(Step{parent->children[i].Get(), false, 0, core::String(), context});
            }

            bool Fail() { return false; }

            // Returns the entry with the wanted prefix if it is bound to this namespace, otherwise
            // the most recently added entry for the namespace, or null if there is none. The
            // pointer leads into m_map and does not survive a PushBack, so callers copy the prefix
            // at once.
            const PrefixEntry* PreferredPrefix(core::StringView uri, core::StringView wanted) const
            {
                const PrefixEntry* last = nullptr;
                for (const PrefixEntry& entry : m_map)
                {
                    if (!entry.namespaceURI.View().Equals(uri))
                        continue;
                    if (entry.prefix.View().Equals(wanted))
                        return &entry;
                    last = &entry;
                }
                return last;
            }

            bool MapHasPrefix(core::StringView prefix) const
            {
                for (const PrefixEntry& entry : m_map)
                    if (entry.prefix.View().Equals(prefix))
                        return true;
                return false;
            }

            // Makes ns1, ns2 and so on, skipping any name already in the map, and records the new
            // binding. It does not write the declaration; the caller must.
            core::String GeneratePrefix(core::StringView uri)
            {
                core::String candidate;
                do
                {
                    candidate = core::String("ns");
                    // Filled from the last digit and read backwards: 12 is stored as '2', '1' and
                    // appended as "12". The largest 64-bit value has 20 digits, so it fits.
                    char digits[24];
                    int n = 0;
                    uint64_t value = m_prefixIndex++;
                    do
                    {
                        digits[n++] = static_cast<char>('0' + value % 10);
                        value /= 10;
                    } while (value != 0);
                    while (n > 0)
                    {
                        --n;
                        candidate.AppendView(core::StringView(&digits[n], &digits[n] + 1));
                    }
                } while (MapHasPrefix(candidate));
                m_map.PushBack(PrefixEntry{core::String(uri), candidate});
                return candidate;
            }

            // An empty prefix writes the default declaration, xmlns="...", and an empty uri with
            // it undoes an inherited default. The start tag must still be open, as this adds an
            // attribute to it.
            bool WriteNamespaceDeclaration(core::StringView prefix, core::StringView uri)
            {
                AppendGrowing(m_out, " xmlns");
                if (!prefix.IsEmpty())
                {
                    AppendGrowing(m_out, ":");
                    AppendGrowing(m_out, prefix);
                }
                AppendGrowing(m_out, "=\"");
                if (m_wellFormed && !HoldsOnlyXmlCharacters(uri))
                    return Fail();
                EscapeXML(uri, true, m_out);
                AppendGrowing(m_out, "\"");
                return true;
            }

            // Writes one node and queues its children with the context they inherit. Containers
            // without markup of their own, the document and the fragment, hand their context on
            // unchanged.
            bool WriteNode(const Node* node, const NamespaceValue& context)
            {
                switch (node->nodeType)
                {
                case DocumentNodeType:
                {
                    // XML requires exactly one root element, so a document without one cannot be
                    // well formed.
                    if (m_wellFormed && static_cast<const Document*>(node)->DocumentElement() == nullptr)
                        return Fail();
                    PushChildren(node, context);
                    return true;
                }
                case DocumentTypeNodeType:
                {
                    const DocumentType* doctype = static_cast<const DocumentType*>(node);
                    if (m_wellFormed)
                    {
                        for (const char c : doctype->publicId)
                            if (!IsPubidChar(c))
                                return Fail();
                        // A quoted literal has no escapes in a doctype, so an identifier holding
                        // both kinds of quote cannot be written.
                        if (!HoldsOnlyXmlCharacters(doctype->systemId) ||
                            (Contains(doctype->systemId, "\"") && Contains(doctype->systemId, "'")))
                            return Fail();
                    }
                    AppendGrowing(m_out, "<!DOCTYPE ");
                    AppendGrowing(m_out, doctype->name.View());
                    if (!doctype->publicId.IsEmpty())
                    {
                        AppendGrowing(m_out, " PUBLIC \"");
                        AppendGrowing(m_out, doctype->publicId.View());
                        AppendGrowing(m_out, "\"");
                    }
                    if (!doctype->systemId.IsEmpty())
                    {
                        // SYSTEM appears only without a public identifier. With both the form is
                        // PUBLIC "p" "s", where the second literal needs no keyword.
                        if (doctype->publicId.IsEmpty())
                            AppendGrowing(m_out, " SYSTEM");
                        AppendGrowing(m_out, " \"");
                        AppendGrowing(m_out, doctype->systemId.View());
                        AppendGrowing(m_out, "\"");
                    }
                    AppendGrowing(m_out, ">");
                    return true;
                }
                case FragmentNodeType:
                    PushChildren(node, context);
                    return true;
                case ElementNodeType:
                {
                    const Element* element = static_cast<const Element*>(node);
                    // The local name must hold no colon, since a reader would take the part before
                    // it for a prefix.
                    if (m_wellFormed && (Contains(element->localName, ":") || !IsXmlName(element->localName)))
                        return Fail();
                    return WriteElement(element, context);
                }
                case TextNodeType:
                {
                    const Text* text = static_cast<const Text*>(node);
                    if (text->isCDATA)
                    {
                        AppendGrowing(m_out, "<![CDATA[");
                        AppendGrowing(m_out, text->data.View());
                        AppendGrowing(m_out, "]]>");
                        return true;
                    }
                    if (m_wellFormed && !HoldsOnlyXmlCharacters(text->data))
                        return Fail();
                    EscapeXML(text->data, false, m_out);
                    return true;
                }
                case CommentNodeType:
                {
                    const core::StringView data = static_cast<const Comment*>(node)->data.View();
                    // XML forbids "--" inside a comment, and a final "-" would run into the
                    // closing mark as "--->".
                    if (m_wellFormed && (!HoldsOnlyXmlCharacters(data) || Contains(data, "--") ||
                                         (!data.IsEmpty() && data[data.Length() - 1] == '-')))
                        return Fail();
                    AppendGrowing(m_out, "<!--");
                    AppendGrowing(m_out, data);
                    AppendGrowing(m_out, "-->");
                    return true;
                }
                case ProcessingInstructionNodeType:
                {
                    const ProcessingInstruction* pi = static_cast<const ProcessingInstruction*>(node);
                    // The target "xml" in any case is reserved for the XML declaration, and "?>"
                    // in the data would end the instruction early.
                    if (m_wellFormed && (Contains(pi->target, ":") || AsciiLowercased(pi->target).View().Equals("xml") ||
                                         !HoldsOnlyXmlCharacters(pi->data) || Contains(pi->data, "?>")))
                        return Fail();
                    AppendGrowing(m_out, "<?");
                    AppendGrowing(m_out, pi->target.View());
                    AppendGrowing(m_out, " ");
                    AppendGrowing(m_out, pi->data.View());
                    AppendGrowing(m_out, "?>");
                    return true;
                }
                default:
                    return true;
                }
            }

            // Works in a fixed order: collect the element's own namespace declarations, choose its
            // qualified name from them and from the map, write the attributes, then queue the
            // children. The name has to come first because that choice decides whether
            // WriteAttributes may repeat the element's xmlns attribute.
            bool WriteElement(const Element* element, const NamespaceValue& context)
            {
                // Taken before anything is added, so that cutting the map back to it removes
                // everything this element binds, including the prefixes WriteAttributes adds.
                const uint64_t mapLength = m_map.Count();
                // Record the namespace information.
                core::Array<PrefixEntry> localPrefixes; // {namespace, prefix}
                // The element's own xmlns="..." value. Null means it has no such attribute, which
                // is not the same as having one with an empty value.
                NamespaceValue localDefault;
                for (const Attribute& attribute : element->attributes)
                {
                    if (attribute.namespaceId != XMLNSNamespace)
                        continue;
                    if (attribute.prefix.IsEmpty())
                    {
                        localDefault.isNull = false;
                        localDefault.uri = attribute.value;
                        continue;
                    }
                    // The xml prefix already serves this namespace from the start, so another
                    // prefix for it is not recorded. WriteAttributes drops the same declaration
                    // from the output.
                    if (attribute.value.View().Equals(XmlNamespaceURI))
                        continue;
                    // A pair an ancestor already bound stays out of localPrefixes as well, and
                    // from that absence WriteAttributes later knows it can leave the repeated
                    // declaration out.
                    bool known = false;
                    for (const PrefixEntry& entry : m_map)
                        if (entry.namespaceURI.View().Equals(attribute.value) && entry.prefix.View().Equals(attribute.name))
                            known = true;
                    if (known)
                        continue;
                    m_map.PushBack(PrefixEntry{attribute.value, attribute.name});
                    localPrefixes.PushBack(PrefixEntry{attribute.value, attribute.name});
                }
                const core::StringView ns = element->NamespaceURI();
                NamespaceValue inherited = context;
                bool ignoreNamespaceDefinition = false;
                core::String qualifiedName;
                AppendGrowing(m_out, "<");
                const bool nsIsNull = ns.IsEmpty();
                const bool sameAsInherited = nsIsNull ? inherited.isNull : (!inherited.isNull && inherited.uri.View().Equals(ns));
                if (sameAsInherited)
                {
                    // The element needs no declaration here, and its own xmlns attribute, if any,
                    // is left out. Writing it could be wrong: under a default of urn:a, an element
                    // in urn:a with xmlns="urn:b" would be read back in urn:b.
                    ignoreNamespaceDefinition = !localDefault.isNull;
                    if (ns.Equals(XmlNamespaceURI))
                    {
                        qualifiedName = core::String("xml:");
                        qualifiedName.AppendView(element->localName);
                    }
                    else
                        qualifiedName = element->localName;
                    AppendGrowing(m_out, qualifiedName.View());
                }
                else
                {
                    // The element is not in the inherited default namespace, so it needs a prefix
                    // or a new default. A prefix already bound to its namespace is preferred,
                    // because it costs no declaration.
                    const PrefixEntry* candidate = PreferredPrefix(ns, element->prefix);
                    core::String candidatePrefix;
                    bool haveCandidate = candidate != nullptr;
                    if (haveCandidate)
                        candidatePrefix = candidate->prefix;
                    if (element->prefix.View().Equals("xmlns"))
                    {
                        if (m_wellFormed)
                            return Fail();
                        haveCandidate = true;
                        candidatePrefix = core::String("xmlns");
                    }
                    if (haveCandidate)
                    {
                        qualifiedName = candidatePrefix;
                        qualifiedName.AppendView(":");
                        qualifiedName.AppendView(element->localName);
                        // The element's own xmlns attribute will still be written, so its children
                        // see that default although the element itself uses a prefix.
                        if (!localDefault.isNull && !localDefault.uri.View().Equals(XmlNamespaceURI))
                            inherited = localDefault;
                        AppendGrowing(m_out, qualifiedName.View());
                    }
                    else if (!element->prefix.IsEmpty())
                    {
                        core::String prefix = element->prefix;
                        bool localHas = false;
                        for (const PrefixEntry& entry : localPrefixes)
                            if (entry.prefix.View().Equals(prefix))
                                localHas = true;
                        // The element's own attributes bind this prefix to another namespace, and
                        // declaring it twice in one tag is not allowed. An element p:x in urn:a
                        // with xmlns:p="urn:b" thus becomes ns1:x with xmlns:ns1="urn:a" beside
                        // its own declaration.
                        if (localHas)
                            prefix = GeneratePrefix(ns);
                        else
                            m_map.PushBack(PrefixEntry{core::String(ns), prefix});
                        qualifiedName = prefix;
                        qualifiedName.AppendView(":");
                        qualifiedName.AppendView(element->localName);
                        AppendGrowing(m_out, qualifiedName.View());
                        if (!WriteNamespaceDeclaration(prefix, ns))
                            return false;
                        if (!localDefault.isNull)
                            inherited = localDefault;
                    }
                    else if (!localDefault.isNull && localDefault.uri.View().Equals(ns))
                    {
                        // The element's own xmlns attribute already names its namespace. Nothing
                        // is declared here; WriteAttributes writes that attribute, since
                        // ignoreNamespaceDefinition is still false.
                        qualifiedName = element->localName;
                        inherited.isNull = nsIsNull;
                        inherited.uri = core::String(ns);
                        AppendGrowing(m_out, qualifiedName.View());
                    }
                    else
                    {
                        // Nothing in scope fits, so the element declares its namespace as the new
                        // default. Its own xmlns attribute, which names a different one, must then
                        // be left out or the tag would hold two. An element in no namespace under
                        // a default gets xmlns="" this way.
                        ignoreNamespaceDefinition = true;
                        qualifiedName = element->localName;
                        inherited.isNull = nsIsNull;
                        inherited.uri = core::String(ns);
                        AppendGrowing(m_out, qualifiedName.View());
                        if (!WriteNamespaceDeclaration("", ns))
                            return false;
                    }
                }
                if (!WriteAttributes(element, localPrefixes, ignoreNamespaceDefinition))
                    return false;
                const Node* childSource = element;
                if (element->IsInHTMLNamespace() && element->templateContents)
                    childSource = element->templateContents.Get();
                const bool hasChildren = !childSource->children.IsEmpty();
                if (!hasChildren)
                {
                    // Outside HTML an empty element closes itself. An empty HTML element uses "
                    // />" only if its name is in the list below; others, such as div, get both
                    // tags, because an HTML parser would read "<div/>" as an open tag.
                    if (!element->IsInHTMLNamespace())
                    {
                        AppendGrowing(m_out, "/>");
                        // No close step is pushed on this path, so the map has to be cut back
                        // here.
                        m_map.Resize(mapLength);
                        return true;
                    }
                    static const char* const voids[] = {"area", "base", "basefont", "bgsound", "br", "col", "embed",
                                                        "frame", "hr", "img", "input", "keygen", "link", "menuitem",
                                                        "meta", "param", "source", "track", "wbr"};
                    for (const char* name : voids)
                        if (element->localName.View().Equals(core::StringView(name)))
                        {
                            AppendGrowing(m_out, " />");
                            m_map.Resize(mapLength);
                            return true;
                        }
                }
                AppendGrowing(m_out, ">");
                // Pushed before the children, so it runs after them: only then may the bindings
                // they rely on be dropped.
                m_steps.PushBack(Step{element, true, mapLength, qualifiedName, NamespaceValue()});
                PushChildren(childSource, inherited);
                return true;
            }

            // Writes the attributes in order, adding declarations for prefixes they need. It
            // extends m_map and localPrefixes as it goes, so a later attribute in the same
            // namespace finds the prefix an earlier one introduced.
            bool WriteAttributes(const Element* element, core::Array<PrefixEntry>& localPrefixes, bool ignoreNamespaceDefinition)
            {
                core::HashSet<core::String> seen;
                for (uint64_t index = 0; index < element->attributes.Count(); ++index)
                {
                    const Attribute& attribute = element->attributes[index];
                    if (attribute.namespaceId == NoNamespace && attribute.name.View().Equals("xmlns"))
                        continue;
                    const core::StringView attributeNs =
                        attribute.namespaceId == OtherNamespace ? attribute.namespaceURI.View() : NamespaceURIOf(attribute.namespaceId);
                    if (m_wellFormed)
                    {
                        // Namespace and local name, kept in a set so that many attributes stay linear.
                        core::String identity(attributeNs);
                        // The separator keeps the two parts distinct: without it, namespace "ab"
                        // with name "c" and namespace "a" with name "bc" would give the same key.
                        identity.AppendView(core::StringView("\x01"));
                        identity.AppendView(attribute.name);
                        if (seen.TryInsert(static_cast<core::String&&>(identity)) == seen.end())
                            return Fail();
                    }
                    bool haveCandidate = false;
                    core::String candidate;
                    if (!attributeNs.IsEmpty())
                    {
                        const PrefixEntry* preferred = PreferredPrefix(attributeNs, attribute.prefix);
                        if (preferred != nullptr)
                        {
                            haveCandidate = true;
                            candidate = preferred->prefix;
                        }
                        if (attribute.namespaceId == XMLNSNamespace)
                        {
                            if (attribute.value.View().Equals(XmlNamespaceURI))
                                continue;
                            // WriteElement has decided that this default declaration is redundant
                            // or contradicts the one it wrote.
                            if (attribute.prefix.IsEmpty() && ignoreNamespaceDefinition)
                                continue;
                            if (!attribute.prefix.IsEmpty())
                            {
                                bool localPairs = false;
                                for (const PrefixEntry& entry : localPrefixes)
                                    if (entry.prefix.View().Equals(attribute.name) && entry.namespaceURI.View().Equals(attribute.value))
                                        localPairs = true;
                                bool mapHas = false;
                                for (const PrefixEntry& entry : m_map)
                                    if (entry.namespaceURI.View().Equals(attribute.value) && entry.prefix.View().Equals(attribute.name))
                                        mapHas = true;
                                // Bound by an ancestor and not by this element, so the declaration
                                // is still in force and repeating it adds nothing.
                                if (!localPairs && mapHas)
                                    continue;
                            }
                            // Tested after the cases above, so a declaration that is left out
                            // anyway cannot make strict mode fail.
                            if (m_wellFormed && (attribute.value.View().Equals(XmlnsNamespaceURI) || attribute.value.IsEmpty()))
                                return Fail();
                            if (attribute.prefix.View().Equals("xmlns"))
                            {
                                haveCandidate = true;
                                candidate = core::String("xmlns");
                            }
                        }
                        else if (!haveCandidate)
                        {
                            // An attribute without a prefix is in no namespace, whatever the
                            // default is, so one with a namespace always needs a prefix. Its own
                            // is kept if nobody uses it; otherwise one is made, as in
                            // xmlns:ns1="urn:a" ns1:x="1".
                            bool localHas = false;
                            for (const PrefixEntry& entry : localPrefixes)
                                if (entry.prefix.View().Equals(attribute.prefix))
                                    localHas = true;
                            if (!attribute.prefix.IsEmpty() && !MapHasPrefix(attribute.prefix) && !localHas)
                            {
                                candidate = attribute.prefix;
                                m_map.PushBack(PrefixEntry{core::String(attributeNs), candidate});
                            }
                            else
                                candidate = GeneratePrefix(attributeNs);
                            haveCandidate = true;
                            localPrefixes.PushBack(PrefixEntry{core::String(attributeNs), candidate});
                            // The declaration goes out before the attribute that needs it, while
                            // nothing of that attribute has been written yet.
                            if (!WriteNamespaceDeclaration(candidate, attributeNs))
                                return false;
                        }
                    }
                    if (m_wellFormed && (Contains(attribute.name, ":") || !IsXmlName(attribute.name) ||
                                         (attribute.namespaceId == NoNamespace && attribute.name.View().Equals("xmlns"))))
                        return Fail();
                    AppendGrowing(m_out, " ");
                    if (haveCandidate)
                    {
                        AppendGrowing(m_out, candidate.View());
                        AppendGrowing(m_out, ":");
                    }
                    AppendGrowing(m_out, attribute.name.View());
                    AppendGrowing(m_out, "=\"");
                    if (m_wellFormed && !HoldsOnlyXmlCharacters(attribute.value))
                        return Fail();
                    EscapeXML(attribute.value, true, m_out);
                    AppendGrowing(m_out, "\"");
                }
                return true;
            }

            bool m_wellFormed;
            core::String& m_out;
            // Bindings in scope, oldest first. The order matters twice: PreferredPrefix takes the
            // last match as the nearest, and leaving an element removes its bindings from the end.
            core::Array<PrefixEntry> m_map;
            // Only goes up during a walk, even when bindings are dropped, so two generated
            // prefixes are never the same in one output.
            uint64_t m_prefixIndex = 1;
            core::Array<Step> m_steps;
        };
    }

    // Appends to output. Without requireWellFormed the result is always true, since every failure
    // depends on that flag. On false, output keeps whatever was written before the offending node
    // or attribute, so the caller should not use it as a document.
    bool SerializeAsXML(const Node* node, bool requireWellFormed, core::String& output)
    {
        XmlSerializer serializer(requireWellFormed, output);
        return serializer.Run(node);
    }
}
