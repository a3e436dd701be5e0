// The entry points of libnss_blinket.so.2, the glibc name-service module that
// answers blocked host names from the block index: listed in nsswitch.conf as
// "hosts: files blinket [NOTFOUND=return] dns". glibc calls them from any
// thread of any process, with the answer's storage in the caller's buffer.
//
// A blocked name gets the index's IPv4 address for every family asked: AF_INET
// as it is, AF_INET6 as ::ffff:a.b.c.d; gethostbyname4_r (getaddrinfo for
// AF_UNSPEC) gives the IPv4 tuple. So a blocked name never reaches DNS. (glibc
// drops the mapped addresses of an AF_INET6 answer for getaddrinfo callers that
// ask AF_INET6 with AI_V4MAPPED but not AI_ALL: those get no address, and no
// DNS answer either.) use-application-dns.net is answered NOTFOUND (the entry's
// [NOTFOUND=return] ends the lookup) unless the index's flag turns that off.
// Every other name, a name that is not a host name, localhost and the names
// below it, and every name while the index is missing or unusable: UNAVAIL
// with errno ENOENT, and glibc asks the next service. A buffer too small for
// the answer: TRYAGAIN with errno ERANGE and h_errno NETDB_INTERNAL, and glibc
// calls again with a larger one. Nothing is allocated, nothing thrown.
#pragma once

#include <netdb.h>
#include <nss.h>
#include <stddef.h>
#include <stdint.h>

#define BLINKET_NSS_EXPORT __attribute__((visibility("default")))

extern "C" {

BLINKET_NSS_EXPORT enum nss_status _nss_blinket_gethostbyname4_r(const char* name, struct gaih_addrtuple** pat,
                                                                 char* buffer, size_t buflen, int* errnop,
                                                                 int* herrnop, int32_t* ttlp);

BLINKET_NSS_EXPORT enum nss_status _nss_blinket_gethostbyname3_r(const char* name, int af, struct hostent* result,
                                                                 char* buffer, size_t buflen, int* errnop,
                                                                 int* herrnop, int32_t* ttlp, char** canonp);

BLINKET_NSS_EXPORT enum nss_status _nss_blinket_gethostbyname2_r(const char* name, int af, struct hostent* result,
                                                                 char* buffer, size_t buflen, int* errnop,
                                                                 int* herrnop);

BLINKET_NSS_EXPORT enum nss_status _nss_blinket_gethostbyname_r(const char* name, struct hostent* result,
                                                                char* buffer, size_t buflen, int* errnop,
                                                                int* herrnop);
}
