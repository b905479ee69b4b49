#pragma once

// veskarind::PageHost: the part of a tab that holds its page once a load has
// finished. It owns the browser::Page and the view painter that is the page's
// paint fence, gives the page the view's size each frame and runs its update.
// The tab hands it the screen record and its scales as soon as they change:
// a new pixel ratio lays the page out again at once, and either scale
// repaints the whole view.
// When the page's paint version moved it records a new display list in device
// pixels; a list that paints what the held one paints, on the same
// background, is dropped, so an unchanged page is not repainted. A scroll
// repaints the whole view; changed pictures repaint only the rectangle they
// cover. The finished image becomes the texture the window draws in the page
// area, below the chrome.
//
// Input from the window reaches the page's input controller through the
// host: positions relative to the page area in device pixels become CSS
// pixels, pointer moves wait until the next other input or the tab's
// per-frame flush and arrive as one, and each result is finished here: a new
// list is recorded when the input changed the page, and a reveal rectangle
// scrolls the view just far enough to show it.
//
// The frames of the page's videos are drawn through the application's video
// compositor, when it has one, into a layer between the page's picture and its
// scroll bar: the painter leaves a hole where each video shows and lists where
// it lies, and each frame the compositor draws the page's picture over the
// newest picture of every video there. Without a compositor the painter
// paints the frames into the page's picture, and a new frame repaints it.
//
// Failures: allocation raises core::OutOfMemory; exceptions from the page's
// update and painting pass through Update unchanged; a texture that cannot
// be made leaves the last one shown.

#include "browser/Page.h"
#include "browser/input/InputController.h"
#include "browser/graphics/PaintThread.h"
#include "browser/page/ViewPainter.h"
#include "core/Array.h"
#include "core/Pointer.h"
#include "veskarind/ScreenInfo.h"

#include <cstdint>

namespace browser
{
    class Page;
    namespace layout
    {
        class LayoutBox;
    }
    namespace scripting
    {
        class ScriptEngine;
    }
}

namespace vyr::g2d
{
    class VideoCompositor;
}

namespace vyr::g3d
{
    class IGraphics3D;
    class IRenderContext;
    class ITexture;
}

namespace veskarind
{
    class AudioOutput;
    class PageView;

    // The scroll offset kept inside the content: at most content less view,
    // never below 0 (also when the content is shorter than the view).
    float ClampPageScroll(float wanted, float contentSize, float viewSize) noexcept;

    // The colour the page's view is cleared to: the background of the html
    // element, else of the body element, composited over opaque white; opaque
    // white when neither has one. Straight RGBA, R in the low byte.
    uint32_t ViewBackground(const browser::Page& page);

    class PageHost final
    {
    public:
        // The worker, fonts and glyph cache are borrowed and must outlive the host;
        // the fonts may be null (the page measures with its own fixed measurer).
        // With pageMeasuresAsFonts the page's own measurer is a copy of the fonts that still
        // measures as they do (its load job's, which the caller keeps as long as the host): the
        // page keeps it, and with it the styles and layout made with it.
        PageHost(core::Ptr<browser::Page> page, browser::graphics::PaintThread::Worker& worker,
                 browser::graphics::FontCache* fonts, browser::graphics::GlyphCache* glyphs,
                 bool pageMeasuresAsFonts = false);
        ~PageHost();
        PageHost(const PageHost&) = delete;
        PageHost& operator=(const PageHost&) = delete;

        browser::Page& GetPage() noexcept { return *m_page; }
        // What the held display list covers of the page (CSS pixels).
        const browser::Page::PaintedArea& RecordedArea() const noexcept { return m_recordedArea; }

        // Once per frame: the view in device pixels and the device pixels of
        // one CSS pixel. Updates the page, records a new list when its paint
        // version moved, and posts a paint when something is to be painted and
        // the painter is free; otherwise the work waits for a later frame.
        // uiScale is the tab's DPI scale, which sizes the scroll bar. The scales
        // go through SetUiScale and SetPixelRatio, so that a frame after the tab
        // applied them changes nothing.
        void Update(uint32_t width, uint32_t height, float ratio, float uiScale = 1);

