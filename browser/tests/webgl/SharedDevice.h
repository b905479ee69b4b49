#pragma once

// The process's WebGL device for tests that need it, with the reason when
// there is none: the device logs why its making failed, and a test that
// stops for want of it shows that line rather than a bare null.

#include "browser/webgl/Device.h"
#include "core/tests/TestSupport.h"

#include <string>

namespace browser::webgl::test
{
    inline Device* SharedDevice(std::string& why)
    {
        core::test::CaptureSink sink;
        Device* device;
        {
            core::test::ScopedSink scope(sink);
            device = Device::Shared();
        }
        why.clear();
        if (device != nullptr)
            return device;
        for (const std::string& line : sink.Lines())
        {
            if (line.find("WebGL: no GPU device") != std::string::npos)
                why += line;
        }
        if (why.empty())
            why = "The WebGL device was not made: an earlier attempt failed less than the retry delay ago.";
        return nullptr;
    }
}
