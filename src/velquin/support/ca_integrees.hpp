#pragma once
// The CA certificates built into the self-contained executable (PEM, Debian's ca-certificates at
// build time), for machines whose own trust store it cannot count on. Defined only in that build,
// which compiles with VELQUIN_CA_INTEGREES.

#include <string_view>

namespace velquin::support {

std::string_view ca_integrees();

}  // namespace velquin::support
