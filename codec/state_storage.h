// Inside the codec: a state type known only to the codec's sources, kept in a byte array of
// the object that owns it, so that its public header names none of its parts.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace codec {

// Constructs a zeroed State in `storage`; the owner's alignment must be enough for it.
template <typename State, size_t Size>
void CreateState(unsigned char (&storage)[Size]) {
  static_assert(sizeof(State) <= Size, "the owner's storage is too small");
  static_assert(std::is_trivially_destructible_v<State>, "the owner never destroys it");
  new (storage) State{};
}

template <typename State, size_t Size>
State& StateIn(unsigned char (&storage)[Size]) {
  return *std::launder(reinterpret_cast<State*>(storage));
}

}  // namespace codec
