#include "platform/environment.h"

#include <windows.h>

#include <cstdlib>

namespace qendral {

void remove_environment_variable(const char* name)
{
    _putenv_s(name, "");
    SetEnvironmentVariableA(name, nullptr);
}

} // namespace qendral
