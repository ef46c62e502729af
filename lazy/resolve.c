/*
 * Opens a library under its lock, stores each function's address in the slot with the same index
 * as its name, and ends the process when either lookup fails.
 */
#include "lazy/resolve.h"

#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

static void give_up(const struct mq_lazy_library* library, const char* why) {
  fprintf(stderr, "marquelind: cannot load %s: %s\n", library->soname, why ? why : "unknown error");
  fflush(stderr);
  _exit(127);
}

void mq_lazy_resolve(struct mq_lazy_library* library) {
  pthread_mutex_lock(&library->lock);
  if (!__atomic_load_n(&library->open, __ATOMIC_ACQUIRE)) {
    /* Local: the library's own names do not become the program's; the stubs are
     * the only way in. */
    void* handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) give_up(library, dlerror());
    for (size_t i = 0; i < library->count; ++i) {
      void* address = dlsym(handle, library->names[i]);
      if (address == NULL) give_up(library, dlerror());
      __atomic_store_n(&library->slots[i], address, __ATOMIC_RELEASE);
    }
    /* Set last, so a thread that reads 1 with acquire order also finds every slot filled. */
    __atomic_store_n(&library->open, 1, __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&library->lock);
}
