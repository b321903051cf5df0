#pragma once

// Writes and removes the control's registration file (see
// hitwallax/host/HitwallLocator.h): where the library lies and what it
// offers, member and event tables included.
namespace HitwallRegistration {

bool Register();
bool Unregister();

} // namespace HitwallRegistration
