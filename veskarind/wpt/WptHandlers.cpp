/*
 * Registers the answers the runner gives from its own text instead of the suite's files; the
 * coordinator calls it before starting the server.
 */
#include "veskarind/wpt/WptHandlers.h"

#include "veskarind/wpt/WptReport.h"
#include "veskarind/wpt/WptServer.h"
#include "veskarind/wpt/WptWebGL.h"

namespace veskarind::wpt
{
    void AddProjectHandlers(WptServer& server)
    {
        server.AddHandler("/resources/testharnessreport.js", [](const HttpRequest&, WptResponse& response) {
            response.headers = {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}};
            response.body.assign(ReportScriptText());
        });
        // The request is ignored, so every test gets the same page; the test's path travels in the
        // query of the harness URL.
        server.AddHandler(WebGLHarnessPagePath, [](const HttpRequest&, WptResponse& response) {
            response.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
            response.body.assign(WebGLHarnessPageText());
        });
    }
}
