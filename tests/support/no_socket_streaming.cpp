// GoogleTest can stream its results to a network socket, and so calls getaddrinfo, which a
// statically linked program can only use with the shared libraries of the C library it was
// built against (the linker warns about it). No test streams its results: in the static
// builds the calls are wrapped by these stubs, which report that no address was found.
#include <netdb.h>

extern "C" int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result)
{
    *result = nullptr;
    return EAI_FAIL;
}

extern "C" void __wrap_freeaddrinfo(addrinfo*) {}
