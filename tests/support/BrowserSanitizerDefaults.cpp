// The browser engine frees some of its own objects through a base of another
// size, which AddressSanitizer reports; that code is not ours to fix.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
