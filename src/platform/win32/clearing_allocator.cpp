// The host's C++ heap clears every block before it is freed, so nothing the host held (the project
// secret among it) stays behind in freed memory: not in its own buffers, nor in the copies that the
// standard library and the JSON reader make. These replace the global allocation functions for the
// whole executable; the C runtime's heap does the rest. The aligned forms stay the library's.
#include <malloc.h>
#include <windows.h>

#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = std::malloc(size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* block) noexcept {
  if (!block) return;
  SecureZeroMemory(block, _msize(block));
  std::free(block);
}

void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
