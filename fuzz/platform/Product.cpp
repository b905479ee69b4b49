// The program's name and version, which the product reads from its version resource; the HTTP
// request head names them.
#include "vyr/foundation/ApplicationFolders.h"

namespace vyr::foundation
{
    core::String ProductName() { return core::String("Veskarind"); }

    core::StringView ProgramVersion() { return core::StringView("0.0"); }
}
