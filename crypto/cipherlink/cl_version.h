#ifndef CL_VERSION_H
#define CL_VERSION_H
// Whether the OpenSSL the provider runs with suits the one it was built
// with: both texts begin with "OpenSSL ", the major versions are equal and
// the run-time minor version is at least the build's. Unreadable texts fail.
bool cl_openssl_version_compatible(const char* build_text, const char* runtime_text);

#endif
