/* A minimal DLL for the library-loading tests: no C runtime, no imports, one
   export. Rebuild LoadProbe.dll from this file with
     x86_64-w64-mingw32-gcc -O2 -shared -nostdlib -s -Wl,--entry=ProbeEntry \
       -Wl,--no-insert-timestamp -o LoadProbe.dll LoadProbe.c */

int __stdcall ProbeEntry(void* module, unsigned reason, void* reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}

__declspec(dllexport) int VeskarindLoadProbe(void)
{
    return 42;
}
