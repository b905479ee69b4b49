#pragma once

// vyr::ui::Canvas: the root of a widget tree and its link to the outside. It
// takes the window's input events and routes them to widgets (presses and
// releases to clickable widgets, hover, keyboard focus with navigation,
// characters, the wheel, pointer capture and its own key repeat), keeps the
// tables that interactive widgets register in when they attach, defers the
// deletion of widgets released while one of its handlers runs, runs colour
// animations, and draws the tree once per frame into a command list through
// four primitives (filled rectangle, outline, image, text) with a scissor
// stack that clips widgets to their parents.
//
// Widgets are drawn breadth-first: every child of the canvas, then every
// grandchild, and so on, siblings in child order; overlay widgets (and their
// subtrees) are drawn after everything else. Each primitive maps its own
// vertices and issues one draw; colours given in sRGB become linear on the
// way (the render targets are sRGB).
//
// Main thread only.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/ui/Widget.h"

#include <cstdint>

#ifdef DrawText
#undef DrawText
#endif

namespace vyr::engine
{
    class AssetManager;
}

namespace vyr::g3d
{
    class ICommandList;
    class IConstantBuffer;
    class IGraphics3D;
    class IIndexBuffer;
    class IPipelineState;
    class ISampler;
    class ITexture;
    class IVertexBuffer;
}

namespace vyr::graphics
{
    class Font;
    class Typeface;
    struct TextStyle;
}

namespace vyr::ui
{
    class FontCache;
    class TextTextureCache;

    // x, y, width, height in pixels.
    struct ScissorRect
    {
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t width = 0;
        uint32_t height = 0;

        friend bool operator==(const ScissorRect&, const ScissorRect&) = default;
    };

    // One running colour animation: widget.SetAnimatedColour(property, c)
    // each frame, c going from the start to the end colour through
    // hue-saturation-lightness space.
    struct ColourAnimation
    {
        enum : uint8_t
        {
            Linear = 0,
            CubicIn = 1,
            CubicOut = 2,
            CubicInOut = 3,
        };

        uint8_t easing = Linear;
        uint8_t property = 0;
        float duration = 0;
        float elapsed = 0;
        Widget* target = nullptr;
        Colour start{0, 0, 0, 0};
        Colour end{0, 0, 0, 0};
    };

    class Canvas : public Widget
    {
    public:
        // Creates the text caches and, with a device, the drawing resources
        // from the theme's two shader programs (core::InvalidArgument when
        // the theme lacks one). Without a device the canvas routes input and
        // measures text but cannot render. The theme and the asset manager
        // are not owned; the theme must outlive the canvas.
        Canvas(g3d::IGraphics3D* graphics, engine::AssetManager* assets, const Theme* theme);
        // Releases every child, empties the caches, releases the drawing resources.
        ~Canvas() override;

        void Draw() override;

        // The widget operations of the same names stay reachable.
        using Widget::OnCharacter;
        using Widget::OnWheel;

        // ---- Input -------------------------------------------------------
        // The window's events. source is whatever produced the event; it is
        // asked for the pointer position and which keys are held.
        bool OnButtonDown(input::Source* source, input::KeyCode key);
        bool OnButtonUp(input::Source* source, input::KeyCode key);
        void OnPointerMove(input::Source* source, Float2 position);
        void OnCharacter(input::Source* source, uint32_t codePoint);
        void OnWheel(input::Source* source, float delta);

        // The 67 keyboard codes the canvas treats as keyboard keys.
        static bool IsKeyboardKey(input::KeyCode key) noexcept;

        // ---- Registration (from widgets' OnAttach and OnDetach) -------------
        // Appends and re-sorts (deeper first, then lower child index).
        void RegisterClickable(Widget* widget);
        // Keeps the others' order; clears the focus, without handlers, when
        // the widget has it.
        void UnregisterClickable(Widget* widget);
        // core::ElementAlreadyExists when present.
        void RegisterHoverable(Widget* widget);
        // Also forgets the widget as the hovered one.
        void UnregisterHoverable(Widget* widget) noexcept;
        // core::ElementAlreadyExists when the widget is present.
        void RegisterFocusable(FocusableWidget* focusable);
        // Stops key repeat for the widget.
        void UnregisterFocusable(FocusableWidget* focusable) noexcept;
        void SortClickables() noexcept;

