#pragma once

// veskarind::wpt::AddProjectHandlers: the project's own answers to the paths the suite's server
// answers with code (its Python handlers are never run). Each later area adds its handlers here,
// one line each; the runner's report script is the first.

namespace veskarind::wpt
{
    class WptServer;

    void AddProjectHandlers(WptServer& server);
}
