#pragma once

// vyr::ui::Widget: the base of every widget of the retained-mode toolkit. A
// widget has a place in a tree (owned by its parent; the root is a
// vyr::ui::Canvas), a geometry relative to its parent, and the virtual
// operations through which the canvas drives it: attaching, theming,
// drawing, pointer and keyboard input, focus.
//
// Geometry: the position is an offset in the parent's space; the anchor adds
// a fraction of the parent's size and the pivot subtracts a fraction of the
// widget's own scaled size; the scale multiplies through to every
// descendant. Absolute values are canvas pixels (origin top left, y down).
//
// A widget may redirect its content: children added to it go to the
// redirect target instead (a frame adding into its inner panel, say).
//
// Also here: vyr::ui::FocusableWidget, the secondary base of widgets that can
// take the keyboard focus, with the neighbour links that focus navigation
// follows, and vyr::ui::IInputCaptureHandler, implemented by widgets that
// hold the pointer while a drag runs.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/Vector.h"
#include "vyr/graphics/Colour.h"
#include "vyr/input/KeyCode.h"

#include <cstdint>
#include <utility>

namespace vyr::input
{
    class Source;
}

namespace vyr::ui
{
    class Canvas;
    class Widget;
    struct Theme;

    using Float2 = core::Vector2<float>;
    using Colour = graphics::Colour<float>;

    // Placed after the polymorphic bases of a focusable widget. The
    // application fills the neighbour links.
    struct FocusableWidget
    {
        explicit FocusableWidget(Widget* self) noexcept : widget(self) {}

        Widget* widget;
        FocusableWidget* next = nullptr;
        FocusableWidget* previous = nullptr;
        FocusableWidget* up = nullptr;
        FocusableWidget* down = nullptr;
        FocusableWidget* left = nullptr;
        FocusableWidget* right = nullptr;
    };

    // What OnCapturedPointerUp answers.
    namespace CaptureResult
    {
        // The release is consumed.
        inline constexpr uint8_t Consumed = 0;
        // Route the release on, but only to clickable widgets inside the
        // capture's owner.
        inline constexpr uint8_t OwnerOnly = 1;
        // Anything else: the capture ends and the release is routed normally.
        inline constexpr uint8_t Release = 2;
    }

    class IInputCaptureHandler
    {
    public:
        virtual uint8_t OnCapturedPointerUp(Float2 position) = 0;
        virtual void OnCapturedPointerMove(Float2 position) = 0;
        // True consumes a button or key press.
        virtual bool OnCapturedButtonDown(input::KeyCode key);
        virtual void OnCaptureReleased() = 0;

    protected:
        IInputCaptureHandler() noexcept = default;
        IInputCaptureHandler(const IInputCaptureHandler&) noexcept = default;
        IInputCaptureHandler& operator=(const IInputCaptureHandler&) noexcept = default;
        ~IInputCaptureHandler() = default;
    };

    class Widget
    {
    public:
        static constexpr uint8_t FlagShown = 0x01;
        static constexpr uint8_t FlagOverlay = 0x02;

        Widget() noexcept;
        Widget(const Widget&) = delete;
        Widget& operator=(const Widget&) = delete;
        // Unlinks the content redirect both ways; on a canvas, drops every
        // reference the canvas keeps to the widget (focus, hover, key repeat,
        // capture, colour animations) without calling any handler; deletes
        // the children.
        virtual ~Widget();

        // Called on a child being added, after its parent is set and the
        // theme applied, before it enters the parent's children.
        virtual void OnAdding();
        // The widget joins or leaves a canvas: the place to register in and
        // unregister from the canvas's input tables.
        virtual void OnAttach(Canvas* canvas);
        virtual void OnDetach(Canvas* canvas);
        virtual void ApplyTheme(const Theme* theme);
        // Draws through the canvas's primitives, only during its render pass.
        virtual void Draw();
        // On a new child: the widget it was added to.
        virtual void OnInserted(Widget* container);
        virtual void OnChildAdded(Widget* child);
        // On the container and every ancestor up to the root, nearest first.
        virtual void OnDescendantAdded(Widget* descendant);
        virtual void OnShown();
        virtual void OnHidden();
        // Called by whoever sets the size, right after setting it.
        virtual void OnResized();
        virtual void OnPointerEnter();
        virtual void OnPointerLeave();
        // The left button released over the widget (a registered clickable);
        // true when handled: the widget then takes the focus if focusable.
        virtual bool OnPointerUp(Float2 position);
        virtual bool OnPointerDown(Float2 position);
        virtual void OnFocusGained(Widget* previous);
        virtual void OnFocusLost(Widget* next);
        // A key went down (or repeats) while the widget has the focus.
        virtual void OnKeyDown(input::Source* source, input::KeyCode key);
        // A character was typed (or repeats) while the widget has the focus.
        virtual void OnCharacter(uint32_t codePoint);
        // Asked after OnKeyDown; true starts the canvas's repeat of the key.
        virtual bool WantsKeyRepeat(input::KeyCode key);
        // The wheel turned over the hovered widget; false passes it to the parent.
        virtual bool OnWheel(float delta);
        // One step of a colour animation of the canvas.
        virtual void SetAnimatedColour(uint8_t property, const Colour& colour);

