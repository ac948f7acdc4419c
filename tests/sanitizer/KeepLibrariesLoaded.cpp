// Linked into the display tests of sanitizer builds only. The GL driver is unloaded when the
// display closes, before the leak check at exit, and its leaks would then come without a name
// that a suppression can match; libraries stay loaded instead.
extern "C" int dlclose(void*)
{
    return 0;
}
