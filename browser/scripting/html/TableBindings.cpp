// The members of the table elements: a table's caption, head, foot, bodies and rows with the
// operations that make and remove them, the rows of sections, the cells of rows and the indexes
// of rows and cells. Every list is derived from the tree again at each use; only the live
// collection objects are kept, in the element wrapper's cache.

#include "browser/scripting/html/TableBindings.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace table_impl
    {
        namespace
        {
            // Accessors defined with these flags show up in for-in loops over an element and can
            // be redefined by scripts.
            constexpr uint8_t TableAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // InterfacePrototype finds a prototype by these ids, so they have to agree with the
            // numbering it uses; a wrong one would put table members on another interface.
            constexpr uint32_t TableInterfaceId = 22;
            constexpr uint32_t SectionInterfaceId = 23;
            constexpr uint32_t RowInterfaceId = 24;
            constexpr uint32_t CellInterfaceId = 25;

            // Accepts null and nodes of other types, answering false. Callers rely on this to pass
            // a parent pointer without testing it first, and the cast is reached only once the
            // node is known to be an element.
            bool IsHTMLNamed(const dom::Node* node, core::StringView name) noexcept
            {
                return node != nullptr && dom::IsElement(node) && static_cast<const dom::Element*>(node)->IsHTML(name);
            }

            // Null gives false here too, so a true result also proves that the pointer can be
            // followed, as RowIndexGetter does with the parent's own parent.
            bool IsSection(const dom::Node* node) noexcept
            {
                return IsHTMLNamed(node, "thead") || IsHTMLNamed(node, "tbody") || IsHTMLNamed(node, "tfoot");
            }

            bool IsCell(const dom::Node* node) noexcept
            {
                return IsHTMLNamed(node, "td") || IsHTMLNamed(node, "th");
            }

            // Looks at direct children only, so the caption of a table nested in a cell is not
            // found. With duplicates the first in tree order counts, and null means there is none.
            // The parent must not be null.
            dom::Element* FirstChildNamed(const dom::Node* parent, const char* name) noexcept
            {
                for (const core::Ptr<dom::Node>& child : parent->children)
                    if (IsHTMLNamed(child.Get(), name))
                        return static_cast<dom::Element*>(child.Get());
                return nullptr;
            }

            // Adds to the end of out without clearing it, which lets TableRows join the rows of
            // several sections in one list. The pointers do not own the nodes.
            void AppendChildrenNamed(const dom::Node* parent, const char* name, core::Array<dom::Node*>& out)
            {
                for (const core::Ptr<dom::Node>& child : parent->children)
                    if (IsHTMLNamed(child.Get(), name))
                        out.PushBack(child.Get());
            }

            // Collects rows in three passes: those of thead children, then direct tr children
            // mixed with the rows of tbody children in tree order, then those of tfoot children.
            // Children in the order tfoot(a), tbody(b), tr c, thead(d) give d, b, c, a.
            // LastTableRow and TableRowAt walk the same order without a list, so a change here
            // must be made in both of them as well.
            void TableRows(const dom::Node* table, core::Array<dom::Node*>& out)
            {
                for (const core::Ptr<dom::Node>& child : table->children)
                    if (IsHTMLNamed(child.Get(), "thead"))
                        AppendChildrenNamed(child.Get(), "tr", out);
                // Direct rows and body rows share one pass because their relative order is that of
                // the tree; two passes would put loose rows before or after the bodies' rows.
                for (const core::Ptr<dom::Node>& child : table->children)
                {
                    if (IsHTMLNamed(child.Get(), "tr"))
                        out.PushBack(child.Get());
                    else if (IsHTMLNamed(child.Get(), "tbody"))
                        AppendChildrenNamed(child.Get(), "tr", out);
                }
                for (const core::Ptr<dom::Node>& child : table->children)
                    if (IsHTMLNamed(child.Get(), "tfoot"))
                        AppendChildrenNamed(child.Get(), "tr", out);
            }

            // The last row in the order of TableRows, found from the end: appending rows one at a
            // time would otherwise collect every row for each one.
            dom::Node* LastTableRow(const dom::Node* table)
            {
                // Searches one section from its end. The loop tests i before lowering it, so an
                // empty section is skipped and the unsigned index never goes below zero inside the
                // body.
                const auto lastRowIn = [](const dom::Node* section) -> dom::Node* {
                    for (uint64_t i = section->children.Count(); i-- > 0;)
                        if (IsHTMLNamed(section->children[i].Get(), "tr"))
                            return section->children[i].Get();
                    return nullptr;
                };
                const dom::ChildList& children = table->children;
                // The passes of TableRows run in reverse, feet first. A tfoot without rows does
                // not end the search: it goes on to earlier feet, then to bodies and direct rows,
                // then to heads.
                for (uint64_t i = children.Count(); i-- > 0;)
                    if (IsHTMLNamed(children[i].Get(), "tfoot"))
                        if (dom::Node* row = lastRowIn(children[i].Get()))
                            return row;
                for (uint64_t i = children.Count(); i-- > 0;)
                {
                    dom::Node* child = children[i].Get();
                    if (IsHTMLNamed(child, "tr"))
                        return child;
                    if (IsHTMLNamed(child, "tbody"))
                        if (dom::Node* row = lastRowIn(child))
                            return row;
                }
                for (uint64_t i = children.Count(); i-- > 0;)
                    if (IsHTMLNamed(children[i].Get(), "thead"))
                        if (dom::Node* row = lastRowIn(children[i].Get()))
                            return row;
                return nullptr;
            }

            // Both td and th children count as cells, in tree order; other children take no index.
            void RowCells(const dom::Node* row, core::Array<dom::Node*>& out)
            {
                for (const core::Ptr<dom::Node>& child : row->children)
                    if (IsCell(child.Get()))
                        out.PushBack(child.Get());
            }

            // Adapts TableRows to the signature that collections call. It needs no parameter from
            // the filter, unlike ChildrenNamedFilter.
            void TableRowsFilter(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
            {
                TableRows(root, out);
            }

            // One filter serves two collections: TBodiesGetter sets it up with "tbody" and
            // SectionRowsGetter with "tr".
            void ChildrenNamedFilter(dom::Node* root, const CollectionFilter& filter, core::Array<dom::Node*>& out)
            {
                AppendChildrenNamed(root, filter.a.Data(), out);
            }

            void RowCellsFilter(dom::Node* root, const CollectionFilter&, core::Array<dom::Node*>& out)
            {
                RowCells(root, out);
            }

            // Gives the node a thead goes in front of: the first element child that is neither
            // caption nor colgroup. Text and comments are passed over, so for caption, colgroup,
            // text, tbody the answer is the tbody. Null means that no such child exists and the
            // thead is appended.
            dom::Node* HeadInsertionPoint(const dom::Node* table) noexcept
            {
                for (const core::Ptr<dom::Node>& child : table->children)
                    if (dom::IsElement(child.Get()) && !IsHTMLNamed(child.Get(), "caption") &&
                        !IsHTMLNamed(child.Get(), "colgroup"))
                        return child.Get();
                return nullptr;
            }

            // Resolves the this value of a call and checks it with kind. The callers use the
            // result without a null test, so they depend on the throw leaving the function. The
            // cast holds because the predicates passed here accept elements only.
            dom::Element* Receiver(const javascript::CallContext& context, bool (*kind)(const dom::Node*))
            {
                dom::Node* node = NodeOfValue(*context.thisValue);
                if (node == nullptr || !kind(node))
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<dom::Element*>(node);
            }

            // Like IsSection, these two accept null, which a row or cell without a parent passes
            // to them.
            bool IsTable(const dom::Node* node) noexcept { return IsHTMLNamed(node, "table"); }
            bool IsRow(const dom::Node* node) noexcept { return IsHTMLNamed(node, "tr"); }

            // Reads the optional index of the insert methods. Undefined becomes -1, the value for
            // appending; anything else goes through ToNumber and ToInt32, so 2.7 gives 2, NaN
            // gives 0 and 4294967295 gives -1. Converting an object can run script that changes
            // the tree, so nodes should be looked up after this call, not before.
            int32_t TableIndexArgument(const javascript::CallContext& context)
            {
                const javascript::Value& argument = *context.Argument(0);
                return argument.IsUndefined() ? -1 : javascript::ToInt32(javascript::ToNumber(context.runtime, argument));
            }

            // Raises the IndexSizeError of an index outside a list of count members.
            void CheckTableIndex(const javascript::CallContext& context, int32_t index, uint64_t count, bool deleting)
            {
                // Widening to 64 bits keeps the comparison with count signed; compared as
                // unsigned, -1 would be a huge number. With three members an insert accepts -1 to
                // 3, where 3 means after the last, and a delete accepts -1 to 2. With none, a
                // delete still accepts -1, so callers must handle that case.
                const int64_t wide = index;
                if (wide < -1 || wide > static_cast<int64_t>(count) || (deleting && wide == static_cast<int64_t>(count)))
                    ThrowDOMException(context.runtime, "IndexSizeError",
                                      core::FormatToString("The index {0} is outside the {1} there are",
                                                           static_cast<double>(index), count)
                                          .View());
            }

            // A delete method's index is required, unlike an insert method's: missing, it is the count
            // TypeError, and undefined converts as any other value does (NaN, so 0: the first).
            int32_t ConvertDeleteIndex(const javascript::CallContext& context, uint64_t count,
                                       core::StringView operation, core::StringView interfaceName)
            {
                // The count is checked before the conversion, so a call without arguments fails
                // before the index is converted or compared with the list.
                CheckArgumentCount(context, 1, operation, interfaceName);
                const int32_t index = javascript::ToInt32(javascript::ToNumber(context.runtime, *context.Argument(0)));
                CheckTableIndex(context, index, count, true);
                return index;
            }

            // The row at index in the order of TableRows, found without collecting the rows after it;
            // null when there are fewer, count then being how many there are.
            dom::Node* TableRowAt(const dom::Node* table, uint64_t index, uint64_t& count) noexcept
            {
                // Counts the rows passed so far across the three passes, and rowIn shares it by
                // reference. The name test comes first in each condition, so only tr elements
                // raise it. With two head rows and index 3, the head leaves it at 2 and the second
                // body row matches.
                uint64_t seen = 0;
                const auto rowIn = [&](const dom::Node* section) -> dom::Node* {
                    for (const core::Ptr<dom::Node>& child : section->children)
                        if (IsHTMLNamed(child.Get(), "tr") && seen++ == index)
                            return child.Get();
                    return nullptr;
                };
                for (const core::Ptr<dom::Node>& child : table->children)
                    if (IsHTMLNamed(child.Get(), "thead"))
                        if (dom::Node* row = rowIn(child.Get()))
                            return row;
                // Follows the middle pass of TableRows, with direct rows and bodies in tree order.
                // A direct row that is not the wanted one has still been counted by the test.
                for (const core::Ptr<dom::Node>& child : table->children)
                {
                    if (IsHTMLNamed(child.Get(), "tr") && seen++ == index)
                        return child.Get();
                    if (IsHTMLNamed(child.Get(), "tbody"))
                        if (dom::Node* row = rowIn(child.Get()))
                            return row;
                }
                for (const core::Ptr<dom::Node>& child : table->children)
                    if (IsHTMLNamed(child.Get(), "tfoot"))
                        if (dom::Node* row = rowIn(child.Get()))
                            return row;
                // Reached only when no row matched, so seen is now the full number of rows. On a
                // match count keeps the caller's value and must not be read as a total.
                count = seen;
                return nullptr;
            }

            // The same for the children of parent that Keep accepts.
            template <bool (*Keep)(const dom::Node*) noexcept>
            dom::Node* KeptChildAt(const dom::Node* parent, uint64_t index, uint64_t& count) noexcept
            {
                // The index counts accepted children only: in a row holding td, text, th, index 1
                // is the th. As in TableRowAt, count is written only when nothing matches. Keep's
                // type includes noexcept, so a predicate without it cannot be used as the
                // argument.
                uint64_t seen = 0;
                for (const core::Ptr<dom::Node>& child : parent->children)
                    if (Keep(child.Get()) && seen++ == index)
                        return child.Get();
                count = seen;
                return nullptr;
            }

            // Null, or an HTML element of the local name that does not hold the table.
            dom::Element* ConvertTablePart(const javascript::CallContext& context, dom::Element* table,
                                           const char* localName, const char* interfaceName)
            {
                const javascript::Value& value = *context.Argument(0);
                // Undefined counts as null here, so assigning either one removes the current part.
                if (value.IsNullish())
                    return nullptr;
                dom::Node* node = NodeOfValue(value);
                if (node == nullptr || !dom::IsElement(node))
                    context.runtime->ThrowTypeError(
                        core::FormatToString("The value is not of type '{0}'.", core::StringView(interfaceName)).View());
                // The interface alone does not settle the name: a tbody assigned to tHead is also
                // a table section, and is refused here because its local name differs.
                if (!IsHTMLNamed(node, localName))
                    ThrowDOMException(context.runtime, "HierarchyRequestError",
                                      core::FormatToString("The value is not a {0} element",
                                                           core::StringView(localName))
                                          .View());
                // A part that holds the table would make the tree a cycle.
                for (const dom::Node* ancestor = table; ancestor != nullptr; ancestor = ancestor->parent)
                    if (ancestor == node)
                        ThrowDOMException(context.runtime, "HierarchyRequestError",
                                          "The new child element contains the parent.");
                return static_cast<dom::Element*>(node);
            }

            // Removes a child from its parent and does nothing for null or for a node without a
            // parent. Callers can therefore pass the result of FirstChildNamed straight in, even
            // when the table has no such part.
            void RemoveChild(ScriptEngine& engine, dom::Node* child)
            {
                if (child == nullptr || child->parent == nullptr)
                    return;
                // The parent is read before the removal because the child's own link can't be
                // counted on afterwards, and the parent is what has to be marked dirty.
                dom::Node* parent = child->parent;
                engine.HoldNodeIfNeeded(engine.RemoveNode(child));
                engine.MarkWindowDirty(parent);
            }

            // Moves an existing element to a place in front of reference, or to the end when
            // reference is null. The element may come from elsewhere in the tree, or may have just
            // been taken out by RemoveChild when a script assigns the current part again.
            void MoveChildBefore(ScriptEngine& engine, dom::Node* parent, dom::Node* element, dom::Node* reference)
            {
                // The element can be its own reference. With thead A, thead B, tbody, assigning B
                // to tHead removes A, and HeadInsertionPoint then gives B. Once detached, B is no
                // longer a child to insert before, so the tbody after it takes its place; this
                // must be read before detaching.
                if (reference == element)
                    reference = element->nextSibling;
                // The detached pointer keeps the element alive between its two places, and its
                // ownership moves on into InsertBefore. When there is nothing to take over, the
                // parent is left unchanged.
                core::Ptr<dom::Node> detached = engine.DetachNode(element);
                if (!detached)
                    return;
                engine.InsertBefore(parent, static_cast<core::Ptr<dom::Node>&&>(detached), reference);
                engine.MarkWindowDirty(parent);
            }

            // Creates an element in the HTML namespace, so that the name tests above recognise it
            // later. The new node's owning pointer passes to InsertBefore, and the caller gets a
            // plain pointer to the inserted node. A null reference appends.
            dom::Element* InsertNewElement(ScriptEngine& engine, dom::Node* parent, const char* name,
                                           dom::Node* reference)
            {
                dom::Node* inserted = engine.InsertBefore(
                    parent, core::Ptr<dom::Node>(new dom::Element(name, dom::HTMLNamespace)), reference);
                engine.MarkWindowDirty(parent);
                return static_cast<dom::Element*>(inserted);
            }

            // Turns a missing node into script null, which is what the caption, tHead and tFoot
            // getters return when the table has no such part.
            javascript::Value WrapperOrNull(const javascript::CallContext& context, dom::Node* node)
            {
                return node != nullptr ? EngineOfRuntime(context.runtime).GetWrapper(node) : javascript::Value::Null();
            }

            // Getter shared by caption, tHead and tFoot. It searches the children at each call, so
            // it follows changes to the tree without stored state.
            template <const char* Name>
            void PartGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = WrapperOrNull(*context, FirstChildNamed(Receiver(*context, &IsTable), Name));
            }

            // These are named arrays because a string literal cannot be a template argument;
            // PartGetter and DeletePart are instantiated with them.
            const char CaptionName[] = "caption";
            const char HeadName[] = "thead";
            const char FootName[] = "tfoot";

            // The three part setters share one order: check the receiver, check the value, remove
            // the current part, insert the new one. Moving the removal before the check would lose
            // the old caption when the value is refused.
            void CaptionSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                dom::Element* value = ConvertTablePart(*context, table, "caption", "HTMLTableCaptionElement");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // Only the first caption is removed. FirstChild is read after this, so the removed
                // caption cannot become the reference for the insertion.
                RemoveChild(engine, FirstChildNamed(table, "caption"));
                if (value != nullptr)
                    MoveChildBefore(engine, table, value, table->FirstChild());
                *out = javascript::Value();
            }

            void HeadSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                dom::Element* value = ConvertTablePart(*context, table, "thead", "HTMLTableSectionElement");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // The insertion point has to be found after this removal: the old thead is neither
                // caption nor colgroup, so it could otherwise be chosen as the reference although
                // it has left the table.
                RemoveChild(engine, FirstChildNamed(table, "thead"));
                if (value != nullptr)
                    MoveChildBefore(engine, table, value, HeadInsertionPoint(table));
                *out = javascript::Value();
            }

            // The new foot goes to the end of the table, after any bodies and loose rows, wherever
            // the old one stood.
            void FootSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                dom::Element* value = ConvertTablePart(*context, table, "tfoot", "HTMLTableSectionElement");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                RemoveChild(engine, FirstChildNamed(table, "tfoot"));
                if (value != nullptr)
                    MoveChildBefore(engine, table, value, nullptr);
                *out = javascript::Value();
            }

            void TBodiesGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Called for its check alone. Without it, the getter would go on to make a
                // collection for an object that is not a table.
                Receiver(*context, &IsTable);
                *out = CachedObjectOrCreate(*context, CachedSlotKind::TBodies, CollectionKind::HTMLCollection,
                                            &ChildrenNamedFilter, "tbody");
            }

            // Shares the Rows slot with SectionRowsGetter. The two do not collide because the
            // cache belongs to the element's wrapper, and one element is not both a table and a
            // section.
            void TableRowsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                Receiver(*context, &IsTable);
                *out = CachedObjectOrCreate(*context, CachedSlotKind::Rows, CollectionKind::HTMLCollection,
                                            &TableRowsFilter);
            }

            // Returns the existing caption if there is one, so repeated calls give the same
            // element; otherwise a new one becomes the table's first child.
            void CreateCaption(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                dom::Element* caption = FirstChildNamed(table, "caption");
                if (caption == nullptr)
                    caption = InsertNewElement(EngineOfRuntime(context->runtime), table, "caption", table->FirstChild());
                *out = WrapperOrNull(*context, caption);
            }

            // Uses the same insertion point as HeadSetter, so a created head and an assigned one
            // land in the same place: after leading captions and column groups.
            void CreateTHead(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                dom::Element* head = FirstChildNamed(table, "thead");
                if (head == nullptr)
                    head = InsertNewElement(EngineOfRuntime(context->runtime), table, "thead", HeadInsertionPoint(table));
                *out = WrapperOrNull(*context, head);
            }

            // A foot that already exists is returned where it stands, even if it is not last; only
            // a new one is placed at the end.
            void CreateTFoot(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                dom::Element* foot = FirstChildNamed(table, "tfoot");
                if (foot == nullptr)
                    foot = InsertNewElement(EngineOfRuntime(context->runtime), table, "tfoot", nullptr);
                *out = WrapperOrNull(*context, foot);
            }

            // Body of deleteCaption, deleteTHead and deleteTFoot. It removes the first matching
            // child; without one nothing happens, and the result is undefined in both cases.
            template <const char* Name>
            void DeletePart(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                RemoveChild(EngineOfRuntime(context->runtime), FirstChildNamed(table, Name));
                *out = javascript::Value();
            }

            // Unlike the other create methods, this one makes a new element at each call. It goes
            // right after the last tbody: tbody, tbody, tfoot becomes tbody, tbody, new tbody,
            // tfoot. Without a tbody it is appended, even after a tfoot.
            void CreateTBody(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                dom::Node* lastBody = nullptr;
                for (const core::Ptr<dom::Node>& child : table->children)
                    if (IsHTMLNamed(child.Get(), "tbody"))
                        lastBody = child.Get();
                dom::Element* body = InsertNewElement(EngineOfRuntime(context->runtime), table, "tbody",
                                                      lastBody != nullptr ? lastBody->nextSibling : nullptr);
                *out = WrapperOrNull(*context, body);
            }

            void TableInsertRow(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // Appending (no index, or -1 given as a number, which runs no script) needs only the
                // last row.
                const javascript::Value& argument = *context->Argument(0);
                // Other values, such as the string "-1" or an object, take the general path below,
                // where conversion may run script. A table without rows also goes on from here,
                // since a tbody may have to be made for the row.
                if (argument.IsUndefined() ||
                    (argument.IsNumber() && javascript::ToInt32(javascript::ToNumber(context->runtime, argument)) == -1))
                    if (dom::Node* last = LastTableRow(table))
                    {
                        *out = WrapperOrNull(*context, InsertNewElement(engine, last->parent, "tr", nullptr));
                        return;
                    }
                // The index converts first; then only the rows up to it are looked at.
                const int32_t index = TableIndexArgument(*context);
                uint64_t count = 0;
                // An index below -1 becomes a huge unsigned number that matches no row, so the
                // walk ends with the full count and CheckTableIndex raises the error. An index
                // equal to the count also finds no row but passes the check and appends.
                dom::Node* before = index == -1 ? nullptr : TableRowAt(table, static_cast<uint64_t>(index), count);
                if (before == nullptr && index != -1)
                    CheckTableIndex(*context, index, count, false);
                // Needed when the row is to be appended: for -1, or for an index equal to the
                // number of rows. With three rows, 3 ends up here and 4 has already thrown.
                dom::Node* last = before == nullptr ? LastTableRow(table) : nullptr;
                dom::Element* row = nullptr;
                // The new row joins the parent of the row it precedes, whether that is a section
                // or the table itself. With one head row and two body rows, index 1 puts it first
                // in the tbody, not last in the thead.
                if (before != nullptr)
                    row = InsertNewElement(engine, before->parent, "tr", before);
                else if (last != nullptr)
                    row = InsertNewElement(engine, last->parent, "tr", nullptr);
                else
                {
                    // No row exists anywhere in the table. The row goes into the last tbody, or
                    // into a new one at the end of the table; an empty thead or tfoot is not used.
                    dom::Node* body = nullptr;
                    for (const core::Ptr<dom::Node>& child : table->children)
                        if (IsHTMLNamed(child.Get(), "tbody"))
                            body = child.Get();
                    if (body == nullptr)
                        body = InsertNewElement(engine, table, "tbody", nullptr);
                    row = InsertNewElement(engine, body, "tr", nullptr);
                }
                *out = WrapperOrNull(*context, row);
            }

            // Indexes follow the order of TableRows, so 0 is the first head row if there is one,
            // even when the thead comes later in the tree.
            void TableDeleteRow(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* table = Receiver(*context, &IsTable);
                core::Array<dom::Node*> rows;
                TableRows(table, rows);
                const int32_t index = ConvertDeleteIndex(*context, rows.Count(), "deleteRow", "HTMLTableElement");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // The check lets -1 through for an empty table too. The test for emptiness makes
                // that a call without effect; without it, Count() - 1 would wrap around and index
                // far outside the list.
                if (index == -1)
                {
                    if (!rows.IsEmpty())
                        RemoveChild(engine, rows[rows.Count() - 1]);
                }
                else
                    RemoveChild(engine, rows[index]);
                *out = javascript::Value();
            }

            void SectionRowsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                Receiver(*context, &IsSection);
                *out = CachedObjectOrCreate(*context, CachedSlotKind::Rows, CollectionKind::HTMLCollection,
                                            &ChildrenNamedFilter, "tr");
            }

            // insertRow of sections and insertCell of rows: a new child before the index's.
            template <bool (*Keep)(const dom::Node*) noexcept>
            void InsertChildAt(javascript::Value* out, javascript::CallContext* context, dom::Element* parent,
                               const char* name)
            {
                // The index is converted before any child is looked up, because the conversion can
                // run script that adds or removes children.
                const int32_t index = TableIndexArgument(*context);
                uint64_t count = 0;
                // For a row holding td and th, index 1 gives the th as reference, index 2 gives
                // null with a count of 2 and appends, and index 3 fails the check. Appending puts
                // the element after trailing text as well.
                dom::Node* reference = index == -1 ? nullptr : KeptChildAt<Keep>(parent, static_cast<uint64_t>(index), count);
                if (reference == nullptr && index != -1)
                    CheckTableIndex(*context, index, count, false);
                *out = WrapperOrNull(*context,
                                     InsertNewElement(EngineOfRuntime(context->runtime), parent, name, reference));
            }

            // Shared by deleteRow of sections and deleteCell of rows. The caller supplies the list
            // that defines the indexes; operation and interfaceName serve the error for a missing
            // argument.
            void DeleteChildAt(javascript::Value* out, javascript::CallContext* context,
                               const core::Array<dom::Node*>& list, core::StringView operation,
                               core::StringView interfaceName)
            {
                const int32_t index = ConvertDeleteIndex(*context, list.Count(), operation, interfaceName);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // -1 stands for the last member, and for nothing when the list is empty. Past the
                // check, any other index lies between 0 and the count less one.
                if (index == -1)
                {
                    if (!list.IsEmpty())
                        RemoveChild(engine, list[list.Count() - 1]);
                }
                else
                    RemoveChild(engine, list[index]);
                *out = javascript::Value();
            }

            void SectionInsertRow(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* section = Receiver(*context, &IsSection);
                // IsRow makes the index count tr children only, matching the list that
                // SectionDeleteRow and the rows collection use.
                InsertChildAt<&IsRow>(out, context, section, "tr");
            }

            void SectionDeleteRow(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* section = Receiver(*context, &IsSection);
                core::Array<dom::Node*> rows;
                AppendChildrenNamed(section, "tr", rows);
                DeleteChildAt(out, context, rows, "deleteRow", "HTMLTableSectionElement");
            }

            // Returns a double because the result becomes a script number directly; -1 means that
            // the node is not in the list, which includes an empty list.
            double PositionIn(const core::Array<dom::Node*>& list, const dom::Node* node) noexcept
            {
                for (uint64_t i = 0; i < list.Count(); ++i)
                    if (list[i] == node)
                        return static_cast<double>(i);
                return -1;
            }

            // The index runs over the whole table: with two head rows, the first body row has
            // rowIndex 2 and sectionRowIndex 0. A row that belongs to no table gives -1.
            void RowIndexGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* row = Receiver(*context, &IsRow);
                dom::Node* parent = row->parent;
                dom::Node* table = nullptr;
                // A row belongs to a table either directly or through one section. A detached row
                // has a null parent, which both tests answer with false, so parent->parent is not
                // read in that case.
                if (IsTable(parent))
                    table = parent;
                else if (IsSection(parent) && IsTable(parent->parent))
                    table = parent->parent;
                double index = -1;
                if (table != nullptr)
                {
                    core::Array<dom::Node*> rows;
                    TableRows(table, rows);
                    index = PositionIn(rows, row);
                }
                *out = javascript::Value::Number(index);
            }

            void SectionRowIndexGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* row = Receiver(*context, &IsRow);
                dom::Node* parent = row->parent;
                core::Array<dom::Node*> rows;
                // A row directly under the table has no section, so its position among all the
                // table's rows is used, the same number as rowIndex. Under any other parent, or
                // none, the list stays empty and the result is -1.
                if (IsTable(parent))
                    TableRows(parent, rows);
                else if (IsSection(parent))
                    AppendChildrenNamed(parent, "tr", rows);
                *out = javascript::Value::Number(PositionIn(rows, row));
            }

            void CellsGetter(javascript::Value* out, javascript::CallContext* context)
            {
                Receiver(*context, &IsRow);
                *out = CachedObjectOrCreate(*context, CachedSlotKind::Cells, CollectionKind::HTMLCollection,
                                            &RowCellsFilter);
            }

            void InsertCell(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* row = Receiver(*context, &IsRow);
                // The new cell is a td, though th cells count towards the index as well.
                InsertChildAt<&IsCell>(out, context, row, "td");
            }

            void DeleteCell(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* row = Receiver(*context, &IsRow);
                // Collected with RowCells, so the indexes agree with cells and cellIndex.
                core::Array<dom::Node*> cells;
                RowCells(row, cells);
                DeleteChildAt(out, context, cells, "deleteCell", "HTMLTableRowElement");
            }

            void CellIndexGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* cell = Receiver(*context, &IsCell);
                core::Array<dom::Node*> cells;
                // Outside a tr the list stays empty and the index is -1. In a row of td, th, td
                // the last cell has index 2.
                if (IsRow(cell->parent))
                    RowCells(cell->parent, cells);
                *out = javascript::Value::Number(PositionIn(cells, cell));
            }

            // Leaving out the setter gives a read-only accessor, as for rows, cells and the index
            // members.
            void TableAccessor(javascript::Runtime* runtime, javascript::Object* prototype, const char* name,
                               javascript::NativeCallback getter, javascript::NativeCallback setter = nullptr)
            {
                runtime->DefineNativeAccessor(prototype, name, getter, setter, TableAccessorAttributes, nullptr);
            }
        }
    }

    // Installs the members on the four prototypes of one window. A prototype that
    // InterfacePrototype does not supply is skipped, and the others are still filled.
    void DefineTableBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace table_impl;
        if (javascript::Object* table = InterfacePrototype(window, TableInterfaceId))
        {
            // Setters and methods that change the tree are wrapped in WithCEReactions, while plain
            // getters are passed as they are. A new member that inserts or removes nodes needs the
            // wrapper too, so that custom element reactions are handled around it.
            TableAccessor(runtime, table, "caption", &PartGetter<CaptionName>, &WithCEReactions<&CaptionSetter>);
            TableAccessor(runtime, table, "tHead", &PartGetter<HeadName>, &WithCEReactions<&HeadSetter>);
            TableAccessor(runtime, table, "tFoot", &PartGetter<FootName>, &WithCEReactions<&FootSetter>);
            TableAccessor(runtime, table, "tBodies", &TBodiesGetter);
            TableAccessor(runtime, table, "rows", &TableRowsGetter);
            DefineMethod(runtime, table, "createCaption", &WithCEReactions<&CreateCaption>, 0);
            DefineMethod(runtime, table, "deleteCaption", &WithCEReactions<&DeletePart<CaptionName>>, 0);
            DefineMethod(runtime, table, "createTHead", &WithCEReactions<&CreateTHead>, 0);
            DefineMethod(runtime, table, "deleteTHead", &WithCEReactions<&DeletePart<HeadName>>, 0);
            DefineMethod(runtime, table, "createTFoot", &WithCEReactions<&CreateTFoot>, 0);
            DefineMethod(runtime, table, "deleteTFoot", &WithCEReactions<&DeletePart<FootName>>, 0);
            DefineMethod(runtime, table, "createTBody", &WithCEReactions<&CreateTBody>, 0);
            DefineMethod(runtime, table, "insertRow", &WithCEReactions<&TableInsertRow>, 0);
            // The last argument is 1 for the delete methods whose index is required and 0 for the
            // rest, in keeping with the count check in ConvertDeleteIndex.
            DefineMethod(runtime, table, "deleteRow", &WithCEReactions<&TableDeleteRow>, 1);
        }
        // One prototype serves thead, tbody and tfoot, which is why the section members check
        // their receiver with IsSection rather than with a single name.
        if (javascript::Object* section = InterfacePrototype(window, SectionInterfaceId))
        {
            TableAccessor(runtime, section, "rows", &SectionRowsGetter);
            DefineMethod(runtime, section, "insertRow", &WithCEReactions<&SectionInsertRow>, 0);
            DefineMethod(runtime, section, "deleteRow", &WithCEReactions<&SectionDeleteRow>, 1);
        }
        if (javascript::Object* row = InterfacePrototype(window, RowInterfaceId))
        {
            TableAccessor(runtime, row, "rowIndex", &RowIndexGetter);
            TableAccessor(runtime, row, "sectionRowIndex", &SectionRowIndexGetter);
            TableAccessor(runtime, row, "cells", &CellsGetter);
            DefineMethod(runtime, row, "insertCell", &WithCEReactions<&InsertCell>, 0);
            DefineMethod(runtime, row, "deleteCell", &WithCEReactions<&DeleteCell>, 1);
        }
        // Shared by td and th elements, matching IsCell.
        if (javascript::Object* cell = InterfacePrototype(window, CellInterfaceId))
            TableAccessor(runtime, cell, "cellIndex", &CellIndexGetter);
    }
}