        void SetCapture(IInputCaptureHandler* handler, Widget* owner) noexcept;
        // Clears the capture pair; calls nothing.
        void ClearCapture() noexcept;
        IInputCaptureHandler* GetCaptureHandler() const noexcept { return m_captureHandler; }
        Widget* GetCaptureOwner() const noexcept { return m_captureOwner; }

        // The focus moves to the target: the old focus gets OnFocusLost(new),
        // the new one OnFocusGained(old).
        void MoveFocus(FocusableWidget* target);
        // Takes the focus away, calling the old focus's OnFocusLost(null)
        // when notify is set.
        void ClearFocus(bool notify);
        Widget* GetFocus() const noexcept { return m_focus; }
        FocusableWidget* GetFocusFocusable() const noexcept { return m_focusFocusable; }
        Widget* GetHovered() const noexcept { return m_hovered; }
        void ForgetHovered(Widget* widget) noexcept;

        // The input source of the event being dispatched (null outside one).
        input::Source* GetCurrentSource() const noexcept { return m_currentSource; }

        // ---- Widget lifetime -------------------------------------------------
        // Detaches the widgets (OnDetach on each subtree, parents first) and
        // deletes them, or keeps them until the running dispatch returns.
        // The array is left empty.
        void ReleaseWidgets(core::Array<core::Ptr<Widget>>& widgets);
        void DeleteReleasedWidgets() noexcept;
        // The topmost shown overlay containing the point, or null.
        Widget* FindOverlayAt(Float2 point);
        void MarkTreeChanged() noexcept { m_treeChanged = true; }

        // ---- Animations and settings ---------------------------------------
        // core::InvalidArgument for an unknown easing or a null target.
        void AddColourAnimation(const ColourAnimation& animation);
        uint64_t GetAnimationCount() const noexcept { return m_animations.Count(); }

        // A time in seconds from the engine configuration's "UI" section;
        // the default (with a warning when the entry is present but not a
        // non-negative number) otherwise.
        static float ReadTimeSetting(core::StringView key, float defaultValue);
        float GetKeyRepeatDelay() const noexcept { return m_keyRepeatDelay; }
        float GetKeyRepeatInterval() const noexcept { return m_keyRepeatInterval; }
        void SetKeyRepeat(float delay, float interval) noexcept
        {
            m_keyRepeatDelay = delay;
            m_keyRepeatInterval = interval;
        }
        // Whether key or character repeat is running.
        bool IsRepeating() const noexcept { return m_repeatWidget != nullptr; }

        const Theme* GetTheme() const noexcept { return m_theme; }
        g3d::IGraphics3D* GetGraphics() const noexcept { return m_graphics; }
        engine::AssetManager* GetAssets() const noexcept { return m_assets; }
        uint64_t GetFrameCount() const noexcept { return m_frameCount; }
        // A digest of everything the last render pass put into its command list: the viewport,
        // every draw's pipeline, constants, texture, vertices, indices and scissor rectangle, and
        // the text textures made so far. Two passes with equal digests draw the same picture,
        // as long as the textures they name were not written in place (the canvas's are not).
        uint64_t GetFrameDigest() const noexcept { return m_frameDigest; }
        // What one draw of the last render pass was: a digest of everything it draws with (its
        // pipeline, constants, texture, scissor rectangle, vertices and indices) and the device
        // pixels it may touch. The pass's last record stands for the text textures made so far,
        // over the whole viewport.
        struct DrawRecord
        {
            uint64_t digest = 0;
            ScissorRect bounds;
        };
        const core::Array<DrawRecord>& GetFrameDraws() const noexcept { return m_frameDraws; }
        // The device pixels in which two passes' pictures may differ: the draws of either pass after
        // the start both share and before the end both share bound them (a pixel outside them is
        // drawn by the same draws in the same order). False, out untouched, when the passes draw alike.
        static bool ChangedArea(const core::Array<DrawRecord>& before, const core::Array<DrawRecord>& after,
                                ScissorRect& out);
        // With deferred drawing a render pass only records its draws; FlushDraws puts the last
        // pass's draws into a command list, after which they are gone.
        void SetDeferredDrawing(bool on) noexcept { m_deferredDrawing = on; }
        // The next draw's record names its picture by the key instead of the texture: a widget
        // whose picture moves to a new texture with the same content but where its owner says
        // (0: the texture itself).
        void SetNextDrawKey(uint64_t key) noexcept { m_nextDrawKey = key; }
        // The last pass's deferred draws into the list (with the pass's viewport set): all of them,
        // or with a clip only what falls inside it, over the background colour (sRGB) filling it.
        void FlushDraws(g3d::ICommandList* commandList, const ScissorRect* clip, const Colour* background);

