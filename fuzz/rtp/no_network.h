// No address resolves, so a description cannot make the fuzzer look up names, bind ports or join groups.
#pragma once

#include <netdb.h>

extern "C" int getaddrinfo(const char *, const char *, const addrinfo *, addrinfo **) { return EAI_NONAME; }
