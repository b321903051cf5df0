#pragma once

namespace platform {

// Asks systemd-logind over the system bus to power the computer off. True
// when the request was accepted.
bool requestPowerOff();

} // namespace platform