        // Takes ownership of the child and adds it to this widget (or to the
        // end of its content redirect); returns it. A null child raises
        // core::InvalidArgument.
        Widget* AddChild(core::Ptr<Widget> child);
        template <typename T>
        T* Add(core::Ptr<T> child)
        {
            return static_cast<T*>(AddChild(core::Ptr<Widget>(std::move(child))));
        }
        // Releases every child of this widget's content (through the canvas
        // when attached, so that handlers running now stay valid).
        void RemoveAllChildren();

        // The top-left corner in canvas pixels.
        Float2 GetAbsolutePosition() const noexcept;
        // The widget's scale times that of every ancestor.
        Float2 GetAbsoluteScale() const noexcept;
        // The absolute scale times the size.
        Float2 GetAbsoluteSize() const noexcept;
        // Whether the point lies in the absolute rectangle, edges included.
        bool Contains(Float2 point) const noexcept;
        // The shown bit of the widget and of every ancestor.
        bool IsShown() const noexcept;
        void Show();
        void Hide();

        // Children added to this widget go to the target (null: no redirect).
        // A target already redirected to from another widget is taken over.
        void SetContentRedirect(Widget* target) noexcept;
        Widget* GetContentRedirect() const noexcept { return m_contentRedirect; }
        Widget* GetRedirectedFrom() const noexcept { return m_redirectedFrom; }

        // Plain field accessors; whoever changes the size calls OnResized.
        Float2 GetPosition() const noexcept { return m_position; }
        void SetPosition(Float2 position) noexcept { m_position = position; }
        Float2 GetSize() const noexcept { return m_size; }
        void SetSize(Float2 size) noexcept { m_size = size; }
        Float2 GetAnchor() const noexcept { return m_anchor; }
        void SetAnchor(Float2 anchor) noexcept { m_anchor = anchor; }
        Float2 GetPivot() const noexcept { return m_pivot; }
        void SetPivot(Float2 pivot) noexcept { m_pivot = pivot; }
        Float2 GetScale() const noexcept { return m_scale; }
        void SetScale(Float2 scale) noexcept { m_scale = scale; }
        uint8_t GetFlags() const noexcept { return m_flags; }
        bool IsOverlay() const noexcept { return (m_flags & FlagOverlay) != 0; }
        // An overlay is drawn after every other widget and catches pointer input.
        void SetOverlay(bool overlay) noexcept;

        Canvas* GetCanvas() const noexcept { return m_canvas; }
        Widget* GetParent() const noexcept { return m_parent; }
        uint64_t GetChildCount() const noexcept { return m_children.Count(); }
        Widget* GetChild(uint64_t index) const noexcept { return m_children[index].Get(); }
        uint64_t GetDepth() const noexcept { return m_depth; }
        uint64_t GetIndex() const noexcept { return m_index; }
        // Whether this widget is the other one or one of its ancestors.
        bool IsAncestorOf(const Widget* other) const noexcept;

    protected:
        Float2 m_position{0, 0};
        Float2 m_size{1, 1};
        Float2 m_anchor{0, 0};
        Float2 m_pivot{0, 0};
        Float2 m_scale{1, 1};
        uint8_t m_flags = FlagShown;
        Canvas* m_canvas = nullptr;
        Widget* m_parent = nullptr;
        Widget* m_contentRedirect = nullptr;
        Widget* m_redirectedFrom = nullptr;
        core::Array<core::Ptr<Widget>> m_children;
        uint64_t m_depth = 0;
        uint64_t m_index = 0;

    private:
        friend class Canvas;

        // The end of the content redirect chain from this widget.
        Widget* Container() noexcept;
    };

    // The helpers below walk a subtree without recursion, so a deep tree
    // cannot exhaust the stack.

    // f(widget) for the widget and its descendants, parents before children.
    template <typename F>
    void ForEachPreOrder(Widget* root, F&& f)
    {
        core::Array<Widget*> stack;
        stack.PushBack(root);
        while (!stack.IsEmpty())
        {
            Widget* widget = stack[stack.Count() - 1];
            stack.SetCount(stack.Count() - 1);
            f(widget);
            for (uint64_t i = widget->GetChildCount(); i-- > 0;)
                stack.PushBack(widget->GetChild(i));
        }
    }

    // f(widget) for the widget and its descendants, children before parents.
    template <typename F>
    void ForEachPostOrder(Widget* root, F&& f)
    {
        struct Frame
        {
            Widget* widget;
            uint64_t next;
        };
        core::Array<Frame> stack;
        stack.PushBack(Frame{root, 0});
        while (!stack.IsEmpty())
        {
            Frame& top = stack[stack.Count() - 1];
            if (top.next < top.widget->GetChildCount())
            {
                Widget* child = top.widget->GetChild(top.next++);
                stack.PushBack(Frame{child, 0});
                continue;
            }
            Widget* done = top.widget;
            stack.SetCount(stack.Count() - 1);
            f(done);
        }
    }
}
