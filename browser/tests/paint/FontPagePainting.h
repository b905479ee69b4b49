#pragma once

// A page drawn as the program draws it for the text tests: the page measures with a copy of the
// painter's base font cache (as a load job's page does) and the view painter paints its display
// list on its paint thread.

#include "browser/Page.h"
#include "browser/tests/page/PageTestServer.h"

#include "browser/graphics/FontCache.h"
#include "browser/page/ViewPainter.h"

#include "vyr/graphics/Image.h"

#include <gtest/gtest.h>

#include <string>

namespace browser::tests
{
    // Loads the markup from server's http://site.test/page.html into a page of width x height
    // measuring with measurer, paints it through a view painter over base (told of measurer when
    // namePageBase) and hands the painted picture to read.
    template <typename Read>
    void PaintFontPage(graphics::FontCache& base, graphics::FontCache& measurer, bool namePageBase, SheetServer& server,
                       uint32_t width, uint32_t height, const std::string& html, Read&& read)
    {
        graphics::PaintThread::Worker worker;
        graphics::ViewPainter painter(worker, &base, nullptr);
        if (namePageBase)
            painter.SetPageBase(&measurer);
        core::Ptr<Page> page = core::MakePtr<Page>();
        page->loader = &server;
        page->paintFence = &painter;
        page->SetTextMeasurer(&measurer);
        page->SetViewportSize(float(width), float(height));
        page->SetURL("http://site.test/page.html");
        page->LoadHTML(html.c_str());
        page->Update();
        page->Update();
        core::RCPtr<graphics::SharedList> holder = graphics::SharedList::Make();
        holder->list = page->Paint();
        holder->painterGeneration = painter.Generation();
        EXPECT_TRUE(painter.Begin(page.Get(), holder, width, height, 0xffffffffu, {}, nullptr));
        painter.Wait();
        read(painter.CurrentImage());
    }
}
