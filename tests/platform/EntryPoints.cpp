// A plain library for the GetProcAddress tests: entry points under undecorated names, and one
// exported under both a leading-underscore name and its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int CLOSEPDF() { return 1; }
EXPORT int LeadingExact() __asm__("_LEADING");
EXPORT int LeadingExact() { return 2; }
EXPORT int LEADING() { return 3; }
