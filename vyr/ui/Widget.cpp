/*
 * Keeps a tree of owned widgets with the links between them, and turns geometry relative to a
 * parent into canvas pixels. AddChild is the main path: it follows content redirects to the real
 * container, themes and links the new subtree, runs the hooks, then attaches it if the container
 * is on a canvas. m_contentRedirect and m_redirectedFrom are the two ends of one link, so code
 * that changes one end has to change the other. On a canvas, adding, showing, hiding and changing
 * the overlay bit call its MarkTreeChanged. The virtual handlers do nothing by default, or answer
 * false.
 */
#include "vyr/ui/Widget.h"

#include "core/Exception.h"
#include "vyr/ui/Canvas.h"

using namespace core::literals;

namespace vyr::ui
{
    bool IInputCaptureHandler::OnCapturedButtonDown(input::KeyCode)
    {
        return false;
    }

    Widget::Widget() noexcept = default;

    Widget::~Widget()
    {
        // The widget at the other end may live on and would keep a dangling pointer. It is only
        // touched if it still points back here, so a link that now belongs to another widget stays
        // intact.
        if (m_contentRedirect != nullptr && m_contentRedirect->m_redirectedFrom == this)
            m_contentRedirect->m_redirectedFrom = nullptr;
        if (m_redirectedFrom != nullptr && m_redirectedFrom->m_contentRedirect == this)
            m_redirectedFrom->m_contentRedirect = nullptr;
        m_contentRedirect = nullptr;
        m_redirectedFrom = nullptr;
        // The canvas's own pointer names itself, whose canvas part is gone by now.
        if (m_canvas != nullptr && m_canvas != this)
        {
            m_canvas->MarkTreeChanged();
            m_canvas->ForgetWidget(this);
        }
        // The children (owned) are deleted with the array.
    }

    void Widget::OnAdding() {}
    void Widget::OnAttach(Canvas*) {}
    void Widget::OnDetach(Canvas*) {}
    void Widget::ApplyTheme(const Theme*) {}
    void Widget::Draw() {}
    void Widget::OnInserted(Widget*) {}
    void Widget::OnChildAdded(Widget*) {}
    void Widget::OnDescendantAdded(Widget*) {}
    void Widget::OnShown() {}
    void Widget::OnHidden() {}
    void Widget::OnResized() {}
    void Widget::OnPointerEnter() {}
    void Widget::OnPointerLeave() {}
    bool Widget::OnPointerUp(Float2) { return false; }
    bool Widget::OnPointerDown(Float2) { return false; }
    void Widget::OnFocusGained(Widget*) {}
    void Widget::OnFocusLost(Widget*) {}
    void Widget::OnKeyDown(input::Source*, input::KeyCode) {}
    void Widget::OnCharacter(uint32_t) {}
    bool Widget::WantsKeyRepeat(input::KeyCode) { return false; }
    bool Widget::OnWheel(float) { return false; }
    void Widget::SetAnimatedColour(uint8_t, const Colour&) {}

    // Follows the redirects from widget to widget until one has no target; without a redirect that
    // is this widget itself. The chain must not form a circle, or the loop would not end.
    Widget* Widget::Container() noexcept
    {
        Widget* container = this;
        while (container->m_contentRedirect != nullptr)
            container = container->m_contentRedirect;
        return container;
    }

    bool Widget::IsAncestorOf(const Widget* other) const noexcept
    {
        for (const Widget* widget = other; widget != nullptr; widget = widget->m_parent)
        {
            if (widget == this)
                return true;
        }
        return false;
    }

    // With a frame that redirects to a panel, AddChild on the frame puts the child into the
    // panel's children, passes the frame to OnInserted, and calls OnChildAdded on the panel and
    // then on the frame.
    Widget* Widget::AddChild(core::Ptr<Widget> child)
    {
        if (child == nullptr)
            throw core::InvalidArgument("AddChild was given no widget"_sv);
        Widget* const container = Container();
        // The plain pointer is taken now because the owning one is moved into the children array
        // below.
        Widget* const widget = child.Get();
        widget->m_parent = container;

        Canvas* const canvas = container->m_canvas;
        if (canvas != nullptr && canvas->GetTheme() != nullptr)
        {
            const Theme* theme = canvas->GetTheme();
            // Children come before their parents, so a widget's ApplyTheme finds its own subtree
            // already themed.
            ForEachPostOrder(widget, [theme](Widget* w) { w->ApplyTheme(theme); });
        }
        widget->OnAdding();

        container->m_children.PushBack(std::move(child));
        // Parents must come first, as each depth is read from the parent's: under a container of
        // depth 2 the child gets 3 and its children 4.
        ForEachPreOrder(widget, [](Widget* w) { w->m_depth = w->m_parent->m_depth + 1; });
        widget->m_index = container->m_children.Count() - 1;

        // A container at the end of a redirect chain presents itself as the
        // chain's first widget.
        Widget* reported = container;
        if (container->m_contentRedirect == nullptr)
        {
            while (reported->m_redirectedFrom != nullptr)
                reported = reported->m_redirectedFrom;
        }
        widget->OnInserted(reported);

        container->OnChildAdded(widget);
        if (container->m_contentRedirect == nullptr)
        {
            for (Widget* source = container->m_redirectedFrom; source != nullptr; source = source->m_redirectedFrom)
                source->OnChildAdded(widget);
        }
        for (Widget* ancestor = container; ancestor != nullptr; ancestor = ancestor->m_parent)
            ancestor->OnDescendantAdded(widget);

        if (canvas != nullptr)
        {
            canvas->MarkTreeChanged();
            // Each widget has m_canvas set just before its own OnAttach; its descendants are
            // reached later and do not have theirs yet.
            ForEachPreOrder(widget, [canvas](Widget* w) {
                w->m_canvas = canvas;
                w->OnAttach(canvas);
            });
            widget->OnShown();
        }
        return widget;
    }

