// Force-included into every C++ file of the fuzz build (cmake/Fuzz.cmake). clang 14 with
// libstdc++ 12 in C++20 rejects QPDF's JSON.hh: a nested class's defaulted virtual destructor
// destroys a std::vector<JSON> as a constant expression while JSON is still incomplete. The
// vector's destructor is declared here as an explicit specialization, so it is not
// instantiated there, and defined once JSON is complete: destroy the elements, free the storage.
#pragma once
#ifdef __cplusplus
#include <memory>
#include <vector>

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

class JSON;
template <>
constexpr std::vector<JSON>::~vector() noexcept;

#include <qpdf/JSON.hh>

template <>
constexpr std::vector<JSON>::~vector() noexcept {
  std::destroy(begin(), end());
  if (capacity() != 0) std::allocator<JSON>().deallocate(data(), capacity());
}
#endif