        // The tab's DPI scale (1 when not above 0); a change repaints the whole view.
        void SetUiScale(float scale);
        // Device pixels per CSS pixel (1 when not above 0). A change lays the
        // page out again at the view's size in CSS pixels and repaints the
        // whole view.
        void SetPixelRatio(float ratio);
        // The screen the page reads; the page restyles when its pixel ratio changed.
        void SetScreen(const ScreenInfo& record);
        // Lays the page out at the last view's size in CSS pixels and records
        // a new list; nothing before the view had a size.
        void Relayout();
        float PixelRatio() const noexcept { return m_ratio; }
        float UiScale() const noexcept { return m_uiScale; }
        // Whether the next paint covers the whole view.
        bool FullRepaintPending() const noexcept { return m_fullRepaint; }
        // Pictures whose pixels changed: the device rectangle they cover in the
        // held list is repainted on the next paint (the whole view when that
        // rectangle cannot be told).
        void AddDamage(const core::Array<const vyr::graphics::Image*>& changed);
        // The device rectangle the next partial paint covers; false when none is pending.
        bool PendingDamage(browser::graphics::UpdateRect& out) const noexcept
        {
            out = m_damage;
            return m_hasDamage;
        }
        // Scrolls the page by CSS pixels, kept inside its content.
        void ScrollBy(float dy);
        // To the top of the document, or to its bottom (the view's height short of its end).
        void ScrollToEdge(bool bottom);
        float ScrollY() const noexcept;
        // In screenshot mode every Update waits for its paint, so each frame shows a finished one.
        void SetWaitForPaints(bool on) noexcept { m_waitForPaints = on; }

        // The page's own scroll bar, over the right edge of the page area: the
        // thumb of the given width in device pixels relative to the page area;
        // false when the content fits the view (no scroll bar then).
        bool ScrollBarRect(float thumbWidth, float out[4]) const;
        // Whether a page-area position lies in the strip at the right edge where
        // the scroll bar reacts, 14 units wide; false without a scroll bar.
        bool IsOnScrollBar(core::Vector2<float> position) const;
        // Scrolls so that the thumb's top is at the given device y, kept inside the track.
        void DragScrollBar(float thumbTop);
        // Set by the window while the pointer is over or drags the scroll bar: a wider, darker thumb.
        bool scrollBarHot = false;