    void Widget::RemoveAllChildren()
    {
        Widget* const container = Container();
        for (const core::Ptr<Widget>& child : container->m_children)
        {
            // A redirect of the container or an ancestor may lead into a child about to go. It is
            // cut at both ends here, or a later AddChild would put widgets into the removed
            // subtree.
            for (Widget* widget = container; widget != nullptr; widget = widget->m_parent)
            {
                Widget* target = widget->m_contentRedirect;
                if (target != nullptr && child->IsAncestorOf(target))
                {
                    target->m_redirectedFrom = nullptr;
                    widget->m_contentRedirect = nullptr;
                }
            }
        }
        // Taken out first, so that handlers running meanwhile see no children.
        core::Array<core::Ptr<Widget>> children(std::move(container->m_children));
        container->m_children = core::Array<core::Ptr<Widget>>();
        if (container->m_canvas != nullptr)
            container->m_canvas->ReleaseWidgets(children);
        else
            children.Clear();
    }

    Float2 Widget::GetAbsoluteScale() const noexcept
    {
        Float2 scale = m_scale;
        for (const Widget* widget = m_parent; widget != nullptr; widget = widget->m_parent)
        {
            scale.x *= widget->m_scale.x;
            scale.y *= widget->m_scale.y;
        }
        return scale;
    }

    Float2 Widget::GetAbsoluteSize() const noexcept
    {
        const Float2 scale = GetAbsoluteScale();
        return {scale.x * m_size.x, scale.y * m_size.y};
    }

    // For a parent at (100, 50) with absolute scale 2 and size (200, 100), take a child at
    // position (10, 10), size (40, 20), scale 1, with anchor and pivot (0.5, 0). Then local is (10
    // - 20, 10) = (-10, 10), and the result is (100 + 2 * (-10 + 100), 50 + 2 * 10) = (280, 70).
    Float2 Widget::GetAbsolutePosition() const noexcept
    {
        const Float2 local{m_position.x - m_pivot.x * m_scale.x * m_size.x,
                           m_position.y - m_pivot.y * m_scale.y * m_size.y};
        if (m_parent == nullptr)
            return local;
        const Float2 parentPosition = m_parent->GetAbsolutePosition();
        const Float2 parentScale = m_parent->GetAbsoluteScale();
        return {parentPosition.x + parentScale.x * (local.x + m_anchor.x * m_parent->m_size.x),
                parentPosition.y + parentScale.y * (local.y + m_anchor.y * m_parent->m_size.y)};
    }

    bool Widget::Contains(Float2 point) const noexcept
    {
        const Float2 a = GetAbsolutePosition();
        const Float2 z = GetAbsoluteSize();
        if (a.x > point.x || a.y > point.y || point.x > a.x + z.x)
            return false;
        return point.y <= a.y + z.y;
    }

    bool Widget::IsShown() const noexcept
    {
        for (const Widget* widget = this; widget != nullptr; widget = widget->m_parent)
        {
            if ((widget->m_flags & FlagShown) == 0)
                return false;
        }
        return true;
    }

    void Widget::Show()
    {
        // A repeated call is a no-op, so OnShown runs once per change of the bit, whether or not
        // the ancestors are shown.
        if ((m_flags & FlagShown) != 0)
            return;
        m_flags |= FlagShown;
        if (m_canvas != nullptr)
            m_canvas->MarkTreeChanged();
        OnShown();
    }

    void Widget::Hide()
    {
        if ((m_flags & FlagShown) == 0)
            return;
        // The bit is cleared before the focus is, so a handler run by ClearFocus already finds the
        // widget hidden. The mask leaves the overlay bit as it is.
        m_flags &= uint8_t(~FlagShown);
        if (m_canvas != nullptr)
        {
            m_canvas->MarkTreeChanged();
            if (m_canvas->GetFocus() == this)
                m_canvas->ClearFocus(true);
        }
        OnHidden();
    }

    void Widget::SetOverlay(bool overlay) noexcept
    {
        if (overlay == IsOverlay())
            return;
        m_flags = overlay ? uint8_t(m_flags | FlagOverlay) : uint8_t(m_flags & ~FlagOverlay);
        // The canvas's overlay list is rebuilt from the tree.
        if (m_canvas != nullptr)
            m_canvas->MarkTreeChanged();
    }

    void Widget::SetContentRedirect(Widget* target) noexcept
    {
        // The old target is let go first; if it is also the new one, its back link is set again
        // below.
        if (m_contentRedirect != nullptr && m_contentRedirect->m_redirectedFrom == this)
            m_contentRedirect->m_redirectedFrom = nullptr;
        m_contentRedirect = target;
        if (target != nullptr)
        {
            // A target has room for one back link, so its former source loses its redirect and
            // takes children itself again.
            if (target->m_redirectedFrom != nullptr && target->m_redirectedFrom != this)
                target->m_redirectedFrom->m_contentRedirect = nullptr;
            target->m_redirectedFrom = this;
        }
    }
}
