// A WebVTT caption file as a <track> loads it, and each cue's text as it is shown.
#include "FuzzInput.h"

#include "browser/media/WebVTTParser.h"
#include "core/Exception.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        browser::WebVTTParser::File file;
        if (browser::WebVTTParser::ParseFile(fuzz::AsText(data, size), file))
            for (const browser::WebVTTParser::Cue& cue : file.cues)
                browser::WebVTTParser::ParseCueText(cue.text, "en");
    }
    catch (const core::Exception&)
    {
    }
    return 0;
}
