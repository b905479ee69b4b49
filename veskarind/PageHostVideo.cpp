// The page host's videos: the per-frame media tick of the page's script engine, and the frames of
// the page's playing videos drawn through the video compositor into a layer of their own between
// the page's picture and its scroll bar. Without a compositor the view painter paints the frames
// into the page's picture, and a new frame repaints the rectangle it covers.

#include "veskarind/PageHost.h"

#include "browser/Page.h"
#include "browser/page/PagePainting.h"
#include "browser/media/MediaPlayer.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "veskarind/PageView.h"
#include "vyr/g3d/Graphics3D.h"
#include "vyr/video/VideoCompositor.h"

namespace veskarind
{
    void PageHost::SetVideoCompositor(vyr::g2d::VideoCompositor* compositor)
    {
        if (compositor == m_videoCompositor)
            return;
        m_videoCompositor = compositor;
        // The painter leaves holes for the frames only while something draws them.
        m_painter.Wait();
        m_painter.SetDirectComposition(compositor != nullptr);
        m_videoPlacements.Clear();
        m_videoTarget.Reset();
        m_videoLayerDue = true;
        m_fullRepaint = true;
    }

    uint8_t PageHost::TickMedia()
    {
        if (!m_page || !m_scriptEngine)
            return 0;
        // Every listed element is ticked while frames run, a paused or ended one too: its tick
        // settles what it alone follows (ready state, duration, a decode error, entries whose
        // element went), and a settled one changes nothing, so the window still waits. Whether
        // media keeps the frames running is PlaysMedia's (IdleUntil, IsIdle), not this.
        if (m_scriptEngine->mediaElements.IsEmpty() && !PlaysSound())
            return 0;
        core::Array<core::RCPtr<browser::media::VideoFrame>> frames;
        const uint8_t result = m_scriptEngine->TickMedia(&frames);
        if (result == 2 && m_viewWidth >= 1 && m_viewHeight >= 1)
            m_needsRecord = true;
        // Frames painted into the page's picture (no compositor, or a video under a layer that
        // blends with it) repaint the rectangles they cover; composited ones need nothing, as the
        // compositor shows the newest picture of every placement each frame.
        if (result != 0 && !frames.IsEmpty())
        {
            core::Array<const vyr::graphics::Image*> changed;
            for (const core::RCPtr<browser::media::VideoFrame>& frame : frames)
            {
                bool composited = false;
                for (const browser::graphics::ImagePainter::DirectImage& placement : m_videoPlacements)
                    composited = composited || placement.source == &frame->image;
                if (!composited)
                    changed.PushBack(&frame->image);
            }
            AddDamage(changed);
        }
        return result;
    }

    vyr::g3d::ITexture* PageHost::VideoLayer(vyr::g3d::IGraphics3D& graphics, bool& changed)
    {
        changed = false;
        if (m_videoCompositor == nullptr || !m_texture || m_videoPlacements.IsEmpty())
            return nullptr;
        const core::Vector2<unsigned> size = m_texture->GetSize();
        if (!m_videoTarget || m_videoTarget->GetSize().x != size.x || m_videoTarget->GetSize().y != size.y)
        {
            vyr::g3d::ITexture* made = graphics.CreateTexture(
                size, vyr::g3d::TextureFormat::R8G8B8A8, vyr::g3d::ColourSpace::SRGB,
                vyr::g3d::TextureFlags::RenderTarget | vyr::g3d::TextureFlags::ShaderResource, 1, 1,
                static_cast<const void* const*>(nullptr), nullptr);
            if (made == nullptr)
                return nullptr;
            m_videoTarget = core::Ptr<vyr::g3d::ITexture>(made);
            m_videoLayerDue = true;
        }
        // A paused or ended video, or one between its frames, leaves the layer as it is; a video
        // without a picture shows the one last drawn for it.
        if (!m_videoLayerDue)
        {
            core::Array<browser::PageLiveImage> lives;
            m_page->CollectLiveImages(lives);
            for (const browser::graphics::ImagePainter::DirectImage& placement : m_videoPlacements)
                for (const browser::PageLiveImage& live : lives)
                {
                    if (live.key != placement.source)
                        continue;
                    bool same = false;
                    for (const ComposedVideo& composed : m_composedVideos)
                        same = same || (composed.source == live.key && composed.generation == live.generation);
                    m_videoLayerDue = m_videoLayerDue || !same;
                }
        }
        changed = m_videoLayerDue;
        return m_videoTarget.Get();
    }

    void PageHost::DrawVideos(vyr::g3d::IRenderContext* context)
    {
        if (m_videoCompositor == nullptr || context == nullptr)
            return;
        if (!m_texture || m_videoPlacements.IsEmpty() || !m_videoTarget)
        {
            // No video shows any more: the compositor lets go of every picture it holds, and the
            // layer goes until one shows again.
            if (m_texture && m_videoTarget)
                m_videoCompositor->Draw(context, m_videoTarget.Get(), m_texture.Get(), {0, 0}, nullptr, 0);
            m_videoTarget.Reset();
            return;
        }
        if (!m_videoLayerDue)
            return;
        m_videoLayerDue = false;
        core::Array<browser::PageLiveImage> lives;
        m_page->CollectLiveImages(lives);
        core::Array<vyr::g2d::VideoQuad> quads;
        m_composedVideos.Clear();
        for (const browser::graphics::ImagePainter::DirectImage& placement : m_videoPlacements)
        {
            vyr::g2d::VideoQuad quad;
            quad.key = placement.source;
            // An element without a picture now shows the one last drawn for it.
            for (const browser::PageLiveImage& live : lives)
                if (live.key == placement.source)
                {
                    quad.frame = &live.frame;
                    m_composedVideos.PushBack(ComposedVideo{placement.source, live.generation});
                }
            for (int corner = 0; corner < 4; ++corner)
            {
                quad.corners[corner][0] = placement.quad[corner * 2];
                quad.corners[corner][1] = placement.quad[corner * 2 + 1];
            }
            quad.source[0] = placement.sourceRect.x;
            quad.source[1] = placement.sourceRect.y;
            quad.source[2] = placement.sourceRect.width;
            quad.source[3] = placement.sourceRect.height;
            quad.clip[0] = placement.visible.x;
            quad.clip[1] = placement.visible.y;
            quad.clip[2] = placement.visible.width;
            quad.clip[3] = placement.visible.height;
            quads.PushBack(quad);
        }
        // The layer is transparent but where the compositor draws the page over a frame.
        {
            core::Ptr<vyr::g3d::ICommandList> clear(context->CreateCommandList());
            vyr::g3d::ITexture* targets[1] = {m_videoTarget.Get()};
            clear->SetRenderTargets(targets, 1, nullptr);
            const float transparent[4] = {0, 0, 0, 0};
            clear->ClearRenderTarget(transparent);
            context->Execute(clear.Get());
        }
        m_videoCompositor->Draw(context, m_videoTarget.Get(), m_texture.Get(), {0, 0}, quads.Data(), quads.Count());
    }
}
