// Leak reports inside system libraries that Qt loads are not ours to fix:
// fontconfig keeps its caches until the process ends, and the browser engine
// some of its objects.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libQt6WebEngineCore\n";
}
