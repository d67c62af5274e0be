#include "platform/environment.h"

#include <cstdlib>

namespace qendral {

void remove_environment_variable(const char* name)
{
    unsetenv(name);
}

} // namespace qendral
