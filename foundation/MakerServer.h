#pragma once

#include <QString>

// The maker's web server: usage pages, the recommendation strip and the
// upgrade information come from it. Its address is [General] WebServerUrl of
// the active language's Settings.ini (http or https); the shipped files
// leave it empty, and then nothing is requested from it.

// Path (from "/") on the maker's server as a full address; empty when no
// server is set.
QString GetMakerServerUrl(const QString &Path);