        // ---- input; positions are device pixels relative to the page area ----
        // Modifiers are Control, Shift, Alt, Meta. Every entry but PointerMove first
        // delivers a pending move. A press records a user activation.
        // The button is 0 primary, 1 auxiliary (middle), 2 secondary (right).
        browser::InputEventRecord PointerDown(core::Vector2<float> position, const uint8_t modifiers[4],
                                              int32_t clickCount, int32_t button = 0);
        // Only recorded: the result holds the cursor of the last delivered move.
        browser::InputEventRecord PointerMove(core::Vector2<float> position, const uint8_t modifiers[4]);
        // Delivers the pending move, if any (false when none); the tab calls it every frame.
        bool FlushPointerMove(browser::InputEventRecord* resultOut = nullptr,
                              core::Vector2<float>* positionOut = nullptr);
        browser::InputEventRecord PointerUp(core::Vector2<float> position, const uint8_t modifiers[4],
                                            int32_t button = 0);
        browser::InputEventRecord PointerLeave();
        browser::InputEventRecord KeyDown(const browser::KeyInput& key);
        browser::InputEventRecord KeyUp(const browser::KeyInput& key);
        browser::InputEventRecord InsertText(core::StringView text);
        // A vertical wheel movement in CSS pixels at the position.
        browser::InputEventRecord Wheel(core::Vector2<float> position, float deltaY, const uint8_t modifiers[4]);
        // A new list when the input changed the page or its box tree; a reveal rectangle
        // (CSS pixels) outside the view scrolls it just far enough, or to its top when taller.
        browser::InputEventRecord FinishInput(browser::InputEventRecord result,
                                              const browser::layout::LayoutBox* rootBefore);
        // The caret blink phase of the page and its frames; repaints only while a caret shows.
        void SetCaretVisible(bool visible);
        // The address of the link or area under the position, resolved in its frame; empty when none.
        core::String LinkAt(core::Vector2<float> position);
        // Scrolls to what the fragment indicates (browser::Page::FindIndicatedPart: an id, else the
        // first "a" of that name, as written and then percent-decoded), which becomes the target
        // element: its border box into view in its scroll containers, then its top to the view's
        // top. False for an empty fragment (nothing changes), no element or no box.
        bool ScrollToFragment(core::StringView name);
        // Registers the page's audio mixer (its media state) with the output while the host holds
        // the page; null unregisters. Not owned.
        void SetAudioOutput(AudioOutput* output);
        // The compositor that draws the page's video frames (not owned; null: the painter paints
        // them into the page's picture). Repaints the whole view when it changes.
        void SetVideoCompositor(vyr::g2d::VideoCompositor* compositor);
        // Once per frame: the script engine's media tick (elements' players, audio contexts). 2 records
        // a new list; a new picture of a video painted into the page repaints what it covers.
        uint8_t TickMedia();
        // Draws the videos' layer for this frame through the compositor when it changed (nothing
        // without one, or without a picture or videos; the compositor then lets go of its pictures).
        void DrawVideos(vyr::g3d::IRenderContext* context);
        // The layer of the videos over the page's texture, made for its size; null when no video
        // shows. changed tells whether it is to be composited anew.
        vyr::g3d::ITexture* VideoLayer(vyr::g3d::IGraphics3D& graphics, bool& changed);
        // The page's script engine, which the host then owns (destroyed after the page); null for none.
        void TakeScriptEngine(core::Ptr<browser::scripting::ScriptEngine> engine);
        browser::scripting::ScriptEngine* ScriptEngine() const noexcept { return m_scriptEngine.Get(); }
        // Once per frame: the script engine's turns when it has work, up to the frame's deadline in
        // counter ticks less the engine's last rendering update (0: the engine's own short budget);
        // true when they updated the page (a new list is then recorded).
        bool RunPageWork(uint64_t deadline = 0);
        // Whether the window shows the page: only the shown page's turns wait within the frame for
        // the pieces of its streamed bodies (the others take them once a frame).
        void SetShown(bool shown);
        // Whether the page's scripts have work due now (what RunPageWork would run).
        bool HasPageWork() const;
        // Whether the page needs nothing of the coming frames: no script work, animation, media, worker,
        // and, when it is shown, no pending record or paint. A caret it shows blinks on the
        // application's timer, which wakes the window for each blink. The earliest time (counter
        // ticks) at which a timer of the page falls due goes into wakeAt when it is earlier.
        bool IsIdle(uint64_t& wakeAt, bool shown) const;
        // Whether the page has media elements that may play (PlaysMedia) or audio contexts that render.
        bool PlaysSound() const;
        // Whether a video or audio element of the page plays, or may change on its own (seeking,
        // loading); a paused or ended one that has settled costs no frames.
        bool PlaysMedia() const;
        // Whether a text field of the page holds the focus with a collapsed selection: the caret shows.
        bool ShowsCaret() const;
        // Once per frame, after RunPageWork: the script engine's animation step when one of its
        // windows has animation work; a new list is recorded when it changed the page.
        void RunAnimations();
        // Runs the text as a script named "javascript:" in the page's window, with its microtasks,
        // then updates the page: true with the result's description in message, or false with
        // "Uncaught {0}" (or the reason no script could run: no page, engine or window).
        bool RunScript(core::StringView source, core::String& message);
        // Whether an Update has updated the page, which then asked for what its document needs.
        bool PageUpdated() const noexcept { return m_pageUpdated; }
        // Whether the next Update records a new display list.
        bool RecordPending() const noexcept { return m_needsRecord; }
        // Paints posted to the painter, whole or of a damaged rectangle.
        uint64_t paintsPosted = 0;
        // The CSS cursor keyword of the last delivered move.
        const core::String& CursorName() const noexcept { return m_cursorName; }
        // Raw mouse movement gathered while the pointer is locked, delivered with the next move.
        core::Vector2<float> moveDelta{0, 0};
        bool movePending = false;
        core::Vector2<float> movePosition{0, 0};
        uint8_t moveModifiers[4] = {0, 0, 0, 0};

        // The tab stopped being shown: the painter forgets its images and what it
        // kept for jobs; the next Update records and paints the whole view again.
        // The texture stays until then.
        void Hide();

        // Gives the view the newest texture and the scroll-bar thumb to draw this frame.
        void FillView(PageView& view, vyr::g3d::IGraphics3D& graphics);

