// Leak reports inside system libraries that Qt loads are not ours to fix:
// fontconfig keeps its caches until the process ends, the browser engine
// some of its objects, and libdbus, which the X11 platform plugin opens for
// the desktop's services, a message buffer.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libQt6WebEngineCore\n"
           "leak:libdbus-1\n";
}
