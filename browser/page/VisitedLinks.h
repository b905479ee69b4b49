#pragma once

// browser::VisitedLinks: the addresses the user has visited, as the engine
// asks about them (":visited" styling) and reports them. The application
// implements it over its one shared set; addresses may be relative and are
// resolved by the implementer as its page resolves them.

#include "core/String.h"

namespace browser
{
    class VisitedLinks
    {
    public:
        virtual ~VisitedLinks() = default;

        virtual bool IsVisited(core::StringView url) = 0;
        virtual void MarkVisited(core::StringView url) = 0;

    protected:
        VisitedLinks() = default;
        VisitedLinks(const VisitedLinks&) = default;
        VisitedLinks& operator=(const VisitedLinks&) = default;
    };
}
