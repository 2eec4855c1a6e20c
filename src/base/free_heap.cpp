#include "base/free_heap.hpp"

#include <malloc.h>

namespace corvane {

void return_free_heap() {
  // The whole free pages inside every arena, the threads' own included, not only the top of the
  // main heap.
  malloc_trim(0);
}

}  // namespace corvane