        // Seconds since the previous render pass.
        float GetTimeStep() const noexcept { return m_timeStep; }
        // Text is rasterised at this many pixels per canvas pixel (at least 1).
        float GetUIScale() const noexcept { return m_uiScale; }
        void SetUIScale(float scale) noexcept { m_uiScale = scale; }
        Colour GetBackgroundColour() const noexcept { return m_backgroundColour; }
        void SetBackgroundColour(const Colour& colour) noexcept { m_backgroundColour = colour; }

        FontCache& Fonts() noexcept { return *m_fontCache; }
        TextTextureCache& TextTextures() noexcept { return *m_textCache; }
        // The cached font of the typeface (null: the theme's) for a size in
        // pixels at 96 dpi; null when neither names a typeface.
        graphics::Font* SizedFont(graphics::Typeface* typeface, float size);

        // ---- Drawing ---------------------------------------------------------
        // Draws the tree into the command list (whose render target the
        // caller has set) over the viewport (x, y, width, height).
        void Render(g3d::ICommandList* commandList, const float viewport[4], float timeStep);

        // The primitives, for widgets' Draw: absolute positions and sizes,
        // sRGB colours.
        void FillRect(const Colour& colour, Float2 position, Float2 size);
        // An outline thickness.x wide left and right, thickness.y top and bottom.
        void FrameRect(Float2 thickness, const Colour& colour, Float2 position, Float2 size);
        void DrawImage(g3d::ITexture* texture, Float2 position, Float2 size, bool straightAlpha, const Colour& tint);
        // The text rasterised into a box of the given size, its anchor point
        // (by the style's alignment) at anchor inside the box. typeface null:
        // the theme's.
        void DrawText(core::StringView text, graphics::Typeface* typeface, float fontSize,
                      const graphics::TextStyle& style, Float2 position, Float2 box, Float2 anchor);
        void PushScissor(const ScissorRect& rectangle);
        void PopScissor();
        const ScissorRect& GetCurrentScissor() const noexcept { return m_currentScissor; }
        uint64_t GetScissorDepth() const noexcept { return m_scissorStack.Count(); }
        // The projection of the last render pass (row vectors).
        const float* GetProjection() const noexcept { return m_projection; }

    private:
        friend class Widget;

        struct RenderItem
        {
            enum : uint8_t
            {
                Visit = 0,
                Push = 1,
                Pop = 2,
            };
            uint8_t kind;
            Widget* widget;
            ScissorRect rectangle;
        };
        struct OverlayDraw
        {
            Widget* widget;
            bool hasScissor;
            ScissorRect rectangle;
        };

        // While a handler that the canvas called runs, widgets released by
        // it wait in releasedWidgets; they are deleted when the outermost
        // dispatch returns.
        class Dispatch
        {
        public:
            explicit Dispatch(Canvas& canvas) noexcept : m_canvas(canvas), m_saved(canvas.m_dispatching)
            {
                canvas.m_dispatching = 1;
            }
            ~Dispatch()
            {
                m_canvas.m_dispatching = m_saved;
                if (m_saved == 0)
                    m_canvas.DeleteReleasedWidgets();
            }
            Dispatch(const Dispatch&) = delete;
            Dispatch& operator=(const Dispatch&) = delete;

        private:
            Canvas& m_canvas;
            int32_t m_saved;
        };

        // The event's source is the current source until the event is handled.
        class SourceScope
        {
        public:
            SourceScope(Canvas& canvas, input::Source* source) noexcept
                : m_canvas(canvas), m_saved(canvas.m_currentSource)
            {
                canvas.m_currentSource = source;
            }
            ~SourceScope() { m_canvas.m_currentSource = m_saved; }
            SourceScope(const SourceScope&) = delete;
            SourceScope& operator=(const SourceScope&) = delete;

        private:
            Canvas& m_canvas;
            input::Source* m_saved;
        };