        // The texture of the newest finished image, made again when a new one
        // finished; null before the first.
        vyr::g3d::ITexture* Texture(vyr::g3d::IGraphics3D& graphics);
        bool HasImage() const noexcept { return m_painter.HasContent(); }
        // The newest finished picture, in device pixels.
        const vyr::graphics::Image& Picture() const noexcept { return m_painter.CurrentImage(); }
        // Whether the newest display list has been painted and its picture taken as the texture.
        bool IsPainted() const noexcept;
        // Whether a picture of the page has been taken as the texture at all.
        bool HasPicture() const noexcept { return m_texture.Get() != nullptr; }
        // Waits for the painting in progress.
        void Wait() { m_painter.Wait(); }
        browser::graphics::ViewPainter& Painter() noexcept { return m_painter; }

    private:
        browser::PointerInput MakePointerInput(core::Vector2<float> position, const uint8_t modifiers[4],
                                               int32_t button = 0) const;
        // The view's size in whole CSS pixels, at least 1 by 1.
        core::Vector2<float> ViewInCSSPixels() const noexcept;
        float InputRatio() const noexcept { return m_ratio > 0 ? m_ratio : 1; }
        bool PostPaint(uint32_t width, uint32_t height, float ratio);
        // Joins the device rectangle to the damage the next partial paint covers.
        void AddDamageRect(browser::graphics::UpdateRect rect);

        browser::graphics::FontCache* m_fonts;
        AudioOutput* m_audioOutput = nullptr;
        vyr::g2d::VideoCompositor* m_videoCompositor = nullptr;
        // Where the texture's picture shows video frames (taken from the painter with the picture).
        core::Array<browser::graphics::ImagePainter::DirectImage> m_videoPlacements;
        core::Ptr<vyr::g3d::ITexture> m_videoTarget;
        // The layer is composited anew at the next frame: the page's picture, the placements or the
        // target changed, or the page was shown again.
        bool m_videoLayerDue = true;
        // Each placement's picture when the layer was last composited: the source and its frame's
        // generation.
        struct ComposedVideo
        {
            const void* source = nullptr;
            uint64_t generation = 0;
        };
        core::Array<ComposedVideo> m_composedVideos;
        // Declared before the page, so that the page, destroyed first, can still wait on it.
        browser::graphics::ViewPainter m_painter;
        // The page calls its engine until it goes: the engine is destroyed after it.
        core::Ptr<browser::scripting::ScriptEngine> m_scriptEngine;
        core::Ptr<browser::Page> m_page;
        core::Ptr<vyr::g3d::ITexture> m_texture;
        core::RCPtr<browser::graphics::SharedList> m_currentList;
        uint32_t m_background = 0xffffffffu;
        // The page's paint version when the held list was recorded, and the view it was recorded for.
        uint64_t m_recordedVersion = 0;
        uint32_t m_recordedWidth = 0;
        uint32_t m_recordedHeight = 0;
        float m_recordedRatio = 0;
        // What the held list covers of the page (CSS pixels).
        browser::Page::PaintedArea m_recordedArea;
        // The scroll of the last posted paint, in CSS pixels.
        float m_paintedScroll = 0;
        float m_ratio = 1;
        float m_uiScale = 1;
        // The page area in device pixels at the last Update.
        float m_viewWidth = 0;
        float m_viewHeight = 0;
        bool m_needsRecord = true;
        bool m_fullRepaint = true;
        bool m_hasDamage = false;
        browser::graphics::UpdateRect m_damage{};
        // A posted paint whose picture is not yet the texture.
        bool m_awaitingImage = false;
        // What posted paints changed of the picture before them: the whole view, or a rectangle.
        struct PaintChange
        {
            bool any = false;
            bool full = false;
            browser::graphics::UpdateRect rect{};
            void Add(const PaintChange& other) noexcept;
        };
        // The paints posted and finished before the last one, whose pictures were not yet taken,
        // and the last one posted: a picture taken while the last still runs holds only the first.
        PaintChange m_finishedChange;
        PaintChange m_lastChange;
        // The key of the texture's picture (a new one for each picture painted whole), and what the
        // textures made since the view last took them changed of it.
        uint64_t m_pictureKey = 0;
        bool m_pictureChanged = false;
        browser::graphics::UpdateRect m_pictureChange{};
        bool m_waitForPaints = false;
        bool m_pageUpdated = false;
        core::String m_cursorName;
    };

    // An empty target, "_self", "_parent" or "_top" (any ASCII case) keeps a link in the tab.
    bool IsSameTabTarget(core::StringView target) noexcept;
}
