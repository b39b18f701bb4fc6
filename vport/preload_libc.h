// The C library's own functions, as the preload library reaches them past
// its own definitions of the same names (dlsym's RTLD_NEXT), looked up once.
#pragma once

#include <dlfcn.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace preload {

template <class TFunction>
TFunction* Next(const char* Name) {
  return reinterpret_cast<TFunction*>(::dlsym(RTLD_NEXT, Name));
}

// The C library's own functions, looked up once.
struct TReal {
  int (*Open)(const char*, int, ...) = Next<int(const char*, int, ...)>("open");
  int (*Open64)(const char*, int, ...) = Next<int(const char*, int, ...)>("open64");
  int (*OpenAt)(int, const char*, int, ...) = Next<int(int, const char*, int, ...)>("openat");
  int (*OpenAt64)(int, const char*, int, ...) = Next<int(int, const char*, int, ...)>("openat64");
  int (*Open2)(const char*, int) = Next<int(const char*, int)>("__open_2");
  int (*Open64_2)(const char*, int) = Next<int(const char*, int)>("__open64_2");
  int (*OpenAt2)(int, const char*, int) = Next<int(int, const char*, int)>("__openat_2");
  int (*Creat)(const char*, mode_t) = Next<int(const char*, mode_t)>("creat");
  FILE* (*Fopen)(const char*, const char*) = Next<FILE*(const char*, const char*)>("fopen");
  FILE* (*Fopen64)(const char*, const char*) = Next<FILE*(const char*, const char*)>("fopen64");
  int (*Ioctl)(int, unsigned long, ...) = Next<int(int, unsigned long, ...)>("ioctl");
  ssize_t (*Read)(int, void*, size_t) = Next<ssize_t(int, void*, size_t)>("read");
  ssize_t (*Write)(int, const void*, size_t) = Next<ssize_t(int, const void*, size_t)>("write");
  int (*Close)(int) = Next<int(int)>("close");
  int (*CloseRange)(unsigned, unsigned, int) = Next<int(unsigned, unsigned, int)>("close_range");
  void (*Closefrom)(int) = Next<void(int)>("closefrom");
  int (*Fcntl)(int, int, ...) = Next<int(int, int, ...)>("fcntl");
  int (*Fcntl64)(int, int, ...) = Next<int(int, int, ...)>("fcntl64");
  int (*Fstat)(int, struct stat*) = Next<int(int, struct stat*)>("fstat");
  int (*Stat)(const char*, struct stat*) = Next<int(const char*, struct stat*)>("stat");
  int (*Stat64)(const char*, struct stat64*) = Next<int(const char*, struct stat64*)>("stat64");
  int (*Fstat64)(int, struct stat64*) = Next<int(int, struct stat64*)>("fstat64");
  int (*Fxstat)(int, int, struct stat*) = Next<int(int, int, struct stat*)>("__fxstat");
  int (*Fxstat64)(int, int, struct stat64*) = Next<int(int, int, struct stat64*)>("__fxstat64");
  int (*Dup)(int) = Next<int(int)>("dup");
  int (*Dup2)(int, int) = Next<int(int, int)>("dup2");
  int (*Dup3)(int, int, int) = Next<int(int, int, int)>("dup3");
  int (*Socket)(int, int, int) = Next<int(int, int, int)>("socket");
  int (*Socketpair)(int, int, int, int*) = Next<int(int, int, int, int*)>("socketpair");
  int (*Accept)(int, sockaddr*, socklen_t*) = Next<int(int, sockaddr*, socklen_t*)>("accept");
  int (*Accept4)(int, sockaddr*, socklen_t*, int) = Next<int(int, sockaddr*, socklen_t*, int)>("accept4");
  int (*Pipe)(int*) = Next<int(int*)>("pipe");
  int (*Pipe2)(int*, int) = Next<int(int*, int)>("pipe2");
  int (*Eventfd)(unsigned, int) = Next<int(unsigned, int)>("eventfd");
  int (*EpollCreate)(int) = Next<int(int)>("epoll_create");
  int (*EpollCreate1)(int) = Next<int(int)>("epoll_create1");
  int (*MemfdCreate)(const char*, unsigned) = Next<int(const char*, unsigned)>("memfd_create");
};

// The one copy, made at first use.
TReal& Real();


}  // namespace preload
