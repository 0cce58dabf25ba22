// A fixed-size array of a plain type whose elements start as all-zero bytes. The storage comes
// from calloc: a block large enough for the allocator to map on its own (128 KB and more, unless
// the allocator has raised its threshold) arrives as fresh zero pages that are not touched until
// something is written to them, so an array sized for the worst case costs little for the part a
// run never uses. A smaller block is zeroed by calloc at once.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace talven {

template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "all-zero bytes must be a valid value of T");

 public:
  ZeroedArray() = default;
  // Throws std::bad_alloc when the memory is not there, as `new` would.
  explicit ZeroedArray(size_t count) {
    if (!Allocate(count)) throw std::bad_alloc();
  }

  // Replaces the contents with `count` zero elements; false (and empty) when memory ran out.
  bool Allocate(size_t count) {
    data_.reset(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T))));
    size_ = data_ ? count : 0;
    return data_ != nullptr;
  }
  void Release() {
    data_.reset();
    size_ = 0;
  }
  void swap(ZeroedArray& other) {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> data_;
  size_t size_ = 0;
};

}  // namespace talven
