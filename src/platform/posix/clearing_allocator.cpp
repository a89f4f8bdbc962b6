// The host's heap clears every block before it is freed, so nothing the host held (the project
// secret among it) stays behind in freed memory: not in its own buffers, not in the copies that
// Qt, the JSON reader or the web engine make. These definitions replace malloc's entry points
// for the whole process, its libraries included; glibc's own allocator does the rest.
// memalign and its kin stay glibc's: their blocks are freed through free below.
#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

extern "C" {

void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void __libc_free(void* block) noexcept;

void* malloc(std::size_t size) noexcept { return __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) noexcept { return __libc_calloc(count, size); }

void free(void* block) noexcept {
  if (!block) return;
  explicit_bzero(block, malloc_usable_size(block));
  __libc_free(block);
}

// Never glibc's realloc, which would free the old block uncleared when it moves it.
void* realloc(void* block, std::size_t size) noexcept {
  if (!block) return __libc_malloc(size);
  if (size == 0) {
    free(block);
    return nullptr;
  }
  const std::size_t usable = malloc_usable_size(block);
  // Growing within the block, or shrinking by less than half, keeps it where it is.
  if (size <= usable && size >= usable / 2) return block;
  void* moved = __libc_malloc(size);
  if (!moved) return nullptr;
  std::memcpy(moved, block, size < usable ? size : usable);
  free(block);
  return moved;
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

}  // extern "C"
