#pragma once

#include <QString>

// What the library sets up once for all its controls.
namespace HitwallLibrary {

// The folder the library was loaded from, with a "/" at its end; the
// suite's programs lie beside it.
QString Folder();
// Fills the paths as the suite's HitwallAX program would have them and
// makes the resource form; the first control does it.
void Start();

} // namespace HitwallLibrary
