#pragma once

// veskarind::ScreenInfo: the screen as a tab's pages see it, in CSS pixels:
// the monitor and its work area, the colour depth, the device pixel ratio
// and the window. It is the page's own record; the tab builds it from its
// window metrics and zoom, and its loader and page host hand it to pages.

namespace browser
{
    struct PageScreen;
}

namespace veskarind
{
    using ScreenInfo = browser::PageScreen;
}
