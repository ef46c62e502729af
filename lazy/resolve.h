/* A library the program loads on its first call into it rather than at start-up.
 * The call goes through a small stub of the same name (cmake/lazy_libraries.cmake
 * generates them); the first one into a library opens it and fills every slot,
 * later ones jump straight through their slot. */
#ifndef MQ_LAZY_RESOLVE_H
#define MQ_LAZY_RESOLVE_H

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mq_lazy_library {
  const char* soname;        /* what dlopen is given: a soname, or a path */
  const char* const* names;  /* the functions the program calls, one per slot */
  size_t count;
  void** slots;              /* zero until the library is open; then the addresses */
  pthread_mutex_t lock;
  int open;
};

/* Opens `library` and fills its slots, once; several threads may call it at the
 * same time. A library or function that cannot be found ends the process with a
 * message and status 127, as the dynamic loader does for a library missing at
 * start-up: no caller could go on without it. */
void mq_lazy_resolve(struct mq_lazy_library* library) __attribute__((visibility("hidden")));

#ifdef __cplusplus
}
#endif

#endif
