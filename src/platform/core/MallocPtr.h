#pragma once

#include <cstdlib>
#include <memory>

namespace zelvo {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Owns memory a C library allocated with malloc for the caller (xcb replies and events, above all).
template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

template <class T>
MallocPtr<T> own(T* p) {
    return MallocPtr<T>(p);
}

} // namespace zelvo
