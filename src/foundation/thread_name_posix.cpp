/*
 * Labels the calling thread through pthreads.
 */
#include <pthread.h>

#include <string>

#include "foundation/thread_name.h"

namespace fernwalk {

void name_this_thread(const char* name) {
  // Uncut, a longer name would fail with ERANGE.
  pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}

}  // namespace fernwalk
