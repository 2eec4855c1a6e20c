#include "base/free_heap.hpp"

#include <malloc.h>

namespace corvane {

void return_free_heap() {
  // Every arena, the threads' own included, down to whole free pages inside them.
  malloc_trim(0);
}

}  // namespace corvane