        void CreateDrawingResources();
        void ForgetWidget(Widget* widget) noexcept;
        void StopKeyRepeat() noexcept;
        bool Admits(Widget* overlay, Widget* widget) const noexcept;
        static bool ShownWithAncestors(const Widget* widget) noexcept;
        Float2 PointerOf(input::Source* source) const;
        void KeyRepeatStep();
        void AnimationStep();
        void DrawOverlayTree(Widget* root);
        void Submit(g3d::IPipelineState* pipeline, g3d::IConstantBuffer* constants, g3d::ITexture* texture,
                    const void* vertices, uint64_t vertexBytes, uint32_t stride, const uint16_t* indices,
                    uint32_t indexCount);
        void DrawSprite(g3d::IPipelineState* pipeline, g3d::ITexture* texture, Float2 position, Float2 size,
                        const Float2 corners[4], const Colour& linearColour);
        void Emit(g3d::ICommandList* list, g3d::IPipelineState* pipeline, g3d::IConstantBuffer* constants,
                  g3d::ITexture* texture, const void* vertices, uint64_t vertexBytes, uint32_t stride,
                  const uint16_t* indices, uint32_t indexCount);

        // A draw a deferred pass kept, its vertices and indices in the pass's arrays.
        struct KeptDraw
        {
            g3d::IPipelineState* pipeline;
            g3d::IConstantBuffer* constants;
            g3d::ITexture* texture;
            ScissorRect scissor;
            uint32_t stride;
            uint32_t indexCount;
            uint64_t vertexOffset;
            uint64_t vertexBytes;
            uint64_t indexOffset;
        };
        core::Array<DrawRecord> m_frameDraws;
        bool m_deferredDrawing = false;
        uint64_t m_nextDrawKey = 0;
        core::Array<KeptDraw> m_keptDraws;
        core::Array<uint8_t> m_keptVertices;
        core::Array<uint16_t> m_keptIndices;

        g3d::IGraphics3D* m_graphics;
        engine::AssetManager* m_assets;
        uint64_t m_frameCount = 0;
        uint64_t m_frameDigest = 0;
        float m_projection[16] = {};
        int32_t m_dispatching = 0;
        core::Array<core::Ptr<Widget>> m_releasedWidgets;

        core::RCPtr<g3d::IPipelineState> m_spriteStraight;
        core::RCPtr<g3d::IPipelineState> m_spritePremultiplied;
        core::Ptr<g3d::IConstantBuffer> m_spriteConstants;
        core::Ptr<g3d::ISampler> m_sampler;
        core::RCPtr<g3d::IPipelineState> m_colourPipeline;
        core::Ptr<g3d::IConstantBuffer> m_colourConstants;
        core::Ptr<g3d::IVertexBuffer> m_vertexBuffer;
        core::Ptr<g3d::IIndexBuffer> m_indexBuffer;
        g3d::ICommandList* m_commandList = nullptr;
        ScissorRect m_currentScissor;
        core::Array<ScissorRect> m_scissorStack;
        core::Array<RenderItem> m_renderQueue;
        core::Array<OverlayDraw> m_overlayDraws;
        Colour m_backgroundColour{0, 0, 0, 0};
        core::Ptr<FontCache> m_fontCache;
        core::Ptr<TextTextureCache> m_textCache;

        float m_uiScale = 1;
        core::Array<Widget*> m_clickables;
        // Counts changes of m_clickables, so that a walk over it can tell
        // when a handler changed it.
        uint64_t m_clickablesVersion = 0;
        IInputCaptureHandler* m_captureHandler = nullptr;
        Widget* m_captureOwner = nullptr;
        input::Source* m_currentSource = nullptr;
        core::HashMap<Widget*, FocusableWidget*> m_focusables;
        Widget* m_focus = nullptr;
        FocusableWidget* m_focusFocusable = nullptr;
        core::HashSet<Widget*> m_hoverables;
        Widget* m_hovered = nullptr;
        float m_timeStep = 0;
        float m_keyRepeatDelay = 0.5f;
        float m_keyRepeatInterval = 0.033333335f;
        Widget* m_repeatWidget = nullptr;
        input::Source* m_repeatSource = nullptr;
        input::KeyCode m_repeatKey = 0;
        bool m_repeatIsCharacter = false;
        uint32_t m_repeatCodePoint = 0;
        float m_repeatTimer = 0;
        const Theme* m_theme;
        core::Array<Widget*> m_overlayHits;
        core::Array<Widget*> m_overlayScan;
        bool m_treeChanged = true;
        core::Array<ColourAnimation> m_animations;
    };
}
