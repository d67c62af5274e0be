#include "audio/backend_messages.h"

namespace qendral {

// The Windows sound back ends report failures through SDL's error string only.
void silence_backend_messages() {}

} // namespace qendral
