#pragma once

namespace browser
{
    class Page;
}

namespace veskarind::test
{
    // A page address for the requests to hold; nothing reads through it.
    inline browser::Page* PageAt(int* token) { return reinterpret_cast<browser::Page*>(token); }
}
