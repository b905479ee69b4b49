#pragma once

// browser::PaintFence: what a page waits on before it frees pictures that a
// display list handed to painting may still name. Wait returns once no
// paint job of the view reads the page's pictures any more. Never throws.

namespace browser
{
    class PaintFence
    {
    public:
        virtual ~PaintFence() = default;
        virtual void Wait() = 0;
    };
}
